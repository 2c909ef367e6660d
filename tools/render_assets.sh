#!/usr/bin/env bash
# Renders the program's images into src/assets from SVG sources: the icons of lucide-static,
# the flags of flag-icons (both installed with npm in tools/assets, versions pinned by its
# package-lock.json), our own logo (tools/assets/logo.svg) and the tray icon's greyed variant of
# it for the off state; and the application icon of the Linux install into data/icons/hicolor
# (the logo at the icon theme's usual sizes, and the SVG itself as the scalable one).
#
# Needs node/npm (only to install the two packages), rsvg-convert (librsvg2-bin) and ImageMagick
# (convert); tools/deps.sh --assets installs them. The rendered files are committed: building and
# running never call this script.
#
# Usage: tools/render_assets.sh [--no-install]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
src="$here/assets"
out="$root/src/assets"

for tool in rsvg-convert convert; do
    command -v "$tool" >/dev/null || { echo "render_assets: $tool is missing" >&2; exit 1; }
done

if [[ "${1:-}" != "--no-install" ]]; then
    (cd "$src" && npm ci --no-audit --no-fund --silent)
fi
lucide="$src/node_modules/lucide-static/icons"
flags="$src/node_modules/flag-icons/flags/4x3"
[[ -d "$lucide" && -d "$flags" ]] || { echo "render_assets: run npm ci in tools/assets" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/icons" "$out/flags"

PRIMARY="#7367F0"
# A neutral grey that reads on both input backgrounds (#F8F9FA and #1E1E2E).
CHEVRON="#8A8A9A"

# recolor SRC DST STROKE [STROKE_WIDTH] [FILL FILL_OPACITY]
# Writes a copy of a lucide icon with its stroke colour (and optionally width and a soft fill).
recolor() {
    local in="$1" dst="$2" stroke="$3" width="${4:-2}" fill="${5:-none}" opacity="${6:-1}"
    sed -e "s/stroke=\"currentColor\"/stroke=\"$stroke\"/" \
        -e "s/stroke-width=\"2\"/stroke-width=\"$width\"/" \
        -e "s/fill=\"none\"/fill=\"$fill\" fill-opacity=\"$opacity\"/" \
        "$in" >"$dst"
}

# png SVG DST SIZE: one square PNG, the vector scaled to SIZE.
png() { rsvg-convert -w "$3" -h "$3" "$1" -o "$2"; }

# ico SVG DST: a window icon with 16, 32 and 48 px images, each rendered from the vector.
ico() {
    local svg="$1" dst="$2" base
    base="$work/$(basename "$dst" .ico)"
    for s in 16 32 48; do png "$svg" "$base-$s.png" "$s"; done
    convert "$base-16.png" "$base-32.png" "$base-48.png" "$dst"
}

ICON_PX=96

# name-in-assets  lucide-name  stroke  stroke-width  fill  fill-opacity
while read -r name icon stroke width fill opacity; do
    svg="$work/$name.svg"
    recolor "$lucide/$icon.svg" "$svg" "$stroke" "$width" "$fill" "$opacity"
    png "$svg" "$out/icons/$name.png" "$ICON_PX"
    case "$name" in
        book | settings | globe_dark) ico "$svg" "$out/icons/$name.ico" ;;
    esac
done <<EOF
book         book          $PRIMARY 2   none     1
settings     settings      $PRIMARY 2   none     1
globe_dark   globe         $PRIMARY 2   none     1
bulb         lightbulb     $PRIMARY 2   $PRIMARY 0.15
pin          pin           $PRIMARY 2   none     1
heart        heart         $PRIMARY 2   $PRIMARY 0.2
star         star          $PRIMARY 2   $PRIMARY 0.2
keyboard     keyboard      $PRIMARY 2   none     1
check-white  check         #FFFFFF  3.5 none     1
chevron-down chevron-down  $CHEVRON 2.5 none     1
chevron-up   chevron-up    $CHEVRON 2.5 none     1
EOF

# Flags: the 4:3 flag with rounded corners and a faint edge (so white stripes stay visible on
# white cards), centred in a transparent square, as the program shows them in squares.
FLAG_W=96
FLAG_H=72
for code in es de it pt fr; do
    rsvg-convert -w "$FLAG_W" -h "$FLAG_H" "$flags/$code.svg" -o "$work/$code-flat.png"
    convert -size "${FLAG_W}x${FLAG_H}" xc:none -fill white \
        -draw "roundrectangle 0,0 $((FLAG_W - 1)),$((FLAG_H - 1)) 8,8" "$work/mask.png"
    convert "$work/$code-flat.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
        -fill none -stroke "rgba(0,0,0,0.18)" -strokewidth 2 \
        -draw "roundrectangle 1,1 $((FLAG_W - 2)),$((FLAG_H - 2)) 7,7" "$work/$code-round.png"
    convert -size "${FLAG_W}x${FLAG_W}" xc:none "$work/$code-round.png" -gravity center \
        -compose over -composite "PNG32:$out/flags/$code.png"
done

# The logo, and the tray icon's variant while replacement is off: the same logo in grey, faded
# to 60 %, so that the state reads at a glance in the notification area.
png "$src/logo.svg" "$out/logo.png" 256
ico "$src/logo.svg" "$out/logo.ico"
convert "$out/logo.png" -colorspace Gray -colorspace sRGB -channel A -evaluate multiply 0.6 +channel \
    "PNG32:$out/logo_off.png"

# The application icon in the hicolor theme (named after the desktop entry's id).
APP_ID="app.orvalume.OrvaLume"
hicolor="$root/data/icons/hicolor"
for s in 16 22 24 32 48 64 128 256 512; do
    mkdir -p "$hicolor/${s}x${s}/apps"
    png "$src/logo.svg" "$hicolor/${s}x${s}/apps/$APP_ID.png" "$s"
done
mkdir -p "$hicolor/scalable/apps"
# The scalable icon is the logo's SVG without its comment.
sed -e '/<!--.*-->/d' "$src/logo.svg" >"$hicolor/scalable/apps/$APP_ID.svg"

# Strip timestamps and other ancillary chunks so that re-rendering gives the same bytes.
for f in "$out"/*.png "$out"/icons/*.png "$out"/flags/*.png "$hicolor"/*/apps/*.png; do
    convert "$f" -strip -define png:exclude-chunks=date,time "PNG32:$f"
done

echo "render_assets: images written to $out and $hicolor"
