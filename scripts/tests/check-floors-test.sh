#!/bin/bash
# check-floors-test.sh WORK — the text check against a small tree of its own in WORK: what a row,
# a view and the tests' exemption allow, what they refuse, and a table it cannot read.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../check-floors.sh
work=$1/check-floors-test
rm -rf "$work"
failures=0

# put FILE INCLUDE...: a file of the fixture tree, one include per line.
put() {
  local file=$work/tree/$1
  shift
  mkdir -p "$(dirname "$file")"
  : > "$file"
  for include in "$@"; do printf '#include "%s"\n' "$include" >> "$file"; done
}

# expect NAME RC EXPECTED-OUTPUT: runs the check on the tree and compares.
expect() {
  local name=$1 rc=$2 expected=$3 output status
  output=$(bash "$check" "$work/tree" 2>&1 | sort)
  status=$(bash "$check" "$work/tree" >/dev/null 2>&1; echo $?)
  if [ "$status" != "$rc" ] || [ "$output" != "$(printf '%s' "$expected" | sort)" ]; then
    echo "FAIL $name: exit $status (expected $rc)"
    diff <(printf '%s\n' "$expected" | sort) <(printf '%s\n' "$output") | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

table() {
  mkdir -p "$work/tree"
  cat > "$work/tree/FLOORS.md"
}

table <<'TABLE'
# A house of three floors

| Folder | Floor | Stands on | Hands on |
|---|---|---|---|
| top | 2 | mid:face low | |
| mid | 1 | low | low |
| low | 0 | | |
| tests | beside | * | |
| bench | beside | * | |

| View | Headers |
|---|---|
| mid:face | Face.h Sub/Deep.h |

| Name | What |
|---|---|
| json | a library beside |
TABLE
put top/Top.h
put top/Top.cpp top/Top.h mid/Face.h mid/Sub/Deep.h low/Low.h local.h nowhere/Else.h
put top/Inside.cpp mid/Inside.h
put top/Tested.cpp tests/Helper.h
put top/tests/TopTest.cpp mid/Inside.h tests/Helper.h
put mid/Face.h
put mid/Inside.h low/Low.h
put mid/Sub/Deep.h
put low/Low.h mid/Face.h
put low/Low.rc top/Top.h
put tests/Helper.h top/Top.h mid/Inside.h
put bench/Bench.cpp top/Top.h mid/Inside.h tests/Helper.h
expect "rows, views, tests and the floor below" 1 \
"top/Inside.cpp: includes mid/Inside.h, which top/ may not (FLOORS.md: mid:face low)
top/Tested.cpp: includes tests/Helper.h, which top/ may not (FLOORS.md: mid:face low)
low/Low.h: includes mid/Face.h, which low/ may not (FLOORS.md: nothing of the project)
low/Low.rc: includes top/Top.h, which low/ may not (FLOORS.md: nothing of the project)"

rm "$work/tree/top/Inside.cpp" "$work/tree/top/Tested.cpp" "$work/tree/low/Low.h" "$work/tree/low/Low.rc"
expect "a tree that keeps its floors" 0 "every include respects the floors"

sed -i 's/mid:face low/mid:back low/' "$work/tree/FLOORS.md"
expect "a view the table lacks" 2 "FLOORS.md: top stands on mid:back, which is no view of the table"

table <<'TABLE'
# Folders without their table's header row read as nothing
| top | 2 | low | |
TABLE
expect "a table without folder rows" 2 "FLOORS.md: no folder rows found"

rm "$work/tree/FLOORS.md"
expect "a tree without a table" 2 "usage: check-floors.sh ROOT (a source tree with FLOORS.md)"

[ $failures -eq 0 ] && echo "the text check holds its cases"
exit $((failures > 0))
