#!/bin/bash
# server-requests.sh [BUILD_DIR] [64|32] [--detail]
# Counts the wineserver requests of one start of the plug-in and one of its floor, phase by phase
# (load, export, initialize, run to the first driver configuration), side by side. It starts the
# start-up benchmark's prefix's server itself, with its request trace (-d1) going to
# <build>/server-requests-<bits>.trace, runs `startup_bench.exe --requests` against it and stops
# that server again. --detail also lists the named objects (registry keys and values, files,
# mutexes) whose requests differ. The prefix's server must not be running already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build bits=64 detail=
for arg in "$@"; do
  case $arg in
    64|32) bits=$arg ;;
    --detail) detail=--detail ;;
    -*) echo "server-requests.sh: unknown option $arg" >&2; exit 2 ;;
    *) build=$(realpath -m "$arg") ;;
  esac
done
exe=$build/bin/startup_bench.exe
if [ ! -f "$exe" ]; then
  echo "server-requests.sh: $exe is missing; build first (cmake --build $build)" >&2
  exit 2
fi
source "$root/scripts/wine-env.sh"
export TZ=$QV_TEST_TZ
prefix=$build/bench$bits
bash "$root/scripts/wine-prefix.sh" "$prefix" "win$bits"
export WINEPREFIX=$prefix
trace=$build/server-requests-$bits.trace
wineserver -f -d1 2>"$trace" &
server=$!
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap stop_server EXIT
sleep 1
if ! kill -0 "$server" 2>/dev/null; then
  echo "server-requests.sh: a wineserver already serves $prefix; stop it first (WINEPREFIX=$prefix wineserver -k)" >&2
  exit 1
fi
# The prefix's background services start with its first process: not part of what is counted.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
wine "$exe" --requests "$(winepath -w "$trace")" $detail
