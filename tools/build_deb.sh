#!/usr/bin/env bash
# Builds OrvaLume's Debian package the way CI checks it (tools/stages/40-deb.sh uses this
# script): a packaged build for /usr with Debian's flags for a package (-O2, all hardening on,
# CMAKE_BUILD_TYPE=None so that CMake adds none of its own), without the tests, then cpack.
# Installs what is missing first (tools/deps.sh). Its last line of output is the package's path.
#
# Usage: tools/build_deb.sh [BUILD_DIR]   (default: build-deb)
# Then:  sudo apt-get install ./build-deb/orvalume_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-deb}"
bash tools/deps.sh

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DORVALUME_PACKAGED=ON -DORVALUME_BUILD_TESTS=OFF -DORVALUME_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build_dir" -j"${ORVALUME_JOBS:-$(nproc)}" >&2
rm -f "$build_dir"/orvalume_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/orvalume_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
    echo "build_deb: cpack did not make one orvalume_*.deb" >&2
    exit 1
fi
echo "${debs[0]}"
