#!/usr/bin/env bash
# Stage: Windows program and installer (static Qt for mingw-w64, OrvaLume.exe, NSIS)
# Builds the static Qt once (per-user cache; about 25 minutes on 2 cores without it), then
# OrvaLume.exe in packaged mode and its installer, through tools/build_windows.sh; then the
# notices test: what OrvaLume.exe links, each linked component with its notice in the
# THIRD-PARTY-NOTICES.txt that the installer carries (tools/windows/test_notices.py).
#   ORVALUME_WIN_APP_BUILD_DIR  build directory (default: build-windows-app)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${ORVALUME_WIN_APP_BUILD_DIR:-build-windows-app}"
installer="$(bash tools/build_windows.sh | tail -n1)"
[[ -f "$installer" ]] || { echo "[Erreur] Installateur introuvable : $installer" >&2; exit 1; }
exe="$(dirname "$installer")/OrvaLume.exe"
echo "-- Installer: $installer ($(du -k "$installer" | cut -f1) KiB); OrvaLume.exe: $(du -k "$exe" | cut -f1) KiB"
echo "-- The notices of what OrvaLume.exe links"
python3 tools/windows/test_notices.py --build-dir "$build_dir"
