#!/bin/sh
# Runs the reference host's USB scenario (the arguments: the command, an
# emulator first when cross-built) under fresh roots, in its FAT form (always)
# and its real NTFS form (where a private mount namespace and ntfs-3g are
# available; else skipped with the reason), then checks each transcript and
# the stick's image after the last removal.
set -u
fat_root=$(mktemp -d "${TMPDIR:-/tmp}/tvmw-sdemo-fat-XXXXXX") || exit 1
ntfs_root=$(mktemp -d "${TMPDIR:-/tmp}/tvmw-sdemo-ntfs-XXXXXX") || exit 1
out="$fat_root.log"
trap 'rm -rf "$fat_root" "$ntfs_root" "$fat_root.log" "$ntfs_root.log"' EXIT
fail=0

line_no() { grep -nFx -- "$1" "$out" | head -n 1 | cut -d: -f1; }
line_no_re() { grep -nE -- "$1" "$out" | head -n 1 | cut -d: -f1; }
expect() {
    for l in "$@"; do
        [ -n "$(line_no "$l")" ] || { echo "FAIL ($form): missing line: $l"; fail=1; }
    done
}
expect_re() {
    [ -n "$(line_no_re "$1")" ] || { echo "FAIL ($form): no line matching: $1"; fail=1; }
}
count_is() {
    n=$(grep -cFx -- "$1" "$out")
    [ "$n" -eq "$2" ] || { echo "FAIL ($form): $n times, not $2: $1"; fail=1; }
}
# The first lines matching each pattern come in the order given.
in_order() {
    prev=0
    for re in "$@"; do
        n=$(line_no_re "$re")
        if [ -z "$n" ] || [ "$n" -le "$prev" ]; then
            echo "FAIL ($form): out of order or missing: $re"
            fail=1
            return
        fi
        prev=$n
    done
}

# The stick's files, read from the image itself (nothing is mounted now).
vol_cat() {
    if [ "$form" = fat ]; then mcopy -n -i "$root/dev/sdb1" "::/$1" - 2>/dev/null; else ntfscat -f "$root/dev/sdb1" "/$1" 2>/dev/null; fi
}
vol_list() {
    if [ "$form" = fat ]; then mdir -b -i "$root/dev/sdb1" ::/ 2>/dev/null; else ntfsls -f "$root/dev/sdb1" 2>/dev/null; fi
}
size_is() {
    s=$(vol_cat "$1" | wc -c | tr -d ' ')
    [ "$s" = "$2" ] || { echo "FAIL ($form): $1 on the image has $s bytes, not $2"; fail=1; }
}

mp_re='^  platform: mount /dev/sdb1 on /mnt/usb/sdb1 type vfat flags 0x406: '
check_common() {
    expect 'fm_init: 0' \
        'stage movie.ts (3145728 bytes) and folder: 0' \
        'dm_init: 0' \
        'callback registered: 0' \
        'recording service registered: 1' \
        'inject add@/block/sdb/sdb1 (usb1): 1' \
        'open_dir /mnt/usb/sdb1: 0' \
        '  entry movie.ts 3145728' \
        'volume label: 0 "TESTVOL"' \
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
        'inject remove@/block/sdb/sdb1 again: 1' \
        'scenario done'
    grep -q '^  entry folder/ ' "$out" || { echo "FAIL ($form): folder not listed"; fail=1; }
    count_is '  event 513 sdb1 at "/mnt/usb/sdb1", port 0' 2
    count_is '  event 514 sdb1 at "/mnt/usb/sdb1", port 0' 2
    count_is '  platform: run fsck.fat /dev/sdb1 -a -w: exit '"$fsck_exit" 2
    # The checker, then the kernel's answer to vfat, then the mount, then
    # the attach; the unmount before the removal is announced.
    in_order '^  platform: run fsck.fat /dev/sdb1 -a -w: exit ' "$mp_re" "$mounted_re" '^  event 513 ' \
        '^inject remove@' "$umount_re" '^  event 514 '
    [ ! -e "$root/mnt/usb/sdb1" ] || { echo "FAIL ($form): the mount point is left"; fail=1; }

    size_is movie.ts 3145728
    size_is rec.mfw 1024
    size_is rec000.ts 65536
    size_is rec001.ts 65536
    size_is rec002.ts 22528
    vol_cat movie.ts | cmp -s - "$root/mnt/internal/movie.ts" || { echo "FAIL ($form): the copy differs"; fail=1; }
    vol_list | grep -q '^\(::/\)\?folder/\?$' || { echo "FAIL ($form): folder gone"; fail=1; }
    # Byte p of the series is (p * 7 + p / 251) mod 256: the first bytes of
    # the second part (p = 65536 ...) are 0x05, 0x0c, 0x13, 0x1a.
    b=$(vol_cat rec001.ts | od -An -tx1 -N4 | tr -d ' \n')
    [ "$b" = "050c131a" ] || { echo "FAIL ($form): rec001.ts starts with $b"; fail=1; }
}

# The FAT form: our formatter, mlabel, mcopy; the stand-in unpacks and packs.
form=fat
root=$fat_root
out="$root.log"
"$@" "$root" >"$out" 2>&1
rc=$?
cat "$out"
[ "$rc" -eq 0 ] || { echo "FAIL (fat): exit status $rc"; fail=1; }
fsck_exit=0
mounted_re='^  platform: fake vfat: /dev/sdb1 unpacked into /mnt/usb/sdb1 with mcopy: accepted$'
umount_re='^  platform: umount2 /mnt/usb/sdb1 flags 0x1: fake vfat packed back into /dev/sdb1 with mcopy: 0$'
expect 'format /dev/sdb1 (8388608 bytes, FAT): 0' 'mlabel TESTVOL: 0' 'mcopy movie.ts folder: 0' \
    'fs_info: 0 type 2 free yes'
# The kernel is asked only inside a private mount namespace.
expect_re "$mp_re"'(refused by the kernel \(E[A-Z]+\)|kernel not asked \(no private mount namespace\))$'
count_is "$(grep -m1 -E "$mp_re" "$out")" 2
count_is "$(echo "$mounted_re" | sed 's/^^//; s/\$$//')" 2
count_is "$(echo "$umount_re" | sed 's/^^//; s/\$$//')" 2
check_common
if command -v fsck.fat >/dev/null 2>&1; then
    fsck.fat -n "$root/dev/sdb1" >/dev/null 2>&1 || { echo "FAIL (fat): fsck.fat refuses the image"; fail=1; }
fi

# The real NTFS form, where permitted.
form=ntfs
root=$ntfs_root
out="$root.log"
"$@" --ntfs "$root" >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -eq 77 ]; then
    echo "storage scenario: the real NTFS form was skipped ($(grep '^real NTFS form skipped: ' "$out" | cut -c25-))"
else
    [ "$rc" -eq 0 ] || { echo "FAIL (ntfs): exit status $rc"; fail=1; }
    fsck_exit=1
    mounted_re='^  platform: run ntfs-3g /dev/sdb1 /mnt/usb/sdb1 -o nosuid,nodev: exit 0$'
    umount_re='^  platform: umount2 /mnt/usb/sdb1 flags 0x1: 0$'
    expect 'mkntfs -L TESTVOL (16777216 bytes): 0' 'ntfs-3g copy of movie.ts and folder: 0' \
        'fs_info: 0 type 10 free yes' '  platform: run ntfsfix /dev/sdb1: exit 0' 'drivers ended: 1'
    expect_re "$mp_re"'refused by the kernel \(E[A-Z]+\)$'
    count_is '  platform: run ntfs-3g /dev/sdb1 /mnt/usb/sdb1 -o nosuid,nodev: exit 0' 2
    count_is '  platform: umount2 /mnt/usb/sdb1 flags 0x1: 0' 2
    n=$(grep -cE '^  mount table: /dev/sdb1 on /mnt/usb/sdb1 type fuse(blk)? \(([a-z]+,)*nosuid,nodev[,)]' "$out")
    [ "$n" -eq 2 ] || { echo "FAIL (ntfs): $n FUSE mounts with nosuid,nodev, not 2"; fail=1; }
    check_common
fi

[ "$fail" -eq 0 ] && echo "storage scenario: all checks passed"
exit "$fail"
