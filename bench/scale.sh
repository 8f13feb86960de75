#!/usr/bin/env bash
# Converts a generated log of more than 4 GiB once and checks the outputs at the far end, where
# a 32-bit offset, length or count would have wrapped. See bench/README.md.
#
#   bench/scale.sh [--size 5G] [--interfaces 32] [--zones 2] [--seed 1] [--no-build] [--keep]
#                  [--one-thread]
#
# --one-thread converts the log a second time with LOG2SCENARIO_THREADS=1 and compares both outputs
# with cmp (needs room for both).
#
# 32 interfaces in 2 zones give several rows for many records, so the scenario file passes
# 4 GiB as well as the log.
set -euo pipefail
source "$(dirname "$0")/common.sh"

size=5G
ifaces=32
zones=2
seed=1
build=1
keep=0
one_thread=0
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift ;;
    --interfaces) ifaces=$2; shift ;;
    --zones) zones=$2; shift ;;
    --seed) seed=$2; shift ;;
    --no-build) build=0 ;;
    --keep) keep=1 ;;
    --one-thread) one_thread=1 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done

[ $build -eq 1 ] && build_release
copy_binaries
need_gnu_time
case_dir=$(ensure_case "scale-$size-$ifaces-z$zones-s$seed" "$size" "$ifaces" "$seed" --zones "$zones")
log=$case_dir/traffic.log
bytes=$(expect_value "$case_dir" log_bytes)
four_gib=$((1 << 32))
[ "$bytes" -gt $four_gib ] || echo "note: the log has $bytes bytes, not more than 4 GiB ($four_gib)"

work=$out_dir/scale-work
mkdir -p "$work"
clear_outputs "$work"
echo "converting $log ($bytes bytes, $(expect_value "$case_dir" traffic_records) records)"
t0=$EPOCHREALTIME
status=0
(cd "$work" && /usr/bin/time -f '%M' -o "$out_dir/scale-rss.txt" \
  env -u LOG2SCENARIO_THREADS "$program" -f "$log" -c "$case_dir/config.tml" >"$out_dir/scale-stdout.txt" 2>&1) || status=$?
t1=$EPOCHREALTIME
if [ $status -ne 0 ]; then
  cat "$out_dir/scale-stdout.txt" >&2
  die "the program ended with status $status"
fi
kib=$(tail -n 1 "$out_dir/scale-rss.txt")

echo "checking the outputs"
check=$(check_outputs "$work" "$case_dir")
csv_bytes=0
for f in "$work"/CALDERONIX_Scenario_*.csv; do [ -e "$f" ] && csv_bytes=$(stat -c %s "$f"); done
past=$(awk -v g="$four_gib" '$2 >= g' "$case_dir/marker_offsets.txt" | wc -l)
echo "$(expect_value "$case_dir" markers) marker records compared in full, $past of them start past 4 GiB"
awk -v b="$bytes" -v s="$(awk -v a="$t0" -v c="$t1" 'BEGIN { print c - a }')" -v k="$kib" \
  -v c="$csv_bytes" -v g="$four_gib" -v r="$check" 'BEGIN {
    printf "log %.2f GB (%s 4 GiB), %.1f s, %.1f MB/s, peak %.1f MiB (%.3f of the log)\n",
      b / 1e9, (b > g ? "above" : "NOT above"), s, b / 1e6 / s, k / 1024, k * 1024 / b
    printf "scenario file %.2f GB (%s 4 GiB); outputs: %s\n", c / 1e9, (c > g ? "above" : "below"), r }' |
  tee -a "$out_dir/results.txt"
same=skipped
if [ $one_thread -eq 1 ]; then
  one_work=$out_dir/scale-work-one-thread
  mkdir -p "$one_work"
  clear_outputs "$one_work"
  echo "converting again on one thread"
  t0=$EPOCHREALTIME
  (cd "$one_work" && LOG2SCENARIO_THREADS=1 "$program" -f "$log" -c "$case_dir/config.tml" >/dev/null) ||
    die "the program on one thread failed"
  t1=$EPOCHREALTIME
  same=DIFFERENT
  cmp "$work"/CALDERONIX_Scenario_*.csv "$one_work"/CALDERONIX_Scenario_*.csv &&
    cmp "$work"/result_*.txt "$one_work"/result_*.txt && same=same
  awk -v a="$t0" -v b="$t1" -v s="$same" 'BEGIN { printf "one thread: %.1f s; outputs %s as with the default threads\n", b - a, s }' |
    tee -a "$out_dir/results.txt"
  clear_outputs "$one_work"
fi
[ $keep -eq 1 ] || clear_outputs "$work"
[ "$check" = ok ] && [ "$same" != DIFFERENT ]
