#!/usr/bin/env bash
# Stage: Documentation (generated shortcut tables, README images)
# The README's shortcut tables must match the language files; every image it or a page of docs/
# shows must be in the tree, and the README's screenshots must be the pictures the render
# scripts make from today's tree (rendered again under a private Xvfb and compared,
# tools/check_screenshots.sh; the program is the one stage 10 built).
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 tools/shortcut_tables.py --check
missing=0
for page in README.md docs/*.md; do
    dir="$(dirname "$page")"
    while read -r image; do
        [[ "$image" == http* ]] && continue
        [[ -f "$dir/$image" ]] || { echo "[Erreur] $page montre $image, absent du dépôt." >&2; missing=1; }
    done < <(grep -o '!\[[^]]*\]([^)]*)' "$page" | sed 's/.*(\(.*\))/\1/')
done
((missing == 0))
bash tools/check_screenshots.sh
echo "-- Shortcut tables up to date, images present, README screenshots as rendered today"
