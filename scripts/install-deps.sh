#!/usr/bin/env bash
# Installs what building and testing the project needs on Debian 12.
# Idempotent: only packages that are not yet installed are fetched.
set -euo pipefail

native=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  gcc-multilib g++-multilib qemu-user
  libdirectfb-dev libfreetype-dev zlib1g-dev libssl-dev libicu-dev libexpat1-dev
  sqlite3 libsqlite3-dev
  python3-cryptography python3-crcmod libxml2-utils
  busybox dosfstools ntfs-3g
)
# Fonts the font engine's tests and the reference host use, and the generator
# of the test fonts.
native+=(fonts-dejavu-core fonts-tlwg-loma-ttf fonts-wqy-microhei fonts-terminus-otb python3-fonttools)
# 32-bit libraries the i386 build links against (the tests that need no DirectFB).
foreign=(
  zlib1g-dev:i386 libicu-dev:i386 libssl-dev:i386 libexpat1-dev:i386
)
foreign+=(libfreetype-dev:i386)

missing=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${native[@]}" "${foreign[@]}"; do have "$p" || missing+=("$p"); done
if [ "${#missing[@]}" -gt 0 ] ; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
