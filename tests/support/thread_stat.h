// The kernel's view of this process's threads by name (/proc/self/task),
// for tests that must know a thread sleeps or how much it ran.
#ifndef TVMW_TESTS_SUPPORT_THREAD_STAT_H
#define TVMW_TESTS_SUPPORT_THREAD_STAT_H

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tvmw::test {

// The fields after the name in parentheses of /proc/<tid>/stat (the state
// letter first) of each thread of that name; none when there is no such
// thread or /proc cannot be read.
inline std::vector<std::string> thread_stats(const char *ps_name) {
    std::vector<std::string> stats;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) return stats;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        char line[512] = {};
        if (FILE *f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
            std::fclose(f);
        }
        line[std::strcspn(line, "\n")] = '\0';
        if (std::strcmp(line, ps_name) != 0) continue;
        line[0] = '\0';
        if (FILE *f = std::fopen((dir + "/stat").c_str(), "r")) {
            if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
            std::fclose(f);
        }
        const char *p = std::strrchr(line, ')');
        if (p != nullptr && p[1] == ' ') stats.emplace_back(p + 2);
    }
    closedir(d);
    return stats;
}

// True once the thread tid of this process sleeps in a kernel function whose
// name holds what (/proc's wchan: "futex" for a mutex, a condition variable
// or a semaphore, "pipe_write" for a write to a full pipe), looked at every
// millisecond until the deadline; false when it did not, or /proc cannot
// tell.
inline bool sleeps_in(pid_t tid, const char *what, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/wchan";
    const auto end = std::chrono::steady_clock::now() + deadline;
    do {
        char chan[64] = {};
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            if (std::fgets(chan, sizeof chan, f) == nullptr) chan[0] = '\0';
            std::fclose(f);
        }
        if (std::strstr(chan, what) != nullptr) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Runs f on a thread of its own, left to run, and answers once that thread
// sleeps in what (see sleeps_in).
inline bool run_until_it_sleeps(std::function<void()> f, const char *what = "futex") {
    auto tid = std::make_shared<std::atomic<pid_t>>(0);
    std::thread([tid, f = std::move(f)] {
        tid->store(static_cast<pid_t>(syscall(SYS_gettid)));
        f();
    }).detach();
    while (tid->load() == 0) std::this_thread::yield();
    return sleeps_in(tid->load(), what);
}

}  // namespace tvmw::test

#endif
