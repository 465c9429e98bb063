// Memory-buffer object store and the string buffer on top of it.
//
// Where the objects lie is known only from the id table: an object's bytes
// may contain zero pairs that look like free space, so free runs are found
// between the objects the table points at, never by scanning the area for
// zeros. The serialised form is the id table and the compacted data area as
// they stand; a stream read back is checked entry by entry before it becomes
// a store, because it comes from storage and may be anything.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dbg/dbg_output.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_mem_buf.h"

namespace {

constexpr uint32_t kBrokenStore = ABORT_CODE(ABORT_MOD_FS_RAW, ABORT_KIND_STATE, 0x12);
static_assert(kBrokenStore == 0x01B20012u, "fatal-stop code of a broken store");

// Each object is stored as a two-byte length followed by its bytes, and ui4_used counts both: an
// object of 5 bytes takes 7.
constexpr uint32_t kLenWord = 2;
constexpr uint32_t kMinDataSize = 8;
constexpr uint32_t kMinGrowth = 512;
constexpr uint32_t kIdGrowth = 16;
constexpr uint32_t kIdBytes = 4;
static_assert(sizeof(uint32_t) == kIdBytes, "id table entries are 32-bit");

[[noreturn]] void broken_store(uint32_t ui4_line) { tvmw::dbg::fatal_stop("mem_buf", ui4_line, kBrokenStore); }

// Lengths are read and written byte by byte because an object can start at any offset, odd ones
// included.
uint16_t get_be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void put_be16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// One object of the area: [ui4_off, ui4_end) including its length word.
struct Span {
    uint32_t ui4_off;
    uint32_t ui4_end;
    // Index into the id table, from 0; the id that callers hold is one greater.
    uint16_t ui2_idx;
};

// Scratch list of the objects, released with the scope.
class Spans {
public:
    Spans() = default;
    ~Spans() { std::free(pt_); }
    Spans(const Spans &) = delete;
    Spans &operator=(const Spans &) = delete;

    // Call it once per list, since it overwrites pt_ without freeing. At least one element is
    // requested because malloc(0) may return null, which would look like running out of memory.
    bool reserve(uint32_t ui4_cnt) {
        pt_ = static_cast<Span *>(std::malloc(sizeof(Span) * std::max<uint32_t>(ui4_cnt, 1)));
        return pt_ != nullptr;
    }
    // Does not check the room: the caller must have reserved a slot for each object it adds.
    void add(const Span &t) { pt_[n_++] = t; }
    void sort() {
        auto by_off = [](const Span &a, const Span &b) { return a.ui4_off < b.ui4_off; };
        // Stores written in id order (the usual case) are sorted already.
        if (!std::is_sorted(pt_, pt_ + n_, by_off)) std::sort(pt_, pt_ + n_, by_off);
    }
    uint32_t size() const { return n_; }
    const Span &operator[](uint32_t i) const { return pt_[i]; }

private:
    Span *pt_ = nullptr;
    uint32_t n_ = 0;
};

// The object behind a used id, checked against the area. A store that
// fails the check was corrupted in memory: that stops the set.
Span object_at(const MEM_BUF_T *pt, uint16_t ui2_idx, uint32_t ui4_line) {
    uint32_t off = pt->pui4_id_tbl[ui2_idx];
    // The offset is compared first, so the subtraction cannot wrap.
    if (off >= pt->ui4_data_sz || pt->ui4_data_sz - off < kLenWord) broken_store(ui4_line);
    uint16_t len = get_be16(pt->pui1_data + off);
    // A zero length counts as damage because empty objects are never stored. With 64 bytes of data
    // and offset 60, 4 bytes remain, so the length may be at most 2.
    if (len == 0 || pt->ui4_data_sz - off - kLenWord < len) broken_store(ui4_line);
    return Span{off, off + kLenWord + len, ui2_idx};
}

// Objects of the store in offset order; false when out of memory.
bool collect(const MEM_BUF_T *pt, Spans &spans) {
    if (!spans.reserve(pt->ui2_ids_used)) return false;
    for (uint16_t i = 0; i < pt->ui2_id_tbl_sz; ++i) {
        if (pt->pui4_id_tbl[i] == MEM_BUF_FREE_ID) continue;
        // Tested before adding, because the list has only ui2_ids_used slots.
        if (spans.size() == pt->ui2_ids_used) broken_store(__LINE__);
        spans.add(object_at(pt, i, __LINE__));
    }
    if (spans.size() != pt->ui2_ids_used) broken_store(__LINE__);
    spans.sort();
    return true;
}

// Moves the objects (in offset order) down to close every gap.
void compact(MEM_BUF_T *pt, const Spans &spans) {
    // Objects at [0, 5) and [9, 15) end up at [0, 5) and [5, 11). Ids stay the same, only the
    // table's offsets change. The spans keep the old offsets, so the list is stale afterwards.
    uint32_t end = 0;
    for (uint32_t i = 0; i < spans.size(); ++i) {
        const Span &s = spans[i];
        if (s.ui4_off < end) broken_store(__LINE__);  // overlapping objects
        uint32_t sz = s.ui4_end - s.ui4_off;
        if (s.ui4_off != end) {
            // An object moves only downwards and in offset order, so it cannot overwrite one still
            // to be moved. It may overlap its own old place when the gap is smaller than the
            // object, hence memmove.
            std::memmove(pt->pui1_data + end, pt->pui1_data + s.ui4_off, sz);
            pt->pui4_id_tbl[s.ui2_idx] = end;
        }
        end += sz;
    }
    uint32_t freed = pt->ui4_data_sz - end;
    std::memset(pt->pui1_data + end, 0, freed);
    // The sizes just added up must agree with the running count in ui4_used; a difference means
    // that the bookkeeping is damaged.
    if (freed != pt->ui4_data_sz - pt->ui4_used) broken_store(__LINE__);
}

// Returns the id, not the index, which is also the number of table entries up to the last used
// one: used indexes 0 and 4 give 5. An empty table gives 0.
uint16_t highest_used_id(const MEM_BUF_T *pt) {
    for (uint16_t i = pt->ui2_id_tbl_sz; i > 0; --i) {
        if (pt->pui4_id_tbl[i - 1] != MEM_BUF_FREE_ID) return i;
    }
    return 0;
}

void fill_free(uint32_t *pui4_tbl, uint32_t ui4_from, uint32_t ui4_to) {
    std::fill(pui4_tbl + ui4_from, pui4_tbl + ui4_to, MEM_BUF_FREE_ID);
}

// Gives an empty store with a zeroed area and every id free. ui4_ids must fit in 16 bits, as it is
// narrowed below.
MEM_BUF_T *new_store(uint32_t ui4_ids, uint32_t ui4_data_sz) {
    MEM_BUF_T *pt = static_cast<MEM_BUF_T *>(x_mem_calloc(1, sizeof(MEM_BUF_T)));
    if (pt == nullptr) return nullptr;
    pt->pui1_data = static_cast<uint8_t *>(x_mem_calloc(ui4_data_sz, 1));
    pt->pui4_id_tbl = static_cast<uint32_t *>(x_mem_alloc(ui4_ids * kIdBytes));
    if (pt->pui1_data == nullptr || pt->pui4_id_tbl == nullptr) {
        // The structure came zeroed, so whichever member was not allocated is null here.
        x_mem_buf_free(pt);
        return nullptr;
    }
    pt->ui4_data_sz = ui4_data_sz;
    pt->ui2_id_tbl_sz = static_cast<uint16_t>(ui4_ids);
    fill_free(pt->pui4_id_tbl, 0, ui4_ids);
    return pt;
}

// Where an object of ui4_need bytes goes in an area of ui4_cap bytes (the
// current one, or the one it is about to grow to). b_compact: only after
// compaction, at the end of the closed-up objects.
struct Placement {
    uint32_t ui4_off;
    bool b_compact;
};

// Tries the end of the last object, then the first gap that is large enough, then compaction. It
// changes nothing in the store. The caller must have made sure that ui4_cap - ui4_used is at least
// ui4_need, or the compaction answer would not fit.
int32_t place(const MEM_BUF_T *pt, uint32_t ui4_cap, uint32_t ui4_need, Spans &spans, Placement *pt_place) {
    *pt_place = Placement{0, false};
    if (pt->ui2_ids_used == 0) return MEM_BUFR_OK;
    uint32_t last_end = 0;
    // Ids are reused and gaps are filled, so the highest id need not be the last object in the
    // area; the largest end has to be searched for.
    for (uint16_t i = 0; i < pt->ui2_id_tbl_sz; ++i) {
        if (pt->pui4_id_tbl[i] != MEM_BUF_FREE_ID) {
            last_end = std::max(last_end, object_at(pt, i, __LINE__).ui4_end);
        }
    }
    // Appending needs no scratch list, so the usual write neither allocates nor sorts here. With a
    // capacity of 64 and a last end of 50, a need of 14 still fits and 15 does not.
    if (ui4_cap - last_end >= ui4_need) {
        pt_place->ui4_off = last_end;
        return MEM_BUFR_OK;
    }
    if (!collect(pt, spans)) return MEM_BUFR_OUT_OF_MEM;
    // The room before the first object is left to compaction.
    for (uint32_t i = 0; i + 1 < spans.size(); ++i) {
        if (spans[i + 1].ui4_off < spans[i].ui4_end) broken_store(__LINE__);
        if (spans[i + 1].ui4_off - spans[i].ui4_end >= ui4_need) {
            pt_place->ui4_off = spans[i].ui4_end;
            return MEM_BUFR_OK;
        }
    }
    *pt_place = Placement{pt->ui4_used, true};
    // Once the gaps are closed the objects end exactly at ui4_used, so that is the new object's
    // offset. The caller has to run compact() with these spans before storing anything there.
    return MEM_BUFR_OK;
}

}  // namespace

extern "C" {

int32_t x_mem_buf_create(uint16_t ui2_id_cnt, uint32_t ui4_data_sz, MEM_BUF_T **ppt_buf) {
    if (ppt_buf == nullptr) return MEM_BUFR_INV_ARG;
    // A store never holds more than its limits, so that every store can be
    // serialised and read back.
    uint32_t ids = std::min<uint32_t>(std::max<uint16_t>(ui2_id_cnt, 1), MEM_BUF_MAX_IDS);
    uint32_t data = std::min(std::max(ui4_data_sz, kMinDataSize), MEM_BUF_MAX_DATA_SIZE);
    *ppt_buf = new_store(ids, data);
    // On failure the caller's pointer has been set to null.
    return *ppt_buf != nullptr ? MEM_BUFR_OK : MEM_BUFR_OUT_OF_MEM;
}

int32_t x_mem_buf_free(MEM_BUF_T *pt_buf) {
    if (pt_buf == nullptr) return MEM_BUFR_OK;
    x_mem_free(pt_buf->pui1_data);
    x_mem_free(pt_buf->pui4_id_tbl);
    x_mem_free(pt_buf);
    return MEM_BUFR_OK;
}

// Copies the area with its gaps, so the offsets stay right and every id means the same object in
// both stores.
MEM_BUF_T *x_mem_buf_dup(const MEM_BUF_T *pt_buf) {
    if (pt_buf == nullptr) return nullptr;
    MEM_BUF_T *pt = new_store(pt_buf->ui2_id_tbl_sz, pt_buf->ui4_data_sz);
    if (pt == nullptr) return nullptr;
    std::memcpy(pt->pui1_data, pt_buf->pui1_data, pt_buf->ui4_data_sz);
    std::memcpy(pt->pui4_id_tbl, pt_buf->pui4_id_tbl, pt_buf->ui2_id_tbl_sz * kIdBytes);
    pt->ui4_used = pt_buf->ui4_used;
    pt->ui2_ids_used = pt_buf->ui2_ids_used;
    return pt;
}

// Stores a copy of the object and returns its id, which is the table index plus one; 0 stands for
// "no object".
int32_t x_mem_buf_write_object(MEM_BUF_T *pt_buf, const void *pv_obj, uint32_t ui4_len, uint16_t *pui2_id) {
    if (pui2_id == nullptr) return MEM_BUFR_INV_ARG;
    *pui2_id = 0;
    // An empty object takes no space and gets id 0. This comes before the check of the store, so
    // it succeeds even without one.
    if (pv_obj == nullptr || ui4_len == 0) return MEM_BUFR_OK;
    if (pt_buf == nullptr) return MEM_BUFR_INV_ARG;
    MEM_BUF_T *pt = pt_buf;
    // A longer object is cut to the limit and the call still reports success.
    uint32_t len = std::min(ui4_len, MEM_BUF_MAX_OBJ_LEN);
    uint32_t need = len + kLenWord;

    // Everything that can fail is prepared first, so a failure leaves the
    // store as it was.
    uint32_t idx = 0;
    while (idx < pt->ui2_id_tbl_sz && pt->pui4_id_tbl[idx] != MEM_BUF_FREE_ID) ++idx;
    uint32_t *new_tbl = nullptr;
    uint32_t new_tbl_sz = pt->ui2_id_tbl_sz;
    // The search above takes the lowest free index, so a deleted object's id is handed out again.
    // The table grows only when no entry is free.
    if (idx == pt->ui2_id_tbl_sz) {
        if (new_tbl_sz >= MEM_BUF_MAX_IDS) return MEM_BUFR_OUT_OF_MEM;
        new_tbl_sz = std::min<uint32_t>(new_tbl_sz + kIdGrowth, MEM_BUF_MAX_IDS);
        // Built beside the old table, which stays in use until nothing more can fail.
        new_tbl = static_cast<uint32_t *>(x_mem_alloc(new_tbl_sz * kIdBytes));
        if (new_tbl == nullptr) return MEM_BUFR_OUT_OF_MEM;
        std::memcpy(new_tbl, pt->pui4_id_tbl, pt->ui2_id_tbl_sz * kIdBytes);
        fill_free(new_tbl, pt->ui2_id_tbl_sz, new_tbl_sz);
    }

    uint32_t cap = pt->ui4_data_sz;
    // Counts all free bytes, gaps included, so the area grows only when compaction could not make
    // room either. With a capacity of 512, 500 used and a need of 22, it grows to 1024.
    if (cap - pt->ui4_used < need) {
        cap = std::min(cap + std::max(kMinGrowth, need), MEM_BUF_MAX_DATA_SIZE);
        // The size limit may have cut the growth short.
        if (cap - pt->ui4_used < need) {
            x_mem_free(new_tbl);
            return MEM_BUFR_OUT_OF_MEM;
        }
    }
    Spans spans;
    Placement at;
    // Runs before the area grows, because it may need memory for its list. It is given the future
    // capacity so that it can already place the object in the new room.
    if (place(pt, cap, need, spans, &at) != MEM_BUFR_OK) {
        x_mem_free(new_tbl);
        return MEM_BUFR_OUT_OF_MEM;
    }
    // This is the last step that can fail; up to here the store is unchanged.
    if (cap != pt->ui4_data_sz) {
        uint8_t *data = static_cast<uint8_t *>(x_mem_realloc(pt->pui1_data, cap));
        if (data == nullptr) {
            x_mem_free(new_tbl);
            return MEM_BUFR_OUT_OF_MEM;
        }
        std::memset(data + pt->ui4_data_sz, 0, cap - pt->ui4_data_sz);
        pt->pui1_data = data;
        pt->ui4_data_sz = cap;
    }
    if (new_tbl != nullptr) {
        x_mem_free(pt->pui4_id_tbl);
        pt->pui4_id_tbl = new_tbl;
        pt->ui2_id_tbl_sz = static_cast<uint16_t>(new_tbl_sz);
    }
    // Must come after the table swap: compact() writes the moved offsets into the store's current
    // table, and in the old one they would be lost.
    if (at.b_compact) compact(pt, spans);

    put_be16(pt->pui1_data + at.ui4_off, static_cast<uint16_t>(len));
    // The area may have been reallocated or compacted by now, so pv_obj must not point into this
    // same store.
    std::memcpy(pt->pui1_data + at.ui4_off + kLenWord, pv_obj, len);
    pt->pui4_id_tbl[idx] = at.ui4_off;
    pt->ui4_used += need;
    ++pt->ui2_ids_used;
    *pui2_id = static_cast<uint16_t>(idx + 1);
    return MEM_BUFR_OK;
}

int32_t x_mem_buf_get_object_len(const MEM_BUF_T *pt_buf, uint16_t ui2_id, uint16_t *pui2_len) {
    if (pui2_len == nullptr) return MEM_BUFR_INV_ARG;
    *pui2_len = 0;
    if (pt_buf == nullptr) return MEM_BUFR_INV_ARG;
    // Id 0 is the empty object: length 0 and no error.
    if (ui2_id == 0) return MEM_BUFR_OK;
    uint16_t idx = static_cast<uint16_t>(ui2_id - 1);
    if (idx >= pt_buf->ui2_id_tbl_sz || pt_buf->pui4_id_tbl[idx] == MEM_BUF_FREE_ID) {
        return MEM_BUFR_INV_ID;
    }
    Span s = object_at(pt_buf, idx, __LINE__);
    *pui2_len = static_cast<uint16_t>(s.ui4_end - s.ui4_off - kLenWord);
    return MEM_BUFR_OK;
}

// *pui2_len is the buffer's size on entry and the number of bytes copied on return. An object of
// 10 bytes read into a buffer of 4 gives its first 4 bytes, a length of 4 and
// MEM_BUFR_BUF_TOO_SMALL.
int32_t x_mem_buf_get_object(const MEM_BUF_T *pt_buf, uint16_t ui2_id, void *pv_buf, uint16_t *pui2_len) {
    if (pui2_len == nullptr || pv_buf == nullptr || *pui2_len == 0) return MEM_BUFR_INV_ARG;
    uint16_t obj_len = 0;
    int32_t r = x_mem_buf_get_object_len(pt_buf, ui2_id, &obj_len);
    if (r != MEM_BUFR_OK || obj_len == 0) {
        *pui2_len = 0;
        return r;
    }
    uint16_t n = std::min(*pui2_len, obj_len);
    // The length query above has already checked the id and the object's bounds.
    std::memcpy(pv_buf, pt_buf->pui1_data + pt_buf->pui4_id_tbl[ui2_id - 1] + kLenWord, n);
    *pui2_len = n;
    return n < obj_len ? MEM_BUFR_BUF_TOO_SMALL : MEM_BUFR_OK;
}

int32_t x_mem_buf_cmp_object(const MEM_BUF_T *pt_buf, uint16_t ui2_id, const void *pv_obj, uint32_t ui4_len) {
    uint16_t obj_len = 0;
    int32_t r = x_mem_buf_get_object_len(pt_buf, ui2_id, &obj_len);
    if (r != MEM_BUFR_OK) return r;
    // Lengths are compared first, so a null pv_obj is an error only when the lengths agree and are
    // not zero. Id 0 equals any object of length 0.
    if (ui4_len != obj_len) return MEM_BUFR_NOT_EQUAL;
    if (obj_len == 0) return MEM_BUFR_OK;
    if (pv_obj == nullptr) return MEM_BUFR_INV_ARG;
    const uint8_t *p = pt_buf->pui1_data + pt_buf->pui4_id_tbl[ui2_id - 1] + kLenWord;
    return std::memcmp(p, pv_obj, obj_len) == 0 ? MEM_BUFR_OK : MEM_BUFR_NOT_EQUAL;
}

// Deleting id 0, an unknown id or one already free succeeds and does nothing.
int32_t x_mem_buf_del_object(MEM_BUF_T *pt_buf, uint16_t ui2_id) {
    if (pt_buf == nullptr || ui2_id == 0 || ui2_id > pt_buf->ui2_id_tbl_sz) return MEM_BUFR_OK;
    uint16_t idx = static_cast<uint16_t>(ui2_id - 1);
    if (pt_buf->pui4_id_tbl[idx] == MEM_BUF_FREE_ID) return MEM_BUFR_OK;
    Span s = object_at(pt_buf, idx, __LINE__);
    uint32_t sz = s.ui4_end - s.ui4_off;
    // Checked before the counters are lowered, as both are unsigned and would wrap.
    if (pt_buf->ui4_used < sz || pt_buf->ui2_ids_used == 0) broken_store(__LINE__);
    // The bytes become a gap for place() to reuse or compact() to close; neither the area nor the
    // table shrinks.
    std::memset(pt_buf->pui1_data + s.ui4_off, 0, sz);
    pt_buf->pui4_id_tbl[idx] = MEM_BUF_FREE_ID;
    pt_buf->ui4_used -= sz;
    --pt_buf->ui2_ids_used;
    return MEM_BUFR_OK;
}

int32_t x_mem_buf_del_all_objects(MEM_BUF_T *pt_buf) {
    if (pt_buf == nullptr) return MEM_BUFR_OK;
    std::memset(pt_buf->pui1_data, 0, pt_buf->ui4_data_sz);
    fill_free(pt_buf->pui4_id_tbl, 0, pt_buf->ui2_id_tbl_sz);
    pt_buf->ui4_used = 0;
    pt_buf->ui2_ids_used = 0;
    return MEM_BUFR_OK;
}

// Objects of 5 and 10 bytes under ids 1 and 3 use 7 + 12 bytes of data and three table entries: 19
// + 12 + 8 = 39.
uint32_t x_mem_buf_persistent_sz(const MEM_BUF_T *pt_buf) {
    constexpr uint32_t kCounts = 8;  // the two byte counts
    if (pt_buf == nullptr || pt_buf->ui2_ids_used == 0) return kCounts;
    return pt_buf->ui4_used + kIdBytes * highest_used_id(pt_buf) + kCounts;
}

// Hands out pointers into the store itself, so there is nothing to free, and they hold only until
// the store is changed or freed. The store is not const because it is compacted first; ids are
// kept.
int32_t x_mem_buf_serialize(MEM_BUF_T *pt_buf, uint32_t aui4_len[2], const void *apv_data[2]) {
    if (aui4_len == nullptr || apv_data == nullptr) return MEM_BUFR_INV_ARG;
    aui4_len[0] = aui4_len[1] = 0;
    apv_data[0] = apv_data[1] = nullptr;
    // An empty store gives two zero counts and null pointers, which
    // x_mem_buf_create_from_byte_stream turns back into an empty store.
    if (pt_buf == nullptr || pt_buf->ui2_ids_used == 0) return MEM_BUFR_OK;
    Spans spans;
    if (!collect(pt_buf, spans)) return MEM_BUFR_OUT_OF_MEM;
    compact(pt_buf, spans);
    // Free entries after the last used one are left out. Those before it stay, since an entry's
    // position is its id. Entries are in host byte order, unlike the object lengths.
    aui4_len[0] = kIdBytes * highest_used_id(pt_buf);
    aui4_len[1] = pt_buf->ui4_used;
    apv_data[0] = pt_buf->pui4_id_tbl;
    apv_data[1] = pt_buf->pui1_data;
    return MEM_BUFR_OK;
}

MEM_BUF_T *x_mem_buf_create_from_byte_stream(const uint32_t aui4_len[2], const void *const apv_data[2]) {
    if (aui4_len == nullptr || apv_data == nullptr) return nullptr;
    uint32_t id_bytes = aui4_len[0];
    uint32_t data_bytes = aui4_len[1];
    if ((id_bytes != 0 && apv_data[0] == nullptr) || (data_bytes != 0 && apv_data[1] == nullptr)) {
        return nullptr;
    }
    // Checked before the sizes are rounded up and used for allocation.
    if (id_bytes > MEM_BUF_MAX_IDS * kIdBytes || data_bytes > MEM_BUF_MAX_DATA_SIZE) return nullptr;
    // Rounds up to whole entries: 10 bytes give 3. The area is rounded to a multiple of 4 in the
    // same way, so 13 bytes give 16.
    uint32_t ids = std::max<uint32_t>((id_bytes + kIdBytes - 1) / kIdBytes, 1);
    uint32_t cap = std::max((data_bytes + 3) & ~3u, kMinDataSize);
    MEM_BUF_T *pt = new_store(ids, cap);
    if (pt == nullptr) return nullptr;
    if (id_bytes != 0) std::memcpy(pt->pui4_id_tbl, apv_data[0], id_bytes);
    if (data_bytes != 0) std::memcpy(pt->pui1_data, apv_data[1], data_bytes);

    // The objects must lie inside the data count, each with a non-zero
    // length, and cover it exactly without overlapping: that is what
    // serialising leaves, and what the placing and compacting rely on.
    Spans spans;
    bool ok = spans.reserve(ids);
    uint32_t used = 0;
    for (uint32_t i = 0; ok && i < ids; ++i) {
        uint32_t off = pt->pui4_id_tbl[i];
        if (off == MEM_BUF_FREE_ID) continue;
        // Measured against data_bytes, not the rounded capacity, so no object can reach into the
        // padding.
        ok = off < data_bytes && data_bytes - off >= kLenWord;
        if (!ok) break;
        uint32_t len = get_be16(pt->pui1_data + off);
        ok = len != 0 && data_bytes - off - kLenWord >= len;
        if (!ok) break;
        spans.add(Span{off, off + kLenWord + len, static_cast<uint16_t>(i)});
        used += kLenWord + len;
    }
    if (ok) {
        spans.sort();
        // The sum alone is not enough: two ids pointing at the same 8-byte span would add up to a
        // data count of 16. Together with the test of neighbours for overlap it leaves no gap and
        // no shared byte.
        ok = used == data_bytes;
        for (uint32_t i = 0; ok && i + 1 < spans.size(); ++i) ok = spans[i].ui4_end <= spans[i + 1].ui4_off;
    }
    if (!ok) {
        x_mem_buf_free(pt);
        return nullptr;
    }
    pt->ui4_used = used;
    pt->ui2_ids_used = static_cast<uint16_t>(spans.size());
    return pt;
}

void _mem_buf_mem_usage(const MEM_BUF_T *) {}
void _mem_buf_diagnostic(const MEM_BUF_T *) {}
void x_mem_buf_diagnostic(const MEM_BUF_T *) {}

// The string buffer: the same store holding strings without their NUL.

int32_t x_str_buf_create(uint16_t ui2_id_cnt, uint32_t ui4_data_sz, STR_BUF_T **ppt_buf) {
    return x_mem_buf_create(ui2_id_cnt, ui4_data_sz, ppt_buf);
}
int32_t x_str_buf_free(STR_BUF_T *pt_buf) { return x_mem_buf_free(pt_buf); }
STR_BUF_T *x_str_buf_dup(const STR_BUF_T *pt_buf) { return x_mem_buf_dup(pt_buf); }
int32_t x_str_buf_serialize(STR_BUF_T *pt_buf, uint32_t aui4_len[2], const void *apv_data[2]) {
    return x_mem_buf_serialize(pt_buf, aui4_len, apv_data);
}
STR_BUF_T *x_str_buf_create_from_byte_stream(const uint32_t aui4_len[2], const void *const apv_data[2]) {
    return x_mem_buf_create_from_byte_stream(aui4_len, apv_data);
}
uint32_t x_str_buf_persistent_sz(const STR_BUF_T *pt_buf) { return x_mem_buf_persistent_sz(pt_buf); }
int32_t x_str_buf_del_string(STR_BUF_T *pt_buf, uint16_t ui2_id) { return x_mem_buf_del_object(pt_buf, ui2_id); }
int32_t x_str_buf_del_all_string(STR_BUF_T *pt_buf) { return x_mem_buf_del_all_objects(pt_buf); }
// The length does not include a terminating NUL.
int32_t x_str_buf_get_strlen(const STR_BUF_T *pt_buf, uint16_t ui2_id, uint16_t *pui2_len) {
    return x_mem_buf_get_object_len(pt_buf, ui2_id, pui2_len);
}
void x_str_buf_diagnostic(const STR_BUF_T *pt_buf) { x_mem_buf_diagnostic(pt_buf); }

// A null or empty string is not stored and gets id 0.
int32_t x_str_buf_write_string(STR_BUF_T *pt_buf, const char *ps_str, uint16_t *pui2_id) {
    size_t len = ps_str != nullptr ? std::strlen(ps_str) : 0;
    // Limited before narrowing, so that a huge length cannot wrap to a small one.
    return x_mem_buf_write_object(pt_buf, ps_str, static_cast<uint32_t>(std::min<size_t>(len, UINT32_MAX)), pui2_id);
}

// *pui2_size is the buffer's size with room for the NUL on entry, and the string's length without
// it on return. Id 0 gives an empty string.
int32_t x_str_buf_get_string(const STR_BUF_T *pt_buf, uint16_t ui2_id, char *ps_buf, uint16_t *pui2_size) {
    if (pui2_size == nullptr || ps_buf == nullptr || *pui2_size == 0) return MEM_BUFR_INV_ARG;
    uint16_t size = *pui2_size;
    uint16_t got = size;
    int32_t r = x_mem_buf_get_object(pt_buf, ui2_id, ps_buf, &got);
    // One byte must be left for the NUL. "abcd" in a buffer of 4 fills it completely, so it falls
    // through and comes back as "abc" with length 3 and MEM_BUFR_BUF_TOO_SMALL.
    if (r == MEM_BUFR_OK && got < size) {
        ps_buf[got] = '\0';
        *pui2_size = got;
        return MEM_BUFR_OK;
    }
    if (r == MEM_BUFR_OK || r == MEM_BUFR_BUF_TOO_SMALL) {
        ps_buf[size - 1] = '\0';
        *pui2_size = static_cast<uint16_t>(size - 1);
        return MEM_BUFR_BUF_TOO_SMALL;
    }
    // After any other error the caller still gets a terminated, empty string.
    ps_buf[0] = '\0';
    *pui2_size = 0;
    return r;
}

// A null string compares as an empty one, so it equals id 0.
int32_t x_str_buf_cmp_string(const STR_BUF_T *pt_buf, uint16_t ui2_id, const char *ps_str) {
    size_t len = ps_str != nullptr ? std::strlen(ps_str) : 0;
    return x_mem_buf_cmp_object(pt_buf, ui2_id, ps_str, static_cast<uint32_t>(std::min<size_t>(len, UINT32_MAX)));
}

}  // extern "C"
