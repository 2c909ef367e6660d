#!/usr/bin/env bash
# Builds a static Qt (qtbase) for 64-bit Windows with mingw-w64 from Debian's own source of the
# Qt that the Linux build uses, with Debian's Qt host tools (moc, rcc, uic) doing the host's
# part, and this project's patches (tools/windows/qt-patches, applied after Debian's). Nothing
# prebuilt comes from anywhere else. Beside the libraries, the prefix keeps what the notices of
# a program that links them are made from (<prefix>/notices: tools/windows/qt_notices_data.py).
#
# The result is kept in a per-user cache, one folder per key: the Qt source version, the
# compiler version, the toolchain file, the patches, the configure options below and the layout
# of the notices data. A build happens only when no folder exists for the key. A build is made
# in a temporary folder and renamed into place only when it is complete, so a half-finished
# build never counts as cached.
#
# Usage: tools/windows/build_qt.sh          prints the Qt prefix as its last line
#        tools/windows/build_qt.sh --key    prints the cache key and the prefix, builds nothing
# Environment: XDG_CACHE_HOME (cache root, default ~/.cache), ORVALUME_JOBS (default nproc),
#              ORVALUME_KEEP_FAILED_QT_BUILD=1 (a failed build's folder stays, to look into).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
toolchain="$repo/cmake/mingw-w64.cmake"
jobs="${ORVALUME_JOBS:-$(nproc)}"

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "[Erreur] $compiler est introuvable." >&2; exit 1; }
qt_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null || true)"
[[ -n "$qt_version" ]] || { echo "[Erreur] qt6-base-dev-tools n'est pas installé." >&2; exit 1; }

# What the program needs of Qt (Core, Gui, Widgets, Network, Test and the windows platform
# plugin), static, with the bundled third-party libraries. Notes on the features turned off:
# - openssl: Network uses Schannel, the system's TLS, instead.
# - tabletevent: Debian's source leaves out the bundled Wintab headers.
# - dynamicgl: needs opengl; the windows platform plugin does not compile with one and not
#   the other.
# - directwrite3: needs direct2d; without it the font database does not link (GDI fonts).
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_openssl=OFF -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF
)

patches=("$here"/qt-patches/*.patch)
key_text="qtbase $qt_version
compiler $("$compiler" --version | head -n1)
mingw-w64 $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || echo unknown)
toolchain $(sha256sum <"$toolchain" | cut -c1-16)
patches $(cat "${patches[@]}" | sha256sum | cut -c1-16)
options ${options[*]}
notices $(python3 "$here/qt_notices_data.py" --layout)"
key="$(sha256sum <<<"$key_text" | cut -c1-16)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvalume/qt-mingw"
prefix="$cache/qt-${qt_version//[^A-Za-z0-9.]/_}-$key"

if [[ "${1:-}" == "--key" ]]; then
    printf '%s\nkey %s\n%s\n' "$key_text" "$key" "$prefix"
    exit 0
fi
if [[ -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]]; then
    echo "-- Static Qt for mingw found in the cache" >&2
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
work="$(mktemp -d "$cache/.build.XXXXXX")"
chmod 755 "$work"  # apt's download user must be able to write there
finished=0
trap '[[ $finished == 1 || "${ORVALUME_KEEP_FAILED_QT_BUILD:-}" != 1 ]] && rm -rf "$work"' EXIT
src="$(bash "$here/qt_source.sh" "$work" | tail -n1)"
for patch in "${patches[@]}"; do
    echo "-- Applying $(basename "$patch")" >&2
    patch -d "$src" -p1 --forward --quiet <"$patch" ||
        { echo "[Erreur] Le correctif $(basename "$patch") ne s'applique pas." >&2; exit 1; }
done

echo "-- Configuring qtbase $qt_version for x86_64-w64-mingw32 (static)" >&2
cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; echo "[Erreur] La configuration de Qt a échoué." >&2; exit 1; }
echo "-- Building Qt with $jobs jobs (this takes a while without the cache)" >&2
started=$SECONDS
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; echo "[Erreur] La compilation de Qt a échoué." >&2; exit 1; }
DESTDIR="$work/stage" cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { tail -n 40 "$work/install.log" >&2; echo "[Erreur] L'installation de Qt a échoué." >&2; exit 1; }
printf '%s\n' "$key_text" >"$work/stage$prefix/orvalume-qt-key.txt"
python3 "$here/qt_notices_data.py" "$src" "$work/build" "$work/stage$prefix" "$work/stage$prefix/notices" ||
    { echo "[Erreur] Les données des notices de Qt n'ont pas pu être rassemblées." >&2; exit 1; }
echo "-- Qt built in $((SECONDS - started)) s" >&2

# Complete: into place, and older builds of other keys go.
for old in "$cache"/qt-*; do
    [[ -d "$old" && "$old" != "$prefix" ]] && rm -rf "$old"
done
rm -rf "$prefix"
mv "$work/stage$prefix" "$prefix"
finished=1
echo "$prefix"
