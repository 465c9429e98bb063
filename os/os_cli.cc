// The "os" command table: partition statistics, the OS layer's debug level
// and the memory monitor thread "os_mem_monitor".
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_number.h"
#include "os/mem_stat.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_os_cli.h"
#include "x_thread.h"

// DirectFB's memory report, when the DirectFB in use has it.
extern "C" int DirectFBDump(unsigned int *pui_video, unsigned int *pui_system, unsigned int *pui_fbm)
    __attribute__((weak));

namespace tvmw::os {
namespace {

// Atomic because commands and callers of the get and set functions share it without a lock;
// os_reg_cli puts it back to 0.
std::atomic<uint16_t> g_dbg_level{0};

constexpr int kIndent = 17;
constexpr int kIndentAll = 21;

// The partition handle argument (none: the default partition); false when
// the word is not a number.
bool handle_arg(int32_t i4_argc, const char **pps_argv, HANDLE_T *ph) {
    // i4_argc counts the command word too, so the first argument is pps_argv[1]. *ph is left
    // untouched when the word cannot be read.
    uint32_t ui4 = 0;
    if (i4_argc > 1 && !tvmw::cli::read_u32(pps_argv[1], &ui4)) return false;
    *ph = static_cast<HANDLE_T>(ui4);
    return true;
}

// Prints nothing when part_stats fails; the caller gets that code and decides whether it matters.
int32_t show_part(HANDLE_T h, int i4_indent) {
    mem::PartStats st;
    int32_t r = mem::part_stats(h, &st);
    if (r != OSR_OK) return r;
    mem::print_stats(h, st, i4_indent);
    return OSR_OK;
}

int32_t cmd_spa(int32_t, const char **) {
    if (!mem_lib_ready()) return OSR_NOT_INIT;
    mem::MemGlobal *m = mem::mem_global();
    // Collected under the control block's lock, printed after it.
    HANDLE_T handles[mem::kParts];
    size_t n = 0;
    {
        // The guard lives only in this block, so the lock is released before show_part asks for
        // statistics and prints.
        DrvLockGuard guard(m->pt_lock);
        for (mem::PartDesc *d = m->pt_top; d != nullptr && n < mem::kParts; d = d->pt_next) {
            // The default partition is noted as NULL_HANDLE, the value the other commands use for
            // it as well. The n < kParts test keeps a longer list from writing past the array.
            handles[n++] = d->ui1_state.load() == mem::kStateDefault ? NULL_HANDLE : d->h_part.load();
        }
    }
    // Results are dropped on purpose of the loop: a partition that can no longer be read is
    // skipped and the rest still print.
    for (size_t i = 0; i < n; ++i) show_part(handles[i], kIndentAll);
    return OSR_OK;
}

int32_t cmd_sp(int32_t i4_argc, const char **pps_argv) {
    HANDLE_T h = NULL_HANDLE;
    if (!handle_arg(i4_argc, pps_argv, &h)) return OSR_INV_ARG;
    // Corruption only adds a warning, and the statistics follow regardless. Any other scan result
    // is passed over here, and the command returns what show_part returns.
    if (mem::scan(h) == OSR_CORRUPT) x_dbg_stmt("Memory partition %d might have been corrupted\n", static_cast<int>(h));
    return show_part(h, kIndent);
}

int32_t cmd_spd(int32_t i4_argc, const char **pps_argv) {
    HANDLE_T h = NULL_HANDLE;
    if (!handle_arg(i4_argc, pps_argv, &h)) return OSR_INV_ARG;
    int32_t r = mem::print_blocks(h);
    if (r != OSR_OK) return r;
    // The block list has succeeded by now, so the closing newline is printed even when the
    // statistics fail, and r still reports that failure.
    r = show_part(h, kIndent);
    x_dbg_stmt("\n");
    return r;
}

int32_t cmd_gdl(int32_t i4_argc, const char **) {
    if (i4_argc == 1) return x_cli_show_dbg_level(os_get_dbg_level());
    // These lines carry their own carriage returns: written as they stand.
    x_dbg_put_stmt("os.gdl\n\r");
    return 1;
}

int32_t cmd_sdl(int32_t i4_argc, const char **pps_argv) {
    uint16_t level = 0;
    // Needs exactly one argument that parses as a level; anything else falls through to the usage
    // text and returns 1.
    if (i4_argc == 2 && x_cli_parse_dbg_level(i4_argc, pps_argv, &level) == 0) {
        // os_set_dbg_level returns 0 for failure and 1 for success, so 0 is the error here. The
        // level shown afterwards is read back from the stored value.
        if (os_set_dbg_level(level) == 0) return -12;
        return x_cli_show_dbg_level(os_get_dbg_level());
    }
    x_dbg_put_stmt("OS [level]\n\r");
    x_dbg_put_stmt("  [level]: a=api, e=error, i=info, n=none\n\r");
    return 1;
}

}  // namespace

namespace mon {
namespace {

constexpr uint32_t kDefaultMs = 500;
constexpr uint32_t kZeroMs = 50;
// Upper bound of the read buffer, which doubles from 4096: 8192, 16384, 32768, 65536, then no more
// growth.
constexpr size_t kMaxMeminfo = 64 * 1024;

std::atomic<const char *> g_path{"/proc/meminfo"};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_running{false};
// Counts the monitor thread's finished passes. It is not reset when the monitor starts again, and
// direct calls of refresh() do not add to it.
std::atomic<uint32_t> g_refreshes{0};

// Current values and peaks: used memory in kB, DirectFB video, system and
// frame-buffer memory in bytes.
struct Values {
    // Signed, unlike the others, because it holds the result of a subtraction.
    std::atomic<int32_t> used{0};
    std::atomic<uint32_t> video{0};
    std::atomic<uint32_t> system{0};
    std::atomic<uint32_t> fbm{0};
};
Values g_cur;
Values g_peak;

// Only the DirectFB values are divided, as used is already in kB. The division drops the
// remainder: 1536 bytes print as 1 kB.
void print_values(const char *ps_tag, const Values &v) {
    x_dbg_stmt("%s\t:[used]%d kB, [dfb_video]%d kB, [dfb_system]%d kB, [fbm]%d kB\n", ps_tag,
               static_cast<int>(v.used.load()), static_cast<int>(v.video.load() / 1024),
               static_cast<int>(v.system.load() / 1024), static_cast<int>(v.fbm.load() / 1024));
}

// The value after a "label:" that starts a line, or false.
bool field(const char *ps_text, const char *ps_label, int *pi_value) {
    size_t n = std::strlen(ps_label);
    for (const char *p = ps_text; p != nullptr && *p != '\0';) {
        // Comparing only at line starts keeps "Cached:" from matching inside "SwapCached:". The %d
        // skips the padding before the number, and a result of 1 means that a number was read.
        if (std::strncmp(p, ps_label, n) == 0) return std::sscanf(p + n, "%d kB", pi_value) == 1;
        p = std::strchr(p, '\n');
        if (p != nullptr) ++p;
    }
    return false;
}

template <typename T>
bool raise_peak(std::atomic<T> &peak, T value) {
    // An equal value is no new peak, so steady memory use prints nothing.
    if (value <= peak.load()) return false;
    peak.store(value);
    return true;
}

void clear_peaks() {
    g_peak.used.store(0);
    g_peak.video.store(0);
    g_peak.system.store(0);
    g_peak.fbm.store(0);
}

void monitor_main(void *pv_arg) {
    uint32_t ms;
    // Copied bytewise, so pv_arg need not be aligned for a uint32_t.
    std::memcpy(&ms, pv_arg, sizeof ms);
    // An interval of 0 becomes 50 ms, so the loop does not spin.
    if (ms == 0) ms = kZeroMs;
    while (!g_stop.load()) {
        refresh();
        g_refreshes.fetch_add(1);
        x_thread_delay(ms);
    }
    // A refresh that ran while mmoff cleared the peaks must not leave one.
    clear_peaks();
    // Cleared after the peaks, so a caller that sees running() drop at the end of a run finds them
    // already zero.
    g_running.store(false);
    x_thread_exit();
}

int32_t cmd_mmon(int32_t i4_argc, const char **pps_argv) {
    uint32_t ms = kDefaultMs;
    if (i4_argc > 1 && !tvmw::cli::read_u32(pps_argv[1], &ms)) return OSR_INV_ARG;
    // Must come before the thread is created: a stop flag left by an earlier mmoff would end the
    // new thread before its first refresh.
    g_stop.store(false);
    HANDLE_T h;
    int32_t r = x_thread_create(&h, "os_mem_monitor", 4096, 210, monitor_main, sizeof ms, &ms);
    if (r == OSR_OK) g_running.store(true);
    return r;
}

// Shows the values of the last refresh without taking a new one; all are zero before the first.
int32_t cmd_mmshow(int32_t, const char **) {
    print_values("{Memory}Current", g_cur);
    print_values("{Memory}MAX", g_peak);
    return 0;
}

int32_t cmd_mmoff(int32_t, const char **) {
    // Only asks for the stop. The thread notices after its current delay, so it can run on for up
    // to one interval. Current values stay as they were.
    g_stop.store(true);
    clear_peaks();
    return 0;
}

}  // namespace

int32_t used_kb(const char *ps_path) {
    // Read whole: today's kernels write more than a kilobyte here.
    int fd = open(ps_path, O_RDONLY | O_CLOEXEC);
    char *text = nullptr;
    size_t len = 0;
    if (fd >= 0) {
        size_t cap = 0;
        for (;;) {
            // One byte is kept back for the terminator. With cap 4096 a read stops at len 4095,
            // and the next round doubles the buffer before reading on.
            if (len + 1 >= cap) {
                if (cap >= kMaxMeminfo) break;
                size_t want = cap == 0 ? 4096 : cap * 2;
                char *grown = static_cast<char *>(x_mem_realloc(text, want));
                // The old block stays valid when growing fails, so the text read so far is still
                // parsed and freed below.
                if (grown == nullptr) break;
                text = grown;
                cap = want;
            }
            ssize_t n = read(fd, text + len, cap - len - 1);
            // A read interrupted by a signal is tried again; end of file or another error ends the
            // loop with what has been gathered.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            len += static_cast<size_t>(n);
        }
        close(fd);
    }
    int total = 0, buffers = 0, cached = 0, free_kb = 0;
    bool ok = fd >= 0 && len > 0;
    if (ok) {
        text[len] = '\0';
        // All four fields must be found, otherwise the result is 0.
        ok = field(text, "MemTotal:", &total) && field(text, "Buffers:", &buffers) && field(text, "Cached:", &cached) &&
             field(text, "MemFree:", &free_kb);
    } else if (fd >= 0) {
        x_dbg_stmt("Buffer is not large enough.\n");
    }
    x_mem_free(text);
    if (!ok) {
        x_dbg_stmt("Error: Can not read /proc/meminfo.\n");
        return 0;
    }
    // For example, a total of 1000000, buffers 50000, cached 300000 and free 200000 give 450000 kB
    // used.
    return total - buffers - cached - free_kb;
}

// Keeps the pointer, not a copy, so the string must stay valid while refreshes may use it. NULL
// returns to the default path.
void set_meminfo_path(const char *ps_path) { g_path.store(ps_path != nullptr ? ps_path : "/proc/meminfo"); }

bool refresh() {
    g_cur.used.store(used_kb(g_path.load()));
    unsigned int video = 0, system = 0, fbm = 0;
    // A weak function that was not linked in has a null address; the three values then stay 0 and
    // never raise a peak.
    if (DirectFBDump != nullptr) DirectFBDump(&video, &system, &fbm);
    g_cur.video.store(video);
    g_cur.system.store(system);
    g_cur.fbm.store(fbm);
    bool changed = false;
    // A failed read gives 0, which shows as the current value but cannot raise a peak, since peaks
    // start at 0.
    if (raise_peak(g_peak.used, g_cur.used.load())) {
        x_dbg_stmt("{Memory} system memory peak changed\n");
        changed = true;
    }
    if (raise_peak(g_peak.video, video)) {
        x_dbg_stmt("{Memory} dfb_video peak changed\n");
        changed = true;
    }
    if (raise_peak(g_peak.system, system)) {
        x_dbg_stmt("{Memory} dfb_system peak changed\n");
        changed = true;
    }
    if (raise_peak(g_peak.fbm, fbm)) {
        x_dbg_stmt("{Memory} fbm peak changed\n");
        changed = true;
    }
    // One line with all the peaks, however many of them rose in this pass.
    if (changed) print_values("{Memory}MAX", g_peak);
    return changed;
}

bool running() { return g_running.load(); }

uint32_t refresh_count() { return g_refreshes.load(); }

}  // namespace mon

namespace {

// The entry of null pointers ends the table, so new commands go above it.
const CLI_CMD_REC_T at_os_cmd_tbl[] = {
    {"show_part_all", "spa", cmd_spa, nullptr, "Show all memory partitions", CLI_ACCESS_SUPERVISOR},
    {"show_part", "sp", cmd_sp, nullptr, "sp [part_handle]", CLI_ACCESS_SUPERVISOR},
    {"show_part_detail", "spd", cmd_spd, nullptr, "spd [part_handle]", CLI_ACCESS_SUPERVISOR},
    {"gdl", nullptr, cmd_gdl, nullptr, "Get debug level (e=error, a=api, i=info, n=none)", CLI_ACCESS_SUPERVISOR},
    {"sdl", nullptr, cmd_sdl, nullptr, "Set debug level (e=error, a=api, i=info, n=none)", CLI_ACCESS_SUPERVISOR},
    {"mem_monitor_on", "mmon", mon::cmd_mmon, nullptr, "mmon [Refresh Interval]", CLI_ACCESS_GUEST},
    {"mem_monitor_show", "mmshow", mon::cmd_mmshow, nullptr, "Print out peak memory usage", CLI_ACCESS_GUEST},
    {"mem_monitor_off", "mmoff", mon::cmd_mmoff, nullptr, "Stop memory monitor", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace
}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

// The "os" entry has no handler of its own and leads to the command table above.
const CLI_CMD_REC_T at_os_root_cmd_tbl[] = {
    {"os", nullptr, nullptr, at_os_cmd_tbl, "OS Commands", CLI_ACCESS_SUPERVISOR},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The level goes back to 0 before the table is attached, so it is reset even when attaching fails.
int32_t os_reg_cli(void) {
    if (!mem_lib_ready()) return OSR_NOT_INIT;
    g_dbg_level.store(0);
    return x_cli_attach_cmd_tbl(at_os_root_cmd_tbl, CLI_CAT_MW, 0, 0) == 0 ? OSR_OK : OSR_CLI_FAIL;
}

// Reads as 0 while the memory library is not ready, the same as the initial level.
uint16_t os_get_dbg_level(void) { return mem_lib_ready() ? g_dbg_level.load() : 0; }

int32_t os_set_dbg_level(uint16_t ui2_level) {
    if (!mem_lib_ready()) return 0;
    g_dbg_level.store(ui2_level);
    return 1;
}

}  // extern "C"
