#!/usr/bin/env bash
# The benchmark's generator and checks against the program itself: a small generated log is converted,
# and the checks that bench/run.sh and bench/scale.sh make of a run (the header line, the row count,
# every marker row, the skip report) must pass. The generator builds the rows it expects by hand and
# common.sh holds the header: a new column, a new field or a changed row that is not carried there
# fails here, not first in a long benchmark.
#   generator_agrees.sh PROGRAM LOGGEN
set -euo pipefail
under_test=$(realpath "$1")
generator=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../../bench/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/l2s-bench-agrees-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for crlf in "" --crlf; do
  case_dir=$work/case$crlf
  "$generator" --size 600K --seed 3 --interfaces 12 --marker-every 16Ki $crlf --out "$case_dir" >/dev/null
  mkdir "$work/run"
  (cd "$work/run" && LOG2SCENARIO_THREADS=3 "$under_test" -f "$case_dir/traffic.log" -c "$case_dir/config.tml" >/dev/null)
  verdict=$(check_outputs "$work/run" "$case_dir")
  echo "generated log${crlf:+ with CRLF ends}: $(expect_value "$case_dir" scenario_rows) rows," \
       "$(grep -c . "$case_dir/expected_markers.csv") marker rows: $verdict"
  [ "$verdict" = ok ] || status=1
  rm -rf "$work/run"
done
if [ $status -eq 0 ]; then echo ok; else echo FAIL; fi
exit $status
