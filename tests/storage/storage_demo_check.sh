#!/bin/sh
# Runs the reference host's USB scenario (the arguments: the command, an
# emulator first when cross-built) under a fresh root, then checks its
# transcript and the files the stick keeps after removal.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/tvmw-sdemo-XXXXXX") || exit 1
out="$root.log"
trap 'rm -rf "$root" "$out"' EXIT
fail=0

"$@" "$root" >"$out" 2>&1
rc=$?
cat "$out"
[ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; fail=1; }

line_no() { grep -nFx -- "$1" "$out" | head -n 1 | cut -d: -f1; }
expect() {
    [ -n "$(line_no "$1")" ] || { echo "FAIL: missing line: $1"; fail=1; }
}
for l in \
    'fm_init: 0' \
    'format /dev/sdb1 (8388608 bytes, FAT): 0' \
    'mlabel TESTVOL: 0' \
    'dm_init: 0' \
    'callback registered: 0' \
    'recording service registered: 1' \
    'inject add@/block/sdb/sdb1 (usb1): 1' \
    '  platform: mount /dev/sdb1 on /mnt/usb/sdb1 type vfat flags 0x406' \
    '  event 513 sdb1 at "/mnt/usb/sdb1", port 0' \
    'write movie.ts (3145728 bytes): 0' \
    'open_dir /mnt/usb/sdb1: 0' \
    '  entry movie.ts 3145728' \
    'volume label: 0 "TESTVOL"' \
    'fs_info: 0 type 2 free yes' \
    'attach /mnt/internal: 0' \
    'async_copy_file movie.ts: 0' \
    'copy: 24 progress reports, condition 3, equal bytes 1' \
    'series rec.mfw: 0' \
    'mfw_open: 0' \
    'mfw_write 153600: 0 (153600 written)' \
    '  part rec000.ts 65536' \
    '  part rec001.ts 65536' \
    '  part rec002.ts 22528' \
    'open movie.ts: 0' \
    'inject remove@/block/sdb/sdb1: 1' \
    '  platform: umount2 /mnt/usb/sdb1' \
    '  event 514 sdb1 at "/mnt/usb/sdb1", port 0' \
    '/mnt/usb/sdb1 present: 0' \
    '/dev/sdb1 present: 0' \
    'read movie.ts after removal: -2' \
    'mfw_lseek after removal: -31' \
    'mfw_write after removal: -31' \
    'mfw_close: 0' \
    'inject add@/block/sdb/sdb1 again: 1' \
    'mfw_check: 0 multi 1 complete 1' \
    'series size: 0 153600' \
    'series read back: 0 (153600 bytes as written)' \
    'scenario done'; do
    expect "$l"
done
grep -q '^  entry folder/ ' "$out" || { echo "FAIL: folder not listed"; fail=1; }
n=$(grep -cFx '  event 513 sdb1 at "/mnt/usb/sdb1", port 0' "$out")
[ "$n" -eq 2 ] || { echo "FAIL: $n attach events, not 2"; fail=1; }
# The unmount comes before the removal is announced.
u=$(line_no '  platform: umount2 /mnt/usb/sdb1')
e=$(line_no '  event 514 sdb1 at "/mnt/usb/sdb1", port 0')
if [ -n "$u" ] && [ -n "$e" ] && [ "$u" -ge "$e" ]; then echo "FAIL: 514 before the unmount"; fail=1; fi

# The removal deleted nothing: the series and the movie stay whole.
vol="$root/mnt/usb/sdb1"
size_is() {
    s=$(stat -c %s "$1" 2>/dev/null || echo none)
    [ "$s" = "$2" ] || { echo "FAIL: $1 has size $s, not $2"; fail=1; }
}
size_is "$vol/movie.ts" 3145728
size_is "$vol/rec.mfw" 1024
size_is "$vol/rec000.ts" 65536
size_is "$vol/rec001.ts" 65536
size_is "$vol/rec002.ts" 22528
cmp -s "$vol/movie.ts" "$root/mnt/internal/movie.ts" || { echo "FAIL: the copy differs"; fail=1; }
[ -d "$vol/folder" ] || { echo "FAIL: folder gone"; fail=1; }
# Byte p of the series is (p * 7 + p / 251) mod 256: the first bytes of the
# second part (p = 65536 ...) are 0x05, 0x0c, 0x13, 0x1a.
b=$(od -An -tx1 -N4 "$vol/rec001.ts" 2>/dev/null | tr -d ' \n')
[ "$b" = "050c131a" ] || { echo "FAIL: rec001.ts starts with $b"; fail=1; }
# The stick's image is a sound FAT volume where fsck.fat is installed.
if command -v fsck.fat >/dev/null 2>&1; then
    fsck.fat -n "$root/dev/sdb1" >/dev/null 2>&1 || { echo "FAIL: fsck.fat refuses the image"; fail=1; }
fi
[ "$fail" -eq 0 ] && echo "storage scenario: all checks passed"
exit "$fail"
