#!/usr/bin/env bash
# What `cmake --install` puts in place: the program, the manual page that renders without a warning, and
# the bash completion that loads and completes the options, a log and a configuration.
#   installed_files.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for file in bin/log2scenario share/man/man1/log2scenario.1 share/bash-completion/completions/log2scenario \
            share/doc/log2scenario/README.md; do
  [ -f "$prefix/$file" ] || fail "cmake --install puts no $file in place"
done

if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/log2scenario.1" 2>"$prefix/warnings")
  [ ! -s "$prefix/warnings" ] || fail "the manual page renders with warnings: $(cat "$prefix/warnings")"
  for section in NAME SYNOPSIS OPTIONS OUTPUTS "EXIT STATUS" ENVIRONMENT MESSAGES EXAMPLES; do
    grep -q "^$section" <<<"$page" || fail "the manual page has no section $section"
  done
  grep -q -- "--version" <<<"$page" || fail "the manual page does not name --version"
else
  echo "the manual page is not rendered: man is missing (apt-get install man-db)"
fi

# The completion, loaded as bash-completion loads it, asked as bash asks it.
complete_words() {
  bash --norc --noprofile -c '
    cd "$1"; shift
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _log2scenario
    printf "%s\n" "${COMPREPLY[@]}" | sort' "$prefix/share/bash-completion/completions/log2scenario" "$@"
}
mkdir -p "$prefix/work/logs"
touch "$prefix/work/traffic.log" "$prefix/work/config.tml" "$prefix/work/notes.txt"
[ "$(complete_words "$prefix/work" log2scenario -)" = $'--version\n-c\n-f\n-h' ] || fail "the options: $(complete_words "$prefix/work" log2scenario -)"
[ "$(complete_words "$prefix/work" log2scenario -f tr)" = "traffic.log" ] || fail "a log after -f"
[ "$(complete_words "$prefix/work" log2scenario -f traffic.log -c "")" = $'config.tml\nlogs' ] ||
  fail "a configuration after -c: $(complete_words "$prefix/work" log2scenario -f traffic.log -c "")"
bash --norc --noprofile -c 'source "$0" && complete -p log2scenario' "$prefix/share/bash-completion/completions/log2scenario" \
  >/dev/null || fail "the completion does not register for log2scenario"
echo ok
