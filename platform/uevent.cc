// Hot-plug event sources and the core-size limit.
#include "platform/uevent.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace tvmw::platform {

// Supplies hot-plug messages from the kernel's netlink socket on the set, or from an in-process
// socket pair elsewhere, and switches the core-size limit. The uevent_source_* pair picks the
// source at compile time. Off the set, uevent_inject and uevent_inject_error write frames to one
// end, and uevent_source_recv unpacks them at the other into a message or a failure with errno.
// Messages queue in the pair, so they may be injected before the listener opens its end.
int uevent_netlink_open() {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    int size = 16384;
    // Without the forced size the default buffer is kept: still usable.
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    struct sockaddr_nl addr;
    std::memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 0;
    addr.nl_groups = 1;
    if (::bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, and the caller needs the reason bind failed.
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

ssize_t uevent_netlink_recv(int fd, void *buf, size_t cap, uint32_t *sender) {
    struct sockaddr_nl from;
    std::memset(&from, 0, sizeof from);
    struct iovec iov = {buf, cap};
    struct msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // If this fails, the address family stays 0 from the memset, so the sender becomes UINT32_MAX
    // and cannot pass for the kernel's 0.
    ssize_t n = ::recvmsg(fd, &msg, 0);
    // A source address we cannot read is not the kernel's.
    *sender = (msg.msg_namelen >= sizeof from && from.nl_family == AF_NETLINK) ? from.nl_pid : UINT32_MAX;
    return n;
}

namespace {

// Injected messages travel over a socket pair that keeps message
// boundaries; each frame is the sender (4 bytes, little-endian), an errno
// (4 bytes, 0 for a message) and the message.
[[maybe_unused]] constexpr size_t kFrameHead = 8;
[[maybe_unused]] constexpr size_t kMaxInject = 64 * 1024;

struct Injector {
    // Index 0 is the listener's end, index 1 the injecting end.
    int fds[2] = {-1, -1};
};

[[maybe_unused]] Injector &injector() {
    static Injector inj;
    static std::once_flag once;
    // Tried once per process: after a failure both ends stay -1 and every later call sees that.
    std::call_once(once, [] {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, inj.fds) != 0) inj.fds[0] = inj.fds[1] = -1;
    });
    return inj;
}

[[maybe_unused]] void put_u32(uint8_t *p, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

[[maybe_unused]] uint32_t get_u32(const uint8_t *p) {
    // Each byte is widened before shifting; as a plain int, one of 0x80 or more would reach the
    // sign bit at 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool send_frame(uint32_t sender, uint32_t err, const void *msg, size_t len) {
#if defined(TVMW_TARGET_SET)
    (void)sender;
    (void)err;
    (void)msg;
    (void)len;
    return false;
#else
    if (len > kMaxInject || (len > 0 && msg == nullptr)) return false;
    int fd = injector().fds[1];
    if (fd < 0) return false;
    std::vector<uint8_t> frame(kFrameHead + len);
    put_u32(frame.data(), sender);
    put_u32(frame.data() + 4, err);
    if (len > 0) std::memcpy(frame.data() + kFrameHead, msg, len);
    // Does not block: a full queue gives false. The socket type keeps each frame whole.
    return ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
#endif
}

std::atomic<int> g_core_limit{-1};

}  // namespace

int uevent_source_open() {
#if defined(TVMW_TARGET_SET)
    return uevent_netlink_open();
#else
    int fd = injector().fds[0];
    // The pair may have failed in an earlier call, so its errno cannot be relied on and a fixed
    // one is set.
    if (fd < 0) errno = EMFILE;
    return fd;
#endif
}

ssize_t uevent_source_recv(int fd, void *buf, size_t cap, uint32_t *sender) {
#if defined(TVMW_TARGET_SET)
    return uevent_netlink_recv(fd, buf, cap, sender);
#else
    // Room for the largest frame send_frame accepts, 8 + 65536 bytes, so recv cuts none.
    std::vector<uint8_t> frame(kFrameHead + kMaxInject);
    ssize_t n;
    do {
        n = ::recv(fd, frame.data(), frame.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    if (static_cast<size_t>(n) < kFrameHead) {
        errno = EPROTO;
        return -1;
    }
    *sender = get_u32(frame.data());
    uint32_t err = get_u32(frame.data() + 4);
    // The frame is used up by now, so an injected error fails one receive and the next goes on
    // with the queue.
    if (err != 0) {
        errno = static_cast<int>(err);
        return -1;
    }
    // As a datagram socket does, a message longer than the buffer is cut.
    size_t len = static_cast<size_t>(n) - kFrameHead;
    // A 3000-byte message read with a cap of 2047 returns 2047, and the rest is lost.
    if (len > cap) len = cap;
    std::memcpy(buf, frame.data() + kFrameHead, len);
    return static_cast<ssize_t>(len);
#endif
}

bool uevent_inject(const void *msg, size_t len, uint32_t sender) { return send_frame(sender, 0, msg, len); }

// Zero would mark an ordinary message in the frame, so only positive values are taken.
bool uevent_inject_error(int err) { return err > 0 && send_frame(0, static_cast<uint32_t>(err), nullptr, 0); }

int core_limit_switch(bool on) {
#if defined(TVMW_TARGET_SET)
    struct rlimit64 lim;
    if (getrlimit64(RLIMIT_CORE, &lim) != 0) return -1;
    // Sets the hard limit too; once that is 0, raising it again needs privilege.
    lim.rlim_cur = lim.rlim_max = on ? RLIM64_INFINITY : 0;
    return setrlimit64(RLIMIT_CORE, &lim);
#else
    g_core_limit.store(on ? 1 : 0);
    return 0;
#endif
}

int core_limit_recorded() { return g_core_limit.load(); }

}  // namespace tvmw::platform
