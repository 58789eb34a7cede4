#!/bin/bash
# main.sh [--interactive] [BUILD_DIR] — build everything and show the plug-in's job end to end
# under Wine: the stand-in host runs kiv2_dns32.dll with the stand-in KIV core and settings
# platform installed where the plug-in finds them, settings change while it runs, and the driver
# configurations, the per-user status and the plug-in's log are shown.
set -euo pipefail
interactive=0
if [ "${1:-}" = "--interactive" ]; then interactive=1; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$root/build}}")
bash "$root/scripts/build.sh" "$build"

source "$root/scripts/wine-env.sh"
export WINEPREFIX="$build/main-prefix" TZ=${TZ:-UTC}
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" win64
WINEPREFIX="$WINEPREFIX" wineserver -p 2>/dev/null || true
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

step() { printf '\n== %s\n' "$*"; }

# Install: host, plug-in and stand-ins in one product folder below the 32-bit Program Files,
# the libraries' full paths in the registry key that the default namespace ("lm_default") reads.
programs=$(winepath -u "$(wine cmd /c echo %ProgramFiles\(x86\)% 2>/dev/null | tr -d '\r')")
install="$programs/Quorvex/KIV2"
mkdir -p "$install"
cp "$build/bin/kiv2host.exe" "$build/bin/kiv2_dns32.dll" "$install/"
cp "$build/bin/standins/kiv2_api32.dll" "$build/bin/standins/kpapi32.dll" "$build/bin/standins/kpapictl.exe" "$install/"
bash "$root/scripts/install-standins.sh" "$WINEPREFIX" "$install" 5 >/dev/null
winstall=$(winepath -w "$install")
step "installed in $winstall; libraries registered under HKLM\\SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400"

# The installation check: where the plug-in will load its libraries from and where it logs.
cp "$build/bin/kiv2check.exe" "$install/"
step "installation check: kiv2check.exe in $winstall"
checkRc=0
(cd "$install" && wine kiv2check.exe) | tr -d '\r' || checkRc=$?
if [ $checkRc -ne 0 ]; then echo "(kiv2check exit code $checkRc)"; exit $checkRc; fi

# A fresh settings store: isolation off, no domains.
state="$build/main-state"
rm -rf "$state" && mkdir -p "$state"
export KIV_STANDIN_STATE=$(winepath -w "$state")
ctl() { wine "$install/kpapictl.exe" "$@"; }
ctl set-int kp.prop.kiv.isolation.en 0 >/dev/null

log="$(winepath -u "$(wine cmd /c echo %ProgramData% 2>/dev/null | tr -d '\r')")/Quorvex/Log/KIV/dns.log"
logStart=$( [ -f "$log" ] && stat -c %s "$log" || echo 0)

driverCount() { ctl driver --all 2>/dev/null | grep -c '^#' || true; }
waitDriver() {  # waitDriver N: until the driver holds N configurations (at most 10 s)
  for _ in $(seq 100); do [ "$(driverCount)" -ge "$1" ] && return 0; sleep 0.1; done
  echo "(no configuration $1 within 10 s)"; return 1
}

if [ $interactive -eq 1 ]; then
  step "running the plug-in until Ctrl+C. Change settings from another terminal, e.g.:"
  echo "  WINEPREFIX=$WINEPREFIX KIV_STANDIN_STATE='$KIV_STANDIN_STATE' wine '$install/kpapictl.exe' set-int kp.prop.kiv.isolation.en 1"
  echo "  ... set-json kp.prop.kiv.isolation.domains '[\"corp.example\"]'   and   ... driver --all"
  (cd "$install" && wine kiv2host.exe kiv2_dns32.dll) || true
  step "driver configurations"; ctl driver --all || true
  exit 0
fi

step "starting the host: kiv2host.exe --seconds 8 kiv2_dns32.dll"
(cd "$install" && wine kiv2host.exe --seconds 8 kiv2_dns32.dll) &
host=$!
waitDriver 1
step "first driver configuration (both settings as stored: isolation off, no domains)"
ctl driver

# change N set-int|set-json NAME VALUE: change a setting while the plug-in runs, wait for the
# N-th driver configuration, show it and the per-user status the plug-in wrote after it.
change() {
  step "settings change: $3 = $4"
  ctl "$2" "$3" "$4"
  waitDriver "$1"
  ctl driver
  printf 'per-user status kp.current_user.prop.kiv2.dns.isolation.en = '
  ctl get kp.current_user.prop.kiv2.dns.isolation.en || true
}
change 2 set-int kp.prop.kiv.isolation.en 1
change 3 set-json kp.prop.kiv.isolation.domains '["corp.example","intranet.local","bücher.example"]'
change 4 set-int kp.prop.kiv.isolation.en 0

step "waiting for the host's clean stop"
# Under set -e a failing wait would end the script before it shows the host's exit code.
rc=0
wait $host || rc=$?

step "every driver configuration of this run"
ctl driver --all

step "the plug-in's log ($(winepath -w "$log")), this run"
tail -c +"$((logStart + 1))" "$log" | tr -d '\r'

step "done: host exit code $rc"
exit $rc
