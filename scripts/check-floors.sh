#!/bin/bash
# check-floors.sh ROOT — every folder includes only the project folders its floor allows.
# Tests (tests/, */tests/) and benchmarks may include whatever they exercise.
set -uo pipefail
root=$1
# base/ is the bottom floor: it includes nothing of the project, and every floor may stand on it
# (msgpack/ and platform/ excepted: they know no Windows of the project's own).
declare -A allowed=(
  [plugin]="plugin dns delayload environment logging-entry platform base"
  [dns]="dns settings msgpack platform logging-entry base"
  [settings]="settings platform logging-entry base"
  [environment]="environment registry base"
  [delayload]="delayload base"
  [logging]="logging base"
  [registry]="registry base"
  [msgpack]="msgpack"
  [platform]="platform"
  [base]="base"
  [standins]="standins platform base"
  [host]="host platform base"
  [tools]="tools plugin dns settings environment delayload logging registry msgpack platform base"
)
entry_points="logging/QvZrbLog.h logging/LogLevels.h"
status=0
for folder in "${!allowed[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r file; do
    while IFS= read -r include; do
      top=${include%%/*}
      [ "$top" = "$include" ] && continue            # generated or local header
      [ -d "$root/$top" ] || continue                # not a project folder
      ok=0
      for rule in ${allowed[$folder]}; do
        if [ "$rule" = logging-entry ]; then
          for e in $entry_points; do [ "$include" = "$e" ] && ok=1; done
        elif [ "$rule" = "$top" ]; then
          ok=1
        fi
      done
      if [ $ok -eq 0 ]; then
        echo "${file#$root/}: includes $include, which $folder/ may not"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.rc' \) -not -path '*/tests/*')
done
[ $status -eq 0 ] && echo "every include respects the floors"
exit $status
