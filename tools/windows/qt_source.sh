#!/usr/bin/env bash
# Fetches Debian's source of the Qt base module that the Linux build uses (qt6-base, the version
# of the installed host tools) into a folder, through apt's deb-src entries.
#
# A deb-src entry is added for the Debian archive that the machine already uses: same address
# and suites as its existing main-archive entry, component main. The entry is a file of its own
# (/etc/apt/sources.list.d/orvalume-debian-src.sources), written only when its content changes;
# apt's lists are refreshed only when the source package is not known yet.
#
# Usage: tools/windows/qt_source.sh DEST_DIR
#   Leaves the unpacked source in DEST_DIR/qtbase (DEST_DIR/qtbase/.version holds the version)
#   and prints that folder as its last line. An existing, complete DEST_DIR/qtbase of the same
#   version is reused.
set -euo pipefail

dest="${1:?usage: qt_source.sh DEST_DIR}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

SUDO=()
[[ "$(id -u)" -eq 0 ]] || SUDO=(sudo)

version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null || true)"
[[ -n "$version" ]] || { echo "[Erreur] qt6-base-dev-tools n'est pas installé." >&2; exit 1; }

if [[ -f "$dest/qtbase/.version" && "$(cat "$dest/qtbase/.version")" == "$version" ]]; then
    echo "$dest/qtbase"
    exit 0
fi

# The deb-src entry: the site that carries the release suite (the codename) as a deb entry.
. /etc/os-release
codename="${VERSION_CODENAME:?}"
targets="$(apt-get indextargets --format '$(SITE) $(RELEASE)' 'Identifier: Packages' | sort -u)"
site="$(awk -v c="$codename" '$2 == c { print $1; exit }' <<<"$targets")"
[[ -n "$site" ]] || { echo "[Erreur] Aucune source apt pour la version $codename." >&2; exit 1; }
suites="$(awk -v s="$site" -v c="$codename" '$1 == s && index($2, c) == 1 { printf "%s ", $2 }' <<<"$targets")"
entry="Types: deb-src
URIs: $site
Suites: ${suites% }
Components: main"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -f "$keyring" ]] && entry+=$'\n'"Signed-By: $keyring"
list=/etc/apt/sources.list.d/orvalume-debian-src.sources
if [[ ! -f "$list" || "$(cat "$list")" != "$entry" ]]; then
    echo "-- deb-src entry for $site (${suites% })" >&2
    printf '%s\n' "$entry" | "${SUDO[@]}" tee "$list" >/dev/null
    "${SUDO[@]}" apt-get update -qq >&2
elif ! apt-cache showsrc "qt6-base=$version" 2>/dev/null | grep -q '^Package:'; then
    "${SUDO[@]}" apt-get update -qq >&2
fi

# Download into a folder that apt's unprivileged download user can write, unpack beside the
# destination; the result is renamed into place when complete.
download="$(mktemp -d "${TMPDIR:-/tmp}/orvalume-qt-source.XXXXXX")"
work="$(mktemp -d "$dest/.fetch.XXXXXX")"
trap 'rm -rf "$download" "$work"' EXIT
chmod 755 "$download"
if [[ "$(id -u)" -eq 0 ]] && id _apt >/dev/null 2>&1; then
    chown _apt "$download"  # else apt warns and downloads as root
fi
echo "-- Downloading the source of qt6-base $version" >&2
(cd "$download" && apt-get source --download-only -qq "qt6-base=$version" >&2)
dsc="$(ls "$download"/qt6-base_*.dsc)"
echo "-- Unpacking (Debian's patches applied)" >&2
# Its warnings (a patch that touches one file twice) are kept for a failure.
dpkg-source --no-check -x "$dsc" "$work/qtbase" >"$work/unpack.log" 2>&1 ||
    { cat "$work/unpack.log" >&2; exit 1; }
rm -rf "$download"
printf '%s\n' "$version" >"$work/qtbase/.version"
rm -rf "$dest/qtbase"
mv "$work/qtbase" "$dest/qtbase"
echo "$dest/qtbase"
