#!/usr/bin/env bash
# Checks that the README's screenshots are the pictures the render scripts make from today's
# tree: renders them again into a temporary folder (tools/render_screenshots.sh,
# tools/render_typing_screenshots.sh, tools/render_statistics_screenshots.sh, on the development
# build in build/) and compares each picture the README shows with the committed one, pixel by
# pixel. Rendering is exact on a given machine (same fonts, no timestamps), so the tolerance only
# absorbs antialiasing noise: a pixel counts as different past 5 % of the colour range, and at
# most 0.5 % of a picture's pixels may.
# A picture of another size, or a README picture that no script makes, fails.
#
# Needs what the render scripts need (tools/deps.sh --tests installs it).
# Usage: tools/check_screenshots.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
fresh="$(mktemp -d)"
trap 'rm -rf "$fresh"' EXIT
bash tools/render_screenshots.sh "$fresh" >/dev/null
bash tools/render_typing_screenshots.sh "$fresh" >/dev/null
bash tools/render_statistics_screenshots.sh "$fresh" >/dev/null

failed=0
while read -r image; do
    [[ "$image" == docs/screenshots/* ]] || continue
    name="$(basename "$image")"
    if [[ ! -f "$fresh/$name" ]]; then
        echo "[Erreur] README.md montre $image, qu'aucun script de rendu ne produit." >&2
        failed=1
        continue
    fi
    size_old="$(identify -format '%wx%h' "$image")"
    size_new="$(identify -format '%wx%h' "$fresh/$name")"
    if [[ "$size_old" != "$size_new" ]]; then
        echo "[Erreur] $image : $size_old, le rendu d'aujourd'hui $size_new." >&2
        failed=1
        continue
    fi
    # compare prints the number of differing pixels on stderr (exit 1 when there are some).
    differing="$(compare -metric AE -fuzz 5% "$image" "$fresh/$name" null: 2>&1 || true)"
    differing="${differing%% *}"
    total=$(( ${size_old%x*} * ${size_old#*x} ))
    if ! [[ "$differing" =~ ^[0-9]+$ ]] || (( differing * 200 > total )); then
        echo "[Erreur] $image diffère du rendu d'aujourd'hui ($differing pixels sur $total)." >&2
        failed=1
    fi
done < <(grep -o '!\[[^]]*\]([^)]*)' README.md | sed 's/.*(\(.*\))/\1/' | sort -u)
if ((failed)); then
    echo "Rendez-les à nouveau : bash tools/render_screenshots.sh && bash tools/render_typing_screenshots.sh && bash tools/render_statistics_screenshots.sh" >&2
    exit 1
fi
