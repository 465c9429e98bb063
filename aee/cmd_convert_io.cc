// The bridge's pump thread: process output to the real descriptors, queued
// console input to the process's standard input; and every write to the
// manager (see cmd_convert_io.h).
#include "aee/cmd_convert_io.h"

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

// --- writes to the manager -------------------------------------------------
//
// A write waits for the descriptor in poll, never inside write(): once poll
// says a pipe takes data, a write of at most PIPE_BUF bytes goes through at
// once. So no writer is stuck where a deadline or the end of the bridge
// cannot reach it, and no lock is held meanwhile: a descriptor's turn is a
// flag (busy) that the others wait for with their own deadline.

struct Channel {
    int fd = -1;
    bool busy = false;  // a writer has its turn
    bool gone = false;  // a write failed for good: nothing more goes there
    // The unwritten rest of a message begun when its writer gave up; it goes
    // out before the next message, so the manager still sees whole lines.
    char *pc_owed = nullptr;
    size_t z_owed = 0;
};

// Under g_chan_mutex.
pthread_mutex_t g_chan_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_chan_cond;  // monotonic clock, made once
pthread_once_t g_chan_once = PTHREAD_ONCE_INIT;
Channel g_chan[2];

// The host's callers end their waits when this is set; the read end of the
// pipe becomes readable at the same moment, for those in poll.
std::atomic<bool> g_senders_stopped{false};
int g_senders_stop[2] = {-1, -1};

void make_chan_cond() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_chan_cond, &attr);
    pthread_condattr_destroy(&attr);
}

// What ends a writer's wait early: a flag and a descriptor that becomes
// readable when it is set (none for the final drain).
struct Stopper {
    const std::atomic<bool> *pb_flag;
    int i4_fd;
    bool stopped() const { return pb_flag != nullptr && pb_flag->load(); }
};

// Milliseconds until the deadline for poll: -1 without one, 0 once passed.
int poll_ms(int64_t i8_deadline) {
    if (i8_deadline == kNoDeadline) return -1;
    int64_t left = i8_deadline - now_ns();
    if (left <= 0) return 0;
    int64_t ms = (left + 999999) / 1000000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool passed(int64_t i8_deadline) { return i8_deadline != kNoDeadline && now_ns() >= i8_deadline; }

// SIGPIPE blocked in this thread for the scope. A SIGPIPE raised by this
// thread's write to a reader that is gone is taken off again (unless one was
// pending already, which is not ours to take), so it never reaches the
// process's disposition.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigemptyset(&pending);
        pending_before_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    PipeSignalBlock(const PipeSignalBlock &) = delete;
    PipeSignalBlock &operator=(const PipeSignalBlock &) = delete;
    void consume() {
        if (pending_before_) return;
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {}
    }

private:
    sigset_t pipe_;
    sigset_t old_;
    bool pending_before_ = false;
};

// Writes pc[*pz_done..z) to fd; *pz_done tells how far it got.
Sent put(int fd, const char *pc, size_t z, size_t *pz_done, int64_t i8_deadline, const Stopper &t_stop) {
    PipeSignalBlock block;
    while (*pz_done < z) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {t_stop.i4_fd, POLLIN, 0}};
        const nfds_t n = t_stop.i4_fd >= 0 ? 2 : 1;
        int rc = poll(fds, n, poll_ms(i8_deadline));
        if (rc < 0 && errno != EINTR) return Sent::kNotTaken;  // no way to wait: as if not taken
        if (t_stop.stopped()) return Sent::kStopped;
        if (n == 2 && fds[1].revents != 0) {
            char drain[64];
            while (read(t_stop.i4_fd, drain, sizeof drain) > 0) {}  // a wake-up of the pump's own
        }
        if (rc <= 0 || fds[0].revents == 0) {
            if (passed(i8_deadline)) return Sent::kNotTaken;
            continue;
        }
        if ((fds[0].revents & POLLNVAL) != 0) return Sent::kGone;
        // Writable, or failed (the write tells how).
        const size_t chunk = z - *pz_done < PIPE_BUF ? z - *pz_done : PIPE_BUF;
        ssize_t w = write(fd, pc + *pz_done, chunk);
        if (w > 0) {
            *pz_done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w < 0 && errno == EPIPE) block.consume();
        return Sent::kGone;
    }
    return Sent::kOk;
}

Sent send(Dest e_dest, const char *pc, size_t z, int64_t i8_deadline, const Stopper &t_stop) {
    Channel &c = g_chan[e_dest == Dest::kOut ? 0 : 1];
    pthread_mutex_lock(&g_chan_mutex);
    while (c.busy && !c.gone && !t_stop.stopped()) {
        if (i8_deadline == kNoDeadline) {
            pthread_cond_wait(&g_chan_cond, &g_chan_mutex);
            continue;
        }
        const timespec ts{static_cast<time_t>(i8_deadline / 1000000000), static_cast<long>(i8_deadline % 1000000000)};
        if (pthread_cond_timedwait(&g_chan_cond, &g_chan_mutex, &ts) == ETIMEDOUT && c.busy) {
            pthread_mutex_unlock(&g_chan_mutex);
            return Sent::kNotTaken;
        }
    }
    Sent r = c.gone || c.fd < 0 ? Sent::kGone : Sent::kOk;
    if (r == Sent::kOk && t_stop.stopped()) r = Sent::kStopped;
    if (r != Sent::kOk) {
        pthread_mutex_unlock(&g_chan_mutex);
        return r;
    }
    c.busy = true;
    char *owed = c.pc_owed;
    const size_t z_owed = c.z_owed;
    c.pc_owed = nullptr;
    c.z_owed = 0;
    pthread_mutex_unlock(&g_chan_mutex);

    size_t owed_done = 0;
    size_t done = 0;
    r = put(c.fd, owed, z_owed, &owed_done, i8_deadline, t_stop);
    if (r == Sent::kOk) r = put(c.fd, pc, z, &done, i8_deadline, t_stop);

    pthread_mutex_lock(&g_chan_mutex);
    if (r == Sent::kGone) {
        c.gone = true;
    } else if (owed_done < z_owed) {
        // The earlier rest is still owed; this message never began.
        std::memmove(owed, owed + owed_done, z_owed - owed_done);
        c.pc_owed = owed;
        c.z_owed = z_owed - owed_done;
        owed = nullptr;
    } else if (r != Sent::kOk && done > 0) {
        // Begun: the manager has part of the line, so the rest is owed. Out
        // of memory the rest is lost and the line stays cut.
        c.pc_owed = static_cast<char *>(std::malloc(z - done));
        if (c.pc_owed != nullptr) {
            std::memcpy(c.pc_owed, pc + done, z - done);
            c.z_owed = z - done;
        }
        r = Sent::kOk;
    }
    std::free(owed);
    c.busy = false;
    pthread_cond_broadcast(&g_chan_cond);
    pthread_mutex_unlock(&g_chan_mutex);
    return r;
}

void set_channels(int i4_out, int i4_err) {
    pthread_once(&g_chan_once, make_chan_cond);
    pthread_mutex_lock(&g_chan_mutex);
    int fds[2] = {i4_out, i4_err};
    for (int i = 0; i < 2; ++i) {
        std::free(g_chan[i].pc_owed);
        g_chan[i] = Channel{};
        g_chan[i].fd = fds[i];
    }
    pthread_mutex_unlock(&g_chan_mutex);
}

struct LineBuf {
    char ac_buf[kLineBufSize];
    size_t z_len;
};

struct Pump {
    Pipes t_pipes;
    LineBuf t_out;
    LineBuf t_err;
    int ai4_wake[2];
    pthread_t t_thread;
    std::atomic<bool> b_stop;
    // Once stopping: until when lines may still wait for the manager.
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

// The pump waits as long as the manager does, until the bridge ends; then
// the line still gets the time left to the drain's deadline.
void emit_line(LineBuf *pt_line, Dest e_dest) {
    pt_line->ac_buf[pt_line->z_len] = '\n';
    const Stopper pump{&g_pump.b_stop, g_pump.ai4_wake[0]};
    Sent r = Sent::kStopped;
    if (!g_pump.b_stop.load()) r = send(e_dest, pt_line->ac_buf, pt_line->z_len + 1, kNoDeadline, pump);
    if (r == Sent::kStopped) {
        const Stopper none{nullptr, -1};
        (void)send(e_dest, pt_line->ac_buf, pt_line->z_len + 1, g_pump.i8_drain_deadline.load(), none);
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
    while (!g_pump.b_stop.load()) {
        pollfd fds[4];
        nfds_t n = 0;
        fds[n++] = {g_pump.ai4_wake[0], POLLIN, 0};
        const nfds_t out_at = n;
        if (p.i4_out_r >= 0) fds[n++] = {p.i4_out_r, POLLIN, 0};
        const nfds_t err_at = n;
        if (p.i4_err_r >= 0) fds[n++] = {p.i4_err_r, POLLIN, 0};
        const nfds_t in_at = n;
        if (p.i4_in_w >= 0 && input_waiting()) fds[n++] = {p.i4_in_w, POLLOUT, 0};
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

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Sent send_from_host(Dest e_dest, const char *pc, size_t z, int64_t i8_deadline, bool b_stoppable) {
    const Stopper stop = b_stoppable ? Stopper{&g_senders_stopped, g_senders_stop[0]} : Stopper{nullptr, -1};
    return send(e_dest, pc, z, i8_deadline, stop);
}

void stop_senders() {
    pthread_mutex_lock(&g_chan_mutex);
    g_senders_stopped.store(true);
    pthread_cond_broadcast(&g_chan_cond);
    pthread_mutex_unlock(&g_chan_mutex);
    ssize_t n = write(g_senders_stop[1], "s", 1);
    (void)n;  // the flag alone ends the waits at their next look
}

bool start(const Pipes &t_pipes) {
    g_pump.t_pipes = t_pipes;
    g_pump.t_out.z_len = 0;
    g_pump.t_err.z_len = 0;
    g_pump.z_q = 0;
    g_pump.b_stop.store(false);
    g_senders_stopped.store(false);
    set_channels(t_pipes.i4_real_out, t_pipes.i4_real_err);
    if (pipe2(g_senders_stop, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (pipe2(g_pump.ai4_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close_pair(g_senders_stop);
        return false;
    }
    if (t_pipes.i4_in_w >= 0) {
        fcntl(t_pipes.i4_in_w, F_SETFL, fcntl(t_pipes.i4_in_w, F_GETFL) | O_NONBLOCK);
    }
    if (pthread_create(&g_pump.t_thread, nullptr, pump_main, nullptr) != 0) {
        close_pair(g_pump.ai4_wake);
        close_pair(g_senders_stop);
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

void stop_and_drain(int64_t i8_deadline) {
    g_pump.i8_drain_deadline.store(i8_deadline);
    pthread_mutex_lock(&g_chan_mutex);  // a pump waiting for its turn looks again
    g_pump.b_stop.store(true);
    pthread_cond_broadcast(&g_chan_cond);
    pthread_mutex_unlock(&g_chan_mutex);
    wake();
    pthread_join(g_pump.t_thread, nullptr);
    close_pair(g_pump.ai4_wake);
    close_pair(g_senders_stop);
    Pipes &p = g_pump.t_pipes;
    drain_pipe(p.i4_out_r, &g_pump.t_out, Dest::kOut);
    drain_pipe(p.i4_err_r, &g_pump.t_err, Dest::kErr);
    set_channels(-1, -1);
    pthread_mutex_lock(&g_pump.q_mutex);
    std::free(g_pump.pc_q);
    g_pump.pc_q = nullptr;
    g_pump.z_q = 0;
    g_pump.z_q_cap = 0;
    pthread_mutex_unlock(&g_pump.q_mutex);
}

}  // namespace tvmw::aee::io
