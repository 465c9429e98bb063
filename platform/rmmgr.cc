// "/dev/rmmgr" and "/dev/mem": the set's devices, or the stand-in used by
// every other build.
#include "platform/rmmgr.h"
#include "os/os_seams.h"
#include "platform/rmmgr_standin.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#if defined(TVMW_TARGET_SET)

namespace tvmw::platform {

// Gives callers open, ioctl, close, mmap and munmap on two devices, as plain system calls in the
// set's build and as an in-process imitation elsewhere. There, dev_ioctl looks up a made-up
// descriptor, records the request and, unless a failure is armed, lets answer() serve it. Base
// values granted through one device are offsets that dev_mmap accepts on the other. This state
// sits in g_dev under one mutex, which the dev_ and standin_ functions take; the helpers that
// touch g_dev rely on it being held and must not lock it again.
int dev_open(const char *ps_path, int i4_flags) { return ::open(ps_path, i4_flags); }
int dev_ioctl(int i4_fd, uint32_t ui4_request, void *pv_arg) {
    return ::ioctl(i4_fd, static_cast<unsigned long>(ui4_request), pv_arg);
}
int dev_close(int i4_fd) { return ::close(i4_fd); }
void *dev_mmap(size_t z_len, int i4_prot, int i4_fd, uint64_t ui8_offset) {
    return ::mmap64(nullptr, z_len, i4_prot, MAP_SHARED, i4_fd, static_cast<off64_t>(ui8_offset));
}
int dev_munmap(void *pv_addr, size_t z_len) { return ::munmap(pv_addr, z_len); }

}  // namespace tvmw::platform

#else

namespace tvmw::platform {
namespace {

enum class Dev : uint8_t { kNone, kRmmgr, kMem };

constexpr int kFdBase = 0x4D00;  // made-up descriptors, never real ones
constexpr size_t kMaxFds = 16;
constexpr size_t kMaxCalls = 64;
constexpr size_t kMaxGrants = 64;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kShareAddrBias = 0x40000000u;  // what callers add to a base value

// Bytes of the argument record each request reads.
struct ArgBytes {
    uint32_t request;
    uint32_t n;
};
// No entry may exceed the 16 bytes of DevCall's buffer, since dev_ioctl copies this many without a
// further check. Requests missing here count as 0 bytes, which keeps the function address passed
// with kRmmgrRegAgentAck from being read as data.
constexpr ArgBytes kArgBytes[] = {{kRmmgrShareMemAlloc, 4}, {kRmmgrShareMemFree, 8}, {kRmmgrAgentAck, 16}};

struct Grant {
    uint32_t offset;  // from kStandinShareBase
    uint32_t size;    // 0: unused entry
};

struct Region {
    uint32_t base;
    uint32_t size;
    void *mem;
};

struct Standin {
    std::mutex mutex;
    Dev fds[kMaxFds] = {};
    DevCall calls[kMaxCalls] = {};
    size_t n_calls = 0;  // total, the ring keeps the last kMaxCalls
    Grant grants[kMaxGrants] = {};
    bool fail_open = false;
    uint32_t fail_request = 0;
    Region regions[2] = {{kStandinShareBase, kStandinShareSize, nullptr}, {kStandinFbmBase, kStandinFbmSize, nullptr}};
};

Standin g_dev;

using Guard = std::lock_guard<std::mutex>;

// Valid descriptors run from 19712 to 19727. A closed slot reads kNone just like a foreign number,
// so callers need a single test.
Dev dev_of(int fd) {
    if (fd < kFdBase || fd >= kFdBase + static_cast<int>(kMaxFds)) return Dev::kNone;
    return g_dev.fds[fd - kFdBase];
}

uint32_t arg_bytes(uint32_t request) {
    for (const ArgBytes &a : kArgBytes) {
        if (a.request == request) return a.n;
    }
    return 0;
}

uint32_t read_u32(const void *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void write_u32(void *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

uint64_t monotonic_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// First fit inside the shared-memory region; answers the base value or 0.
uint32_t share_alloc(uint32_t size) {
    // Refusing oversized requests before rounding keeps the addition below from wrapping. The
    // region is a whole number of pages, so a rounded size still fits in it.
    if (size == 0 || size > kStandinShareSize) return 0;
    size = (size + kPage - 1u) & ~(kPage - 1u);
    uint32_t candidate = 0;
    // Each clash moves the candidate to the end of the grant in its way, and the table is scanned
    // again because entries are not sorted by offset. With grants at 0 to 4096 and 4096 to 12288,
    // a request for 5000 bytes becomes 8192, moves to 4096, then to 12288, and a clean second pass
    // yields 0x08003000.
    for (;;) {
        bool clash = false;
        for (const Grant &g : g_dev.grants) {
            if (g.size != 0 && candidate < g.offset + g.size && g.offset < candidate + size) {
                candidate = g.offset + g.size;
                clash = true;
            }
        }
        if (candidate > kStandinShareSize - size) return 0;
        if (!clash) break;
    }
    for (Grant &g : g_dev.grants) {
        if (g.size == 0) {
            g = Grant{candidate, size};
            return kStandinShareBase + candidate;
        }
    }
    return 0;
}

int share_free(uint32_t address) {
    // Callers pass back either the driver's base value or the address they
    // made of it.
    if (address >= kShareAddrBias) address -= kShareAddrBias;
    // Only the start of a grant matches, so 0x48003000 and 0x08003000 both free the grant at
    // offset 0x3000. The size in the caller's record plays no part, and a second free of the same
    // address ends in EINVAL.
    for (Grant &g : g_dev.grants) {
        if (g.size != 0 && kStandinShareBase + g.offset == address) {
            g = Grant{};
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}

int answer(uint32_t request, void *arg) {
    switch (request) {
    case kRmmgrShareMemAlloc:
        if (arg == nullptr) break;
        // A full region or grant table shows only as the 0 written back; the request itself still
        // answers 0, so callers must check the value.
        write_u32(arg, share_alloc(read_u32(arg)));
        return 0;
    case kRmmgrShareMemFree:
        if (arg == nullptr) break;
        return share_free(read_u32(static_cast<const uint8_t *>(arg) + 4));
    case kRmmgrFineTick:  // microseconds
        if (arg == nullptr) break;
        write_u32(arg, static_cast<uint32_t>(monotonic_ns() / 1000u));
        return 0;
    case kRmmgrDownCounter:  // 135 MHz, counting down
        if (arg == nullptr) break;
        // 1000 ns make 135 ticks, and inverting the bits turns the rising count into a falling
        // one. The 32-bit value wraps about every 32 seconds.
        write_u32(arg, ~static_cast<uint32_t>(monotonic_ns() * 27u / 200u));
        return 0;
    case kRmmgrThreadEnd:
    case kRmmgrRegAgentAck: return 0;
    case kRmmgrAgentAck:
        if (arg == nullptr) break;
        return 0;
    case kRmmgrFbmSize: return static_cast<int>(kStandinFbmSize);
    case kRmmgrFbmOffset: return static_cast<int>(kStandinFbmBase);
    default: errno = ENOTTY; return -1;
    }
    errno = EFAULT;
    return -1;
}

}  // namespace

int dev_open(const char *ps_path, int i4_flags) {
    (void)i4_flags;
    Dev dev = Dev::kNone;
    if (ps_path != nullptr && std::strcmp(ps_path, kRmmgrPath) == 0) dev = Dev::kRmmgr;
    if (ps_path != nullptr && std::strcmp(ps_path, kMemPath) == 0) dev = Dev::kMem;
    Guard guard(g_dev.mutex);
    if (dev == Dev::kNone || g_dev.fail_open) {
        errno = ENOENT;
        return -1;
    }
    for (size_t i = 0; i < kMaxFds; ++i) {
        if (g_dev.fds[i] == Dev::kNone) {
            g_dev.fds[i] = dev;
            return kFdBase + static_cast<int>(i);
        }
    }
    errno = EMFILE;
    return -1;
}

int dev_ioctl(int i4_fd, uint32_t ui4_request, void *pv_arg) {
    Guard guard(g_dev.mutex);
    Dev dev = dev_of(i4_fd);
    if (dev == Dev::kNone) {
        errno = EBADF;
        return -1;
    }
    // The entry is made before the outcome is known, so refused requests are recorded too. A bad
    // descriptor has already returned and leaves none.
    DevCall &call = g_dev.calls[g_dev.n_calls++ % kMaxCalls];
    call = DevCall{};
    call.ui4_request = ui4_request;
    call.ui_arg = reinterpret_cast<uintptr_t>(pv_arg);
    if (pv_arg != nullptr) {
        call.ui4_n_bytes = arg_bytes(ui4_request);
        // The copy must come before answer(), which may overwrite the argument: an allocation of
        // 5000 is recorded as 5000 although the caller then finds a base value there.
        std::memcpy(call.aui1_bytes, pv_arg, call.ui4_n_bytes);
    }
    if (dev != Dev::kRmmgr) {
        errno = ENOTTY;
        call.i4_result = -1;
    } else if (ui4_request == g_dev.fail_request) {
        errno = EIO;
        call.i4_result = -1;
    } else {
        call.i4_result = answer(ui4_request, pv_arg);
    }
    return call.i4_result;
}

int dev_close(int i4_fd) {
    Guard guard(g_dev.mutex);
    if (dev_of(i4_fd) == Dev::kNone) {
        errno = EBADF;
        return -1;
    }
    g_dev.fds[i4_fd - kFdBase] = Dev::kNone;
    return 0;
}

void *dev_mmap(size_t z_len, int i4_prot, int i4_fd, uint64_t ui8_offset) {
    (void)i4_prot;
    Guard guard(g_dev.mutex);
    if (dev_of(i4_fd) != Dev::kMem) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    for (Region &r : g_dev.regions) {
        // Comparing against the space left avoids adding offset and length, which could wrap. At
        // offset 0x08001000, for example, at most 0x3FF000 bytes can be mapped.
        if (ui8_offset < r.base || ui8_offset - r.base >= r.size || z_len == 0 ||
            z_len > r.size - (ui8_offset - r.base)) {
            continue;
        }
        // The whole region is reserved once, on first use, and later mappings point into the same
        // block. Two mappings of one offset therefore see each other's writes, as shared mappings
        // must.
        if (r.mem == nullptr) {
            void *mem =
                ::mmap(nullptr, r.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (mem == MAP_FAILED) return MAP_FAILED;
            r.mem = mem;
        }
        return static_cast<uint8_t *>(r.mem) + (ui8_offset - r.base);
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int dev_munmap(void *pv_addr, size_t z_len) {
    // The stand-in's "physical memory" stays mapped for the process's life,
    // like the real memory behind "/dev/mem".
    Guard guard(g_dev.mutex);
    auto *p = static_cast<uint8_t *>(pv_addr);
    for (const Region &r : g_dev.regions) {
        auto *mem = static_cast<uint8_t *>(r.mem);
        if (mem != nullptr && p >= mem && p < mem + r.size && z_len <= r.size - static_cast<size_t>(p - mem)) {
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}

#ifdef TVMW_TEST_SEAMS
size_t standin_dev_calls(DevCall *pt_calls, size_t z_max_calls) {
    Guard guard(g_dev.mutex);
    // After 70 calls, 64 are kept and first is 6, the index of the oldest call not yet
    // overwritten.
    size_t kept = g_dev.n_calls < kMaxCalls ? g_dev.n_calls : kMaxCalls;
    size_t first = g_dev.n_calls - kept;
    for (size_t i = 0; i < kept && i < z_max_calls && pt_calls != nullptr; ++i) {
        pt_calls[i] = g_dev.calls[(first + i) % kMaxCalls];
    }
    return kept;
}

// Region memory and its contents survive a reset, so pointers mapped earlier stay usable, while
// open descriptors and grants are forgotten.
void standin_dev_reset() {
    Guard guard(g_dev.mutex);
    for (Dev &d : g_dev.fds) d = Dev::kNone;
    g_dev.n_calls = 0;
    for (Grant &g : g_dev.grants) g = Grant{};
    g_dev.fail_open = false;
    g_dev.fail_request = 0;
}

void standin_dev_fail_open(bool b_fail) {
    Guard guard(g_dev.mutex);
    g_dev.fail_open = b_fail;
}

// The failure stays armed for every later request with this number until another call replaces it
// or a reset clears it.
void standin_dev_fail_request(uint32_t ui4_request) {
    Guard guard(g_dev.mutex);
    g_dev.fail_request = ui4_request;
}
#endif

}  // namespace tvmw::platform

#endif
