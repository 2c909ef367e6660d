#!/usr/bin/env bash
# Stage: Debian package (build, lintian, install, the installed program under Xvfb, removal)
# Builds the package from a packaged build with Debian's hardening flags, checks it (lintian,
# desktop-file-validate, appstreamcli), installs it with apt-get, runs the installed program on
# a fresh home folder under a private Xvfb (tests/installed: banner, language, a shortcut typed
# into a real text field, settings in ~/.config/OrvaLume), checks that nothing was written into
# the install, and removes the package again, leaving the machine's package set as it was.
#   ORVALUME_DEB_BUILD_DIR  build directory (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
build_dir="${ORVALUME_DEB_BUILD_DIR:-build-deb}"
jobs="${ORVALUME_JOBS:-$(nproc)}"
SUDO=()
[[ "$(id -u)" -eq 0 ]] || SUDO=(sudo)

fail() { echo "[Erreur] $*" >&2; exit 1; }
# The packages installed on the machine, one "name:arch" a line, sorted.
installed_set() { dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}\n' | sed -n 's/^ii *//p' | sort; }

if dpkg-query -W -f='${Status}' orvalume 2>/dev/null | grep -q "install ok installed"; then
    fail "orvalume est déjà installé sur cette machine ; cette étape ne le remplace pas" \
        "(retirez-le d'abord : apt-get remove orvalume)."
fi

echo "-- A development build refuses to install"
cmake -S . -B "$build_dir/development" -G Ninja -DORVALUME_PACKAGED=OFF -DORVALUME_BUILD_TESTS=OFF \
    -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
if cmake --install "$build_dir/development" --prefix "$build_dir/development/prefix" \
    >"$build_dir/development/install.log" 2>&1; then
    fail "l'installation d'une version de développement a réussi."
fi
grep -q "This is a development build" "$build_dir/development/install.log" ||
    { cat "$build_dir/development/install.log" >&2; fail "l'installation refusée ne dit pas pourquoi."; }
[[ ! -e "$build_dir/development/prefix" ]] || fail "l'installation refusée a écrit dans le préfixe."

echo "-- Packaged build ($build_dir), by tools/build_deb.sh as the README gives it"
deb="$root/$(bash tools/build_deb.sh "$build_dir" | tail -n1)"
[[ -f "$deb" ]] || fail "tools/build_deb.sh n'a pas produit de paquet."
echo "-- $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvalume-deb.XXXXXX")"
installed=0
cleanup() {
    set +e
    if ((installed)); then
        echo "-- Removing the package"
        "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq orvalume >/dev/null
        # Whatever apt-get brought in for it goes too.
        installed_set >"$work/after-removal"
        mapfile -t extra < <(comm -13 "$work/before" "$work/after-removal")
        if ((${#extra[@]})); then
            "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${extra[@]}" >/dev/null
        fi
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "-- Checking the package's files"
dpkg-deb -x "$deb" "$work/tree"
desktop-file-validate "$work/tree/usr/share/applications/app.orvalume.OrvaLume.desktop"
appstreamcli validate --no-net --explain "$work/tree/usr/share/metainfo/app.orvalume.OrvaLume.metainfo.xml"
[[ "$(dpkg-deb -f "$deb" Version)" == "$("$work/tree/usr/bin/orvalume" --version | sed -n 's/^OrvaLume //p')" ]] ||
    fail "la version du paquet et celle du programme diffèrent."
# lintian also runs the manual page through groff. Errors and warnings fail; every other
# finding must be one that docs/packaging.md explains (its table of lintian findings).
lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; fail "lintian a trouvé des erreurs ou des avertissements."; }
while read -r level _ tag _; do
    echo "   lintian $level $tag"
    grep -q "^| \`$tag\b" docs/packaging.md ||
        fail "constat lintian $tag absent de docs/packaging.md (corrigez-le ou expliquez-le)."
done < <(grep -E '^[EWIPX]: orvalume' "$work/lintian.txt")

echo "-- Installing with apt-get"
installed_set >"$work/before"
installed=1
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
[[ "$(command -v orvalume)" == /usr/bin/orvalume ]] || fail "orvalume n'est pas dans le PATH après l'installation."

echo "-- The installed program under Xvfb"
cmake -S tests/installed -B "$build_dir/installed-check" -G Ninja >/dev/null
cmake --build "$build_dir/installed-check" -j"$jobs" >/dev/null
mkdir -p "$work/home"
touch "$work/started"
env -u XDG_CONFIG_HOME -u APPDATA -u ORVALUME_RESOURCE_ROOT -u WAYLAND_DISPLAY \
    HOME="$work/home" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
    ORVALUME_LOCAL_UPDATE_SERVICE=http://127.0.0.1:9 ORVALUME_INSTALLED_PROGRAM=/usr/bin/orvalume \
    sh tests/platform/run_under_xvfb.sh "$build_dir/installed-check/installed_program_check"

echo "-- Nothing written into the install"
changed="$(dpkg --verify orvalume || true)"
[[ -z "$changed" ]] || fail "fichiers du paquet modifiés : $changed"
dpkg -L orvalume | sort >"$work/listed"
written="$(find /usr/share/orvalume /usr/bin/orvalume -newer "$work/started" -print)"
[[ -z "$written" ]] || fail "écrit dans l'installation : $written"
stray="$(find /usr/share/orvalume -type f | sort | comm -23 - "$work/listed")"
[[ -z "$stray" ]] || fail "fichiers hors du paquet dans l'installation : $stray"

echo "-- Removing with apt-get"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq orvalume >/dev/null
installed=0
for path in /usr/bin/orvalume /usr/share/orvalume /usr/share/applications/app.orvalume.OrvaLume.desktop \
    /usr/share/metainfo/app.orvalume.OrvaLume.metainfo.xml /usr/share/man/man1/orvalume.1.gz \
    /usr/share/icons/hicolor/scalable/apps/app.orvalume.OrvaLume.svg; do
    [[ ! -e "$path" ]] || fail "$path est resté après apt-get remove."
done
if dpkg-query -W -f='${Status}' orvalume 2>/dev/null | grep -qv "not-installed"; then
    fail "dpkg garde une trace d'orvalume après apt-get remove : $(dpkg-query -W -f='${Status}' orvalume)"
fi
installed_set >"$work/after"
mapfile -t extra < <(comm -13 "$work/before" "$work/after")
if ((${#extra[@]})); then
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${extra[@]}" >/dev/null
fi
cmp -s "$work/before" <(installed_set) ||
    fail "l'ensemble des paquets installés a changé."
echo "-- Package installed, run and removed cleanly"
