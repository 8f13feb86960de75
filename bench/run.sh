#!/usr/bin/env bash
# Times log2scenario and `wc -l` on the same generated logs, alternately, and reports the
# medians, the throughput, the time ratio to `wc -l`, the peak resident memory and the effect
# of the number of interfaces. See bench/README.md.
#
#   bench/run.sh [--quick] [--sizes "100M 1G"] [--interfaces "4 1000"] [--runs 5] [--seed 1]
#                [--no-build]
set -euo pipefail
source "$(dirname "$0")/common.sh"

sizes="100M 1G"
interfaces="4 1000"
runs=5
seed=1
build=1
while [ $# -gt 0 ]; do
  case $1 in
    --quick) sizes=100M; runs=3 ;;
    --sizes) sizes=$2; shift ;;
    --interfaces) interfaces=$2; shift ;;
    --runs) runs=$2; shift ;;
    --seed) seed=$2; shift ;;
    --no-build) build=0 ;;
    -h | --help) sed -n '2,7p' "$0"; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"

[ $build -eq 1 ] && build_release
copy_binaries
need_gnu_time
work=$out_dir/work
mkdir -p "$work"

median() { # median < numbers, one a line
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs a command in WORK; prints "<seconds> <peak KiB> <exit status>".
timed() {
  local rss=$out_dir/rss.txt status=0
  local t0=$EPOCHREALTIME
  (cd "$work" && /usr/bin/time -f '%M' -o "$rss" "$@" >"$out_dir/stdout.txt" 2>&1) || status=$?
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') $(tail -n 1 "$rss") $status"
}

results=$out_dir/results.txt
table=()
declare -A prog_median
for size in $sizes; do
  for ifaces in $interfaces; do
    case_dir=$(ensure_case "log-$size-$ifaces-s$seed" "$size" "$ifaces" "$seed")
    log=$case_dir/traffic.log
    bytes=$(expect_value "$case_dir" log_bytes)
    echo "== $size, $ifaces interfaces: $log"
    cat "$log" >/dev/null  # the page cache holds the log for every run that follows
    wc_times=() prog_times=() prog_rss=() check=
    for ((r = 1; r <= runs; r++)); do
      read -r secs _ status < <(timed wc -l "$log")
      [ "$status" -eq 0 ] || die "wc -l failed"
      wc_times+=("$secs")

      clear_outputs "$work"
      read -r secs kib status < <(timed "$program" -f "$log" -c "$case_dir/config.tml")
      if [ "$status" -ne 0 ]; then
        cat "$out_dir/stdout.txt" >&2
        die "the program ended with status $status"
      fi
      prog_times+=("$secs")
      prog_rss+=("$kib")
      [ -n "$check" ] || check=$(check_outputs "$work" "$case_dir")
      printf '   run %d: wc -l %6.3f s, program %7.3f s, %8d KiB\n' "$r" "${wc_times[-1]}" "$secs" "$kib"
    done
    clear_outputs "$work"
    wc_med=$(printf '%s\n' "${wc_times[@]}" | median)
    prog_med=$(printf '%s\n' "${prog_times[@]}" | median)
    rss_max=$(printf '%s\n' "${prog_rss[@]}" | sort -g | tail -n 1)
    prog_median[$size/$ifaces]=$prog_med
    table+=("$(awk -v size="$size" -v n="$ifaces" -v b="$bytes" -v w="$wc_med" -v p="$prog_med" \
      -v k="$rss_max" -v c="$check" 'BEGIN {
        printf "%-6s %6d %9.1f %8.3f %8.3f %9.1f %9.1f %7.2f %9.1f %6.3f  %s",
          size, n, b / 1e6, w, p, b / 1e6 / p, b / 1e6 / w, p / w, k / 1024, k * 1024 / b, c }')")
  done
done

# The interface scan's own cost: one log, converted with the first few of its interfaces and with all.
same_log=()
ifaces_arr=($interfaces)
if [ ${#ifaces_arr[@]} -ge 2 ]; then
  few=${ifaces_arr[0]} many=${ifaces_arr[-1]}
  for size in $sizes; do
    case_dir=$(ensure_case "log-$size-$many-s$seed" "$size" "$many" "$seed")
    log=$case_dir/traffic.log
    cut_config=$out_dir/first-$few-of-$many.tml
    awk -v keep="$few" '/^\[\[device\.interface\]\]/ { n++ } n <= keep' "$case_dir/config.tml" >"$cut_config"
    echo "== $size, the log of $many interfaces with $few of them and with all"
    few_times=() many_times=()
    for ((r = 1; r <= runs; r++)); do
      clear_outputs "$work"
      read -r secs _ status < <(timed "$program" -f "$log" -c "$cut_config")
      [ "$status" -eq 0 ] || die "the program ended with status $status"
      few_times+=("$secs")
      clear_outputs "$work"
      read -r secs _ status < <(timed "$program" -f "$log" -c "$case_dir/config.tml")
      [ "$status" -eq 0 ] || die "the program ended with status $status"
      many_times+=("$secs")
    done
    clear_outputs "$work"
    a=$(printf '%s\n' "${few_times[@]}" | median) b=$(printf '%s\n' "${many_times[@]}" | median)
    same_log+=("$(awk -v s="$size" -v f="$few" -v m="$many" -v a="$a" -v b="$b" \
      'BEGIN { printf "%s, one log: program time with %d interfaces / with the first %d of them = %.2f (%.3f s / %.3f s)", s, m, f, b / a, b, a }')")
  done
fi

{
  echo
  echo "log2scenario against wc -l, median of $runs runs, page cache warm ($(date '+%Y-%m-%d %H:%M'), $(nproc) cores)"
  printf '%-6s %6s %9s %8s %8s %9s %9s %7s %9s %6s  %s\n' size ifaces log-MB wc-s prog-s prog-MB/s \
    wc-MB/s prog/wc peak-MiB mem/log outputs
  printf '%s\n' "${table[@]}"
  sizes_arr=($sizes) ifaces_arr=($interfaces)
  if [ ${#ifaces_arr[@]} -ge 2 ]; then
    few=${ifaces_arr[0]} many=${ifaces_arr[-1]}
    for size in "${sizes_arr[@]}"; do
      awk -v s="$size" -v f="$few" -v m="$many" -v a="${prog_median[$size/$few]}" \
        -v b="${prog_median[$size/$many]}" \
        'BEGIN { printf "%s: program time with %d interfaces / with %d interfaces = %.2f (different logs)\n", s, m, f, b / a }'
    done
    printf '%s\n' "${same_log[@]}"
  fi
} | tee -a "$results"
echo "(appended to $results)"
