// A volume unmounted and mounted again while threads call on it: every call
// that takes a path (and the calls on the handles they open) runs on
// threads against the cycles, other threads open and close a folder outside
// the storage root that holds the volume's names, and every directory
// descriptor the Linux back end hands the kernel is checked to be open and
// inside the volume. What the cycles are (an unmount and an attach, a
// stick's remove and add through the device manager) is the caller's.
#ifndef TVMW_TESTS_STORAGE_UMOUNT_RACE_H
#define TVMW_TESTS_STORAGE_UMOUNT_RACE_H

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os_seams.h"
#include "storage/fm_env.h"
#include "storage/linux/fm_linux_at.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "x_fm_mfw.h"

namespace tvmw::test::race {

// What a folder holds, for telling that nothing in it changed: every item's
// path, type, permissions, size, modification time and bytes.
inline std::string folder_text(const std::string &dir) {
    static std::mutex mtx;
    static std::string *out;
    std::lock_guard<std::mutex> guard(mtx);
    std::string text;
    out = &text;
    (void)nftw(
        dir.c_str(),
        [](const char *path, const struct stat *st, int, struct FTW *) {
            *out += std::string(path) + " " + std::to_string(st->st_mode) + " " + std::to_string(st->st_size) + " " +
                    std::to_string(st->st_mtime) + " " + std::to_string(st->st_mtim.tv_nsec) + " " +
                    (S_ISREG(st->st_mode) ? tvmw::test::read_real(path) : "") + "\n";
            return 0;
        },
        16, FTW_PHYS);
    return text;
}

// Every directory descriptor the back end hands the kernel: it must be open
// and name a directory inside the volume (the real path given).
class DirfdWatch {
public:
    explicit DirfdWatch(const std::string &volume) {
        inside() = volume;
        closed().store(0);
        outside().store(0);
        seen().store(0);
        tvmw::fm::linuxfs::set_at_dir_observer(observe);
    }
    ~DirfdWatch() { tvmw::fm::linuxfs::set_at_dir_observer(nullptr); }
    DirfdWatch(const DirfdWatch &) = delete;
    DirfdWatch &operator=(const DirfdWatch &) = delete;

    static uint32_t closed_seen() { return closed().load(); }
    static uint32_t outside_seen() { return outside().load(); }
    static uint32_t all_seen() { return seen().load(); }
    static std::string sample() {
        std::lock_guard<std::mutex> guard(sample_mtx());
        return sample_text();
    }

private:
    static std::string &inside() {
        static std::string s;
        return s;
    }
    static std::atomic<uint32_t> &closed() {
        static std::atomic<uint32_t> n{0};
        return n;
    }
    static std::atomic<uint32_t> &outside() {
        static std::atomic<uint32_t> n{0};
        return n;
    }
    static std::atomic<uint32_t> &seen() {
        static std::atomic<uint32_t> n{0};
        return n;
    }
    static std::mutex &sample_mtx() {
        static std::mutex m;
        return m;
    }
    static std::string &sample_text() {
        static std::string s;
        return s;
    }
    static void note(const std::string &what) {
        std::lock_guard<std::mutex> guard(sample_mtx());
        if (sample_text().size() < 2000) sample_text() += what + "\n";
    }
    static void observe(int fd) {
        seen().fetch_add(1);
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        struct stat st;
        if (n < 0 || fstat(fd, &st) != 0) {
            closed().fetch_add(1);
            note("closed descriptor " + std::to_string(fd));
            return;
        }
        target[n] = '\0';
        const std::string &in = inside();
        const std::string t = target;
        bool ok =
            S_ISDIR(st.st_mode) && t.compare(0, in.size(), in) == 0 && (t.size() == in.size() || t[in.size()] == '/');
        if (!ok) {
            outside().fetch_add(1);
            note("descriptor " + std::to_string(fd) + " names " + t);
        }
    }
};

// A folder outside the storage root that holds the volume's names: threads
// keep opening and closing it, so that a descriptor number the volume lets
// go of is soon one of this folder's.
class Outside {
public:
    Outside() {
        std::string base = storage_root();
        dir_ = base.substr(0, base.rfind('/')) + "/tvmw-outside-XXXXXX";
        if (mkdtemp(dir_.data()) == nullptr) {
            ADD_FAILURE() << "no folder outside";
            dir_.clear();
        }
    }
    ~Outside() {
        if (dir_.empty()) return;
        (void)nftw(
            dir_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    Outside(const Outside &) = delete;
    Outside &operator=(const Outside &) = delete;
    const std::string &dir() const { return dir_; }
    // Opens and closes the folder and its sub-folder until stop.
    void churn(const std::atomic<bool> &stop) const {
        const std::string sub = dir_ + "/sub";
        while (!stop.load()) {
            int a = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int b = open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            std::this_thread::yield();
            if (b >= 0) close(b);
            if (a >= 0) close(a);
        }
    }

private:
    std::string dir_;
};

// One kind of call on the volume mp, by worker w: answers its first code
// that is neither 0 nor the file manager's (1 when none).
using Call = int32_t (*)(const std::string &mp, int w);

inline bool is_fm_code(int32_t rc) { return rc <= 0 && rc >= FMR_NOT_IMPLEMENTED; }

// The file of worker w and its data.
inline std::string wfile(const std::string &mp, int w) { return mp + "/sub/w" + std::to_string(w); }
inline std::string wdata(int w) { return "volume data of worker " + std::to_string(w) + "\n"; }

// Each code of a sequence of calls: the first that is no code of the file
// manager is answered, else 1.
class Codes {
public:
    int32_t operator()(int32_t rc) {
        if (!is_fm_code(rc) && bad_ == 1) bad_ = rc;
        return rc;
    }
    int32_t bad() const { return bad_; }

private:
    int32_t bad_ = 1;
};

struct NamedCall {
    const char *what;
    Call call;
};

// Every call that takes a path, and the calls on the handles they open.
inline const std::vector<NamedCall> &calls() {
    static const std::vector<NamedCall> table = {
        {"open, write, read, close",
         [](const std::string &mp, int w) {
             Codes c;
             HANDLE_T h = NULL_HANDLE;
             const std::string d = wdata(w);
             if (c(x_fm_open(NULL_HANDLE, wfile(mp, w).c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h)) ==
                 FMR_OK) {
                 uint32_t done = 0;
                 char buf[64];
                 c(x_fm_write(h, d.data(), static_cast<uint32_t>(d.size()), &done));
                 uint64_t pos = 0;
                 c(x_fm_lseek(h, 0, FM_SEEK_BGN, &pos));
                 c(x_fm_read(h, buf, sizeof buf, &done));
                 c(x_fm_close(h));
             }
             return c.bad();
         }},
        {"open for reading, read, close",
         [](const std::string &mp, int w) {
             Codes c;
             HANDLE_T h = NULL_HANDLE;
             if (c(x_fm_open(NULL_HANDLE, wfile(mp, w).c_str(), FM_OPEN_READ, 0, 0, &h)) == FMR_OK) {
                 uint32_t done = 0;
                 char buf[64];
                 c(x_fm_read(h, buf, sizeof buf, &done));
                 c(x_fm_close(h));
             }
             return c.bad();
         }},
        {"create and delete a file",
         [](const std::string &mp, int w) {
             Codes c;
             const std::string t = mp + "/sub/t" + std::to_string(w);
             c(fm_put(t, wdata(w)));
             c(x_fm_delete_file(NULL_HANDLE, t.c_str()));
             return c.bad();
         }},
        {"create and delete a folder",
         [](const std::string &mp, int w) {
             Codes c;
             const std::string d = mp + "/sub/d" + std::to_string(w);
             c(x_fm_create_dir(NULL_HANDLE, d.c_str(), 0755));
             c(x_fm_delete_dir(NULL_HANDLE, d.c_str()));
             return c.bad();
         }},
        {"rename from and to",
         [](const std::string &mp, int w) {
             Codes c;
             const std::string r = mp + "/sub/r" + std::to_string(w);
             c(x_fm_rename(NULL_HANDLE, wfile(mp, w).c_str(), NULL_HANDLE, r.c_str()));
             c(x_fm_rename(NULL_HANDLE, r.c_str(), NULL_HANDLE, wfile(mp, w).c_str()));
             return c.bad();
         }},
        {"copy from and to",
         [](const std::string &mp, int w) {
             Codes c;
             const std::string cp = mp + "/sub/c" + std::to_string(w);
             c(x_fm_copy_file(NULL_HANDLE, wfile(mp, w).c_str(), NULL_HANDLE, cp.c_str(), nullptr));
             c(x_fm_delete_file(NULL_HANDLE, cp.c_str()));
             return c.bad();
         }},
        {"listing",
         [](const std::string &mp, int) {
             Codes c;
             HANDLE_T h = NULL_HANDLE;
             if (c(x_fm_open_dir(NULL_HANDLE, (mp + "/sub").c_str(), &h)) == FMR_OK) {
                 FM_DIR_ENTRY_T e[4];
                 uint32_t n = 0;
                 while (c(x_fm_read_dir_entries(h, e, 4, &n)) == FMR_OK) {}
                 c(x_fm_close(h));
             }
             return c.bad();
         }},
        {"a label: made, a call through it, closed",
         [](const std::string &mp, int w) {
             Codes c;
             // The volume's root (its mount point) or a folder in it.
             const bool root = (w & 1) != 0;
             const std::string dir = root ? mp : mp + "/sub";
             const std::string name = (root ? "sub/w" : "w") + std::to_string(w);
             HANDLE_T l = NULL_HANDLE;
             if (c(x_fm_set_dir_path(NULL_HANDLE, dir.c_str(), &l)) == FMR_OK) {
                 FM_FILE_INFO_T fi{};
                 c(x_fm_get_info_by_name(l, name.c_str(), &fi));
                 c(x_fm_close(l));
             }
             return c.bad();
         }},
        {"directory and file information",
         [](const std::string &mp, int w) {
             Codes c;
             FM_DIR_INFO_T di{};
             c(x_fm_get_dir_info(NULL_HANDLE, (mp + "/sub").c_str(), &di));
             FM_FILE_INFO_T fi{};
             c(x_fm_get_info_by_name(NULL_HANDLE, wfile(mp, w).c_str(), &fi));
             return c.bad();
         }},
        {"chmod, times, truncate",
         [](const std::string &mp, int w) {
             Codes c;
             c(x_fm_chmod_by_name(NULL_HANDLE, wfile(mp, w).c_str(), 0644));
             c(x_fm_set_time_by_name(NULL_HANDLE, wfile(mp, w).c_str(), 1000000000, 1200000000));
             c(x_fm_trunc_by_name(NULL_HANDLE, wfile(mp, w).c_str(), wdata(w).size()));
             return c.bad();
         }},
        {"a series: open, read, write, close",
         [](const std::string &mp, int) {
             Codes c;
             HANDLE_T h = NULL_HANDLE;
             if (c(x_fm_mfw_open(NULL_HANDLE, (mp + "/sub/rec.mfw").c_str(), FM_OPEN_RDWR, 0, 0, &h)) == FMR_OK) {
                 char buf[256];
                 uint32_t done = 0;
                 c(x_fm_mfw_read(h, buf, sizeof buf, &done));
                 uint64_t pos = 0;
                 c(x_fm_mfw_lseek(h, 0, FM_SEEK_BGN, &pos));
                 if (done > 0) c(x_fm_mfw_write(h, buf, done, &done));  // the same bytes again
                 c(x_fm_mfw_close(h));
             }
             return c.bad();
         }},
    };
    return table;
}

// The volume's content at mp: sub/ with every worker's file and a series of
// three parts (what the outside folder holds too, with other bytes).
inline void fill_volume(const std::string &mp, int workers) {
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (mp + "/sub").c_str(), 0755), FMR_OK);
    for (int w = 0; w < workers; ++w) ASSERT_EQ(fm_put(wfile(mp, w), wdata(w)), FMR_OK);
    for (uint32_t i = 0; i < 3; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/sub/rec%03u.ts", i);
        write_real(real(mp + name), std::string(1000, static_cast<char>('a' + i)));
    }
    ASSERT_EQ(_fm_mfw_write_desc(0, (mp + "/sub/rec.mfw").c_str(), "rec%03d.ts", 3, 1), FMR_OK);
}

// The outside folder's copy of the volume's names, with bytes of its own.
inline void fill_outside(const std::string &dir, int workers) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    for (int w = 0; w < workers; ++w) write_real(dir + "/sub/w" + std::to_string(w), "outside " + std::to_string(w));
    for (const char *n : {"/sub/rec.mfw", "/sub/rec000.ts", "/sub/rec001.ts", "/sub/rec002.ts", "/sub/t0", "/sub/c0"}) {
        write_real(dir + n, std::string("outside ") + n);
    }
}

// What a run saw: calls made, and those that answered no code of the file
// manager (with the first of them).
struct Outcome {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> bad{0};
    std::mutex mtx;
    std::string first_bad;
};

// What every race run must show: each cycle done, every call 0 or a code,
// descriptors seen and none closed or outside the volume, and the folder
// outside the storage root as it was.
inline void expect_stayed_inside(const Outcome &o, const std::string &cycle_fail, const std::string &outside,
                                 const std::string &before) {
    EXPECT_EQ(cycle_fail, "");
    EXPECT_EQ(o.bad.load(), 0u) << o.first_bad;
    EXPECT_GT(o.calls.load(), 0u);
    EXPECT_GT(DirfdWatch::all_seen(), 0u);
    EXPECT_EQ(DirfdWatch::closed_seen(), 0u) << DirfdWatch::sample();
    EXPECT_EQ(DirfdWatch::outside_seen(), 0u) << DirfdWatch::sample();
    EXPECT_EQ(folder_text(outside), before) << "the folder outside changed";
}

// Runs the workers on the volume at mp (each call of the table in turn),
// while cycle(i) runs i = 0, 1, ... until it answers false; the outside
// folder is churned meanwhile.
inline void run(const std::string &mp, int workers, const Outside &out, const std::function<bool(int)> &cycle,
                Outcome *o) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            const auto &table = calls();
            for (size_t k = static_cast<size_t>(w); !stop.load(); ++k) {
                const NamedCall &nc = table[k % table.size()];
                int32_t rc = nc.call(mp, w);
                o->calls.fetch_add(1);
                if (rc != 1) {
                    o->bad.fetch_add(1);
                    std::lock_guard<std::mutex> guard(o->mtx);
                    if (o->first_bad.empty()) o->first_bad = std::string(nc.what) + ": " + std::to_string(rc);
                }
            }
        });
    }
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { out.churn(stop); });
    // Each cycle begins once the workers have made calls on the volume
    // since the last one (or a deadline only a hang reaches has passed).
    for (int i = 0;; ++i) {
        const uint64_t until = o->calls.load() + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (o->calls.load() < until && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (!cycle(i)) break;
    }
    stop.store(true);
    for (std::thread &t : threads) t.join();
}

}  // namespace tvmw::test::race

#endif
