#!/usr/bin/env bash
# Stage: Documentation (generated shortcut tables, README images)
# The README's shortcut tables must match the language files, and every image it shows must be
# in the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 tools/shortcut_tables.py --check
missing=0
while read -r image; do
    [[ -f "$image" ]] || { echo "[Erreur] README.md montre $image, absent du dépôt." >&2; missing=1; }
done < <(grep -o '!\[[^]]*\]([^)]*)' README.md | sed 's/.*(\(.*\))/\1/')
((missing == 0))
echo "-- Shortcut tables up to date, README images present"
