#!/bin/bash
# check-floors.sh ROOT — every folder's own code includes only what its row of ROOT/FLOORS.md
# stands on: its own headers, those of a floor it stands on whole, those of a view it stands on.
# Tests (tests/, */tests/) and the folders whose row stands on "*" include whatever they exercise.
set -uo pipefail
set -f  # the rows' words are names, never patterns ("*" above all)
if [ $# -ne 1 ] || [ ! -f "$1/FLOORS.md" ]; then
  echo "usage: check-floors.sh ROOT (a source tree with FLOORS.md)" >&2
  exit 2
fi
root=$1

trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# The folders' rows and the views; which table a row belongs to is said by the header row above it.
declare -A stands=() views=()
table=""
while IFS= read -r line; do
  [[ $line == '|'* ]] || continue
  IFS='|' read -r -a cells <<< "$line"
  first=$(trim "${cells[1]}")
  case $first in
    Folder) table=folders ;;
    View) table=views ;;
    Name) table=externals ;;
    -*) ;;
    *)
      case $table in
        folders) stands[$first]=$(trim "${cells[3]}") ;;
        views) views[$first]=$(trim "${cells[2]}") ;;
      esac
      ;;
  esac
done < "$root/FLOORS.md"
if [ ${#stands[@]} -eq 0 ]; then
  echo "FLOORS.md: no folder rows found" >&2
  exit 2
fi
for folder in "${!stands[@]}"; do
  for entry in ${stands[$folder]}; do
    if [[ $entry == *:* && -z ${views[$entry]:-} ]]; then
      echo "FLOORS.md: $folder stands on $entry, which is no view of the table" >&2
      exit 2
    fi
  done
done

# Whether an include (folder/path) is one that folder's row allows.
allowed() {
  local folder=$1 include=$2 top=${2%%/*} entry header
  [ "$top" = "$folder" ] && return 0
  for entry in ${stands[$folder]}; do
    if [[ $entry == *:* ]]; then
      [ "${entry%%:*}" = "$top" ] || continue
      for header in ${views[$entry]}; do
        [ "$top/$header" = "$include" ] && return 0
      done
    elif [ "$entry" = "$top" ]; then
      return 0
    fi
  done
  return 1
}

status=0
for folder in "${!stands[@]}"; do
  [ "${stands[$folder]}" = "*" ] && continue
  [ -d "$root/$folder" ] || continue
  while IFS= read -r file; do
    while IFS= read -r include; do
      top=${include%%/*}
      [ "$top" = "$include" ] && continue            # generated or local header
      [ -d "$root/$top" ] || continue                # not a project folder
      if ! allowed "$folder" "$include"; then
        echo "${file#$root/}: includes $include, which $folder/ may not (FLOORS.md: ${stands[$folder]:-nothing of the project})"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.rc' \) -not -path '*/tests/*')
done
[ $status -eq 0 ] && echo "every include respects the floors"
exit $status
