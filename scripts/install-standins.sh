#!/bin/bash
# install-standins.sh PREFIX STANDIN_DIR [LOG_LEVEL]
# Makes the stand-in closed libraries findable by the plug-in in a Wine prefix: their full paths
# go under the product key the plug-in's default namespace ("lm_default") reads, in the 32-bit
# registry view of a 32-bit process. Also gives the plug-in's log (KIV\dns) a debug threshold
# and room enough that a test run does not rotate it away.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
export WINEPREFIX=$(realpath -m "$1")
dir=$(winepath -w "$(realpath -m "$2")")
level=${3:-5}
key='HKLM\SOFTWARE\Quorvex\ZRB\Delay loading\1400'
log='HKLM\SOFTWARE\Quorvex\ZRB\Logging\KIV\dns'
wine reg add "$key" /v kiv2_api32.dll /d "$dir\\kiv2_api32.dll" /f /reg:32 >/dev/null
wine reg add "$key" /v kpapi32.dll /d "$dir\\kpapi32.dll" /f /reg:32 >/dev/null
wine reg add "$log" /v LogLevel /t REG_DWORD /d "$level" /f /reg:32 >/dev/null
wine reg add "$log" /v LogMaxSizeKB /t REG_DWORD /d 8192 /f /reg:32 >/dev/null
echo "stand-ins of $dir registered in $WINEPREFIX"
