#!/usr/bin/env python3
"""Runs every benchmark program and writes the benchmark report table.

Usage: bench_report.py BUILD_DIR OUT_FILE [--repetitions N] [--filter REGEX]
                       [--programs A,B] [--timeout SECONDS] [--warmup SECONDS]
                       [--before BUILD_DIR]

Every program of bench/ gets a row, pinned when its source says so in a
header line

    // bench-cpus: K      run on K processors (taskset, the first K allowed)

Each pair below (ours and its peer, or ours and a bound: a figure no work of
that kind reaches, such as memcpy of the bytes written) runs in a process of
its own, ours first, then the peer, N repetitions each (5 by default), both
warmed up first (--warmup, 0.2 s): what ran before in a process (the heap
it grew, the pages it touched, the caches it filled) counts for neither
side. The benchmarks without a peer run together in one more process. For
each pair the ratio ours / peer is taken per repetition; the table gives
both medians, the median ratio, the range of the ratios, and the machine's
load (1-minute average) before and after the process. Times are real time
for benchmarks that time real time (".../real_time") and those that time
themselves (".../manual_time"), CPU time otherwise (of the whole process
for ".../process_time").

With --before, the build folder of the tree before a change: each pair of
a program built there also runs in that tree's program, in a process of its
own right after ours, and a table gives both ratios side by side (a pair
the older program lacks shows "-").

Each program has --timeout seconds (600 by default) for all its processes;
a process still running at the end of them is killed, and what it had not
reported is listed as timed out. The report says how long it took.
"""
import argparse
import datetime
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# (program, our benchmark's name as a regex, the peer's name made from its
# groups, "peer" or "bound"). A bound does less than the work (memcpy of the
# bytes a conversion writes, a parse that builds nothing): what no code
# doing the work reaches, kept beside the peer. Per name the first peer and
# the first bound that match count; names that no pair matches and that are
# no peer of another appear as figures without a peer. A pair that matches
# no benchmark of its program is reported.
PAIRS = [
    ("cdb_file_bench", r"BM_CdbSaveToPath(.*)", r"BM_SqliteSave\1", "peer"),
    ("cdb_file_bench", r"BM_CdbLoadSaved(.*)", r"BM_SqliteLoad\1", "peer"),
    ("cl_zip_bench", r"BM_(Compress|Decompress)_ClZip(.*)", r"BM_\1_Zlib\2", "peer"),
    ("db_bench", r"BM_db_add_and_sort(.*)", r"BM_sqlite_insert_indexed\1", "peer"),
    ("db_bench", r"BM_db_sorted_lookup(.*)", r"BM_sqlite_indexed_select\1", "peer"),
    ("db_bench", r"BM_db_read_rec_linear(.*)", r"BM_sqlite_unindexed_select\1", "peer"),
    ("db_bench", r"BM_db_sorted_listing_after_change(.*)", r"BM_sqlite_order_by_after_change\1", "peer"),
    ("db_bench", r"BM_db_upsert_5000(.*)", r"BM_sqlite_insert_or_replace_5000\1", "peer"),
    ("dlm_bench", r"BM_dlm_aes_block(.*)", r"BM_evp_ecb_block\1", "peer"),
    ("dlm_bench", r"BM_dlm_aes(/.*)", r"BM_evp_cbc\1", "peer"),
    ("fm_bench", r"BM_fm_copy_file_64MiB(.*)", r"BM_cp_64MiB\1", "peer"),
    ("fm_bench", r"BM_fm_lookup_4_levels(.*)", r"BM_stat_4_levels\1", "peer"),
    ("fm_create_bench", r"BM_fm_create_close(/.*)", r"BM_posix_create_close\1", "peer"),
    ("fm_create_bench", r"BM_fm_create_close_delete(/.*)", r"BM_posix_create_close_unlink\1", "peer"),
    ("fm_create_bench", r"BM_fm_create_write_close(/.*)", r"BM_posix_create_write_fsync_close\1", "peer"),
    ("fm_create_bench", r"BM_fm_open_close_in_5000(/.*)", r"BM_posix_open_close_in_5000\1", "peer"),
    ("fm_create_bench", r"BM_fm_get_info_in_5000(/.*)", r"BM_posix_stat_in_5000\1", "peer"),
    ("fm_flash_bench", r"BM_FlashWriteCached(.*)", r"BM_FlashWriteDirect\1", "peer"),
    ("font_bench", r"BM_B1_fe_load_char_hit(.*)", r"BM_B1_ft_load_char_render\1", "peer"),
    ("font_bench", r"BM_B2_fe_load_char_miss(.*)", r"BM_B2_ft_load_char\1", "peer"),
    ("gl_ops_bench", r"BM_(fill|blit|keyed|stretch|compose)_ours(.*)", r"BM_\1_dfb\2", "peer"),
    ("gl_ops_bench", r"BM_pattern_direct_ours(.*)", r"BM_pattern_inflate_zlib\1", "peer"),
    ("gl_ops_bench", r"BM_pattern_cached_ours(.*)", r"BM_pattern_cached_dfb\1", "peer"),
    ("gl_str_bench", r"BM_direct_ours(.*)", r"BM_direct_copy_loop\1", "peer"),
    ("gl_str_bench", r"BM_segmented_ours(.*)", r"BM_segmented_direct_plus_compose\1", "peer"),
    ("hash_bench", r"BM_hash_get_obj(.*)", r"BM_unordered_map_find\1", "peer"),
    ("mem_part_bench", r"BM_FixedPartition(/threads:\d+)", r"BM_Malloc/48\1", "peer"),
    ("mem_part_bench", r"BM_DynamicPartition(/\d+/threads:\d+)", r"BM_Malloc\1", "peer"),
    ("mem_part_bench", r"BM_DynamicPartitionPerThread(/\d+/threads:\d+)", r"BM_Malloc\1", "peer"),
    ("mem_part_bench", r"BM_DynamicPartitionBatch(.*)", r"BM_MallocBatch\1", "peer"),
    ("mem_part_bench", r"BM_FixedPartitionExhausted/threads:1", r"BM_LockedEmptyList/threads:1", "peer"),
    ("memcpy_bench", r"BM_x_memcpy(.*)", r"BM_memcpy\1", "peer"),
    ("msgq_bench", r"BM_TvmwMsgQRoundTrip(.*)", r"BM_PosixMqRoundTrip\1", "peer"),
    ("printf_bench", r"(.*)/x_snprintf(.*)", r"\1/snprintf\2", "peer"),
    ("raster_bench", r"BM_fill_(polygon|ellipse)(.*)", r"BM_memset_\1_runs\2", "bound"),
    ("raster_bench", r"BM_blur_box_sums(.*)", r"BM_blur_plain_mean\1", "peer"),
    ("rotate_bench", r"BM_rotate_(90|180|270)_argb(.*)", r"BM_dfb_blit_rotate\1\2", "peer"),
    ("rotate_bench", r"BM_rotate_(180_argb|0_rgb565_to_argb|180_rgb565_to_argb)(.*)", r"BM_memcpy_screen\2", "bound"),
    ("sema_bench", r"BM_SemaMutex(/.*)", r"BM_PthreadRecursiveMutex\1", "peer"),
    ("sema_bench", r"BM_Sema(Binary|Counting)(/.*)", r"BM_PosixSem\1\2", "peer"),
    ("sema_bench", r"BM_SemaMutexWork(.*)", r"BM_PthreadRecursiveMutexWork\1", "peer"),
    ("sema_bench", r"BM_SemaCountingProducerConsumer(.*)", r"BM_PosixSemProducerConsumer\1", "peer"),
    ("sscanf_bench", r"BM_x_sscanf(.*)", r"BM_sscanf\1", "peer"),
    ("ssma_bench", r"BM_SsmaAllocFree(.*)", r"BM_MallocFree\1", "peer"),
    ("ssma_bench", r"BM_SsmaBatch32(.*)", r"BM_MallocBatch32\1", "peer"),
    ("txt_bench", r"BM_Layout_reader(/.*)", r"BM_Layout_sum_reads\1", "peer"),
    ("txt_bench", r"BM_Layout_reader(/.*)", r"BM_Layout_sum\1", "bound"),
    ("txt_bench", r"BM_Layout_reader_memory(.*)", r"BM_Layout_sum\1", "peer"),
    ("txt_bench", r"BM_PageData_reader(.*)", r"BM_PageData_bare\1", "peer"),
    ("txt_bench", r"BM_ScrollStep_reader(.*)", r"BM_ScrollStep_bare_stmt\1", "peer"),
    ("txt_bench", r"BM_ScrollStep_reader(.*)", r"BM_ScrollStep_bare\1", "bound"),
    ("txt_bench", r"BM_DbgStmt(/.*)", r"BM_DbgStmt_snprintf_write\1", "peer"),
    ("uc_str_bench", r"BM_multi_byte_to_unicode_ex(.*)", r"BM_iconv_to_ucs2\1", "peer"),
    ("uc_str_bench", r"BM_multi_byte_to_unicode_presplit(.*)", r"BM_iconv_to_ucs2\1", "peer"),
    ("uc_str_bench", r"BM_w2s_to_ps(.*)", r"BM_iconv_utf16_to_utf8\1", "peer"),
    ("wgl_cccore_bench", r"BM_CcPost(.*)", r"BM_BareSend156\1", "peer"),
    ("wgl_htmgr_bench", r"BM_tbm_append_unit(.*)", r"BM_u16string_append_unit\1", "peer"),
    ("wgl_htmgr_bench", r"BM_htmgr_full_layout(.*)", r"BM_greedy_breaker\1", "peer"),
    ("wgl_htmgr_bench", r"BM_htmgr_fill(/.*)", r"BM_htmgr_fill_as_one_write\1", "peer"),
    ("wgl_img_bench", r"BM_nine_part_paint_ours(.*)", r"BM_nine_part_paint_direct\1", "peer"),
    ("wgl_key_bench", r"BM_KeyToFrame_(.*)", r"BM_Reference_\1", "peer"),
    ("wgl_npm_bench", r"BM_NodePool(.*)", r"BM_Malloc\1", "peer"),
    ("wgl_paint_bench", r"BM_Repaint20Opaque(.*)", r"BM_Bare20Opaque\1", "peer"),
    ("wgl_paint_bench", r"BM_Repaint200Tiny(/.*|)$", r"BM_Repaint200TinyRegionBare\1", "peer"),
    ("wgl_paint_bench", r"BM_CanvasCopy(/.*)", r"BM_CanvasCopyDfb\1", "peer"),
    ("wgl_paint_bench", r"BM_CanvasCopy(/.*)", r"BM_CanvasMemcpy\1", "bound"),
    ("wgl_scene_bench", r"BM_Frame(.*)", r"BM_Bare\1", "peer"),
    ("wgl_w_basic_bench", r"BM_Buttons40_widgets(.*)", r"BM_Buttons40_bare\1", "peer"),
    ("wgl_w_hts_bench", r"BM_hts_vp_scroll_step_at_2000(.*)", r"BM_walk_2000_row_links\1", "peer"),
    ("wgl_w_hts_bench", r"BM_hts_full_repaint_20_rows(.*)", r"BM_bare_20_rows\1", "peer"),
    ("wgl_w_hts_bench", r"BM_hts_repaint_one_section(.*)", r"BM_bare_one_row\1", "peer"),
    ("wgl_w_pg_bench", r"BM_Bars16_widgets(.*)", r"BM_Bars16_bare\1", "peer"),
    ("wgl_w_pg_bench", r"BM_TickerTick_widget(.*)", r"BM_TickerTick_bare\1", "peer"),
    ("wgl_w_cc_bench", r"BM_CcRenderRows(.*)", r"BM_CcBareRows\1", "peer"),
    ("wgl_w_ccw_bench", r"BM_CcPostNotify_ours(.*)", r"BM_CcPostNotify_bare\1", "peer"),
    ("wgl_w_ccw_bench", r"BM_CcCommandToPixels_ours(.*)", r"BM_CcCommandToPixels_bare\1", "peer"),
    ("wgl_w_ccw_bench", r"BM_CcTypePair_ours(.*)", r"BM_CcTypePair_bare\1", "peer"),
    ("wgl_w_sbtl_bench", r"BM_SbtlPage_ours(.*)", r"BM_SbtlPage_bare\1", "peer"),
    ("wgl_w_sbtl_bench", r"BM_SbtlConvert8_ours(.*)", r"BM_SbtlConvert8_table\1", "peer"),
    ("wgl_w_sbtl_bench", r"BM_SbtlConvert8_ours(.*)", r"BM_SbtlConvert8_memcpy\1", "bound"),
    ("wgl_w_sbtl_bench", r"BM_SbtlBilinear4444_ours(.*)", r"BM_SbtlBilinear4444_pixman\1", "peer"),
    ("wgl_w_ttx_bench", r"BM_ParsePage(?:Glyphs)?(.*)", r"BM_ConvertAndLookUp\1", "peer"),
    ("wgl_w_ttx_bench", r"BM_TtxRenderPage(.*)", r"BM_TtxBareStrings\1", "peer"),
    ("wgl_w_ttx_bench", r"BM_TtxRenderScaled(.*)", r"BM_TtxBareScaled\1", "peer"),
    ("wgl_w_ttx_bench", r"BM_TtxTickWithoutChanges(.*)", r"BM_TtxRenderPage\1", "peer"),
    ("wgl_w_text_bench", r"BM_PageStepNearEnd_widget(.*)", r"BM_PageStepNearEnd_bare\1", "peer"),
    ("wgl_w_text_bench", r"BM_Labels16_widgets(.*)", r"BM_Labels16_bare\1", "peer"),
    ("wgl_text_bench", r"BM_C1_fit_line_200(.*)", r"BM_C1_fe_string_size_200\1", "peer"),
    ("wgl_text_bench", r"BM_C2_reorder_arabic_1k(.*)", r"BM_C2_icu_bidi_shape_1k\1", "peer"),
    ("xml_bench", r"BM_x_xml_parse_buffer(.*)", r"BM_expat_tree\1", "peer"),
    ("xml_bench", r"BM_x_xml_parse_buffer(.*)", r"BM_expat_empty_handlers\1", "bound"),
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


def filter_of(names):
    """A --benchmark_filter that selects exactly these names."""
    def esc(n):
        return re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", n)
    return "^(" + "|".join(esc(n) for n in names) + ")$"


class Budget:
    """The seconds a program has left for all its processes."""

    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())


def run(cmd, budget):
    """(return code or None when killed at the end of the budget, stdout)."""
    if budget.left() <= 0:
        return None, ""
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         start_new_session=True, text=True)
    try:
        out, _ = p.communicate(timeout=budget.left())
        return p.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, ""


def read_json(path):
    """The results a program wrote; those of a killed one up to its last
    whole benchmark."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    try:
        return json.loads(text)
    except json.JSONDecodeError:
        pass
    end = text.rfind("\n    }")
    while end > 0:
        try:
            return json.loads(text[:end + 6] + "\n  ]\n}\n")
        except json.JSONDecodeError:
            end = text.rfind("\n    }", 0, end)
    return None


def times_by_name(data):
    """{run name: [seconds per iteration of each repetition]}, in the time
    the benchmark itself counts in."""
    out = {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in (data or {}).get("benchmarks", []):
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


def cell(name):
    """A benchmark's name as a table cell: code, its bars escaped."""
    return "`" + name.replace("|", "\\|") + "`"


def groups_of(prog, names, stale):
    """[(ours, [(peer, kind), ...])] in the program's order, and the names
    that are in no pair. Pairs of the program that match nothing go to
    stale."""
    listed = set(names)
    used = set()
    groups = []
    for name in names:
        found = {}
        for idx, (p_prog, ours_re, peer_sub, kind) in enumerate(PAIRS):
            if p_prog != prog or kind in found:
                continue
            m = re.fullmatch(ours_re, name)
            if not m:
                continue
            peer = m.expand(peer_sub)
            if peer in listed and peer != name:
                found[kind] = peer
                used.add(idx)
        if found:
            groups.append((name, [(found[k], k) for k in ("peer", "bound") if k in found]))
    for idx, (p_prog, ours_re, peer_sub, kind) in enumerate(PAIRS):
        if p_prog == prog and idx not in used:
            stale.append((prog, ours_re, peer_sub, kind))
    in_pairs = {g[0] for g in groups} | {p for g in groups for p, _ in g[1]}
    return groups, [n for n in names if n not in in_pairs]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out")
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--filter", default="")
    ap.add_argument("--programs", default="", help="comma-separated program names (default: all)")
    ap.add_argument("--timeout", type=float, default=600, help="seconds for each program (all its processes)")
    ap.add_argument("--warmup", type=float, default=0.2, help="seconds of warm-up of each benchmark")
    ap.add_argument("--before", default="", help="build folder of the tree before a change, measured alongside")
    args = ap.parse_args()

    bench_dir = os.path.join(args.build, "bench")
    src_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench")
    # Every program of bench/, built or not: each gets its line.
    programs = sorted(f[:-3] for f in os.listdir(src_dir) if f.endswith("_bench.cc")
                      and (not args.programs or f[:-3] in args.programs.split(",")))
    started = datetime.datetime.now(datetime.timezone.utc)
    t_start = time.monotonic()
    rows, alone, runs, stale, befores = [], [], [], [], []
    for prog in programs:
        print(f"== {prog}", file=sys.stderr, flush=True)
        t_prog = time.monotonic()
        path = os.path.join(bench_dir, prog)
        cpus = pinning(os.path.join(src_dir, prog + ".cc"))
        pin = f"{cpus} cpu" if cpus else "-"
        if not os.access(path, os.X_OK):
            runs.append((prog, 0, 0.0, "not built"))
            continue
        prefix = ["taskset", "-c", cpu_list(cpus)] if cpus else []
        budget = Budget(args.timeout)
        listing = [path, "--benchmark_list_tests=true"] + ([f"--benchmark_filter={args.filter}"] if args.filter else [])
        rc, out = run(prefix + listing, budget)
        # A program may print before its listing (a carriage return ends a
        # prompt): a name is the last word of its line.
        names = [n.split("\r")[-1].strip() for n in out.split("\n")] if rc == 0 else []
        names = [n for n in names if n and " " not in n]
        if rc != 0:
            runs.append((prog, 1, time.monotonic() - t_prog, "timed out" if rc is None else f"failed ({rc})"))
            continue
        groups, rest = groups_of(prog, names, stale)
        # One process a pair; the rest together.
        batches = [[g[0]] + [p for p, _ in g[1]] for g in groups] + ([rest] if rest else [])
        times, notes = {}, []
        old_path = os.path.join(args.before, "bench", prog) if args.before else ""
        n_old = 0
        for i, batch in enumerate(batches):
            def measure(program):
                with tempfile.NamedTemporaryFile(suffix=".json") as f:
                    cmd = prefix + [program, f"--benchmark_repetitions={args.repetitions}",
                                    f"--benchmark_min_warmup_time={args.warmup}", f"--benchmark_out={f.name}",
                                    "--benchmark_out_format=json", f"--benchmark_filter={filter_of(batch)}"]
                    before = load_avg()
                    rc, _ = run(cmd, budget)
                    return rc, f"{before:.1f}-{load_avg():.1f}", times_by_name(read_json(f.name))

            rc, load_s, got = measure(path)
            if i < len(groups) and old_path and os.access(old_path, os.X_OK):
                _, old_load, old_got = measure(old_path)
                n_old += 1
                ours, peers = groups[i]
                for peer, kind in peers:
                    o_t, p_t = old_got.get(ours), old_got.get(peer)
                    n_t, q_t = got.get(ours), got.get(peer)
                    def ratio(a, b):
                        r = [x / y for x, y in zip(a or [], b or []) if y > 0]
                        return (statistics.median(r), min(r), max(r)) if r else None
                    befores.append((prog, ours, peer, kind, ratio(o_t, p_t), ratio(n_t, q_t), f"{load_s}, {old_load}"))
            if rc is None:
                notes.append("timed out")
            elif rc != 0:
                notes.append(f"a process failed ({rc})")
            for n in batch:
                if n in got:
                    times.setdefault(n, (got[n], load_s))
            if i < len(groups):
                ours, peers = groups[i]
                for peer, kind in peers:
                    o_t, p_t = got.get(ours), got.get(peer)
                    if not o_t or not p_t:
                        continue
                    ratios = [o / p for o, p in zip(o_t, p_t) if p > 0]
                    rows.append((prog, ours, peer, kind, statistics.median(o_t), statistics.median(p_t),
                                 statistics.median(ratios) if ratios else float("nan"),
                                 (min(ratios), max(ratios)) if ratios else (float("nan"),) * 2, pin, load_s))
            why = f"(timed out: the program's {args.timeout:.0f} s were used up)" if rc is None else "(no figure)"
            for n in batch:
                if n not in got and n not in times:
                    times[n] = None
                    alone.append((prog, n, why, pin, load_s))
        for n in rest:
            if times.get(n):
                t, load_s = times[n]
                alone.append((prog, n, fmt_time(statistics.median(t)), pin, load_s))
        note = ", ".join(sorted(set(notes))) if notes else "ran"
        runs.append((prog, len(batches) + 1 + n_old, time.monotonic() - t_prog, note))

    took = time.monotonic() - t_start
    ended = datetime.datetime.now(datetime.timezone.utc)
    ncpu = os.cpu_count()
    with open(args.out, "w") as f:
        f.write("# Benchmark report\n\n")
        f.write("Written by `make bench-report` (scripts/bench_report.py); run it again to re-measure.\n")
        f.write(f"Measured {started:%Y-%m-%d %H:%M}-{ended:%H:%M} UTC on {ncpu} processors: the whole report took "
                f"{took / 60:.0f} minutes; {args.repetitions} repetitions of each benchmark, each warmed up for "
                f"{args.warmup:g} s first; at most {args.timeout:.0f} s a program.\n\n")
        f.write("Each pair runs in a process of its own (the benchmarks without a peer in one more): ours, then\n"
                "the peer, warmed up alike, so what ran before in a process counts for neither. A peer does\n"
                "the same work; a bound (`bound:`) does less than the work (memcpy of the bytes written, a\n"
                "parse that builds nothing): no code that does the work reaches it. Ratio = our time / the\n"
                "other's, taken per repetition: the median and the range over the repetitions; below 1 is\n"
                "faster. Times are per iteration: real time for the benchmarks that time real time\n"
                "(`/real_time` in the name) or themselves (`/manual_time`), CPU time of the whole process for\n"
                "`/process_time`, CPU time of the timing thread otherwise. Pinning: the processors the program\n"
                "ran on (its `// bench-cpus:` header line), `-` unpinned. Load: the 1-minute load average\n"
                "before and after the pair's process; figures taken under a high load spread more.\n\n")
        f.write("| program | ours | peer | ours (median) | peer (median) | ratio | range | pinning | load |\n")
        f.write("|---|---|---|---|---|---|---|---|---|\n")
        for prog, name, peer, kind, o, p, r, (lo, hi), pin, load_s in rows:
            peer_s = cell(peer) if kind == "peer" else f"bound: {cell(peer)}"
            f.write(f"| {prog} | {cell(name)} | {peer_s} | {fmt_time(o)} | {fmt_time(p)} | {r:.2f} | "
                    f"{lo:.2f}-{hi:.2f} | {pin} | {load_s} |\n")
        f.write("\n## Figures without a peer\n\n")
        f.write("| program | benchmark | median | pinning | load |\n|---|---|---|---|---|\n")
        for prog, name, t, pin, load_s in alone:
            f.write(f"| {prog} | {cell(name)} | {t} | {pin} | {load_s} |\n")
        f.write("\n## Programs\n\nEvery program of `bench/`: the processes it ran in (the listing of its "
                "benchmarks included) and its time.\n\n")
        f.write("| program | processes | seconds | result |\n|---|---|---|---|\n")
        for prog, n, secs, note in runs:
            f.write(f"| {prog} | {n} | {secs:.0f} | {note} |\n")
        if befores:
            f.write(f"\n## Before and after\n\nEach pair also run in the programs of `{args.before}` (the tree before "
                    "the change), in a process of its own right after ours: the median ratio and its range in each "
                    "tree, and the load before and after each of the two processes.\n\n")
            f.write("| program | ours | peer | before | after | load (after, before) |\n|---|---|---|---|---|---|\n")
            def rcell(r):
                return "-" if r is None else f"{r[0]:.2f} ({r[1]:.2f}-{r[2]:.2f})"
            for prog, name, peer, kind, rb, ra, load_s in befores:
                peer_s = cell(peer) if kind == "peer" else f"bound: {cell(peer)}"
                f.write(f"| {prog} | {cell(name)} | {peer_s} | {rcell(rb)} | {rcell(ra)} | {load_s} |\n")
        if stale:
            f.write("\n## Pairs that matched no benchmark\n\n| program | ours | peer | kind |\n|---|---|---|---|\n")
            for prog, ours_re, peer_sub, kind in stale:
                f.write(f"| {prog} | {cell(ours_re)} | {cell(peer_sub)} | {kind} |\n")
    for prog, ours_re, peer_sub, kind in stale:
        print(f"bench_report: {prog}: the pair {ours_re} / {peer_sub} matched no benchmark", file=sys.stderr)
    print(f"wrote {args.out} ({took / 60:.1f} minutes)", file=sys.stderr)


if __name__ == "__main__":
    main()
