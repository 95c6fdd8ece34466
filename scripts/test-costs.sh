#!/usr/bin/env bash
# The list of test costs that CTest starts a fresh tree's tests by
# (cmake/testcosts.cmake): a tree that has run its tests before goes by
# CTest's own record instead (Testing/Temporary/CTestCostData.txt).
#   test-costs.sh [BUILD]          rewrites cmake/testcosts.cmake with the
#                                  times of BUILD's last run (default
#                                  build-tests/, the plain tree)
#   test-costs.sh --check [BUILD]  names every test of BUILD's last run that
#                                  took clearly longer than its listed cost
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
list="$top/cmake/testcosts.cmake"
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
build=${1:-${SORVANITE_TEST_BUILD_DIR:-$top/build-tests}}
log="$build/Testing/Temporary/LastTest.log"
# Tests below this many seconds are left out of the list (they count as quick).
floor=3

if [ "$check" -eq 1 ]; then
  [ -f "$log" ] || { echo "no record of a run in $build" >&2; exit 0; }
  # A busy or smaller machine runs every test slower: the run's own pace
  # (the median of measured/listed over the listed tests) scales the list
  # first. Then slower by half the listed time and ten seconds more: the
  # order suffers then, not from a test's usual swing.
  awk -v floor="$floor" '
    FNR == NR { if ($0 ~ /^  [^ ]+ [0-9.]+$/) listed[$1] = $2; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
    /^Test time = / && name != "" {
      cost = 0
      if (name in listed) cost = listed[name]
      else {
        # An entry not listed takes its function'"'"'s cost, or its test'"'"'s.
        part = name
        while (part ~ /:/ && !(part in listed)) sub(/:[^:]*$/, "", part)
        if (part in listed) cost = listed[part]
      }
      n++; names[n] = name; costs[n] = cost; measured[n] = $4
      if (cost >= floor) ratios[++r] = $4 / cost
      name = ""
    }
    END {
      pace = 1
      if (r > 0) {
        for (i = 2; i <= r; i++)
          for (j = i; j > 1 && ratios[j - 1] > ratios[j]; j--) { t = ratios[j]; ratios[j] = ratios[j - 1]; ratios[j - 1] = t }
        pace = ratios[int((r + 1) / 2)]
        if (pace < 1) pace = 1
      }
      for (i = 1; i <= n; i++)
        if (measured[i] > (costs[i] * 1.5 + 10) * pace) {
          printf "slower than listed: %s (listed %d s, measured %.0f s)\n", names[i], costs[i], measured[i]
          slow++
        }
      if (slow) {
        if (pace > 1)
          printf "(listed times scaled by %.1f, this run'"'"'s pace against the list)\n", pace
        print "A fresh tree starts its tests by cmake/testcosts.cmake: after a whole plain run on a quiet machine, scripts/test-costs.sh rewrites it from this tree'"'"'s last run; commit it."
      }
    }' "$list" "$log"
  exit 0
fi

[ -f "$log" ] || { echo "no record of a run in $build: run scripts/test.sh first" >&2; exit 1; }
# The tests of the tree now, each with the time of the last run, or else the
# time listed before: a run of a part of the suite updates its part.
current=$(mktemp)
last=$(mktemp)
trap 'rm -f "$current" "$last"' EXIT
# Taken aside first: ctest -N writes a log of its own in its place.
cp "$log" "$last"
(cd "$build" && ctest -N) | sed -n 's/^ *Test *#[0-9]*: //p' >"$current"
entries=$(awk -v floor="$floor" '
  FILENAME == ARGV[1] { now[$1] = 1; next }
  FILENAME == ARGV[2] { if ($0 ~ /^  [^ ]+ [0-9.]+$/) cost[$1] = $2; next }
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^Test time = / && name != "" { cost[name] = $4; name = "" }
  END { for (t in cost) if ((t in now) && cost[t] >= floor) printf "  %s %d\n", t, cost[t] + 0.5 }
  ' "$current" "$list" "$last" | sort -k2,2nr -k1,1)
{
  cat <<'HEAD'
# Seconds the slower tests take (a plain run, as scripts/test.sh runs them),
# written by scripts/test-costs.sh from the tree's last run. CTest starts the
# costliest tests first, so that a long test does not begin last while the
# other jobs sit idle; a fresh tree has no record of its own yet, and after a
# run CTest's record takes over. A test missing here counts as quick; an
# entry of a split test missing here takes its test's cost.
set(SORV_TEST_COSTS
HEAD
  printf '%s\n' "$entries"
  echo ")"
} >"$list.new"
mv "$list.new" "$list"
echo "$(grep -c '^  ' "$list") tests listed in $list"
