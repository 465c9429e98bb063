#!/usr/bin/env bash
# Installs what building and testing the project needs on Debian 12.
# Idempotent: only packages that are not yet installed are fetched.
set -euo pipefail

native=(
  build-essential cmake ninja-build pkg-config git python3 ccache lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  gcc-multilib g++-multilib qemu-user binutils-arm-linux-gnueabihf
  libdirectfb-dev libfreetype-dev zlib1g-dev libssl-dev libicu-dev libexpat1-dev libpng-dev
  sqlite3 libsqlite3-dev
  python3-cryptography python3-crcmod libxml2-utils
  busybox dosfstools ntfs-3g mtools fdisk
)
# The volumes a set mounts, for the storage tests that meet them for real:
# FAT and exFAT through FUSE (the FUSE numbering of FAT's and exFAT's
# drivers: a file's number changes once the kernel forgets it) beside
# ntfs-3g, and what makes an exFAT image.
native+=(fusefat exfat-fuse exfatprogs)
# Fonts the font engine's tests and the reference host use, and the generator
# of the test fonts.
native+=(fonts-dejavu-core fonts-tlwg-loma-ttf fonts-wqy-microhei fonts-terminus-otb python3-fonttools)
# The CSS3 colour names the system colour table is checked against.
native+=(python3-webcolors)
# The Unicode data the bidirectional tables are generated from and tested
# against.
native+=(unicode-data)
# The teletext tests' reference decoder (character sets, parity and Hamming
# codes, page decoding), native runs only.
native+=(libzvbi-dev)
# Instruction counts of the software drawing's hot paths (callgrind).
native+=(valgrind)
# The subtitle widget's bilinear stretch is benchmarked against pixman's.
native+=(libpixman-1-dev)
# The libraries the library links, for the 32-bit builds: i386 (multilib gcc)
# and armhf. Debian 12's arm cross gcc conflicts with gcc-multilib, so clang
# builds for armhf with the armhf C++ library and the cross binutils;
# pkgconf:armhf brings arm-linux-gnueabihf-pkg-config.
libs=(zlib1g-dev libicu-dev libssl-dev libfreetype-dev libdirectfb-dev libpng-dev libexpat1-dev)
foreign=("${libs[@]/%/:i386}" "${libs[@]/%/:armhf}" libstdc++-12-dev:armhf pkgconf:armhf)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

have_archs=" $(dpkg --print-foreign-architectures | tr '\n' ' ') "
for arch in i386 armhf; do
  [[ "$have_archs" == *" $arch "* ]] || $SUDO dpkg --add-architecture "$arch"
done
# One look at dpkg's database for every package (a query per package takes
# seconds): an installed package counts as name:arch, and as its bare name
# too when it is of this machine's architecture (or of none).
mapfile -t missing < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null |
  awk -v want="${native[*]} ${foreign[*]}" -v arch="$(dpkg --print-architecture)" '
    $3 == "ii" { have[$1 ":" $2] = 1; if ($2 == arch || $2 == "all") have[$1] = 1 }
    END { n = split(want, w, " "); for (i = 1; i <= n; i++) if (!(w[i] in have)) print w[i] }')
if [ "${#missing[@]}" -gt 0 ] ; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another apt run on the machine instead of failing on its lock.
  lock=(-o DPkg::Lock::Timeout=600)
  $SUDO apt-get "${lock[@]}" update
  $SUDO apt-get "${lock[@]}" install -y --no-install-recommends "${missing[@]}"
fi
