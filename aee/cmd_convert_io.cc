// The bridge's pump thread: process output to the real descriptors, queued
// console input to the process's standard input (see cmd_convert_io.h).
#include "aee/cmd_convert_io.h"
#include "aee/cmd_convert_out.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace tvmw::aee::io {
namespace {

constexpr size_t kMaxLine = kLineBufSize - 1;
constexpr size_t kReadChunk = 127;
// Console input the process has not read yet; beyond this the manager is
// flooding a console nobody reads.
constexpr size_t kMaxQueued = 4u << 20;

struct LineBuf {
    char ac_buf[kLineBufSize];
    size_t z_len;
};

struct Pump {
    Pipes t_pipes;
    LineBuf t_out;
    LineBuf t_err;
    int ai4_wake[2] = {-1, -1};
    pthread_t t_thread;
    std::atomic<bool> b_stop;
    // Set when the bridge begins to end (kNoDeadline until then): until when
    // lines may still wait for the manager.
    std::atomic<int64_t> i8_drain_deadline;
    // Console input, under q_mutex.
    pthread_mutex_t q_mutex = PTHREAD_MUTEX_INITIALIZER;
    char *pc_q;
    size_t z_q;
    size_t z_q_cap;
};

Pump g_pump;

void close_pair(int *pi4_fds) {
    for (int i = 0; i < 2; ++i) {
        if (pi4_fds[i] >= 0) close(pi4_fds[i]);
        pi4_fds[i] = -1;
    }
}

Stopper pump_stopper() { return Stopper{&g_pump.b_stop, g_pump.ai4_wake[0], &g_pump.i8_drain_deadline}; }

// The pump waits as long as the manager does, until the bridge ends; then
// the line still gets the time left to the drain's deadline.
void emit_line(LineBuf *pt_line, Dest e_dest) {
    pt_line->ac_buf[pt_line->z_len] = '\n';
    Sent r = Sent::kStopped;
    if (!g_pump.b_stop.load()) {
        r = send(e_dest, pt_line->ac_buf, pt_line->z_len + 1, kNoDeadline, pump_stopper(), Cut::kOwe);
    }
    if (r == Sent::kStopped) {
        (void)send(e_dest, pt_line->ac_buf, pt_line->z_len + 1, g_pump.i8_drain_deadline.load(), Stopper{}, Cut::kEnd);
    }
    // A manager that does not take the line loses it; the pump goes on.
    pt_line->z_len = 0;
}

void take_output(LineBuf *pt_line, Dest e_dest, const char *pc, size_t z) {
    for (size_t i = 0; i < z; ++i) {
        if (pc[i] == '\n') {
            emit_line(pt_line, e_dest);
            continue;
        }
        pt_line->ac_buf[pt_line->z_len++] = pc[i];
        // A line that fills the buffer goes out as it stands rather than
        // losing its rest.
        if (pt_line->z_len == kMaxLine) emit_line(pt_line, e_dest);
    }
}

// One read from a pipe of the process's output; at its end the unfinished
// line goes out and the pipe is no longer watched.
void forward(int *pi4_pipe, LineBuf *pt_line, Dest e_dest) {
    char buf[kReadChunk];
    ssize_t n = read(*pi4_pipe, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        if (pt_line->z_len > 0) emit_line(pt_line, e_dest);
        *pi4_pipe = -1;  // the descriptor itself is the bridge's to close
        return;
    }
    take_output(pt_line, e_dest, buf, static_cast<size_t>(n));
}

// What the pipe takes of the queued input now (the write end does not block).
void write_queued() {
    pthread_mutex_lock(&g_pump.q_mutex);
    if (g_pump.z_q > 0) {
        ssize_t n = write(g_pump.t_pipes.i4_in_w, g_pump.pc_q, g_pump.z_q);
        if (n > 0) {
            g_pump.z_q -= static_cast<size_t>(n);
            std::memmove(g_pump.pc_q, g_pump.pc_q + n, g_pump.z_q);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            g_pump.z_q = 0;  // nobody will ever read it: the read end is gone
        }
    }
    pthread_mutex_unlock(&g_pump.q_mutex);
}

bool input_waiting() {
    pthread_mutex_lock(&g_pump.q_mutex);
    bool b = g_pump.z_q > 0;
    pthread_mutex_unlock(&g_pump.q_mutex);
    return b;
}

void *pump_main(void *) {
    // A write into an input pipe whose reader is gone answers EPIPE here
    // instead of ending the process.
    sigset_t pipe_sig;
    sigemptyset(&pipe_sig);
    sigaddset(&pipe_sig, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_sig, nullptr);
    Pipes &p = g_pump.t_pipes;
    constexpr Dest kDests[] = {Dest::kOut, Dest::kErr};
    while (!g_pump.b_stop.load()) {
        pollfd fds[6];
        nfds_t n = 0;
        fds[n++] = {g_pump.ai4_wake[0], POLLIN, 0};
        const nfds_t out_at = n;
        if (p.i4_out_r >= 0) fds[n++] = {p.i4_out_r, POLLIN, 0};
        const nfds_t err_at = n;
        if (p.i4_err_r >= 0) fds[n++] = {p.i4_err_r, POLLIN, 0};
        const nfds_t in_at = n;
        if (p.i4_in_w >= 0 && input_waiting()) fds[n++] = {p.i4_in_w, POLLOUT, 0};
        // The rest of a cut message goes out as soon as the manager has room
        // for it, not only before the next message.
        int owed_at[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            const int fd = owed_fd(kDests[i]);
            if (fd < 0) continue;
            owed_at[i] = static_cast<int>(n);
            fds[n++] = {fd, POLLOUT, 0};
        }
        if (poll(fds, n, -1) < 0) continue;  // EINTR: look again
        if (fds[0].revents != 0) {
            char drain[64];
            while (read(g_pump.ai4_wake[0], drain, sizeof drain) > 0) {}
        }
        if (out_at < n && fds[out_at].fd == p.i4_out_r && fds[out_at].revents != 0) {
            forward(&p.i4_out_r, &g_pump.t_out, Dest::kOut);
        }
        if (err_at < n && fds[err_at].fd == p.i4_err_r && fds[err_at].revents != 0) {
            forward(&p.i4_err_r, &g_pump.t_err, Dest::kErr);
        }
        if (in_at < n && fds[in_at].fd == p.i4_in_w && fds[in_at].revents != 0) write_queued();
        for (int i = 0; i < 2; ++i) {
            if (owed_at[i] >= 0 && fds[owed_at[i]].revents != 0) {
                (void)send(kDests[i], nullptr, 0, kNoDeadline, pump_stopper(), Cut::kOwe, false);  // owed stays owed
            }
        }
    }
    return nullptr;
}

void wake() {
    ssize_t n = write(g_pump.ai4_wake[1], "w", 1);
    (void)n;  // a full wake pipe already holds a wake-up
}

// What the process printed before its descriptors went back.
void drain_pipe(int i4_fd, LineBuf *pt_line, Dest e_dest) {
    if (i4_fd < 0) return;
    fcntl(i4_fd, F_SETFL, fcntl(i4_fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        char buf[kReadChunk];
        ssize_t n = read(i4_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take_output(pt_line, e_dest, buf, static_cast<size_t>(n));
    }
    if (pt_line->z_len > 0) emit_line(pt_line, e_dest);
}

}  // namespace

bool start(const Pipes &t_pipes) {
    g_pump.t_pipes = t_pipes;
    g_pump.t_out.z_len = 0;
    g_pump.t_err.z_len = 0;
    g_pump.z_q = 0;
    g_pump.b_stop.store(false);
    g_pump.i8_drain_deadline.store(kNoDeadline);
    if (!begin_writes(t_pipes.i4_real_out, t_pipes.i4_real_err, wake)) return false;
    if (pipe2(g_pump.ai4_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        end_writes();
        return false;
    }
    if (t_pipes.i4_in_w >= 0) {
        fcntl(t_pipes.i4_in_w, F_SETFL, fcntl(t_pipes.i4_in_w, F_GETFL) | O_NONBLOCK);
    }
    if (pthread_create(&g_pump.t_thread, nullptr, pump_main, nullptr) != 0) {
        close_pair(g_pump.ai4_wake);
        end_writes();
        return false;
    }
    return true;
}

bool feed_console(std::string_view text) {
    const bool b_nl = text.empty() || text.back() != '\n';
    const size_t z_add = text.size() + (b_nl ? 1 : 0);
    bool ok = false;
    pthread_mutex_lock(&g_pump.q_mutex);
    size_t z_need = g_pump.z_q + z_add;
    if (z_need <= kMaxQueued) {
        if (z_need > g_pump.z_q_cap) {
            size_t z_cap = g_pump.z_q_cap != 0 ? g_pump.z_q_cap : 4096;
            while (z_cap < z_need) z_cap *= 2;
            auto *pc = static_cast<char *>(std::realloc(g_pump.pc_q, z_cap));
            if (pc != nullptr) {
                g_pump.pc_q = pc;
                g_pump.z_q_cap = z_cap;
            }
        }
        if (z_need <= g_pump.z_q_cap) {
            if (!text.empty()) std::memcpy(g_pump.pc_q + g_pump.z_q, text.data(), text.size());
            if (b_nl) g_pump.pc_q[g_pump.z_q + text.size()] = '\n';
            g_pump.z_q = z_need;
            ok = true;
        }
    }
    pthread_mutex_unlock(&g_pump.q_mutex);
    if (ok) wake();
    return ok;
}

void finish_owed(int64_t i8_deadline) {
    g_pump.i8_drain_deadline.store(i8_deadline);
    wake_writers();  // a pump waiting for its turn looks again
    wake();          // and one waiting for room
    for (Dest e_dest : {Dest::kOut, Dest::kErr}) {
        (void)send(e_dest, nullptr, 0, i8_deadline, Stopper{}, Cut::kEnd);  // what is left is dropped, its line ended
    }
}

void stop_and_drain(int64_t i8_deadline) {
    g_pump.i8_drain_deadline.store(i8_deadline);
    g_pump.b_stop.store(true);
    wake_writers();  // a pump waiting for its turn looks again
    wake();
    pthread_join(g_pump.t_thread, nullptr);
    close_pair(g_pump.ai4_wake);
    Pipes &p = g_pump.t_pipes;
    drain_pipe(p.i4_out_r, &g_pump.t_out, Dest::kOut);
    drain_pipe(p.i4_err_r, &g_pump.t_err, Dest::kErr);
    end_writes();
    pthread_mutex_lock(&g_pump.q_mutex);
    std::free(g_pump.pc_q);
    g_pump.pc_q = nullptr;
    g_pump.z_q = 0;
    g_pump.z_q_cap = 0;
    pthread_mutex_unlock(&g_pump.q_mutex);
}

}  // namespace tvmw::aee::io
