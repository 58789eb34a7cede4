#!/bin/bash
# fuzz.sh [--coverage] [SECONDS] [TARGET...] — run each libFuzzer target of the native check
# build (preset native-asan, built into build-native-asan/) for SECONDS (default 180), one after
# the other, starting from its seed corpus fuzz/<target>/corpus.
#
# What a run finds stays in fuzz/out/<target>/ (not committed): corpus/ the new inputs,
# findings/ the inputs that failed a check, crashed or leaked, each with a minimized copy
# (*.min), and log.txt libFuzzer's output. Each finding is printed with the command that
# reproduces it. A target's own check failing prints "fuzz check failed at ...".
#
# --coverage: afterwards, build the native-coverage preset (build-native-coverage/) and report,
# per target, the lines of the project's files that its seed corpus and fuzz/out/<target>/corpus
# reach (llvm-cov). With SECONDS 0 only the report is made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
coverage=0
if [ "${1:-}" = "--coverage" ]; then coverage=1; shift; fi
seconds=${1:-180}
shift || true
case $seconds in ''|*[!0-9]*) echo "usage: $0 [--coverage] [SECONDS] [TARGET...]" >&2; exit 2;; esac

bash "$root/scripts/deps.sh"
build=$root/build-native-asan
cd "$root"
[ -f "$build/CMakeCache.txt" ] || cmake --preset native-asan >/dev/null
cmake --build "$build" >/dev/null

declare -A programs=()
order=()
while read -r name program; do
  programs[$name]=$program
  order+=("$name")
done <"$build/fuzz-targets.txt"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${order[@]}")
for t in "${targets[@]}"; do
  [ -n "${programs[$t]:-}" ] || { echo "no fuzz target $t (known: ${order[*]})" >&2; exit 2; }
done

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
summary=()
found=0
if [ "$seconds" -gt 0 ]; then
  for t in "${targets[@]}"; do
    program=${programs[$t]}
    out=$root/fuzz/out/$t
    mkdir -p "$out/corpus" "$out/findings"
    listFindings() { find "$out/findings" -type f ! -name '*.min' ! -name '*.log' | sort; }
    before=$(listFindings)
    echo "== $t: ${seconds} s"
    # A finding ends a run early: go on with the rest of the time until it is used up.
    end=$((SECONDS + seconds))
    : >"$out/log.txt"
    while [ $SECONDS -lt $end ]; do
      "$program" -max_total_time=$((end - SECONDS)) -print_final_stats=1 -artifact_prefix="$out/findings/" \
                 "$out/corpus" "$root/fuzz/$t/corpus" >>"$out/log.txt" 2>&1 || true
      [ $((end - SECONDS)) -gt 2 ] || break
    done
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/log.txt" | awk '{s += $2} END {print s + 0}')
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$out/log.txt" | tail -1 | awk '{print $2}')
    cov=$(grep -o 'cov: [0-9]*' "$out/log.txt" | tail -1 | awk '{print $2}')
    inputs=$(find "$out/corpus" -type f | wc -l)
    new=()
    while IFS= read -r finding; do
      [ -n "$finding" ] || continue
      "$program" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$finding.min" "$finding" \
        >"$finding.min.log" 2>&1 || true
      new+=("$finding")
    done < <(comm -13 <(echo "$before") <(listFindings))
    after=$(listFindings | grep -c . || true)
    summary+=("$(printf '%-22s %10s execs %8s exec/s  cov %5s  corpus %5s  findings %s (new %s)' \
                 "$t" "$execs" "${rate:-?}" "${cov:-?}" "$inputs" "$after" "${#new[@]}")")
    for finding in "${new[@]}"; do
      found=1
      echo "   finding: $finding"
      grep -m1 -E 'fuzz check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$out/log.txt" \
        | sed 's/^/     /' || true
      [ -f "$finding.min" ] && echo "   minimized: $finding.min ($(stat -c %s "$finding.min") bytes)"
      echo "   reproduce: $program $finding"
    done
  done
  echo
  echo "== summary (fuzz/out/<target>/: corpus, findings, log.txt)"
  printf '%s\n' "${summary[@]}"
fi

if [ $coverage -eq 1 ]; then
  cbuild=$root/build-native-coverage
  [ -f "$cbuild/CMakeCache.txt" ] || cmake --preset native-coverage >/dev/null
  cmake --build "$cbuild" >/dev/null
  echo
  echo "== coverage of the project's files: seed corpus + fuzz/out/<target>/corpus"
  while read -r t program; do
    [[ " ${targets[*]} " == *" $t "* ]] || continue
    profiles=$cbuild/coverage/$t
    rm -rf "$profiles" && mkdir -p "$profiles"
    dirs=("$root/fuzz/$t/corpus")
    [ -d "$root/fuzz/out/$t/corpus" ] && dirs+=("$root/fuzz/out/$t/corpus")
    LLVM_PROFILE_FILE="$profiles/%p.profraw" "$program" -runs=0 "${dirs[@]}" >"$profiles/run.log" 2>&1 || true
    llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
    echo "-- $t"
    llvm-cov report "$program" -instr-profile="$profiles/merged.profdata" \
      -ignore-filename-regex='^/usr/|/fuzz/|/tests/' | sed "s|$root/||" | grep -v -e '^-*$'
  done <"$cbuild/fuzz-targets.txt"
fi
exit $found
