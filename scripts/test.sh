#!/bin/bash
# test.sh [BUILD_DIR] — build everything and run every test under Wine in private prefixes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$root/build}}")
bash "$root/scripts/build.sh" "$build"

source "$root/scripts/wine-env.sh"
bash "$root/scripts/wine-prefix.sh" "$build/wine64" win64
bash "$root/scripts/wine-prefix.sh" "$build/wine32" win32
# A persistent wineserver per prefix makes each process start in a few tens of milliseconds.
# The first Wine process of a server starts the prefix's background services; start them here
# with their output on /dev/null, or they would hold CTest's output pipes open.
for p in wine64 wine32; do
  WINEPREFIX="$build/$p" wineserver -p 2>/dev/null || true
  WINEPREFIX="$build/$p" wine cmd /c exit >/dev/null 2>&1 </dev/null || true
done
stop_servers() { for p in wine64 wine32; do WINEPREFIX="$build/$p" wineserver -k >/dev/null 2>&1 || true; done; }
trap stop_servers EXIT

set +e
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
rc=$?
set -e
stop_servers
trap - EXIT
exit $rc
