#!/usr/bin/env bash
# Builds the program and its tests for 32-bit x86 (GCC with -m32, Debian's g++-multilib) and runs every
# test: the build must be free of warnings, and sizes, offsets and shifts must hold on a 32-bit target.
# Installs g++-multilib when it is missing. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg -s g++-multilib >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Another install may hold the package lock for a while.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq g++-multilib
fi

cmake --workflow --preset test-32bit
