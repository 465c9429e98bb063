// A stick that stops answering, for the tests that drive calls on other
// volumes meanwhile: its FUSE driver stopped (SIGSTOP), or where the kernel
// serves the volume (ext4, tmpfs) the test back end's syncs and renames of
// the volume made to wait; and a call on a thread of its own whose system
// thread id is known, to see it wait inside the volume.
#ifndef TVMW_TESTS_STORAGE_STUCK_STICK_H
#define TVMW_TESTS_STORAGE_STUCK_STICK_H

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "storage/fm_bounded.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/real_volume.h"

namespace tvmw::test::stuck {

using tvmw::test::fm_bounded::Event;
using tvmw::test::fm_bounded::until;
using tvmw::test::vol::Volume;

// Whether the thread waits for the FUSE driver's answer now: the kernel
// function it sleeps in (system call numbers would not do: under an
// emulator they are the host's). Behind the driver too: a sync waiting
// for pages whose write-back request the stopped driver never takes,
// and a look-up or change waiting for a folder's lock or a name's
// look-up another thread's request holds; which of these a call meets
// depends on the timing (seen on a loaded machine). A wait for the
// library's own locks (futex) is none of these.
inline bool waits_for_driver(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/wchan");
    std::string w;
    f >> w;
    for (const char *k : {"fuse", "request_wait", "writeback", "folio_wait", "wait_on_page", "rwsem", "mutex_lock",
                          "d_alloc_parallel", "d_wait_lookup"}) {
        if (w.find(k) != std::string::npos) return true;
    }
    return false;
}

// A stick that stops answering for the scope, and answers again at its
// end whatever the test found: its FUSE driver stopped (SIGSTOP), or where
// the kernel serves the volume (ext4, tmpfs) the test back end's syncs of
// the volume made to wait.
class Stuck {
public:
    explicit Stuck(const Volume &v) : pid_(v.driver()) {
        if (pid_ > 0) {
            on_ = kill(pid_, SIGSTOP) == 0;
            // Every thread of the driver stopped: one still running could
            // answer a request after the signal was sent.
            if (on_) {
                EXPECT_TRUE(until([this] { return all_stopped(); })) << "the driver did not stop";
            }
            return;
        }
        struct stat st {};
        on_ = stat(v.real().c_str(), &st) == 0;
        if (on_) tvmw::fm::fault::stall_syncs(static_cast<uint64_t>(st.st_dev));
    }
    ~Stuck() { resume(); }
    Stuck(const Stuck &) = delete;
    Stuck &operator=(const Stuck &) = delete;
    bool on() const { return on_; }
    // The call on thread tid waits for the stick now: in its sync, or in
    // any call into the volume (not in a wait for a lock of the library's).
    bool in_volume(pid_t tid) const { return pid_ > 0 ? waits_for_driver(tid) : tvmw::fm::fault::stalled_syncs() > 0; }
    void resume() {
        if (!on_) return;
        if (pid_ > 0) {
            (void)kill(pid_, SIGCONT);  // our child: cannot fail
        } else {
            tvmw::fm::fault::end_stall();
        }
        on_ = false;
    }

private:
    bool all_stopped() const {
        const std::string dir = "/proc/" + std::to_string(pid_) + "/task";
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) return false;
        bool all = true;
        while (struct dirent *de = readdir(d)) {
            if (de->d_name[0] == '.') continue;
            std::ifstream f(dir + "/" + de->d_name + "/stat");
            std::string line;
            std::getline(f, line);
            const size_t paren = line.rfind(')');
            if (paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'T') all = false;
        }
        (void)closedir(d);  // read only
        return all;
    }

    pid_t pid_;
    bool on_ = false;
};

// A call on a thread of its own, whose system thread id is known. A call
// that never comes back keeps what it uses (left behind with the run).
class Waiter {
public:
    explicit Waiter(std::function<int32_t()> fn) {
        std::thread([s = s_, fn] {
            s->tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
            s->done.fire(fn());
        }).detach();
    }
    pid_t tid() {
        EXPECT_TRUE(until([s = s_] { return s->tid.load() != 0; }));
        return s_->tid.load();
    }
    Event &done() { return s_->done; }

private:
    struct Shared {
        std::atomic<pid_t> tid{0};
        Event done;
    };
    std::shared_ptr<Shared> s_ = std::make_shared<Shared>();
};

}  // namespace tvmw::test::stuck

#endif
