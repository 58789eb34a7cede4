#!/bin/bash
# wine-prefix.sh DIR win64|win32 — create a private Wine prefix once (no Mono or Gecko prompts).
set -euo pipefail
dir=$(realpath -m "$1") arch=$2
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
if [ -f "$dir/system.reg" ] && [ -f "$dir/.complete" ]; then
  exit 0
fi
rm -rf "$dir"
source "$(dirname "$0")/wine-env.sh"
export WINEPREFIX=$dir WINEARCH=$arch
wineboot -i >/dev/null 2>&1
wineserver -w
touch "$dir/.complete"
echo "created $arch prefix $dir"
