// The set's serial ports, and those of the host build.
#include "platform/uart_dev.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#if defined(TVMW_TARGET_SET)
#include <sys/ioctl.h>
#else
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/uart_standin.h"
#include "util/never_destroyed.h"
#endif

namespace tvmw::platform {

#if defined(TVMW_TARGET_SET)

const char *uart_path(uint32_t ui4_port) { return ui4_port < kUartPorts ? kUartPaths[ui4_port] : ""; }

int uart_open(uint32_t ui4_port, int i4_flags) {
    if (ui4_port >= kUartPorts) {
        errno = ENOENT;
        return -1;
    }
    return ::open(kUartPaths[ui4_port], i4_flags);
}

int uart_ioctl(int i4_fd, uint32_t ui4_request, uintptr_t z_arg) { return ::ioctl(i4_fd, ui4_request, z_arg); }

int uart_tcsetattr(int i4_fd, int i4_when, const struct termios *pt_attr) { return tcsetattr(i4_fd, i4_when, pt_attr); }

#else

namespace {

struct Standin {
    std::mutex mtx;
    std::condition_variable cv;
    std::string as_path[kUartPorts];
    std::vector<uint32_t> magic;
    int64_t i8_mode = -1;
    std::vector<std::string> requests;
    bool b_triggered = false;
    // Counts the switches instead of comparing modes, so setting the mode already in force still
    // ends a wait.
    uint64_t ui8_mode_switches = 0;
    bool b_fail_mode = false;
    std::vector<std::pair<std::string, struct termios> > attrs;  // path, last attributes
};

Standin &st() {
    static util::NeverDestroyed<Standin> s;  // outlives every caller, exit handlers included
    return *s;
}

// The path of an open descriptor.
std::string fd_path(int i4_fd) {
    char ac_link[64];
    std::snprintf(ac_link, sizeof ac_link, "/proc/self/fd/%d", i4_fd);
    char ac_path[256];
    // readlink adds no terminating NUL, so the string is built from the length it returns.
    ssize_t n = readlink(ac_link, ac_path, sizeof ac_path - 1);
    if (n < 0) return {};
    return std::string(ac_path, static_cast<size_t>(n));
}

bool hung_up(int i4_fd) {
    // No events are asked for because poll reports hang-up and error regardless. The zero timeout
    // matters: uart_ioctl calls this with the mutex held.
    struct pollfd t_pfd = {i4_fd, 0, 0};
    return poll(&t_pfd, 1, 0) == 1 && (t_pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// Still the set's fixed name here, not the path a test gave the port.
const char *uart_path(uint32_t ui4_port) { return ui4_port < kUartPorts ? kUartPaths[ui4_port] : ""; }

int uart_open(uint32_t ui4_port, int i4_flags) {
    std::string path;
    {
        // The path is copied under the lock and opened after its release, so an open that blocks
        // holds up no other call.
        Standin &s = st();
        std::lock_guard<std::mutex> guard(s.mtx);
        if (ui4_port < kUartPorts) path = s.as_path[ui4_port];
    }
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(path.c_str(), i4_flags);
}

int uart_ioctl(int i4_fd, uint32_t ui4_request, uintptr_t z_arg) {
    Standin &s = st();
    std::unique_lock<std::mutex> lock(s.mtx);
    switch (ui4_request) {
    case kUartSetMagic: {
        const auto *pui4 = reinterpret_cast<const uint32_t *>(z_arg);
        // The first word is the count and is not stored: {3, 10, 20, 30} keeps 10, 20, 30 and logs
        // "magic 3".
        s.magic.assign(pui4 + 1, pui4 + 1 + pui4[0]);
        s.requests.push_back("magic " + std::to_string(pui4[0]));
        return 0;
    }
    case kUartOpMode:
        // A failed switch leaves the mode, the log and the switch count alone, so it releases no
        // waiter.
        if (s.b_fail_mode) {
            errno = EIO;
            return -1;
        }
        s.i8_mode = static_cast<int64_t>(z_arg);
        s.requests.push_back("mode " + std::to_string(z_arg));
        ++s.ui8_mode_switches;
        s.cv.notify_all();
        return 0;
    case kUartWaitMagic: {
        // Until the test announces the sequence (1), the mode switches (0:
        // the driver lets its waiter go) or the port's other end goes.
        const uint64_t ui8_switches = s.ui8_mode_switches;
        for (;;) {
            // A trigger raised before the wait began still counts, while a mode switch counts only
            // if it comes after the wait began. If both have happened the answer is 1.
            if (s.b_triggered || s.ui8_mode_switches != ui8_switches) {
                uint32_t ui4_result = s.b_triggered ? 1 : 0;
                // Consumed here, so one trigger answers one wait.
                s.b_triggered = false;
                std::memcpy(reinterpret_cast<void *>(z_arg), &ui4_result, sizeof ui4_result);
                return 0;
            }
            if (hung_up(i4_fd)) {
                errno = EIO;
                return -1;
            }
            // The wait gives up the mutex, which lets a trigger or mode switch in. Nothing signals
            // the condition when the other end hangs up, so the 50 ms limit brings the loop back
            // to check for that.
            s.cv.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    default: errno = ENOTTY; return -1;
    }
}

int uart_tcsetattr(int i4_fd, int i4_when, const struct termios *pt_attr) {
    {
        Standin &s = st();
        std::lock_guard<std::mutex> guard(s.mtx);
        const std::string path = fd_path(i4_fd);
        bool b_found = false;
        // One entry per path: a later call replaces the earlier attributes.
        for (auto &a : s.attrs) {
            if (a.first == path) {
                a.second = *pt_attr;
                b_found = true;
            }
        }
        if (!b_found) s.attrs.emplace_back(path, *pt_attr);
    }
    // Runs after the recording, so the record shows what was asked even if this call fails.
    return tcsetattr(i4_fd, i4_when, pt_attr);
}

void uart_standin_set_path(uint32_t ui4_port, const char *ps_path) {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    if (ui4_port < kUartPorts) s.as_path[ui4_port] = ps_path != nullptr ? ps_path : "";
}

size_t uart_standin_magic(uint32_t *pui4_chars, size_t z_max) {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    // Copies at most z_max values but answers the full length: with 5 stored and z_max 3, three
    // are copied and 5 is returned.
    for (size_t i = 0; i < z_max && i < s.magic.size(); ++i) pui4_chars[i] = s.magic[i];
    return s.magic.size();
}

int64_t uart_standin_mode() {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    return s.i8_mode;
}

size_t uart_standin_requests(char (*pas_lines)[32], size_t z_max) {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    for (size_t i = 0; i < z_max && i < s.requests.size(); ++i) {
        std::snprintf(pas_lines[i], 32, "%s", s.requests[i].c_str());
    }
    return s.requests.size();
}

// Empties only the two logs; the paths, sequence, mode, pending trigger and failure switch stay.
void uart_standin_clear() {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    s.requests.clear();
    s.attrs.clear();
}

void uart_standin_trigger() {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    s.b_triggered = true;
    s.cv.notify_all();
}

void uart_standin_fail_mode(bool b_fail) {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    s.b_fail_mode = b_fail;
}

bool uart_standin_last_attr(const char *ps_path, struct termios *pt_attr) {
    Standin &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    for (auto &a : s.attrs) {
        // Compares with the path read back from the descriptor, so a port opened through a
        // symbolic link is found under the link's target.
        if (a.first == ps_path) {
            *pt_attr = a.second;
            return true;
        }
    }
    return false;
}

#endif

}  // namespace tvmw::platform
