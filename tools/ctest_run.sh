#!/bin/sh
# Runs ctest with the arguments given. When a test fails, the lines of its
# output that say what failed (GoogleTest's failures, sanitizer reports,
# crashes) are repeated after ctest's summary: a log read from its end, or
# cut to its first and last lines, still shows them.
ctest "$@"
rc=$?
[ "$rc" -eq 0 ] && exit 0
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
    echo "---- what the failing tests said (whole output in $(pwd)/$log) ----"
    grep -E -A3 ': Failure$|^\[  FAILED  \] [^0-9]|ERROR: [A-Za-z]+Sanitizer|runtime error: |SUMMARY: |\*\*\*(Timeout|Exception)|Segmentation fault|terminate called' "$log" |
        cut -c1-300 | head -n 40
    echo "---- end ----"
fi
exit "$rc"
