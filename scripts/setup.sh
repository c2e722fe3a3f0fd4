#!/bin/sh
# Installs the build and test tools that are missing (Debian packages).
set -eu
packages="cmake ninja-build g++ g++-multilib binutils clang-16 libclang-rt-16-dev libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux valgrind dosbox nasm"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (install them as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
