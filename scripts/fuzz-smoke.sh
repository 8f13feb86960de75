#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time from its seed corpus; fails on any finding
# (crash, sanitizer report, leak, input slower than the timeout, memory above the limit).
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   which targets (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"toml_reader log_reader conversion csv_field options"}

# clang 16 with libc++ is what compiles the program for libFuzzer on this kind of machine.
need=()
for pkg in clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz/smoke
failed=()
for t in $targets; do
  # New inputs go to a scratch folder; the seeds in the repository stay as they are.
  rm -rf "$out/$t" && mkdir -p "$out/$t/corpus"
  echo "== fuzz_$t for ${seconds}s"
  # A target's dictionary (fuzz/NAME.dict) gives the fuzzer the words of its format.
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  if build/fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$out/$t/" "${dict[@]}" \
       "$out/$t/corpus" "fuzz/corpus/$t" >"$out/$t/log.txt" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$out/$t/log.txt" || true
  else
    echo "FINDING in fuzz_$t (log: $out/$t/log.txt):"
    grep -E 'ERROR|SUMMARY|^(toml reader|log reader|conversion|csv field|options):|Test unit written' "$out/$t/log.txt" | head -20 || true
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings: ${failed[*]}"
  exit 1
fi
echo "fuzz smoke: no findings"
