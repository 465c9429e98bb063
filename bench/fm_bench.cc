// File manager against the system: copying 64 MiB with x_fm_copy_file and
// with cp on the same tmpfs (compare bytes_per_second), looking up a cached
// four-level path against stat(2) of the same real path, and opening,
// reading and closing a small file four folders deep (the file manager
// resolving the path inside the volume, by openat2 and by the walk of
// kernels without it) against the same system work on the real path: open,
// fstat, pread and close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "os/os_seams.h"
#include "platform/storage.h"
#include "x_fm.h"
#include "x_fm_ufs.h"

// Times file manager calls and plain system calls on the same files, which setup() builds once,
// when it is first called. Each file is reached by two names: the file manager gets mp plus the
// name, the system gets root plus mp plus the name. The benchmarks fetch this fixture before their
// timing loops, so building it is not measured. They share the tree, so a benchmark that creates a
// file deletes it again within the iteration, and main() removes the whole tree after the last
// run.
extern char **environ;

namespace {

// 67,108,864 bytes. It must stay a multiple of the 1 MiB chunk setup() writes, because the fill
// loop advances by whole chunks: here exactly 64 writes.
constexpr size_t kCopySize = 64u << 20;

struct Setup {
    std::string root;  // real prefix
    std::string mp = "/mnt/bench";
};

// call_once runs the lambda for the first caller and makes other callers wait for it. The lambda
// needs no capture because s is static. A step that is checked here aborts the process, as no
// benchmark could run without it.
const Setup &setup() {
    static Setup s;
    static std::once_flag once;
    std::call_once(once, [] {
        s.root = tvmw::bench::fm_start();
        (void)x_fm_create_dir(NULL_HANDLE, s.mp.c_str(), 0755);
        (void)x_fm_make_entry(NULL_HANDLE, "/dev/usbdev_bench", FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, 101, 0);
        // Comes after the mount folder and the device entry it names, and before the files below,
        // which have to land on the mounted volume.
        if (x_fm_attach_file_system(NULL_HANDLE, "/dev/usbdev_bench", NULL_HANDLE, s.mp.c_str()) != FMR_OK)
            std::abort();
        std::string src = s.root + s.mp + "/src";
        int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> chunk(1 << 20, 'b');
        for (size_t done = 0; done < kCopySize; done += chunk.size()) {
            // A short write aborts too, so src has its full size, which the byte rates rely on.
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
        }
        close(fd);
        // Parents come before children, since each call makes one level.
        for (const char *d : {"/a", "/a/b"}) (void)x_fm_create_dir(NULL_HANDLE, (s.mp + d).c_str(), 0755);
        fd = open((s.root + s.mp + "/a/b/leaf").c_str(), O_WRONLY | O_CREAT, 0644);
        close(fd);
        for (const char *d : {"/a/b/c", "/a/b/c/d"}) (void)x_fm_create_dir(NULL_HANDLE, (s.mp + d).c_str(), 0755);
        fd = open((s.root + s.mp + "/a/b/c/d/small").c_str(), O_WRONLY | O_CREAT, 0644);
        // The count 10 is the text without its terminating zero.
        if (fd < 0 || write(fd, "small file", 10) != 10) std::abort();
        close(fd);
    });
    return s;
}

void BM_fm_copy_file_64MiB(benchmark::State &state) {
    const Setup &s = setup();
    std::string src = s.mp + "/src", dst = s.mp + "/dst";
    for (auto _ : state) {
        if (x_fm_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), nullptr) != FMR_OK) {
            state.SkipWithError("copy failed");
            break;
        }
        // The delete is kept out of the time; it lets the next iteration create dst afresh instead
        // of meeting an existing file.
        state.PauseTiming();
        (void)x_fm_delete_file(NULL_HANDLE, dst.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopySize);
}

// The time includes starting the cp process and waiting for it, not just the copying.
void BM_cp_64MiB(benchmark::State &state) {
    const Setup &s = setup();
    std::string src = s.root + s.mp + "/src", dst = s.root + s.mp + "/dst_cp";
    for (auto _ : state) {
        pid_t pid;
        // A writable array, because argv holds char * and a string literal is const.
        char cp[] = "cp";
        char *argv[] = {cp, src.data(), dst.data(), nullptr};
        int status = 0;
        // A wait status of 0 means cp exited normally with code 0; an error exit or death by a
        // signal gives another value.
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            status != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        state.PauseTiming();
        unlink(dst.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopySize);
}

void BM_fm_lookup_4_levels(benchmark::State &state) {
    const Setup &s = setup();
    std::string path = s.mp + "/a/b/leaf";
    for (auto _ : state) {
        // The result is cleared for each lookup and given a name buffer that lives for the
        // iteration. The entry in pt_xent comes back locked, so it is unlocked before the next
        // lookup of the same path.
        FM_LOOKUP_T r{};
        char name[FM_NAME_BUF_LEN];
        r.ps_name = name;
        if (fm_ufs_lookup(NULL_HANDLE, path.c_str(), FM_UFS_EXIST, FM_UFS_LOCK_LEAF, &r) != FMR_OK) {
            state.SkipWithError("lookup failed");
            break;
        }
        (void)fm_xentry_unlock(r.pt_xent);
    }
}

void BM_stat_4_levels(benchmark::State &state) {
    const Setup &s = setup();
    std::string path = s.root + s.mp + "/a/b/leaf";
    struct stat st;
    for (auto _ : state) benchmark::DoNotOptimize(stat(path.c_str(), &st));
}

void BM_fm_open_read_close_4_folders(benchmark::State &state) {
    const Setup &s = setup();
    namespace seam = tvmw::os::seam;
    // Argument 1 turns openat2 off for this run only. The value is process-wide, so it is cleared
    // after the loop, which the break on an error also reaches.
    if (state.range(0) != 0) seam::set_value(seam::Value::kNoOpenat2, 1);
    std::string path = s.mp + "/a/b/c/d/small";
    char buf[64];
    for (auto _ : state) {
        HANDLE_T h = NULL_HANDLE;
        uint32_t got = 0;
        // The || chain stops at the first failure, so the read and the close only see a handle
        // that was opened.
        if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h) != FMR_OK ||
            x_fm_read(h, buf, sizeof buf, &got) != FMR_OK || x_fm_close(h) != FMR_OK) {
            state.SkipWithError("open, read or close failed");
            break;
        }
        benchmark::DoNotOptimize(got);
    }
    seam::clear_value(seam::Value::kNoOpenat2);
}

void BM_libc_open_read_close_4_folders(benchmark::State &state) {
    const Setup &s = setup();
    std::string path = s.root + s.mp + "/a/b/c/d/small";
    char buf[64];
    struct stat st;
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // The file holds 10 bytes, so pread returns 10 of the 64 asked for; 0 would mean an empty
        // file and counts as a failure.
        if (fd < 0 || fstat(fd, &st) != 0 || pread(fd, buf, sizeof buf, 0) <= 0 || close(fd) != 0) {
            state.SkipWithError("open, read or close failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_fm_copy_file_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is needed here: cp works in a child process, whose CPU time is not in this thread's
// own.
BENCHMARK(BM_cp_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fm_lookup_4_levels);
BENCHMARK(BM_stat_4_levels);
// Registers two runs, shown as walked:0 and walked:1.
BENCHMARK(BM_fm_open_read_close_4_folders)->ArgName("walked")->Arg(0)->Arg(1);
BENCHMARK(BM_libc_open_read_close_4_folders);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The 64 MiB files and the tree go with the run; links are not followed.
    if (!setup().root.empty()) {
        (void)nftw(
            setup().root.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    return 0;
}
