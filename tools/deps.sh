#!/usr/bin/env bash
# Installs what OrvaLume needs on Debian 12, skipping what is there. Works as root or through sudo.
# Usage: tools/deps.sh [--tests] [--windows] [--assets]
#   (none)     building and running the program
#   --tests    the Linux test stages, tools/stages/1*-4* (Xvfb, Xephyr as a nested server
#              whose keys arrive as a keyboard device's, xdotool, trayer as a notification
#              area, GoogleTest, Google Benchmark, clang's libFuzzer, the AT-SPI client
#              python3-pyatspi with at-spi2-core and dbus-run-session, ImageMagick for
#              the docs stage's screenshots, and for the package stage dpkg-dev, lintian,
#              desktop-file-utils, appstream)
#   --windows  the Windows stages, tools/stages/5*-9* (mingw-w64 cross compilers, wine, NSIS,
#              and what the static Qt build and the end-to-end suite under wine use, trayer
#              among it as the notification area wine docks its icons in)
#   --assets   re-rendering the committed images and screenshots (tools/render_assets.sh,
#              tools/render_screenshots.sh): npm, rsvg-convert, ImageMagick, Xvfb, xdotool,
#              trayer
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6
    nlohmann-json3-dev
    libx11-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev libx11-xcb-dev libxcb1-dev
    fonts-dejavu-core fonts-inter fonts-noto-color-emoji
)
for arg in "$@"; do
    case "$arg" in
    --tests)
        packages+=(
            xvfb xserver-xephyr xdotool x11-xkb-utils x11-xserver-utils x11-utils trayer
            libbenchmark-dev googletest libgtest-dev
            clang libclang-rt-dev libglib2.0-bin clang-format clang-tidy
            python3 dpkg-dev file lintian desktop-file-utils appstream
            dbus-daemon at-spi2-core python3-pyatspi imagemagick
        )
        ;;
    --windows)
        packages+=(g++-mingw-w64-x86-64-posix wine64 xvfb googletest
            nsis dpkg-dev xdotool imagemagick python3 iproute2 util-linux fonts-liberation
            x11-utils trayer)
        ;;
    --assets)
        packages+=(librsvg2-bin imagemagick xvfb xdotool x11-xkb-utils x11-xserver-utils python3 trayer)
        # Debian's npm conflicts with a Node.js that brings its own npm: an npm that is there
        # already is used as it is.
        command -v npm >/dev/null || packages+=(npm)
        ;;
    *)
        echo "deps.sh: unknown option $arg" >&2
        exit 2
        ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

SUDO=()
if [[ "$(id -u)" -ne 0 ]]; then
    SUDO=(sudo)
fi
echo "Installation des paquets manquants : ${missing[*]}" >&2
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
