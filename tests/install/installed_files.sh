#!/usr/bin/env bash
# What `cmake --install` puts in place: the program, the manual page that renders without a warning, and
# the completions for bash (which loads and completes the options, a log, a configuration and a folder,
# names with blanks and non-ASCII characters whole), zsh and fish.
#   installed_files.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for file in bin/log2scenario share/man/man1/log2scenario.1.gz share/bash-completion/completions/log2scenario \
            share/zsh/site-functions/_log2scenario share/fish/vendor_completions.d/log2scenario.fish \
            share/doc/log2scenario/README.md share/doc/log2scenario/copyright share/doc/log2scenario/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "cmake --install puts no $file in place"
done

if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/log2scenario.1.gz" 2>"$prefix/warnings")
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
mkdir -p "$prefix/work/logs" "$prefix/work/mon journal ü"
touch "$prefix/work/traffic.log" "$prefix/work/config.tml" "$prefix/work/notes.txt" \
      "$prefix/work/mon journal ü/日本 traffic.log" "$prefix/work/mon journal ü/device a.tml"
options=$(complete_words "$prefix/work" log2scenario -)
[ "$options" = "$("$build/completion/generate_completions" names | cut -f1 | tr ' ' '\n' | sed '/^$/d' | sort)" ] ||
  fail "the options are not those of the table: $options"
grep -qx -- "--json" <<<"$options" || fail "the options: $options"
[ "$(complete_words "$prefix/work" log2scenario -f tr)" = "traffic.log" ] || fail "a log after -f"
[ "$(complete_words "$prefix/work" log2scenario -f traffic.log -c "")" = $'config.tml\nlogs\nmon journal ü' ] ||
  fail "a configuration after -c: $(complete_words "$prefix/work" log2scenario -f traffic.log -c "")"
# A name with blanks and non-ASCII characters is one word, whole.
[ "$(complete_words "$prefix/work" log2scenario -f "mon journal ü/日")" = "mon journal ü/日本 traffic.log" ] ||
  fail "a log whose name holds blanks: $(complete_words "$prefix/work" log2scenario -f "mon journal ü/日")"
[ "$(complete_words "$prefix/work" log2scenario -c "mon")" = "mon journal ü" ] || fail "a folder whose name holds blanks"
[ "$(complete_words "$prefix/work" log2scenario --output-dir "")" = $'logs\nmon journal ü' ] ||
  fail "a folder after --output-dir: $(complete_words "$prefix/work" log2scenario --output-dir "")"
[ -z "$(complete_words "$prefix/work" log2scenario -j "")" ] || fail "a thread count is no file"
# As bash asks it at a prompt: the names are put on the command line quoted, since -o filenames is set.
bash --norc --noprofile -c 'source "$0"; compopt() { printf "compopt %s %s\n" "$1" "$2"; }
  COMP_WORDS=(log2scenario -f ""); COMP_CWORD=2; _log2scenario' "$prefix/share/bash-completion/completions/log2scenario" |
  grep -qx "compopt -o filenames" || fail "the completion of a log does not ask bash to quote file names"
# As bash-completion finds it, on demand, in the share folder of the prefix (XDG_DATA_DIRS).
if [ -f /usr/share/bash-completion/bash_completion ]; then
  XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader log2scenario >/dev/null 2>&1
    complete -p log2scenario' 2>/dev/null | grep -q _log2scenario ||
    fail "bash-completion does not find the completion under $prefix/share"
fi
for shell in zsh fish; do
  if command -v $shell >/dev/null; then
    file=$prefix/share/zsh/site-functions/_log2scenario
    [ $shell = fish ] && file=$prefix/share/fish/vendor_completions.d/log2scenario.fish
    $shell -n "$file" || fail "the $shell completion does not parse"
  fi
done
bash --norc --noprofile -c 'source "$0" && complete -p log2scenario' "$prefix/share/bash-completion/completions/log2scenario" \
  >/dev/null || fail "the completion does not register for log2scenario"
echo ok
