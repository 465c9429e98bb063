// Shared memory and frame-buffer memory of the resource-manager driver.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>

#include "os/os_internal.h"
#include "platform/rmmgr.h"

namespace tvmw::os {
namespace {

namespace pf = tvmw::platform;

constexpr uint32_t kPage = 4096;
// Added to the word the driver hands back: a word of 0x01000000 reaches the caller as 0x41000000.
constexpr uint32_t kShareAddrBias = 0x40000000u;
// All bits set, so a null address given by the host still counts as a mapping.
void *const kNoMapping = reinterpret_cast<void *>(~static_cast<uintptr_t>(0));

// Shared by both kinds of memory and guarded by lock. Nothing here closes the two descriptors:
// once open they serve every later call.
struct FbmState {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int rmmgr_fd = 0;  // 0: not open
    int mem_fd = 0;
    void *pv_addr = kNoMapping;
    uint32_t ui4_size = 0;
    uint32_t ui4_offset = 0;
    bool b_queried = false;
};

FbmState g_fbm;

struct FbmGuard {
    FbmGuard() { pthread_mutex_lock(&g_fbm.lock); }
    ~FbmGuard() { pthread_mutex_unlock(&g_fbm.lock); }
    FbmGuard(const FbmGuard &) = delete;
    FbmGuard &operator=(const FbmGuard &) = delete;
};

// Opens on first use; caller holds the lock. A failed open stays 0 so that
// a later call tries again.
int open_once(int *pi4_fd, const char *ps_path, int i4_flags) {
    if (*pi4_fd == 0) {
        int fd = pf::dev_open(ps_path, i4_flags);
        if (fd > 0) *pi4_fd = fd;
    }
    return *pi4_fd;
}

// Rounds up to whole pages: 1 gives 4096, 4096 stays, 4097 gives 8192, and 0 stays 0. Sizes above
// 0xFFFFF000 are refused, as the sum would wrap round to a tiny size.
bool round_to_page(uint32_t ui4_size, uint32_t *pui4_rounded) {
    if (ui4_size > 0xFFFFFFFFu - (kPage - 1u)) return false;
    *pui4_rounded = (ui4_size + kPage - 1u) & ~(kPage - 1u);
    return true;
}

uintptr_t os_linux_share_mem_alloc(uint32_t ui4_size) {
    uint32_t word;
    if (!round_to_page(ui4_size, &word)) return 0;
    FbmGuard guard;
    int fd = open_once(&g_fbm.rmmgr_fd, pf::kRmmgrPath, O_RDWR);
    if (fd <= 0) return 0;
    // The one word carries the rounded size in and is read back as the address, so a 0 after the
    // call counts as a failure too.
    if (pf::dev_ioctl(fd, pf::kRmmgrShareMemAlloc, &word) < 0 || word == 0) return 0;
    return static_cast<uintptr_t>(word) + kShareAddrBias;
}

void os_linux_share_mem_free(uintptr_t ui_addr, uint32_t ui4_size) {
    uint32_t rec[2];
    // Rounded as in the allocation, so the driver is given the same size both times.
    if (!round_to_page(ui4_size, &rec[0])) return;
    rec[1] = static_cast<uint32_t>(ui_addr);
    FbmGuard guard;
    int fd = open_once(&g_fbm.rmmgr_fd, pf::kRmmgrPath, O_RDWR);
    if (fd > 0) pf::dev_ioctl(fd, pf::kRmmgrShareMemFree, rec);
}

void *os_linux_mmap_share_mem(uint32_t ui4_offset, uint32_t ui4_len) {
    int fd;
    {
        // The lock covers only the opening; the mapping itself runs without it.
        FbmGuard guard;
        fd = open_once(&g_fbm.mem_fd, pf::kMemPath, O_RDWR | O_SYNC);
    }
    if (fd <= 0) return nullptr;
    void *p = pf::dev_mmap(ui4_len, PROT_READ | PROT_WRITE, fd, ui4_offset);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

// For the child of a fork: a thread that held the lock in the parent does not exist there, so the
// lock is made anew rather than unlocked.
void shm_after_fork() { g_fbm.lock = PTHREAD_MUTEX_INITIALIZER; }

}  // namespace tvmw::os

using namespace tvmw::os;

extern "C" {

uintptr_t x_share_mem_alloc(uint32_t ui4_size) { return os_linux_share_mem_alloc(ui4_size); }

void x_share_mem_free(uintptr_t ui_addr, uint32_t ui4_size) { os_linux_share_mem_free(ui_addr, ui4_size); }

void *x_mmap_share_mem(uint32_t ui4_offset, uint32_t ui4_len) { return os_linux_mmap_share_mem(ui4_offset, ui4_len); }

int32_t x_munmap_share_mem(void *pv_addr, uint32_t ui4_len) {
    return tvmw::platform::dev_munmap(pv_addr, ui4_len) == 0 ? OSR_OK : OSR_TOO_BIG;
}

// Called before the first x_get_fbm_info, this keeps that call from mapping the memory itself.
void os_linux_set_fbm_info(void *pv_addr, uint32_t ui4_size) {
    FbmGuard guard;
    g_fbm.pv_addr = pv_addr;
    g_fbm.ui4_size = ui4_size;
}

// Answers 1 or 0, not an OSR code; on 0 the outputs are left untouched.
int32_t x_get_fbm_info(uint32_t *pui4_offset, void **ppv_addr, uint32_t *pui4_size) {
    namespace pf = tvmw::platform;
    if (pui4_offset == nullptr || ppv_addr == nullptr || pui4_size == nullptr) return 0;
    FbmGuard guard;
    if (!g_fbm.b_queried) {
        // Set before the attempt, so the driver is asked once only, even if that fails.
        g_fbm.b_queried = true;
        int rm = open_once(&g_fbm.rmmgr_fd, pf::kRmmgrPath, O_RDWR);
        int mem = open_once(&g_fbm.mem_fd, pf::kMemPath, O_RDWR | O_SYNC);
        if (rm > 0) {
            // The offset and size come as the ioctl's own result; an error, being negative, is
            // stored as 0.
            int off = pf::dev_ioctl(rm, pf::kRmmgrFbmOffset, nullptr);
            int size = pf::dev_ioctl(rm, pf::kRmmgrFbmSize, nullptr);
            g_fbm.ui4_offset = off > 0 ? static_cast<uint32_t>(off) : 0;
            // A size preset by the host stays with its mapping.
            if (g_fbm.pv_addr == kNoMapping) g_fbm.ui4_size = size > 0 ? static_cast<uint32_t>(size) : 0;
        }
        if (g_fbm.pv_addr == kNoMapping && mem > 0 && g_fbm.ui4_size != 0) {
            void *p = pf::dev_mmap(g_fbm.ui4_size, PROT_READ | PROT_WRITE, mem, g_fbm.ui4_offset);
            if (p != MAP_FAILED) g_fbm.pv_addr = p;
        }
    }
    // A host's preset mapping is not enough: the offset comes only from the driver and must not be
    // 0.
    if (g_fbm.pv_addr == kNoMapping || g_fbm.ui4_offset == 0 || g_fbm.ui4_size == 0) return 0;
    *pui4_offset = g_fbm.ui4_offset;
    *ppv_addr = g_fbm.pv_addr;
    *pui4_size = g_fbm.ui4_size;
    return 1;
}

}  // extern "C"
