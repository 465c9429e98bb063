// Interface registries of widget, content and border types.
//
// Each entry lives in its own heap block, so that a widget that keeps a
// pointer to its type's record keeps it through any later growth of the
// table of entry pointers; a failed growth keeps every entry. A mutex makes a
// late registration safe against lookups on other threads.
#include <cstring>
#include <mutex>

#include "wgl/wgl_intf.h"

#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_util.h"

namespace {

// Maps a numeric type key to a record of callbacks, in three separate tables built from one
// template. Registration copies the caller's record into a new entry; a lookup scans the entries
// under the same mutex and yields a pointer into the entry for widgets, a copy for contents and
// borders. Outside test builds an entry is not replaced or removed, so a widget record's pointer
// stays good after the mutex is released.
constexpr uint32_t kGrowBy = 10;

template <typename Rec>
class Registry {
public:
    int32_t add(uint32_t key, const Rec *pt_rec) {
        if (pt_rec == nullptr) return WGLR_INV_ARG;
        std::lock_guard<std::mutex> guard(mu_);
        // A key registers once: a second add is refused and the first record stays unchanged for
        // those who already point to it.
        if (find(key) != nullptr) return WGLR_INV_ARG;
        // The first add finds 0 >= 0 and makes room for 10 pointers; the eleventh finds 10 >= 10
        // and grows the table to 20.
        if (count_ >= cap_) {
            auto **grown = static_cast<Entry **>(x_mem_calloc(cap_ + kGrowBy, sizeof(Entry *)));
            if (grown == nullptr) return WGLR_OUT_OF_MEMORY;
            // On the first growth slots_ is null, which memcpy must not be given even for zero
            // bytes.
            if (count_ != 0) std::memcpy(grown, slots_, sizeof(Entry *) * count_);
            x_mem_free(slots_);
            slots_ = grown;
            cap_ += kGrowBy;
        }
        auto *e = static_cast<Entry *>(x_mem_alloc(sizeof(Entry)));
        // count_ has not moved yet, so a failure here adds nothing; a table grown just above stays
        // for the next add.
        if (e == nullptr) return WGLR_OUT_OF_MEMORY;
        e->key = key;
        e->rec = *pt_rec;
        slots_[count_++] = e;
        return WGLR_OK;
    }
    const Rec *get(uint32_t key) {
        std::lock_guard<std::mutex> guard(mu_);
        Entry *e = find(key);
        return e != nullptr ? &e->rec : nullptr;
    }
    uint32_t capacity() {
        std::lock_guard<std::mutex> guard(mu_);
        return cap_;
    }
    uint32_t count() {
        std::lock_guard<std::mutex> guard(mu_);
        return count_;
    }

#ifdef TVMW_TEST_SEAMS
    // Frees the entries before the table that leads to them. Pointers from an earlier get dangle
    // afterwards.
    void reset() {
        std::lock_guard<std::mutex> guard(mu_);
        for (uint32_t i = 0; i < count_; ++i) x_mem_free(slots_[i]);
        x_mem_free(slots_);
        slots_ = nullptr;
        cap_ = count_ = 0;
    }
#endif

private:
    struct Entry {
        uint32_t key;
        Rec rec;
    };
    // The caller holds mu_. Locking it here would deadlock, as std::mutex is not recursive.
    Entry *find(uint32_t key) {
        for (uint32_t i = 0; i < count_; ++i) {
            if (slots_[i]->key == key) return slots_[i];
        }
        return nullptr;
    }
    std::mutex mu_;
    Entry **slots_ = nullptr;
    uint32_t cap_ = 0;
    uint32_t count_ = 0;
};

Registry<WGL_WIDGET_INTF_T> g_widgets;
Registry<WGL_CONTENT_INTF_T> g_contents;
Registry<WGL_BORDER_INTF_T> g_borders;

// Copies after get has released the mutex, which works because a stored record is not written
// again. On an error *pt_out keeps its old value.
template <typename Rec>
int32_t query_copy(Registry<Rec> &reg, uint32_t key, Rec *pt_out) {
    if (pt_out == nullptr) return WGLR_INV_ARG;
    const Rec *p = reg.get(key);
    if (p == nullptr) return WGLR_INV_TYPE;
    *pt_out = *p;
    return WGLR_OK;
}

}  // namespace

namespace tvmw::wgl {
// Capacity and count of registry 0 widgets, 1 contents, 2 borders.
uint32_t intf_capacity(int kind) {
    // A kind other than 0 or 1 reads the borders.
    return kind == 0 ? g_widgets.capacity() : kind == 1 ? g_contents.capacity() : g_borders.capacity();
}
uint32_t intf_count(int kind) {
    return kind == 0 ? g_widgets.count() : kind == 1 ? g_contents.count() : g_borders.count();
}
#ifdef TVMW_TEST_SEAMS
void intf_reset() {
    g_widgets.reset();
    g_contents.reset();
    g_borders.reset();
}
#endif
}  // namespace tvmw::wgl

extern "C" {

TVMW_API int32_t wgl_register_comp_intf(HANDLE_TYPE_T e_type, const WGL_WIDGET_INTF_T *pt_intf) {
    return g_widgets.add(e_type, pt_intf);
}

TVMW_API int32_t wgl_register_content_intf(uint32_t ui4_type, const WGL_CONTENT_INTF_T *pt_intf) {
    return g_contents.add(ui4_type, pt_intf);
}

TVMW_API int32_t wgl_register_border_intf(uint32_t ui4_type, const WGL_BORDER_INTF_T *pt_intf) {
    return g_borders.add(ui4_type, pt_intf);
}

// Hands out the registry's own record, so the caller must not free it.
TVMW_API int32_t wgl_query_comp_intf(HANDLE_TYPE_T e_type, const WGL_WIDGET_INTF_T **ppt_intf) {
    if (ppt_intf == nullptr) return WGLR_INV_ARG;
    const WGL_WIDGET_INTF_T *p = g_widgets.get(e_type);
    if (p == nullptr) return WGLR_INV_TYPE;
    *ppt_intf = p;
    return WGLR_OK;
}

TVMW_API int32_t wgl_query_content_intf(uint32_t ui4_type, WGL_CONTENT_INTF_T *pt_intf) {
    return query_copy(g_contents, ui4_type, pt_intf);
}

TVMW_API int32_t wgl_query_border_intf(uint32_t ui4_type, WGL_BORDER_INTF_T *pt_intf) {
    return query_copy(g_borders, ui4_type, pt_intf);
}

}  // extern "C"
