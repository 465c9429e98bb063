// SSMA: small blocks (at most 1024 bytes with header) carved from one area
// that the host hands over once. Blocks are kept on one free list per size
// class ("barrel") and never go back to the uncarved part of the area.
//
// Block header, 12 bytes at every width: 32-bit magic, 32-bit offset of the
// next free block from the area's start (kNoBlock ends the list), 32-bit
// block size. It is read and written field by field, so the area needs no
// particular alignment.
#include "x_ssma.h"
#include "os/drv_lock.h"
#include "os/os_internal.h"
#include "os/os_seams.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
TVMW_API uint32_t buff_size = 0;
}

namespace {

constexpr uint32_t kMagicUsed = 0x12345678u;
constexpr uint32_t kMagicFree = 0xABCDEFFEu;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

constexpr size_t kOffMagic = 0;
constexpr size_t kOffNext = 4;
constexpr size_t kOffSize = 8;
constexpr size_t kHeaderSize = 12;
static_assert(kOffSize + sizeof(uint32_t) == kHeaderSize, "block header is 12 bytes");

constexpr int kBarrels = 8;
constexpr uint32_t kBarrelSize[kBarrels] = {8, 16, 32, 64, 128, 256, 512, 1024};
constexpr uint64_t kMaxRounded = 1012;  // 1024-byte block less its header
constexpr int kCarveCount = 3;

struct Ssma {
    uint8_t *start = nullptr;
    uint8_t *free_ptr = nullptr;  // start of the part never carved yet
    uint8_t *head[kBarrels] = {};
    // One lock serialises every operation. It is biased towards the thread
    // that uses the allocator alone (os_internal.h): that thread's calls
    // pay no atomic instruction, and the blocks, lists and carving stay
    // exactly those of the one-lock design (no block waits in a per-thread
    // cache, so every free head, dump and out-of-memory answer is the same).
    tvmw::os::DrvLock *lock = nullptr;
};

Ssma g_ssma;
std::atomic<bool> g_ready{false};
std::mutex g_init_mutex;

// Pointers print as 0x%08lx of their integer value: the same text as the
// 32-bit target's 0x%08x, and no silently truncated address on 64 bits.
unsigned long addr(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

void dump() {
    const Ssma &s = g_ssma;
    uint8_t *end = s.start + buff_size;
    std::puts("\n\n|*-SSMA-DUMP-------------------------");
    std::printf("|* Buff start:0x%08lx \n|* Buff free:0x%08lx\n|* Used size:%d \n |* Free size:%d\n", addr(s.start),
                addr(s.free_ptr), static_cast<int>(s.free_ptr - s.start), static_cast<int>(end - s.free_ptr));
    for (int i = 0; i < kBarrels; ++i) {
        std::printf("|* BARREL[%d] free head : 0x%08lx\n", i, addr(s.head[i]));
    }
    std::puts("|*----------------------------------");
}

void print_invalid_pointer(const void *p, const void *start, const void *free_ptr, const void *caller) {
    std::printf("[SSMA ERR]Free an invalid pointer : 0x%08lx is not in [ 0x%08lx, 0x%08lx ], caller:0x%08lx\n", addr(p),
                addr(start), addr(free_ptr), addr(caller));
}

// Whether a free block's link ends the list or names a whole block of the
// carved part.
bool next_is_sound(uint32_t next, uint32_t block_size) {
    if (next == kNoBlock) return true;
    const uint64_t carved = static_cast<uint64_t>(g_ssma.free_ptr - g_ssma.start);
    return static_cast<uint64_t>(next) + block_size <= carved;
}

uint8_t *block_at(uint32_t offset) { return offset == kNoBlock ? nullptr : g_ssma.start + offset; }

uint32_t offset_of(const uint8_t *block) {
    return block == nullptr ? kNoBlock : static_cast<uint32_t>(block - g_ssma.start);
}

// Carves up to three blocks of the barrel from the free pointer; false when
// not even one fits.
bool carve(int barrel) {
    Ssma &s = g_ssma;
    const uint32_t size = kBarrelSize[barrel];
    const uint8_t *end = s.start + buff_size;
    int carved = 0;
    while (carved < kCarveCount && static_cast<size_t>(end - s.free_ptr) >= size) {
        uint8_t *block = s.free_ptr;
        put32(block + kOffMagic, kMagicFree);
        put32(block + kOffNext, offset_of(s.head[barrel]));
        put32(block + kOffSize, size);
        s.head[barrel] = block;
        s.free_ptr += size;
        ++carved;
    }
    return carved > 0;
}

int barrel_of_size(uint32_t size) {
    for (int i = 1; i < kBarrels; ++i) {
        if (kBarrelSize[i] == size) return i;
    }
    return -1;
}

}  // namespace

namespace tvmw::os {

void ssma_after_fork() { new (&g_init_mutex) std::mutex(); }

#ifdef TVMW_TEST_SEAMS
void ssma_reset() {
    std::lock_guard<std::mutex> guard(g_init_mutex);
    if (!g_ready.load(std::memory_order_acquire)) return;
    g_ready.store(false, std::memory_order_release);
    drv_lock_destroy(g_ssma.lock);
    g_ssma = Ssma{};
    buff_size = 0;
}
#endif

}  // namespace tvmw::os

extern "C" {

void *ssma_init(void *pv_area, uint32_t ui4_len) {
    std::lock_guard<std::mutex> guard(g_init_mutex);
    if (g_ready.load(std::memory_order_acquire)) return g_ssma.start;
    // An area that cannot hold the smallest block is not taken.
    if (pv_area == nullptr || ui4_len < kBarrelSize[1]) return nullptr;
    tvmw::os::DrvLock *lock = tvmw::os::drv_lock_create_biased();
    if (lock == nullptr) return nullptr;
    std::memset(pv_area, 0, ui4_len);
    g_ssma = Ssma{};
    g_ssma.start = static_cast<uint8_t *>(pv_area);
    g_ssma.free_ptr = g_ssma.start;
    g_ssma.lock = lock;
    buff_size = ui4_len;
    g_ready.store(true, std::memory_order_release);
    return pv_area;
}

void *ssma_alloc(uint32_t ui4_size) {
    const void *caller = __builtin_return_address(0);
    // Rounded in 64 bits, so a huge size cannot wrap into an accepted one.
    const uint64_t rounded = (static_cast<uint64_t>(ui4_size) + 16u) & ~static_cast<uint64_t>(3);
    if (rounded > kMaxRounded) {
        std::printf("[SSMA ERR]Alloc size out of bounds %" PRIu64 ", Caller 0x%08lx\n", rounded, addr(caller));
        return nullptr;
    }
    if (!g_ready.load(std::memory_order_acquire)) return nullptr;
    int barrel = 1;
    while (kBarrelSize[barrel] < rounded) ++barrel;

    Ssma &s = g_ssma;
    tvmw::os::BiasedLockGuard guard(s.lock);
    if (s.head[barrel] == nullptr && !carve(barrel)) {
        std::puts("[SSMA]Out of memory!!!");
        dump();
        return nullptr;
    }
    uint8_t *block = s.head[barrel];
    const uint32_t magic = get32(block + kOffMagic);
    const uint32_t next = get32(block + kOffNext);
    // A damaged head is never handed out: the list stays as it is, so the
    // damage can be looked at, and no one gets memory another one owns.
    if (magic == kMagicUsed) {
        dump();
        std::printf("[SSMA ERR] SSMA BUG, why does it require an in-use memory ,p:0x%08lx, asize :%d\n", addr(block),
                    static_cast<int>(rounded));
        return nullptr;
    }
    if (magic != kMagicFree || !next_is_sound(next, kBarrelSize[barrel])) {
        dump();
        std::puts("|* SSMA Memory dump:");
        std::puts("|* ...");
        std::printf("[SSMA ERR] Alloc: Memory overwritten? Address:0x%08lx\n", addr(block));
        return nullptr;
    }
    s.head[barrel] = block_at(next);
    put32(block + kOffMagic, kMagicUsed);
    put32(block + kOffNext, kNoBlock);
    put32(block + kOffSize, kBarrelSize[barrel]);
    return block + kHeaderSize;
}

void ssma_free(void *pv_mem) {
    const void *caller = __builtin_return_address(0);
    const uintptr_t p = reinterpret_cast<uintptr_t>(pv_mem);
    if (!g_ready.load(std::memory_order_acquire)) {
        print_invalid_pointer(pv_mem, nullptr, nullptr, caller);
        return;
    }
    Ssma &s = g_ssma;
    tvmw::os::BiasedLockGuard guard(s.lock);
    const uintptr_t start = reinterpret_cast<uintptr_t>(s.start);
    const uintptr_t free_ptr = reinterpret_cast<uintptr_t>(s.free_ptr);
    // The whole header must lie in the carved part.
    if (p < start + kHeaderSize || p - kHeaderSize >= free_ptr) {
        print_invalid_pointer(pv_mem, s.start, s.free_ptr, caller);
        return;
    }
    uint8_t *block = static_cast<uint8_t *>(pv_mem) - kHeaderSize;
    const uint32_t magic = get32(block + kOffMagic);
    const int barrel = barrel_of_size(get32(block + kOffSize));
    if (magic == kMagicFree) {
        std::printf("[SSMA ERR] Memory double free? Caller 0x%08lx\n", addr(caller));
        return;
    }
    // A stored size that is no barrel's, or a block running past the carved
    // part, is as damaged as a wrong magic.
    if (magic != kMagicUsed || barrel < 0 || p - kHeaderSize + kBarrelSize[barrel] > free_ptr) {
        std::printf("[SSMA ERR] Free:Memory overwritten?, Address:0x%08lx\n", addr(pv_mem));
        return;
    }
    put32(block + kOffNext, offset_of(s.head[barrel]));
    put32(block + kOffMagic, kMagicFree);
    s.head[barrel] = block;
}

}  // extern "C"
