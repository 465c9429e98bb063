// Storage of the model's records. A record (an element or an attribute with
// its fixed texts) sits behind a small head that says where it came from:
// a block of its own, or a chunk shared with other records: a parse puts an
// element and all its attributes into one chunk, sized for them. A chunk
// counts the records still in it and goes back to the allocator with the
// last one, so any element or attribute of a parsed tree can be freed alone,
// in any order, from any thread.
#include <atomic>
#include <new>

#include "data/xml/xml_internal.h"
#include "x_mem.h"

namespace tvmw::xml {

struct Chunk {
    // Records carved from the chunk and not yet freed, plus one while the
    // arena still carves from it.
    std::atomic<uint32_t> live;
};

namespace {

struct RecHead {
    Chunk *chunk;  // null: the record has a block of its own
};

// Records hold pointers and 32-bit words only: pointer alignment is theirs,
// and what any allocator gives.
constexpr size_t kAlign = alignof(void *);
constexpr size_t kChunkHead = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;

static_assert(sizeof(RecHead) % kAlign == 0 && alignof(Chunk) <= kAlign, "records stay aligned");
static_assert(alignof(XML_ELEMENT_T) <= kAlign && alignof(XML_ATTRIBUTE_T) <= kAlign, "records stay aligned");

void chunk_drop(Chunk *c) {
    if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        c->~Chunk();
        x_mem_free(c);
    }
}

}  // namespace

size_t rec_room(size_t size) {
    if (size > SIZE_MAX / 4) return SIZE_MAX / 2;
    return (sizeof(RecHead) + size + kAlign - 1) / kAlign * kAlign;
}

bool arena_reserve(Arena *a, size_t bytes) {
    arena_done(a);
    if (bytes > SIZE_MAX / 2) return false;
    void *mem = x_mem_alloc(kChunkHead + bytes);
    if (mem == nullptr) return false;
    a->cur = new (mem) Chunk{{1}};
    a->used = kChunkHead;
    a->cap = kChunkHead + bytes;
    return true;
}

void *rec_alloc(Arena *a, size_t size) {
    const size_t need = rec_room(size);
    if (need > SIZE_MAX / 4) return nullptr;
    if (a != nullptr && a->cur != nullptr && a->cap - a->used >= need) {
        // The offset is a multiple of the alignment inside an aligned block.
        void *at = static_cast<char *>(static_cast<void *>(a->cur)) + a->used;
        a->used += need;
        a->cur->live.fetch_add(1, std::memory_order_relaxed);
        auto *h = static_cast<RecHead *>(at);
        h->chunk = a->cur;
        return h + 1;
    }
    void *mem = x_mem_alloc(sizeof(RecHead) + size);
    if (mem == nullptr) return nullptr;
    auto *h = static_cast<RecHead *>(mem);
    h->chunk = nullptr;
    return h + 1;
}

void rec_free(void *rec) {
    if (rec == nullptr) return;
    RecHead *h = static_cast<RecHead *>(rec) - 1;
    if (h->chunk != nullptr) {
        chunk_drop(h->chunk);
    } else {
        x_mem_free(h);
    }
}

void arena_done(Arena *a) {
    if (a->cur != nullptr) chunk_drop(a->cur);
    a->cur = nullptr;
    a->used = a->cap = 0;
}

}  // namespace tvmw::xml
