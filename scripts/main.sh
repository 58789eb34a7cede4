#!/bin/bash
# main.sh [BUILD_DIR] — build everything and run the plug-in's job end to end under Wine
# with the stand-in host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$root/build}}")
bash "$root/scripts/build.sh" "$build"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$build/wine64"
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" win64
cd "$build/bin"
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
wine kiv2host.exe --seconds "${SECONDS_TO_RUN:-3}" kiv2_dns32.dll
