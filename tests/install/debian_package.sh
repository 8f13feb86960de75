#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it from a build: its Depends: line, found by dpkg-shlibdeps,
# names the libraries the program links (the C and C++ runtimes, and ISA-L's libisal2 or zlib1g, as the
# build chose the gzip decoder: the second argument); it holds exactly the program,
# the manual page, the completions for bash, zsh and fish and the README, under /usr; and the program it
# holds runs. Skipped (status 77) where cpack's tools for it are missing (apt-get install file dpkg-dev).
#   debian_package.sh BUILD_DIR GZIP_PACKAGE
set -euo pipefail
build=$(cd "$1" && pwd)
gzip_package=$2
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v $tool >/dev/null || { echo "Skipped: $tool is missing (apt-get install file dpkg-dev)"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || fail "cpack -G DEB: $(cat "$out/cpack.log")"
deb=$(ls "$out"/log2scenario_*.deb 2>/dev/null) || fail "cpack made no .deb: $(cat "$out/cpack.log")"

depends=$(dpkg-deb -f "$deb" Depends)
names() { sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends"; }
for lib in libc6 "$gzip_package"; do
  names | grep -qx "$lib" || fail "Depends: does not name $lib: '$depends'"
done
# The C++ runtime: GCC's, or libc++ for a build with clang and libc++.
names | grep -Eqx 'libstdc\+\+6|libc\+\+1(-[0-9]+)?' || fail "Depends: names no C++ runtime: '$depends'"
[ "$(dpkg-deb -f "$deb" Suggests)" = bash-completion ] || fail "Suggests: is not bash-completion"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(sort <<'LIST'
./usr/bin/log2scenario
./usr/share/bash-completion/completions/log2scenario
./usr/share/doc/log2scenario/README.md
./usr/share/doc/log2scenario/changelog.gz
./usr/share/doc/log2scenario/copyright
./usr/share/fish/vendor_completions.d/log2scenario.fish
./usr/share/man/man1/log2scenario.1.gz
./usr/share/zsh/vendor-completions/_log2scenario
LIST
)
[ "$files" = "$expected" ] || fail "the package holds other files: $files"

# lintian, where it is installed (CI installs it), finds no error in it (its status is not 0 for those).
if command -v lintian >/dev/null; then
  lintian "$deb" >"$out/lintian.txt" 2>&1 || true
  errors=$(grep '^E: ' "$out/lintian.txt" || true)
  [ -z "$errors" ] || fail "lintian finds errors: $errors"
fi

dpkg-deb -x "$deb" "$out/root"
"$out/root/usr/bin/log2scenario" --version | grep -q '^log2scenario ' || fail "the packaged program does not run"
echo ok
