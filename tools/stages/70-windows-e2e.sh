#!/usr/bin/env bash
# Stage: The installed program end to end under wine (install, use, uninstall)
# Runs tools/windows/e2e.py on the installer that the previous stage built (built here when
# it is missing): a fresh wine prefix on an Xvfb of its own, in a network namespace that has
# the loopback interface alone. Screenshots and the program's output: build-windows-e2e/.
#   ORVALUME_WIN_APP_BUILD_DIR  build directory of the installer (default: build-windows-app)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${ORVALUME_WIN_APP_BUILD_DIR:-build-windows-app}"
installer="$(ls -t "$build_dir"/OrvaLume-*-setup-win64.exe 2>/dev/null | head -n1 || true)"
if [[ -z "$installer" ]]; then
    installer="$(bash tools/build_windows.sh | tail -n1)"
fi
exec /usr/bin/python3 tools/windows/e2e.py --installer "$installer" --output build-windows-e2e
