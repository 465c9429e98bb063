// The cost of a name change through the file manager against the same
// system calls on the real path, on the volumes a set mounts: creating and
// closing a file that is never written (a host's throwaway file, a
// recorder's part opened ahead), the same followed by its delete, and a
// written file's create, write and close (its close syncs it). The volumes
// are made as the storage tests make them (tests/storage/real_volume.h):
// tmpfs, and exFAT and NTFS through their FUSE drivers where the machine
// has them (a volume that cannot be made skips its rows). Each iteration
// uses a name of its own in a folder of the row's own; every row makes the
// same number of files (a FUSE volume's create grows slower with the
// folder's size), removed with plain unlink after the row.
//
// Then the calls a browser makes on the files a folder already holds: an
// open and close of an existing file, and its information by name, against
// open + close and stat(2) of the real path, in a folder of 5,000 files
// (made once per volume with plain system calls), the names taken in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/os_bench_init.h"
#include "storage/real_volume.h"
#include "x_fm.h"

namespace {

namespace vol = tvmw::test::vol;

constexpr vol::Kind kRows[] = {vol::Kind::kTmpfs, vol::Kind::kExfat, vol::Kind::kNtfs};

std::unique_ptr<vol::Volume> g_made[std::size(kRows)];

vol::Volume *volume(int64_t i) {
    static std::once_flag once;
    std::call_once(once, [] {
        tvmw::test::storage_root() = tvmw::bench::fm_start();
        (void)x_fm_create_dir(NULL_HANDLE, "/mnt", 0755);
        for (size_t k = 0; k < std::size(kRows); ++k) g_made[k] = std::make_unique<vol::Volume>(kRows[k], 64);
    });
    return g_made[i].get();
}

// The row's volume and a fresh folder on it, or a skip.
bool prepare(benchmark::State &state, std::string *fm_dir, std::string *real_dir) {
    vol::Volume *v = volume(state.range(0));
    state.SetLabel(vol::info(kRows[state.range(0)]).name);
    if (!v->ok()) {
        state.SkipWithError(v->why().c_str());
        return false;
    }
    static int serial = 0;
    const std::string rel = "d" + std::to_string(++serial);
    *fm_dir = v->path(rel);
    *real_dir = v->real(rel);
    if (x_fm_create_dir(NULL_HANDLE, fm_dir->c_str(), 0755) != FMR_OK) {
        state.SkipWithError("no folder");
        return false;
    }
    return true;
}

// How a row makes and ends one file.
enum class Op { kCreateClose, kCreateCloseDelete, kCreateWriteClose };

void clean(const std::string &real_dir, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) (void)unlink((real_dir + "/f" + std::to_string(i)).c_str());
}

void fm_row(benchmark::State &state, Op op) {
    std::string dir, real_dir;
    if (!prepare(state, &dir, &real_dir)) return;
    uint64_t n = 0;
    char data[512] = {};
    for (auto _ : state) {
        const std::string path = dir + "/f" + std::to_string(n++);
        HANDLE_T h = NULL_HANDLE;
        uint32_t wrote = 0;
        if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_WRITE | FM_OPEN_CREATE, 0644, 0, &h) != FMR_OK ||
            (op == Op::kCreateWriteClose && x_fm_write(h, data, sizeof data, &wrote) != FMR_OK) ||
            x_fm_close(h) != FMR_OK ||
            (op == Op::kCreateCloseDelete && x_fm_delete_file(NULL_HANDLE, path.c_str()) != FMR_OK)) {
            state.SkipWithError("file manager call failed");
            break;
        }
    }
    clean(real_dir, n);
}

void posix_row(benchmark::State &state, Op op) {
    std::string dir, real_dir;
    if (!prepare(state, &dir, &real_dir)) return;
    uint64_t n = 0;
    char data[512] = {};
    for (auto _ : state) {
        const std::string path = real_dir + "/f" + std::to_string(n++);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 ||
            (op == Op::kCreateWriteClose &&
             (write(fd, data, sizeof data) != static_cast<ssize_t>(sizeof data) || fsync(fd) != 0)) ||
            close(fd) != 0 || (op == Op::kCreateCloseDelete && unlink(path.c_str()) != 0)) {
            state.SkipWithError("system call failed");
            break;
        }
    }
    clean(real_dir, n);
}

// The folder of many files on the row's volume, made once: its path for
// the file manager and on the system, or a skip.
constexpr uint32_t kFolderFiles = 5000;

bool big_folder(benchmark::State &state, std::string *fm_dir, std::string *real_dir) {
    vol::Volume *v = volume(state.range(0));
    state.SetLabel(vol::info(kRows[state.range(0)]).name);
    if (!v->ok()) {
        state.SkipWithError(v->why().c_str());
        return false;
    }
    *fm_dir = v->path("many");
    *real_dir = v->real("many");
    static bool made[std::size(kRows)] = {};
    if (!made[state.range(0)]) {
        if (mkdir(real_dir->c_str(), 0755) != 0) {
            state.SkipWithError("no folder");
            return false;
        }
        for (uint32_t i = 0; i < kFolderFiles; ++i) {
            const int fd = open((*real_dir + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || close(fd) != 0) {
                state.SkipWithError("could not fill the folder");
                return false;
            }
        }
        made[state.range(0)] = true;
    }
    return true;
}

// One call per iteration on the folder's names in turn (the file manager's
// or the system's); a call that answers false ends the row.
template <typename Call>
void folder_row(benchmark::State &state, bool b_fm, Call call) {
    std::string dir, real_dir;
    if (!big_folder(state, &dir, &real_dir)) return;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kFolderFiles; ++i) names.push_back((b_fm ? dir : real_dir) + "/f" + std::to_string(i));
    size_t i = 0;
    for (auto _ : state) {
        if (!call(names[i++ % kFolderFiles].c_str())) {
            state.SkipWithError(b_fm ? "file manager call failed" : "system call failed");
            break;
        }
    }
}

void BM_fm_open_close_in_5000(benchmark::State &state) {
    folder_row(state, true, [](const char *path) {
        HANDLE_T h = NULL_HANDLE;
        return x_fm_open(NULL_HANDLE, path, FM_OPEN_READ, 0, 0, &h) == FMR_OK && x_fm_close(h) == FMR_OK;
    });
}

void BM_posix_open_close_in_5000(benchmark::State &state) {
    folder_row(state, false, [](const char *path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        return fd >= 0 && close(fd) == 0;
    });
}

void BM_fm_get_info_in_5000(benchmark::State &state) {
    folder_row(state, true, [](const char *path) {
        FM_FILE_INFO_T info{};
        return x_fm_get_info_by_name(NULL_HANDLE, path, &info) == FMR_OK;
    });
}

void BM_posix_stat_in_5000(benchmark::State &state) {
    folder_row(state, false, [](const char *path) {
        struct stat st;
        return stat(path, &st) == 0;
    });
}

void BM_fm_create_close(benchmark::State &state) { fm_row(state, Op::kCreateClose); }
void BM_posix_create_close(benchmark::State &state) { posix_row(state, Op::kCreateClose); }
void BM_fm_create_close_delete(benchmark::State &state) { fm_row(state, Op::kCreateCloseDelete); }
void BM_posix_create_close_unlink(benchmark::State &state) { posix_row(state, Op::kCreateCloseDelete); }
// The reference syncs the file as the file manager's close of a written file does.
void BM_fm_create_write_close(benchmark::State &state) { fm_row(state, Op::kCreateWriteClose); }
void BM_posix_create_write_fsync_close(benchmark::State &state) { posix_row(state, Op::kCreateWriteClose); }

}  // namespace

#define VOLUME_ROWS \
    DenseRange(0, static_cast<int64_t>(std::size(kRows)) - 1)->Iterations(1000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_fm_create_close)->VOLUME_ROWS;
BENCHMARK(BM_posix_create_close)->VOLUME_ROWS;
BENCHMARK(BM_fm_create_close_delete)->VOLUME_ROWS;
BENCHMARK(BM_posix_create_close_unlink)->VOLUME_ROWS;
BENCHMARK(BM_fm_create_write_close)->VOLUME_ROWS;
BENCHMARK(BM_posix_create_write_fsync_close)->VOLUME_ROWS;
#define FOLDER_ROWS \
    DenseRange(0, static_cast<int64_t>(std::size(kRows)) - 1)->Unit(benchmark::kMicrosecond)->UseRealTime()
BENCHMARK(BM_fm_open_close_in_5000)->FOLDER_ROWS;
BENCHMARK(BM_posix_open_close_in_5000)->FOLDER_ROWS;
BENCHMARK(BM_fm_get_info_in_5000)->FOLDER_ROWS;
BENCHMARK(BM_posix_stat_in_5000)->FOLDER_ROWS;

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto &v : g_made) v.reset();  // unmounted while the file manager still runs
    return 0;
}
