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
for need in x_dbg_abort x_dbg_stmt x_snprintf x_memcpy x_crc32_gen x_sys_get_version x_val_set_jmp x_val_long_jmp \
            fe_init x_fe_load_char x_dlm_download x_xml_parse_buffer \
            fm_init x_fm_open x_fm_copy_file x_fm_mfw_delay_close_current_file ufs_file_ops t_linux_xent_ops \
            dm_init x_dm_get_devices x_dm_reg_nfy_fct x_dm_odd_read_cd x_dm_bt_get_io_req_num \
            gl_calc_blt_area gl_calc_blt_area_with_rotation gl_calc_blt_area_ex gl_identity_matrix g_fx_cos_tbl \
            x_wgl_htmgr_init wgl_htmgr_init wgl_htmgr_destroy wgl_htmgr_del_all at_g_clr_idx_tbl at_g_bk_clr_tbl x_wgl_cc_init \
            x_wgl_cc_cnt_def_init "$@"; do
  # A here-string, not a pipe: grep -q may stop reading early.
  grep -qx "$need" <<< "$syms" || { echo "missing export: $need"; fail=1; }
done
# Test seams (os/os_seams.h, graphics/gl_seams.h with its draw log, and the
# console's, debug output's and application manager's) are compiled only into
# the static library the tests link: libtvmw.so holds none of them, exported
# or not, nor the kit's reader of the draw log.
seam_re='tvmw::os::seam::|num_receivers|sema_waiting|pool_stats|ssma_reset|standin_dev_|drv_tick_set_manual'
seam_re+='|thread_stack_high_water|held_stmts|debug_mutex|set_app_start_hook|g_start_hook|gl_glyph_src_set'
seam_re+='|tvmw::gl::seam::|tvmw::wgl::htmgr::seam::|tvmw::wgl::cc::seam::|tvmw::txt::seam::|x_wgl_test_draws'
# Without seams their calls are empty inline functions, which an unoptimised
# clang build (the sanitizer trees) keeps as local functions, with the
# run-time type of their signature for its function-type check: those are
# not seams, whatever their names; every seam has entry points (set_hook,
# counted, calls_get, draws_get, ...) that the empty forms do not. Only local
# definitions are let through: a reference to a seam call, or an export of
# one, is a seam.
noop_re='typeinfo|tvmw::os::seam::(run|fails|count|value)[(]'
noop_re+='|tvmw::gl::seam::(record|draws_on|draw|mark|surface_id|context_surface_id|draw_on|Quiet::Quiet)[(]'
seams=$( (nm -D -C "$lib"; nm -C "$lib" 2>/dev/null) | grep -E "$seam_re" | grep -Ev "^[0-9a-f]+ [trd] ($noop_re)" || true)
if [ -n "$seams" ]; then echo "libtvmw holds test seams:"; echo "$seams" | head -20; fail=1; fi
# The formatted-text document's text buffer and shared routines stay inside.
inner=$(echo "$syms" | grep -E '^(wgl_tbm_|_htmgr_)' || true)
if [ -n "$inner" ]; then echo "libtvmw exports the document's internals:"; echo "$inner"; fail=1; fi
# Its pthread keys' destructors outlive a dlclose: it is never unloaded.
if ! readelf -d "$lib" | grep -E 'FLAGS_1' | grep -q NODELETE; then echo "libtvmw may be unloaded (no NODELETE)"; fail=1; fi
count=$(echo "$syms" | wc -l)
[ "$fail" -eq 0 ] && echo "exports ok ($count symbols)"
exit $fail
