# Shared by run.sh and scale.sh: paths, the build, the generated cases, the checks of the outputs.
# Sourced, not run.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_dir=$(dirname "$bench_dir")
out_dir=$bench_dir/out
built_program=$root_dir/build/release/src/log2scenario
built_loggen=$root_dir/build/release/bench/loggen
# The scripts run copies, so that a rebuild in the same tree during a long run cannot swap or
# remove the binaries under them.
program=$out_dir/bin/log2scenario
loggen=$out_dir/bin/loggen

die() {
  echo "bench: $*" >&2
  exit 1
}

build_release() {
  local log=$out_dir/build.log
  mkdir -p "$out_dir"
  echo "building the release preset (output in $log)"
  if ! (cd "$root_dir" && cmake --preset release && cmake --build --preset release --target log2scenario loggen) >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    die "the release build failed"
  fi
}

copy_binaries() {
  [ -x "$built_program" ] || die "no program at $built_program"
  [ -x "$built_loggen" ] || die "no generator at $built_loggen"
  mkdir -p "$out_dir/bin"
  cp "$built_program" "$program.new" && mv "$program.new" "$program"
  cp "$built_loggen" "$loggen.new" && mv "$loggen.new" "$loggen"
}

# Installs a Debian package the benchmark needs: in a root shell (a container, CI) with apt-get itself,
# which has no sudo there, else through sudo; the package lists are fetched when they lack it.
install_package() {
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "the package $1 is missing: install it as root (apt-get install $1)"
    sudo=sudo
  fi
  $sudo apt-get install -y -qq "$1" >/dev/null 2>&1 ||
    { $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq "$1" >/dev/null; } ||
    die "cannot install the package $1"
}

# /usr/bin/time reports the peak resident memory of the program it runs.
need_gnu_time() {
  [ -x /usr/bin/time ] && return
  echo "installing the package time for /usr/bin/time"
  install_package time
}

# pigz packs the log for the gzip runs and is the speed they are held against.
need_pigz() {
  command -v pigz >/dev/null && return
  echo "installing the package pigz"
  install_package pigz
}

# igzip (package isal: ISA-L's own gzip) is the other speed the gzip runs are held against: the program
# unpacks with the same library where the build found it.
need_igzip() {
  command -v igzip >/dev/null && return
  echo "installing the package isal for igzip"
  install_package isal
}

# Generates a case unless it is already there and was made by the same generator sources
# with the same parameters. Prints the case's directory.
#   ensure_case NAME SIZE INTERFACES SEED [more loggen options]
ensure_case() {
  local name=$1 size=$2 ifaces=$3 seed=$4
  shift 4
  local dir=$out_dir/$name
  local stamp
  stamp="$(cat "$bench_dir"/loggen/*.h "$bench_dir"/loggen/*.cpp | cksum) $size $ifaces $seed $*"
  if [ -f "$dir/complete" ] && [ "$(cat "$dir/complete")" = "$stamp" ]; then
    echo "$dir"
    return
  fi
  rm -rf "$dir"
  echo "generating $name ($size bytes, $ifaces interfaces, seed $seed)" >&2
  local t0=$EPOCHREALTIME
  "$loggen" --size "$size" --seed "$seed" --interfaces "$ifaces" "$@" --out "$dir" >&2 ||
    die "the generator failed for $name"
  echo "  done in $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s" >&2
  echo "$stamp" >"$dir/complete"
  echo "$dir"
}

expect_value() { # expect_value CASE_DIR KEY
  sed -n "s/^$2=//p" "$1/expect.txt"
}

readonly scenario_header='exclude-list,protocol,src-fw,src-vlan(option),src-ip,src-port(option),src-nat-ip(option),dst-fw,dst-vlan(option),dst-nat-ip(option),dst-nat-port (option),dst-ip,dst-port,url/domain(option),anti-virus(option),timeout(option),try(option),other-settings(option),expect,description'

# Compares the outputs that a run left in WORK with what the generator expects for CASE.
# Prints one word: "ok", "no-output" (the program wrote no files), or "WRONG" after the reasons.
#   check_outputs WORK CASE_DIR
check_outputs() {
  local work=$1 case_dir=$2
  local csvs=("$work"/CALDERONIX_Scenario_*.csv) reports=("$work"/result_*.txt)
  if [ ! -e "${csvs[0]}" ] && [ ! -e "${reports[0]}" ]; then
    echo "no-output"
    return
  fi
  local wrong=0 csv=${csvs[0]} report=${reports[0]}
  if [ ${#csvs[@]} -ne 1 ] || [ ${#reports[@]} -ne 1 ]; then
    say "expected one scenario file and one skip report, found: $(cd "$work" && echo *)"
  fi
  local stamp=${csv##*/CALDERONIX_Scenario_}
  stamp=${stamp%.csv}
  [[ $stamp =~ ^[0-9]{14}$ ]] || say "scenario file name $(basename "$csv") lacks the 14-digit time"
  [ "$(basename "$report")" = "result_$stamp.txt" ] || say "skip report $(basename "$report") does not match $(basename "$csv")"

  [ "$(head -n 1 "$csv")" = "$scenario_header" ] || say "the header line differs"
  local rows expected_rows
  rows=$(($(wc -l <"$csv") - 1))
  expected_rows=$(expect_value "$case_dir" scenario_rows)
  [ "$rows" -eq "$expected_rows" ] || say "$rows scenario rows, expected $expected_rows"
  [ "$(tail -n 1 "$csv")" = "$(tail -n 1 "$case_dir/expected_markers.csv")" ] ||
    say "the last row differs from the last record's: $(tail -n 1 "$csv" | cut -c 1-200)"
  # The marker records are spread over the whole log; their rows name their record numbers.
  if ! grep -F 'marker ""' "$csv" | cmp -s - "$case_dir/expected_markers.csv"; then
    say "the marker rows differ (first difference below)"
    diff <(grep -F 'marker ""' "$csv") "$case_dir/expected_markers.csv" | head -n 4 >&2 || true
  fi
  if ! cmp -s "$report" "$case_dir/expected_result.txt"; then
    say "the skip report differs: $(wc -l <"$report") lines, expected $(expect_value "$case_dir" skip_notices)"
    diff "$report" "$case_dir/expected_result.txt" | head -n 4 >&2 || true
  fi
  if [ $wrong -eq 0 ]; then echo "ok"; else echo "WRONG"; fi
}

# Reports one failed check; sets `wrong` of check_outputs, which calls it.
say() {
  echo "  check: $*" >&2
  wrong=1
}

clear_outputs() { # clear_outputs WORK
  rm -f "$1"/CALDERONIX_Scenario_*.csv "$1"/result_*.txt
}
