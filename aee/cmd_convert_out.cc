// Every write of the bridge to the manager (see cmd_convert_out.h).
#include "aee/cmd_convert_out.h"
#include "aee/cmd_convert_internal.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tvmw::aee::io {
namespace {

// --- writes to the manager -------------------------------------------------
//
// No write of the bridge can block, whoever else writes to the manager's
// descriptors (a child the host forked before the bridge began, a logger): a
// write that finds no room answers at once and the writer waits in poll,
// where a deadline or the end of the bridge reaches it. How a write is made
// non-blocking depends on what the manager's descriptor is (Way); the flags
// of the host's open file descriptions stay its own (kFlagged touches them
// only for the instant of a write). No lock is held while a writer waits: a
// descriptor's turn is a flag (busy) that the others wait for with their own
// deadline.

// Pieces of a long message. One byte short of PIPE_BUF, so that each piece
// is still written whole or not at all, and a pipe's last page keeps a byte
// free after it: Linux appends a small write to that page even when the pipe
// is full, so the line end that closes a cut message still goes in (below).
constexpr size_t kPiece = PIPE_BUF - 1;

enum class Way {
    kOwn,     // a pipe: the bridge's own non-blocking open file description of it
    kSocket,  // a socket: each send non-blocking by itself (MSG_DONTWAIT)
    kAsIs,    // a regular file: a write never waits for a reader
    // Anything else (a terminal; a pipe that cannot be opened again: no /proc,
    // or a pipe of another user): the host's description, made non-blocking
    // for the moment of each write only and put back at once.
    kFlagged,
};

// Where one writer writes, copied out of the channel while it has the turn.
struct Out {
    int fd;
    Way way;
};

struct Channel {
    int fd = -1;
    Way way = Way::kAsIs;
    bool own = false;   // fd is the bridge's own description, closed at the end
    bool busy = false;  // a writer has its turn
    bool gone = false;  // a write failed for good: nothing more goes there
    // What must reach the manager before anything else: the unwritten rest of
    // a message begun when its writer gave up (so the manager still sees whole
    // lines), or a line end where such a rest could not be kept.
    char *pc_owed_mem = nullptr;  // the rest's copy (none for a line end)
    const char *pc_owed = nullptr;
    size_t z_owed = 0;
};

constexpr char kLineEnd[] = "\n";

// Under g_chan_mutex.
pthread_mutex_t g_chan_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_chan_cond;  // monotonic clock, made once
pthread_once_t g_chan_once = PTHREAD_ONCE_INIT;
Channel g_chan[2];
// The real error output is the real output's file (the host's 2>&1): both
// go through the first channel, so that they take turns and a cut message's
// rest still goes out before anything else there. Set while nobody writes.
std::atomic<bool> g_err_is_out{false};

// Serialises the flag changes of kFlagged writes: the real output and error
// output are often one description.
pthread_mutex_t g_flag_mutex = PTHREAD_MUTEX_INITIALIZER;

// Called when a rest becomes owed (the pump's wake-up).
void (*g_on_owed)() = nullptr;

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

Channel &chan(Dest e_dest) { return g_chan[e_dest == Dest::kOut || g_err_is_out.load() ? 0 : 1]; }

// The earlier of two deadlines.
int64_t earliest(int64_t a, int64_t b) {
    if (a == kNoDeadline) return b;
    if (b == kNoDeadline) return a;
    return a < b ? a : b;
}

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

// The host's description, non-blocking for this one write. Another writer of
// that description that writes in the same instant may see it non-blocking
// too; that is the price of a descriptor the bridge cannot open again.
ssize_t write_flagged(int fd, const char *pc, size_t z) {
    pthread_mutex_lock(&g_flag_mutex);
    const int fl = fcntl(fd, F_GETFL);
    // Flags that cannot be changed leave a plain write, which poll's room
    // makes unlikely to wait.
    const bool b_set = fl >= 0 && (fl & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
    const ssize_t w = write(fd, pc, z);
    const int err = errno;
    if (b_set) (void)fcntl(fd, F_SETFL, fl);  // what it was a moment ago: cannot fail on a descriptor just used
    pthread_mutex_unlock(&g_flag_mutex);
    errno = err;
    return w;
}

// One write that never blocks (but for a regular file's own time).
ssize_t write_some(const Out &out, const char *pc, size_t z) {
    switch (out.way) {
    case Way::kSocket: return ::send(out.fd, pc, z, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Way::kFlagged: return write_flagged(out.fd, pc, z);
    case Way::kOwn:
    case Way::kAsIs: break;
    }
    return write(out.fd, pc, z);
}

// Ends a line cut for good, if the descriptor takes the line end now; when it
// does not (its last page holds another writer's bytes, or a socket's or a
// terminal's buffer is full), the line stays cut.
void end_line(const Out &out) {
    PipeSignalBlock block;
    if (write_some(out, kLineEnd, 1) < 0 && errno == EPIPE) block.consume();
}

// Writes pc[*pz_done..z) to the manager; *pz_done tells how far it got.
Sent put(const Out &out, const char *pc, size_t z, size_t *pz_done, int64_t i8_deadline, const Stopper &t_stop) {
    if (*pz_done >= z) return Sent::kOk;
    PipeSignalBlock block;
    while (*pz_done < z) {
        if (t_stop.stopped()) return Sent::kStopped;
        // What fits in one atomic write goes in one; a longer text in pieces.
        const size_t left = z - *pz_done;
        const ssize_t w = write_some(out, pc + *pz_done, left <= PIPE_BUF ? left : kPiece);
        if (w > 0) {
            *pz_done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EPIPE) block.consume();
            return Sent::kGone;
        }
        // No room: wait for some.
        const int64_t deadline = t_stop.deadline(i8_deadline);
        if (passed(deadline)) return Sent::kNotTaken;
        pollfd fds[2] = {{out.fd, POLLOUT, 0}, {t_stop.i4_fd, POLLIN, 0}};
        const nfds_t n = t_stop.i4_fd >= 0 ? 2 : 1;
        const int rc = poll(fds, n, poll_ms(deadline));
        if (rc < 0 && errno != EINTR) return Sent::kNotTaken;  // no way to wait: as if not taken
        if (n == 2 && fds[1].revents != 0) {
            char drain[64];
            while (read(t_stop.i4_fd, drain, sizeof drain) > 0) {}  // a wake-up of the pump's own
        }
        if (rc > 0 && (fds[0].revents & POLLNVAL) != 0) return Sent::kGone;
    }
    return Sent::kOk;
}

void drop_owed(Channel &c) {
    std::free(c.pc_owed_mem);
    c.pc_owed_mem = nullptr;
    c.pc_owed = nullptr;
    c.z_owed = 0;
}

// Under g_chan_mutex: the rest of a cut message becomes owed; out of memory a
// line end is owed instead (false: the rest is lost).
bool owe(Channel &c, const char *pc, size_t z) {
    c.pc_owed_mem = static_cast<char *>(std::malloc(z));
    if (c.pc_owed_mem == nullptr) {
        c.pc_owed = kLineEnd;
        c.z_owed = 1;
        return false;
    }
    std::memcpy(c.pc_owed_mem, pc, z);
    c.pc_owed = c.pc_owed_mem;
    c.z_owed = z;
    return true;
}

#ifdef TVMW_TEST_SEAMS
std::atomic<bool> g_reopen_pipes{true};
bool reopen_pipes() { return g_reopen_pipes.load(); }
#else
bool reopen_pipes() { return true; }
#endif

// The manager's descriptor, prepared for writes that never block.
Channel open_channel(int i4_real) {
    Channel c;
    c.fd = i4_real;
    struct stat st;
    if (i4_real < 0 || fstat(i4_real, &st) != 0) return c;  // the first write tells
    if (S_ISREG(st.st_mode)) return c;
    if (S_ISSOCK(st.st_mode)) {
        c.way = Way::kSocket;
        return c;
    }
    c.way = Way::kFlagged;
    if (!S_ISFIFO(st.st_mode) || !reopen_pipes()) return c;
    // A pipe opened again through /proc is a new open file description of
    // it, with flags of its own. It fails without /proc, for a pipe of another
    // user, and for a pipe without a reader (where writes fail at once).
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", i4_real);
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return c;
    struct stat own;
    if (fstat(fd, &own) != 0 || own.st_dev != st.st_dev || own.st_ino != st.st_ino) {
        close(fd);
        return c;
    }
    c.fd = fd;
    c.way = Way::kOwn;
    c.own = true;
    return c;
}

// Whether both descriptors lead to one file (pipe, socket, terminal), where
// the bytes of two writers would mix.
bool one_file(int i4_a, int i4_b) {
    struct stat a;
    struct stat b;
    if (i4_a < 0 || i4_b < 0 || fstat(i4_a, &a) != 0 || fstat(i4_b, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void set_channels(int i4_out, int i4_err) {
    pthread_once(&g_chan_once, make_chan_cond);
    pthread_mutex_lock(&g_chan_mutex);
    const bool b_one = one_file(i4_out, i4_err);
    int fds[2] = {i4_out, b_one ? -1 : i4_err};
    for (int i = 0; i < 2; ++i) {
        drop_owed(g_chan[i]);
        if (g_chan[i].own) close(g_chan[i].fd);
        g_chan[i] = open_channel(fds[i]);
    }
    g_err_is_out.store(b_one);
    pthread_mutex_unlock(&g_chan_mutex);
}

}  // namespace

int64_t Stopper::deadline(int64_t i8_own) const {
    return pi8_deadline != nullptr ? earliest(i8_own, pi8_deadline->load()) : i8_own;
}

bool Stopper::ending() const { return pi8_deadline != nullptr && pi8_deadline->load() != kNoDeadline; }

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Sent send(Dest e_dest, const char *pc, size_t z, int64_t i8_deadline, const Stopper &t_stop, Cut e_cut, bool b_wait) {
    Channel &c = chan(e_dest);
    pthread_mutex_lock(&g_chan_mutex);
    while (c.busy && !c.gone && !t_stop.stopped()) {
        const int64_t deadline = t_stop.deadline(i8_deadline);
        if (!b_wait || passed(deadline)) {
            pthread_mutex_unlock(&g_chan_mutex);
            return Sent::kNotTaken;
        }
        if (deadline == kNoDeadline) {
            pthread_cond_wait(&g_chan_cond, &g_chan_mutex);
            continue;
        }
        const timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
        (void)pthread_cond_timedwait(&g_chan_cond, &g_chan_mutex, &ts);  // the loop looks at the time itself
    }
    Sent r = c.gone || c.fd < 0 ? Sent::kGone : Sent::kOk;
    if (r == Sent::kOk && t_stop.stopped()) r = Sent::kStopped;
    if (r != Sent::kOk) {
        pthread_mutex_unlock(&g_chan_mutex);
        return r;
    }
    c.busy = true;
    const Out out{c.fd, c.way};
    char *owed_mem = c.pc_owed_mem;
    const char *owed = c.pc_owed;
    const size_t z_owed = c.z_owed;
    c.pc_owed_mem = nullptr;
    c.pc_owed = nullptr;
    c.z_owed = 0;
    pthread_mutex_unlock(&g_chan_mutex);

    size_t owed_done = 0;
    size_t done = 0;
    r = put(out, owed, z_owed, &owed_done, i8_deadline, t_stop);
    if (r == Sent::kOk && pc != nullptr) r = put(out, pc, z, &done, i8_deadline, t_stop);
    const bool b_owed_left = owed_done < z_owed;  // then this message never began
    const bool b_cut = r != Sent::kOk && done > 0;
    const bool b_end = e_cut == Cut::kEnd || t_stop.ending();
    if (r != Sent::kGone && b_end && (b_owed_left || b_cut)) {
        end_line(out);
        if (b_cut) r = Sent::kNotTaken;
    }

    pthread_mutex_lock(&g_chan_mutex);
    if (r == Sent::kGone) {
        c.gone = true;
    } else if (b_owed_left && !b_end) {
        c.pc_owed_mem = owed_mem;
        c.pc_owed = owed + owed_done;
        c.z_owed = z_owed - owed_done;
        owed_mem = nullptr;
    } else if (b_cut && !b_end) {
        // The manager has part of the line: its rest is owed, and the message
        // counts as taken, unless the rest could not be kept.
        r = owe(c, pc + done, z - done) ? Sent::kOk : Sent::kNotTaken;
    }
    const bool b_owes = c.z_owed > 0;
    std::free(owed_mem);
    c.busy = false;
    pthread_cond_broadcast(&g_chan_cond);
    pthread_mutex_unlock(&g_chan_mutex);
    if (b_owes && g_on_owed != nullptr) g_on_owed();  // the pump sends it once there is room
    return r;
}

int owed_fd(Dest e_dest) {
    if (e_dest == Dest::kErr && g_err_is_out.load()) return -1;  // the real output's, watched already
    pthread_mutex_lock(&g_chan_mutex);
    const Channel &c = chan(e_dest);
    const int fd = c.z_owed > 0 && !c.busy && !c.gone ? c.fd : -1;
    pthread_mutex_unlock(&g_chan_mutex);
    return fd;
}

bool begin_writes(int i4_out, int i4_err, void (*pf_owed)()) {
    g_senders_stopped.store(false);
    if (pipe2(g_senders_stop, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_on_owed = pf_owed;
    set_channels(i4_out, i4_err);
    return true;
}

void end_writes() {
    set_channels(-1, -1);
    for (int &fd : g_senders_stop) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

Sent send_from_host(Dest e_dest, const char *pc, size_t z, int64_t i8_deadline, bool b_stoppable) {
    const Stopper stop = b_stoppable ? Stopper{&g_senders_stopped, g_senders_stop[0]} : Stopper{};
    return send(e_dest, pc, z, i8_deadline, stop, Cut::kOwe);
}

void wake_writers() {
    pthread_mutex_lock(&g_chan_mutex);
    pthread_cond_broadcast(&g_chan_cond);
    pthread_mutex_unlock(&g_chan_mutex);
}

void stop_senders() {
    g_senders_stopped.store(true);
    wake_writers();
    ssize_t n = write(g_senders_stop[1], "s", 1);
    (void)n;  // the flag alone ends the waits at their next look
}

}  // namespace tvmw::aee::io

#ifdef TVMW_TEST_SEAMS
namespace tvmw::aee {
void cmd_convert_set_reopen_pipes(bool b_reopen) { io::g_reopen_pipes.store(b_reopen); }
}  // namespace tvmw::aee
#endif
