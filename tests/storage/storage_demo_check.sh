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
exp="$fat_root.expected"
: >"$exp"
trap 'rm -rf "$fat_root" "$ntfs_root" "$fat_root.log" "$ntfs_root.log" "$exp"' EXIT
fail=0

# Checks cost one process each where they can: the machine may be loaded.
# Expected lines are gathered, then looked for in one pass.
expect() {
    for l in "$@"; do printf '%s\n' "$l" >>"$exp"; done
}
check_expected() {
    awk -v form="$form" 'NR == FNR { want[$0] = 1; next } ($0 in want) { seen[$0] = 1 }
        END { for (w in want) if (!(w in seen)) { print "FAIL (" form "): missing line: " w; bad = 1 } exit bad }' \
        "$exp" "$out" || fail=1
    : >"$exp"
}
expect_re() {
    grep -qE -- "$1" "$out" || { echo "FAIL ($form): no line matching: $1"; fail=1; }
}
count_is() {
    n=$(grep -cFx -- "$1" "$out")
    [ "$n" -eq "$2" ] || { echo "FAIL ($form): $n times, not $2: $1"; fail=1; }
}
# The first lines matching each pattern come in the order given.
in_order() {
    printf '%s\n' "$@" | awk -v form="$form" 'NR == FNR { re[++n] = $0; next }
        { for (i = 1; i <= n; ++i) if (!(i in at) && $0 ~ re[i]) at[i] = FNR }
        END { prev = 0
              for (i = 1; i <= n; ++i) {
                  if (!(i in at) || at[i] <= prev) { print "FAIL (" form "): out of order or missing: " re[i]; exit 1 }
                  prev = at[i] } }' - "$out" || fail=1
}

# The stick's files, copied out of the image itself (nothing is mounted
# now) into $root/out.
copy_out() {
    mkdir -p "$root/out"
    if [ "$form" = fat ]; then
        mcopy -s -n -i "$root/dev/sdb1" '::/*' "$root/out/" 2>/dev/null
    else
        for f in movie.ts rec.mfw rec000.ts rec001.ts rec002.ts; do
            ntfscat -f "$root/dev/sdb1" "/$f" >"$root/out/$f" 2>/dev/null
        done
        ntfsls -f "$root/dev/sdb1" 2>/dev/null | grep -qx folder && mkdir "$root/out/folder"
    fi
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

    copy_out
    o="$root/out"
    sizes=$(cd "$o" && stat -c '%n %s' movie.ts rec.mfw rec000.ts rec001.ts rec002.ts 2>&1 | tr '\n' ' ')
    [ "$sizes" = "movie.ts 3145728 rec.mfw 1024 rec000.ts 65536 rec001.ts 65536 rec002.ts 22528 " ] ||
        { echo "FAIL ($form): files on the image: $sizes"; fail=1; }
    cmp -s "$o/movie.ts" "$root/mnt/internal/movie.ts" || { echo "FAIL ($form): the copy differs"; fail=1; }
    [ -d "$o/folder" ] || { echo "FAIL ($form): folder gone"; fail=1; }
    # Byte p of the series is (p * 7 + p / 251) mod 256: the first bytes of
    # the second part (p = 65536 ...) are 0x05, 0x0c, 0x13, 0x1a.
    b=$(od -An -tx1 -N4 "$o/rec001.ts" | tr -d ' \n')
    [ "$b" = "050c131a" ] || { echo "FAIL ($form): rec001.ts starts with $b"; fail=1; }
    check_expected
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
