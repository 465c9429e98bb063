#!/usr/bin/env python3
"""Runs every benchmark program and writes the benchmark report table.

Usage: bench_report.py BUILD_DIR OUT_FILE [--repetitions N] [--filter REGEX]

Each program of BUILD_DIR/bench runs once with N repetitions (5 by default),
pinned when its source says so in a header line

    // bench-cpus: K      run on K processors (taskset, the first K allowed)

Ours and the peer run in the same process, one after the other. For each
pair below the ratio ours / peer is taken per repetition; the table gives
both medians, the median ratio, the range of the ratios, and the machine's
load (1-minute average) before and after the program. Times are real time
for benchmarks that time real time (".../real_time") and those that time
themselves (".../manual_time"), CPU time otherwise.
Benchmarks without a peer are listed with their own median.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

# (program, our benchmark's name as a regex, the peer's name made from its
# groups). The first pair that matches a name wins; names that no pair
# matches and that are no peer of another appear as unpaired figures.
PAIRS = [
    ("cdb_file_bench", r"BM_CdbSaveToPath(.*)", r"BM_SqliteSave\1"),
    ("cdb_file_bench", r"BM_CdbLoadSaved(.*)", r"BM_SqliteLoad\1"),
    ("cl_zip_bench", r"BM_(De)?[Cc]ompress_ClZip(.*)", r"BM_\1compress_Zlib\2"),
    ("db_bench", r"BM_db_add_and_sort(.*)", r"BM_sqlite_insert_indexed\1"),
    ("db_bench", r"BM_db_sorted_lookup(.*)", r"BM_sqlite_indexed_select\1"),
    ("db_bench", r"BM_db_read_rec_linear(.*)", r"BM_sqlite_unindexed_select\1"),
    ("db_bench", r"BM_db_sorted_listing_after_change(.*)", r"BM_sqlite_order_by_after_change\1"),
    ("db_bench", r"BM_db_upsert_5000(.*)", r"BM_sqlite_insert_or_replace_5000\1"),
    ("dlm_bench", r"BM_dlm_aes_block(.*)", r"BM_evp_ecb_block\1"),
    ("dlm_bench", r"BM_dlm_aes(/.*)", r"BM_evp_cbc\1"),
    ("fm_bench", r"BM_fm_copy_file_64MiB(.*)", r"BM_cp_64MiB\1"),
    ("fm_bench", r"BM_fm_lookup_4_levels(.*)", r"BM_stat_4_levels\1"),
    ("fm_flash_bench", r"BM_FlashWriteCached(.*)", r"BM_FlashWriteDirect\1"),
    ("font_bench", r"BM_B1_fe_load_char_hit(.*)", r"BM_B1_ft_load_char_render\1"),
    ("font_bench", r"BM_B2_fe_load_char_miss(.*)", r"BM_B2_ft_load_char\1"),
    ("gl_ops_bench", r"BM_(fill|blit|keyed|stretch|compose)_ours(.*)", r"BM_\1_dfb\2"),
    ("gl_ops_bench", r"BM_pattern_direct_ours(.*)", r"BM_pattern_inflate_zlib\1"),
    ("gl_ops_bench", r"BM_pattern_cached_ours(.*)", r"BM_pattern_cached_dfb\1"),
    ("gl_str_bench", r"BM_direct_ours(.*)", r"BM_direct_copy_loop\1"),
    ("gl_str_bench", r"BM_segmented_ours(.*)", r"BM_segmented_direct_plus_compose\1"),
    ("hash_bench", r"BM_hash_get_obj(.*)", r"BM_unordered_map_find\1"),
    ("mem_part_bench", r"BM_FixedPartition(/threads:\d+)", r"BM_Malloc/48\1"),
    ("mem_part_bench", r"BM_DynamicPartition(/\d+/threads:\d+)", r"BM_Malloc\1"),
    ("mem_part_bench", r"BM_DynamicPartitionPerThread(/\d+/threads:\d+)", r"BM_Malloc\1"),
    ("mem_part_bench", r"BM_DynamicPartitionBatch(.*)", r"BM_MallocBatch\1"),
    ("mem_part_bench", r"BM_FixedPartitionExhausted/threads:1", r"BM_LockedEmptyList/threads:1"),
    ("memcpy_bench", r"BM_x_memcpy(.*)", r"BM_memcpy\1"),
    ("msgq_bench", r"BM_TvmwMsgQRoundTrip(.*)", r"BM_PosixMqRoundTrip\1"),
    ("printf_bench", r"(.*)/x_snprintf(.*)", r"\1/snprintf\2"),
    ("raster_bench", r"BM_fill_(polygon|ellipse)(.*)", r"BM_memset_\1_runs\2"),
    ("raster_bench", r"BM_blur_box_sums(.*)", r"BM_blur_plain_mean\1"),
    ("rotate_bench", r"BM_rotate_(90|270)_argb(.*)", r"BM_dfb_blit_rotate\1\2"),
    ("rotate_bench", r"BM_rotate_(180_argb|0_rgb565_to_argb|180_rgb565_to_argb)(.*)", r"BM_memcpy_screen\2"),
    ("sema_bench", r"BM_SemaMutex(/.*)", r"BM_PthreadMutex\1"),
    ("sema_bench", r"BM_Sema(Binary|Counting)(/.*)", r"BM_PosixSem\1\2"),
    ("sema_bench", r"BM_SemaMutexWork(.*)", r"BM_PthreadMutexWork\1"),
    ("sema_bench", r"BM_SemaCountingProducerConsumer(.*)", r"BM_PosixSemProducerConsumer\1"),
    ("sscanf_bench", r"BM_x_sscanf(.*)", r"BM_sscanf\1"),
    ("ssma_bench", r"BM_SsmaAllocFree(.*)", r"BM_MallocFree\1"),
    ("ssma_bench", r"BM_SsmaBatch32(.*)", r"BM_MallocBatch32\1"),
    ("txt_bench", r"BM_Layout_reader(.*)", r"BM_Layout_sum\1"),
    ("txt_bench", r"BM_PageData_reader(.*)", r"BM_PageData_bare\1"),
    ("txt_bench", r"BM_ScrollStep_reader(.*)", r"BM_ScrollStep_bare\1"),
    ("txt_bench", r"BM_DbgStmt(/.*)", r"BM_DbgStmt_snprintf_write\1"),
    ("uc_str_bench", r"BM_multi_byte_to_unicode_ex(.*)", r"BM_iconv_to_ucs2\1"),
    ("uc_str_bench", r"BM_multi_byte_to_unicode_presplit(.*)", r"BM_iconv_to_ucs2\1"),
    ("uc_str_bench", r"BM_w2s_to_ps(.*)", r"BM_iconv_utf16_to_utf8\1"),
    ("wgl_img_bench", r"BM_nine_part_paint_ours(.*)", r"BM_nine_part_paint_direct\1"),
    ("wgl_key_bench", r"BM_KeyToFrame_(.*)", r"BM_Reference_\1"),
    ("wgl_npm_bench", r"BM_NodePool(.*)", r"BM_Malloc\1"),
    ("wgl_paint_bench", r"BM_Repaint20Opaque(.*)", r"BM_Bare20Opaque\1"),
    ("wgl_paint_bench", r"BM_Repaint200Tiny(/.*|)$", r"BM_Repaint200TinyRegionBare\1"),
    ("wgl_paint_bench", r"BM_CanvasCopy(.*)", r"BM_CanvasMemcpy\1"),
    ("wgl_scene_bench", r"BM_Frame(.*)", r"BM_Bare\1"),
    ("wgl_w_basic_bench", r"BM_Buttons40_widgets(.*)", r"BM_Buttons40_bare\1"),
    ("wgl_w_pg_bench", r"BM_Bars16_widgets(.*)", r"BM_Bars16_bare\1"),
    ("wgl_w_pg_bench", r"BM_TickerTick_widget(.*)", r"BM_TickerTick_bare\1"),
    ("wgl_w_ccw_bench", r"BM_CcPostNotify_ours(.*)", r"BM_CcPostNotify_bare\1"),
    ("wgl_w_ccw_bench", r"BM_CcCommandToPixels_ours(.*)", r"BM_CcCommandToPixels_bare\1"),
    ("wgl_w_ccw_bench", r"BM_CcTypePair_ours(.*)", r"BM_CcTypePair_bare\1"),
    ("wgl_w_sbtl_bench", r"BM_SbtlPage_ours(.*)", r"BM_SbtlPage_bare\1"),
    ("wgl_w_sbtl_bench", r"BM_SbtlConvert8_ours(.*)", r"BM_SbtlConvert8_memcpy\1"),
    ("wgl_w_sbtl_bench", r"BM_SbtlBilinear4444_ours(.*)", r"BM_SbtlBilinear4444_pixman\1"),
    ("wgl_w_ttx_bench", r"BM_ParsePage(?:Glyphs)?(.*)", r"BM_ConvertAndLookUp\1"),
    ("wgl_w_ttx_bench", r"BM_TtxRenderPage(.*)", r"BM_TtxBareStrings\1"),
    ("wgl_w_ttx_bench", r"BM_TtxRenderScaled(.*)", r"BM_TtxBareScaled\1"),
    ("wgl_w_ttx_bench", r"BM_TtxTickWithoutChanges(.*)", r"BM_TtxRenderPage\1"),
    ("wgl_w_text_bench", r"BM_PageStepNearEnd_widget(.*)", r"BM_PageStepNearEnd_bare\1"),
    ("wgl_w_text_bench", r"BM_Labels16_widgets(.*)", r"BM_Labels16_bare\1"),
    ("wgl_text_bench", r"BM_C1_fit_line_200(.*)", r"BM_C1_fe_string_size_200\1"),
    ("wgl_text_bench", r"BM_C2_reorder_arabic_1k(.*)", r"BM_C2_icu_bidi_shape_1k\1"),
    ("xml_bench", r"BM_x_xml_parse_buffer(.*)", r"BM_expat_empty_handlers\1"),
]


def load_avg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def pinning(source):
    """Number of processors the source's header asks for, or None."""
    try:
        with open(source) as f:
            for _, line in zip(range(40), f):
                m = re.match(r"\s*//\s*bench-cpus:\s*(\d+)", line)
                if m:
                    return int(m.group(1))
    except OSError:
        pass
    return None


def cpu_list(count):
    allowed = sorted(os.sched_getaffinity(0))
    return ",".join(str(c) for c in allowed[:count])


def run_program(path, source, reps, bench_filter):
    # The results go to a file of their own: programs of the widget and I/O
    # layers print to standard output themselves.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [path, f"--benchmark_repetitions={reps}", f"--benchmark_out={out.name}",
               "--benchmark_out_format=json"]
        if bench_filter:
            cmd.append(f"--benchmark_filter={bench_filter}")
        cpus = pinning(source)
        if cpus:
            cmd = ["taskset", "-c", cpu_list(cpus)] + cmd
        before = load_avg()
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)
        after = load_avg()
        try:
            with open(out.name) as f:
                data = json.load(f)
        except (OSError, json.JSONDecodeError):
            return None, cpus, (before, after)
    return data, cpus, (before, after)


def times_by_name(data):
    """{run name: [seconds per iteration of each repetition]}, in the time
    the benchmark itself counts in."""
    out = {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        key = "real_time" if "/real_time" in name or "/manual_time" in name else "cpu_time"
        out.setdefault(name, []).append(b[key] * scale.get(b.get("time_unit", "ns"), 1e-9))
    return out


def fmt_time(seconds):
    for unit, factor in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= factor:
            return f"{seconds / factor:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out")
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--filter", default="")
    ap.add_argument("--programs", default="", help="comma-separated program names (default: all)")
    args = ap.parse_args()

    bench_dir = os.path.join(args.build, "bench")
    src_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench")
    programs = sorted(p for p in os.listdir(bench_dir) if p.endswith("_bench")
                      and os.access(os.path.join(bench_dir, p), os.X_OK)
                      and (not args.programs or p in args.programs.split(",")))
    rows = []
    alone = []
    for prog in programs:
        print(f"== {prog}", file=sys.stderr, flush=True)
        data, cpus, load = run_program(os.path.join(bench_dir, prog), os.path.join(src_dir, prog + ".cc"),
                                       args.repetitions, args.filter)
        pin = f"{cpus} cpu" if cpus else "-"
        load_s = f"{load[0]:.1f}-{load[1]:.1f}"
        if data is None:
            alone.append((prog, "(the program failed)", "-", pin, load_s))
            continue
        times = times_by_name(data)
        peers_used = set()
        paired = set()
        for name in times:
            for p_prog, ours_re, peer_sub in PAIRS:
                if p_prog != prog:
                    continue
                m = re.fullmatch(ours_re, name)
                if not m:
                    continue
                peer = m.expand(peer_sub)
                if peer in times and peer != name:
                    ours_t, peer_t = times[name], times[peer]
                    ratios = [o / p for o, p in zip(ours_t, peer_t) if p > 0]
                    rows.append((prog, name, peer, statistics.median(ours_t), statistics.median(peer_t),
                                 statistics.median(ratios) if ratios else float("nan"),
                                 (min(ratios), max(ratios)) if ratios else (float("nan"),) * 2, pin, load_s))
                    peers_used.add(peer)
                    paired.add(name)
                break
        for name, t in times.items():
            if name not in paired and name not in peers_used:
                alone.append((prog, name, fmt_time(statistics.median(t)), pin, load_s))

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    ncpu = os.cpu_count()
    with open(args.out, "w") as f:
        f.write("# Benchmark report\n\n")
        f.write("Written by `make bench-report` (scripts/bench_report.py); run it again to re-measure.\n")
        f.write(f"Measured {now} on {ncpu} processors, {args.repetitions} repetitions of each benchmark.\n\n")
        f.write("Ours and the peer run in the same process, one after the other. Ratio = our time / the\n"
                "peer's, taken per repetition: the median and the range over the repetitions; below 1 is\n"
                "faster. Times are per iteration: real time for the benchmarks that time real time\n"
                "(`/real_time` in the name) or themselves (`/manual_time`), CPU time otherwise. Pinning:\n"
                "the processors the program ran on (its `// bench-cpus:` header line), `-` unpinned. Load:\n"
                "the 1-minute load average before and after the program; figures taken under a high load\n"
                "spread more.\n\n")
        f.write("| program | ours | peer | ours (median) | peer (median) | ratio | range | pinning | load |\n")
        f.write("|---|---|---|---|---|---|---|---|---|\n")
        for prog, name, peer, o, p, r, (lo, hi), pin, load_s in rows:
            f.write(f"| {prog} | `{name}` | `{peer}` | {fmt_time(o)} | {fmt_time(p)} | {r:.2f} | "
                    f"{lo:.2f}-{hi:.2f} | {pin} | {load_s} |\n")
        f.write("\n## Figures without a peer\n\n")
        f.write("| program | benchmark | median | pinning | load |\n|---|---|---|---|---|\n")
        for prog, name, t, pin, load_s in alone:
            f.write(f"| {prog} | `{name}` | {t} | {pin} | {load_s} |\n")
    print(f"wrote {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
