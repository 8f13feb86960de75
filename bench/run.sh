#!/usr/bin/env bash
# Times log2scenario, the same program on one thread, the machine's I/O floor and `wc -l` on the
# same generated logs, alternately, and reports the medians and minima, the throughput, the ratios
# to the floor and to `wc -l`, the speed-up over one thread, the peak resident memory and the
# effect of the number of interfaces. See bench/README.md.
#
#   bench/run.sh [--quick] [--sizes "100M 1G"] [--interfaces "4 1000"] [--runs 5] [--seed 1]
#                [--no-build] [--baseline PROGRAM]
set -euo pipefail
source "$(dirname "$0")/common.sh"

sizes="100M 1G"
interfaces="4 1000"
runs=5
seed=1
build=1
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) sizes=100M; runs=3 ;;
    --sizes) sizes=$2; shift ;;
    --interfaces) interfaces=$2; shift ;;
    --runs) runs=$2; shift ;;
    --seed) seed=$2; shift ;;
    --no-build) build=0 ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    -h | --help) sed -n '2,8p' "$0"; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"
[ -z "$baseline" ] || [ -x "$baseline" ] || die "no program at $baseline"

[ $build -eq 1 ] && build_release
copy_binaries
need_gnu_time
work=$out_dir/work
mkdir -p "$work"

median() { # median < numbers, one a line
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
minimum() { sort -g | head -n 1; }
med() { printf '%s\n' "$@" | median; }
least() { printf '%s\n' "$@" | minimum; }

# Whether two folders hold the same scenario file and skip report, byte for byte.
same_outputs() {
  cmp -s "$1"/CALDERONIX_Scenario_*.csv "$2"/CALDERONIX_Scenario_*.csv &&
    cmp -s "$1"/result_*.txt "$2"/result_*.txt && echo same || echo DIFFERENT
}

# The program as a user runs it (threads by default), or on one thread.
run_program() { timed env -u LOG2SCENARIO_THREADS "$program" "$@"; }
run_one_thread() { timed env LOG2SCENARIO_THREADS=1 "$program" "$@"; }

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
minima=()
declare -A prog_median
first=$out_dir/first-outputs
for size in $sizes; do
  for ifaces in $interfaces; do
    case_dir=$(ensure_case "log-$size-$ifaces-s$seed" "$size" "$ifaces" "$seed")
    log=$case_dir/traffic.log
    config=$case_dir/config.tml
    bytes=$(expect_value "$case_dir" log_bytes)
    echo "== $size, $ifaces interfaces: $log"
    cat "$log" >/dev/null  # the page cache holds the log for every run that follows
    wc_times=() read_times=() write_times=() prog_times=() one_times=() base_times=() prog_rss=()
    check= same= out_bytes=
    for ((r = 1; r <= runs; r++)); do
      read -r secs _ status < <(timed wc -l "$log")
      [ "$status" -eq 0 ] || die "wc -l failed"
      wc_times+=("$secs")

      clear_outputs "$work"
      read -r secs kib status < <(run_program -f "$log" -c "$config")
      if [ "$status" -ne 0 ]; then
        cat "$out_dir/stdout.txt" >&2
        die "the program ended with status $status"
      fi
      prog_times+=("$secs")
      prog_rss+=("$kib")
      if [ -z "$check" ]; then
        check=$(check_outputs "$work" "$case_dir")
        out_bytes=$(cat "$work"/CALDERONIX_Scenario_*.csv "$work"/result_*.txt | wc -c)
        rm -rf "$first" && mkdir -p "$first" && mv "$work"/CALDERONIX_Scenario_*.csv "$work"/result_*.txt "$first"/
      fi

      # The I/O floor: the log read to /dev/null, and as many bytes as the program writes written in
      # 4 MiB blocks into a new file.
      read -r secs _ status < <(timed dd if="$log" of=/dev/null bs=4M status=none)
      [ "$status" -eq 0 ] || die "reading the log failed"
      read_times+=("$secs")
      rm -f "$work/floor.bin"
      read -r secs _ status < <(timed dd if=/dev/zero of=floor.bin bs=4M count=$(((out_bytes + (4 << 20) - 1) >> 22)) status=none)
      [ "$status" -eq 0 ] || die "writing the floor file failed"
      write_times+=("$secs")
      rm -f "$work/floor.bin"

      clear_outputs "$work"
      read -r secs _ status < <(run_one_thread -f "$log" -c "$config")
      [ "$status" -eq 0 ] || die "the program on one thread ended with status $status"
      one_times+=("$secs")
      [ -n "$same" ] || same=$(same_outputs "$work" "$first")

      if [ -n "$baseline" ]; then
        clear_outputs "$work"
        read -r secs _ status < <(timed env LOG2SCENARIO_THREADS=1 "$baseline" -f "$log" -c "$config")
        [ "$status" -eq 0 ] || die "the baseline program ended with status $status"
        base_times+=("$secs")
      fi
      printf '   run %d: wc -l %6.3f s, floor %6.3f + %6.3f s, program %7.3f s, one thread %7.3f s%s, %8d KiB\n' \
        "$r" "${wc_times[-1]}" "${read_times[-1]}" "${write_times[-1]}" "${prog_times[-1]}" "${one_times[-1]}" \
        "${baseline:+, baseline ${base_times[-1]} s}" "$kib"
    done
    clear_outputs "$work"
    rm -rf "$first"
    floor_times=()
    for ((r = 0; r < runs; r++)); do
      floor_times+=("$(awk -v a="${read_times[r]}" -v b="${write_times[r]}" 'BEGIN { print a + b }')")
    done
    wc_med=$(med "${wc_times[@]}") floor_med=$(med "${floor_times[@]}")
    prog_med=$(med "${prog_times[@]}") one_med=$(med "${one_times[@]}")
    rss_max=$(printf '%s\n' "${prog_rss[@]}" | sort -g | tail -n 1)
    prog_median[$size/$ifaces]=$prog_med
    table+=("$(awk -v size="$size" -v n="$ifaces" -v b="$bytes" -v w="$wc_med" -v f="$floor_med" -v p="$prog_med" \
      -v o="$one_med" -v k="$rss_max" -v c="$check" -v s="$same" 'BEGIN {
        printf "%-6s %6d %9.1f %7.3f %7.3f %7.3f %7.3f %9.1f %7.2f %7.2f %7.2f %9.1f %6.3f  %s, %s",
          size, n, b / 1e6, w, f, p, o, b / 1e6 / p, p / f, o / p, p / w, k / 1024, k * 1024 / b, c, s }')")
    base_part=
    if [ -n "$baseline" ]; then
      base_part=$(awk -v o="$(least "${one_times[@]}")" -v b="$(least "${base_times[@]}")" -v om="$one_med" \
        -v bm="$(med "${base_times[@]}")" 'BEGIN {
          printf "; one thread / baseline: minima %.3f / %.3f = %.2f, medians %.3f / %.3f = %.2f", o, b, o / b, om, bm, om / bm }')
    fi
    minima+=("$(awk -v size="$size" -v n="$ifaces" -v f="$(least "${floor_times[@]}")" -v p="$(least "${prog_times[@]}")" \
      -v o="$(least "${one_times[@]}")" 'BEGIN {
        printf "%s, %d interfaces, minima: floor %.3f s, program %.3f s, one thread %.3f s, program/floor %.2f, speed-up %.2f",
          size, n, f, p, o, p / f, o / p }')$base_part")
  done
done
# gzip: each size's log of the first interface count packed with `pigz -6`, converted at 2 threads and
# at the threads the program picks, against `pigz -dc` and `igzip -dc` of the same file to /dev/null,
# alternately; the outputs must be the plain log's. Then the plain log through a pipe, at 2 threads and
# at the program's own, against `cat LOG | cat > /dev/null`, what the pipe delivers.
need_pigz
need_igzip
gzip_lines=()
first_ifaces=${interfaces%% *}
for size in $sizes; do
  case_dir=$(ensure_case "log-$size-$first_ifaces-s$seed" "$size" "$first_ifaces" "$seed")
  log=$case_dir/traffic.log
  packed=$case_dir/traffic.log.gz
  if [ ! -f "$packed" ] || [ "$packed" -ot "$log" ]; then
    pigz -6 -c "$log" >"$packed.new" && mv "$packed.new" "$packed"
  fi
  echo "== $size, $first_ifaces interfaces, packed with pigz -6: $packed"
  cat "$packed" >/dev/null
  pigz_times=() igzip_times=() gzip2_times=() gzip_times=() gzip_rss=() gzip_same=
  cat_times=() pipe2_times=() pipe_times=() pipe_rss=()
  for ((r = 1; r <= runs; r++)); do
    read -r secs _ status < <(timed sh -c 'pigz -dc "$1" >/dev/null' sh "$packed")
    [ "$status" -eq 0 ] || die "pigz -dc failed"
    pigz_times+=("$secs")
    read -r secs _ status < <(timed sh -c 'igzip -dc "$1" >/dev/null' sh "$packed")
    [ "$status" -eq 0 ] || die "igzip -dc failed"
    igzip_times+=("$secs")
    clear_outputs "$work"
    read -r secs kib status < <(timed env LOG2SCENARIO_THREADS=2 "$program" -f "$packed" -c "$case_dir/config.tml")
    [ "$status" -eq 0 ] || die "the program ended with status $status on the packed log"
    gzip2_times+=("$secs")
    gzip_rss+=("$kib")
    if [ -z "$gzip_same" ]; then
      gzip_same=$(check_outputs "$work" "$case_dir")
    fi
    clear_outputs "$work"
    read -r secs kib status < <(run_program -f "$packed" -c "$case_dir/config.tml")
    [ "$status" -eq 0 ] || die "the program ended with status $status on the packed log"
    gzip_times+=("$secs")
    gzip_rss+=("$kib")
    read -r secs _ status < <(timed sh -c 'cat "$1" | cat >/dev/null' sh "$log")
    cat_times+=("$secs")
    clear_outputs "$work"
    read -r secs kib status < <(timed sh -c 'cat "$1" | LOG2SCENARIO_THREADS=2 "$2" -f - -c "$3"' sh "$log" "$program" \
      "$case_dir/config.tml")
    [ "$status" -eq 0 ] || die "the program ended with status $status on the pipe"
    pipe2_times+=("$secs")
    pipe_rss+=("$kib")
    clear_outputs "$work"
    read -r secs kib status < <(timed sh -c 'cat "$1" | "$2" -f - -c "$3"' sh "$log" "$program" "$case_dir/config.tml")
    [ "$status" -eq 0 ] || die "the program ended with status $status on the pipe"
    pipe_times+=("$secs")
    pipe_rss+=("$kib")
    printf '   run %d: pigz -dc %6.3f s, igzip -dc %6.3f s, gzip at 2 threads %7.3f s, at its own %7.3f s; ' "$r" \
      "${pigz_times[-1]}" "${igzip_times[-1]}" "${gzip2_times[-1]}" "${gzip_times[-1]}"
    printf 'cat | cat %6.3f s, pipe at 2 threads %7.3f s, at its own %7.3f s\n' "${cat_times[-1]}" \
      "${pipe2_times[-1]}" "${pipe_times[-1]}"
  done
  clear_outputs "$work"
  gzip_lines+=("$(awk -v s="$size" -v n="$first_ifaces" -v gb="$(stat -c %s "$packed")" -v u="$(med "${pigz_times[@]}")" \
    -v i="$(med "${igzip_times[@]}")" -v p2="$(med "${gzip2_times[@]}")" -v p="$(med "${gzip_times[@]}")" \
    -v k="$(printf '%s\n' "${gzip_rss[@]}" | sort -g | tail -n 1)" -v c="$gzip_same" \
    'BEGIN { printf "%s, %d interfaces, gzip (%.1f MB packed): program at 2 threads %.3f s, at its own %.3f s; pigz -dc %.3f s, igzip -dc %.3f s; own / igzip %.2f, own / pigz %.2f, peak %.1f MiB, %s",
      s, n, gb / 1e6, p2, p, u, i, p / i, p / u, k / 1024, c }')")
  gzip_lines+=("$(awk -v s="$size" -v n="$first_ifaces" -v c="$(med "${cat_times[@]}")" -v p2="$(med "${pipe2_times[@]}")" \
    -v p="$(med "${pipe_times[@]}")" -v k="$(printf '%s\n' "${pipe_rss[@]}" | sort -g | tail -n 1)" \
    'BEGIN { printf "%s, %d interfaces, through a pipe: program at 2 threads %.3f s, at its own %.3f s; cat | cat %.3f s; 2 threads / cat %.2f, own / cat %.2f, peak %.1f MiB",
      s, n, p2, p, c, p2 / c, p / c, k / 1024 }')")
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
      read -r secs _ status < <(run_program -f "$log" -c "$cut_config")
      [ "$status" -eq 0 ] || die "the program ended with status $status"
      few_times+=("$secs")
      clear_outputs "$work"
      read -r secs _ status < <(run_program -f "$log" -c "$case_dir/config.tml")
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
  echo "log2scenario against its I/O floor, one thread and wc -l, median of $runs runs, page cache warm ($(date '+%Y-%m-%d %H:%M'), $(nproc) cores)"
  printf '%-6s %6s %9s %7s %7s %7s %7s %9s %7s %7s %7s %9s %6s  %s\n' size ifaces log-MB wc-s floor-s prog-s \
    one-s prog-MB/s p/floor speedup prog/wc peak-MiB mem/log outputs
  printf '%s\n' "${table[@]}"
  printf '%s\n' "${minima[@]}"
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
  printf '%s\n' "${gzip_lines[@]}"
} | tee -a "$results"
echo "(appended to $results)"
