#!/usr/bin/env bash
# libtvmw.so exports its C API only: no C++ internals, and none of the symbols
# the host supplies (the handle library, qoal_ioctl_result, g_main_argc/argv).
set -euo pipefail
lib=$1
shift  # further arguments: exports of optional components that must be there
syms=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}')
fail=0
host=$(echo "$syms" | grep -E '^(handle_|x_handle_|qoal_ioctl_result$|g_main_argc$|g_main_argv$)' || true)
if [ -n "$host" ]; then echo "libtvmw defines host symbols:"; echo "$host"; fail=1; fi
mangled=$(echo "$syms" | grep -E '^_Z' || true)
if [ -n "$mangled" ]; then echo "libtvmw exports C++ internals:"; echo "$mangled" | head -20; fail=1; fi
for need in x_dbg_abort x_dbg_stmt x_snprintf x_memcpy x_crc32_gen x_sys_get_version fe_init x_fe_load_char "$@"; do
  echo "$syms" | grep -qx "$need" || { echo "missing export: $need"; fail=1; }
done
count=$(echo "$syms" | wc -l)
[ "$fail" -eq 0 ] && echo "exports ok ($count symbols)"
exit $fail
