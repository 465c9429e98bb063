// The animation path library, the default action maps per widget type, and
// the helpers of path functions. Both stores are filled at start-up on the
// host's thread and read afterwards.
#include <atomic>
#include <cstring>
#include <mutex>

#include "wgl/wgl_anim_internal.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"

extern "C" {
// One queue of default maps per widget type, indexed by queue_of. g_path_mu guards only the path
// library; no map function here takes a lock, so adding, removing or emptying maps must not run
// beside a reader.
TVMW_API WGL_ANIM_MAP_Q_T _at_g_anim_map_q[15];
}

namespace {

// find_map answers actions 0 to 11 and returns null from 12 on.
constexpr uint8_t kLookupActions = 12;

// A path in the doubly linked library. The node owns t_path.pt_steps, a copy made from the
// caller's array, and unlink_path frees both.
struct PathNode {
    WGL_ANIM_PATH_T t_path;
    PathNode *pt_prev;
    PathNode *pt_next;
};

// The path library's lock: a begin copies a path's steps while the host may
// be replacing them.
std::mutex g_path_mu;
// First and last are both null when the library is empty. The list and g_path_count change only
// under g_path_mu.
PathNode *g_path_first = nullptr;
PathNode *g_path_last = nullptr;
uint16_t g_path_count = 0;
// Atomic because the setter and getter of the flag use it without g_path_mu.
std::atomic<uint32_t> g_lib_flags{0};
constexpr uint32_t kLbDefaultAnim = 0x40;

// Call with g_path_mu held. WGL_ANIM_NO_PATH matches nothing, even though the list is not searched
// for it.
PathNode *find_path(uint32_t ui4_id) {
    if (ui4_id == WGL_ANIM_NO_PATH) return nullptr;
    for (PathNode *n = g_path_first; n != nullptr; n = n->pt_next) {
        if (n->t_path.ui4_id == ui4_id) return n;
    }
    return nullptr;
}

// Call with g_path_mu held. A missing neighbour means the node was at an end of the list, so the
// list head or tail is moved instead. The node is freed here: a caller walking the list must not
// read n afterwards.
void unlink_path(PathNode *n) {
    (n->pt_prev != nullptr ? n->pt_prev->pt_next : g_path_first) = n->pt_next;
    (n->pt_next != nullptr ? n->pt_next->pt_prev : g_path_last) = n->pt_prev;
    x_mem_free(n->t_path.pt_steps);
    x_mem_free(n);
    --g_path_count;
}

// The caller owns the result and must pass a count above 0; null means the allocation failed.
WGL_ANIM_TIMING_T *copy_steps(const WGL_ANIM_TIMING_T *pt_src, uint16_t ui2_count) {
    auto *p = static_cast<WGL_ANIM_TIMING_T *>(x_mem_alloc(sizeof(WGL_ANIM_TIMING_T) * ui2_count));
    if (p != nullptr) std::memcpy(p, pt_src, sizeof(WGL_ANIM_TIMING_T) * ui2_count);
    return p;
}

// Null for a type outside the widget range, so callers must test it before use.
// HT_WGL_WIDGET_START itself maps to entry 0.
WGL_ANIM_MAP_Q_T *queue_of(HANDLE_TYPE_T e_type) {
    if (e_type < HT_WGL_WIDGET_START || e_type > HT_WGL_WIDGET_END) return nullptr;
    return &_at_g_anim_map_q[e_type - HT_WGL_WIDGET_START];
}

WGL_ANIM_MAP_NODE_T *find_map(WGL_ANIM_MAP_Q_T *q, uint8_t ui1_action) {
    if (ui1_action >= kLookupActions) return nullptr;
    for (WGL_ANIM_MAP_NODE_T *n = q->pt_first; n != nullptr; n = n->pt_next) {
        if (n->t_map.ui1_action == ui1_action) return n;
    }
    return nullptr;
}

// Frees the node with its timing steps, so pointers handed out by wgl_anim_get_default_actmap, and
// the pt_timings of maps copied by wgl_anim_get_default_map_tbl, are no longer valid for this map.
void unlink_map(WGL_ANIM_MAP_Q_T *q, WGL_ANIM_MAP_NODE_T *n) {
    (n->pt_prev != nullptr ? n->pt_prev->pt_next : q->pt_first) = n->pt_next;
    (n->pt_next != nullptr ? n->pt_next->pt_prev : q->pt_last) = n->pt_prev;
    x_mem_free(n->t_map.t_data.pt_timings);
    x_mem_free(n);
}

// The ids and offsets are arrays inside the struct, so they are copied whole whatever the count,
// and nothing has to be allocated or freed for them.
void copy_path_part(WGL_ANIM_DATA_T &dst, const WGL_ANIM_DATA_T &src) {
    dst.ui2_path_count = src.ui2_path_count;
    std::memcpy(dst.aui4_path_id, src.aui4_path_id, sizeof(dst.aui4_path_id));
    std::memcpy(dst.aui4_path_offset, src.aui4_path_offset, sizeof(dst.aui4_path_offset));
}

int32_t add_map(WGL_ANIM_MAP_Q_T *q, const WGL_ANIM_MAP_T &m) {
    // An action that already has a map keeps its node, and with it the mode, flags and timing
    // steps of its first add. Only the path part and the reserved words are taken from m.
    if (WGL_ANIM_MAP_NODE_T *old = find_map(q, m.ui1_action)) {
        copy_path_part(old->t_map.t_data, m.t_data);
        std::memcpy(old->t_map.aui4_reserved, m.aui4_reserved, sizeof(m.aui4_reserved));  // a type's own words
        return WGLR_OK;
    }
    const WGL_ANIM_DATA_T &d = m.t_data;
    if (m.ui1_action > kLookupActions || (d.ui4_flags & (WGL_ANIM_DATA_FLAG_TIMING | WGL_ANIM_DATA_FLAG_PATHS)) == 0) {
        return WGLR_INTERNAL;
    }
    auto *n = static_cast<WGL_ANIM_MAP_NODE_T *>(x_mem_calloc(1, sizeof(WGL_ANIM_MAP_NODE_T)));
    if (n == nullptr) return WGLR_INTERNAL;
    // A flag alone is not enough: at least one announced part must really have content. A map
    // flagged for paths with a path count of 0, and without timings, is refused.
    bool copied = false;
    if ((d.ui4_flags & WGL_ANIM_DATA_FLAG_PATHS) && d.ui2_path_count > 0) {
        copy_path_part(n->t_map.t_data, d);
        copied = true;
    }
    if ((d.ui4_flags & WGL_ANIM_DATA_FLAG_TIMING) && d.ui2_count > 0 && d.pt_timings != nullptr) {
        // The map keeps its own copy of the steps, so the caller may release its array after the
        // add.
        n->t_map.t_data.pt_timings = copy_steps(d.pt_timings, d.ui2_count);
        if (n->t_map.t_data.pt_timings == nullptr) {
            // The path part copied above lies inside the node, so freeing the node undoes
            // everything.
            x_mem_free(n);
            return WGLR_INTERNAL;
        }
        copied = true;
    }
    if (!copied) {
        x_mem_free(n);
        return WGLR_INTERNAL;
    }
    n->t_map.ui1_action = m.ui1_action;
    n->t_map.ui4_mode = m.ui4_mode;
    n->t_map.t_data.ui4_flags = d.ui4_flags;
    n->t_map.t_data.ui2_count = d.ui2_count;
    std::memcpy(n->t_map.aui4_reserved, m.aui4_reserved, sizeof(m.aui4_reserved));
    // The node is linked only once it is complete, so a failed add leaves the queue as it was.
    n->pt_prev = q->pt_last;
    (q->pt_last != nullptr ? q->pt_last->pt_next : q->pt_first) = n;
    q->pt_last = n;
    return WGLR_OK;
}

}  // namespace

namespace tvmw::wgl {

// The steps are copied out while g_path_mu is held, so the caller's copy survives a later
// replacement or removal. A path replaced with zero steps also answers 0, like an unknown id. With
// -1 nothing is written to pt_dst.
int32_t anim_path_copy(uint32_t ui4_id, WGL_ANIM_TIMING_T *pt_dst, uint32_t ui4_room) {
    std::lock_guard<std::mutex> g(g_path_mu);
    PathNode *n = find_path(ui4_id);
    if (n == nullptr) return 0;
    if (n->t_path.ui2_count > ui4_room) return -1;
    std::memcpy(pt_dst, n->t_path.pt_steps, sizeof(WGL_ANIM_TIMING_T) * n->t_path.ui2_count);
    return n->t_path.ui2_count;
}

}  // namespace tvmw::wgl

extern "C" {

// Empties the library; its nodes are freed (nothing else refers to them).
TVMW_API int32_t wgl_anim_path_init(void) {
    std::lock_guard<std::mutex> g(g_path_mu);
    while (g_path_first != nullptr) unlink_path(g_path_first);
    g_path_count = 0;
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_path_init(void) { return wgl_anim_path_init(); }

TVMW_API int32_t wgl_anim_lib_get_path_cnt(int32_t *pi4_count) {
    std::lock_guard<std::mutex> g(g_path_mu);
    if (pi4_count != nullptr) *pi4_count = g_path_count;
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_lib_get_path_cnt(int32_t *pi4_count) { return wgl_anim_lib_get_path_cnt(pi4_count); }

// Returns 1 when found and 0 otherwise, not a WGLR code. The copy is shallow: pt_steps still
// points to the library's array, which a later add of the same id may overwrite or free and a
// removal frees. anim_path_copy gives steps that do not depend on the library.
TVMW_API int32_t wgl_anim_lib_get_path(uint32_t ui4_id, WGL_ANIM_PATH_T *pt_path) {
    if (pt_path == nullptr) return 0;
    std::lock_guard<std::mutex> g(g_path_mu);
    PathNode *n = find_path(ui4_id);
    if (n == nullptr) return 0;
    *pt_path = n->t_path;
    return 1;
}
TVMW_API int32_t x_wgl_anim_lib_get_path(uint32_t ui4_id, WGL_ANIM_PATH_T *pt_path) {
    return wgl_anim_lib_get_path(ui4_id, pt_path);
}

// Adds or replaces paths in order and stops at the first failure. Entries before it stay applied,
// and pui2_done, when given, receives their number: if the third of five fails, it gets 2. The
// lock is held for the whole batch, so no reader sees it half done.
TVMW_API int32_t wgl_anim_lib_add_path(const WGL_ANIM_PATH_T *pt_paths, uint32_t ui4_count, uint16_t *pui2_done) {
    if (pt_paths == nullptr || ui4_count == 0) return WGLR_INV_ARG;
    std::lock_guard<std::mutex> g(g_path_mu);
    auto done = [&](uint32_t i) {
        if (pui2_done != nullptr) *pui2_done = static_cast<uint16_t>(i);
    };
    for (uint32_t i = 0; i < ui4_count; ++i) {
        const WGL_ANIM_PATH_T &p = pt_paths[i];
        if (PathNode *n = find_path(p.ui4_id)) {
            // An existing path may be replaced by one without steps; a new path, checked further
            // down, may not be empty.
            if (p.ui2_count != 0 && p.pt_steps == nullptr) {
                done(i);
                return WGLR_INTERNAL;
            }
            // With an unchanged step count the present array is reused and overwritten in place.
            // Otherwise the new array is allocated before the old one is freed, so running out of
            // memory leaves the old path intact.
            WGL_ANIM_TIMING_T *steps = n->t_path.pt_steps;
            if (n->t_path.ui2_count != p.ui2_count) {
                steps = p.ui2_count != 0
                            ? static_cast<WGL_ANIM_TIMING_T *>(x_mem_alloc(sizeof(WGL_ANIM_TIMING_T) * p.ui2_count))
                            : nullptr;
                if (p.ui2_count != 0 && steps == nullptr) {
                    done(i);
                    return WGLR_OUT_OF_MEMORY;
                }
                x_mem_free(n->t_path.pt_steps);
            }
            if (p.ui2_count != 0) std::memcpy(steps, p.pt_steps, sizeof(WGL_ANIM_TIMING_T) * p.ui2_count);
            n->t_path.pt_steps = steps;
            n->t_path.ui2_count = p.ui2_count;
            continue;
        }
        if (p.pt_steps == nullptr || p.ui2_count == 0) {
            done(i);
            return WGLR_INTERNAL;
        }
        auto *n = static_cast<PathNode *>(x_mem_calloc(1, sizeof(PathNode)));
        WGL_ANIM_TIMING_T *steps = n != nullptr ? copy_steps(p.pt_steps, p.ui2_count) : nullptr;
        // Covers a failure of either allocation; n is null when the node itself could not be had.
        if (steps == nullptr) {
            x_mem_free(n);
            done(i);
            return WGLR_INTERNAL;
        }
        n->t_path = WGL_ANIM_PATH_T{p.ui4_id, p.ui2_count, steps};
        n->pt_prev = g_path_last;
        (g_path_last != nullptr ? g_path_last->pt_next : g_path_first) = n;
        g_path_last = n;
        ++g_path_count;
    }
    done(ui4_count);
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_lib_add_path(const WGL_ANIM_PATH_T *pt_paths, uint32_t ui4_count, uint16_t *pui2_done) {
    return wgl_anim_lib_add_path(pt_paths, ui4_count, pui2_done);
}

TVMW_API int32_t wgl_anim_lib_remove_path(const uint32_t *pui4_ids, uint32_t ui4_count) {
    if (pui4_ids == nullptr) return WGLR_INV_ARG;
    std::lock_guard<std::mutex> g(g_path_mu);
    for (uint32_t i = 0; i < ui4_count; ++i) {
        // Unknown ids are skipped and the result is still WGLR_OK.
        if (PathNode *n = find_path(pui4_ids[i])) unlink_path(n);
    }
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_lib_remove_path(const uint32_t *pui4_ids, uint32_t ui4_count) {
    return wgl_anim_lib_remove_path(pui4_ids, ui4_count);
}

TVMW_API int32_t wgl_anim_actmap_init(void) {
    for (WGL_ANIM_MAP_Q_T &q : _at_g_anim_map_q) {
        while (q.pt_first != nullptr) unlink_map(&q, q.pt_first);
    }
    return WGLR_OK;
}

// Stops at the first map refused; the maps before it stay stored, and the caller is not told how
// many.
TVMW_API int32_t wgl_anim_add_default_actmap(HANDLE_TYPE_T e_type, const WGL_ANIM_MAP_T *pt_maps, uint32_t ui4_count) {
    WGL_ANIM_MAP_Q_T *q = queue_of(e_type);
    if (q == nullptr || pt_maps == nullptr || ui4_count == 0) return WGLR_INV_ARG;
    for (uint32_t i = 0; i < ui4_count; ++i) {
        int32_t r = add_map(q, pt_maps[i]);
        if (r != WGLR_OK) return r;
    }
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_add_default_actmap(HANDLE_TYPE_T e_type, const WGL_ANIM_MAP_T *pt_maps,
                                               uint32_t ui4_count) {
    return wgl_anim_add_default_actmap(e_type, pt_maps, ui4_count);
}

TVMW_API int32_t wgl_anim_get_default_actmap(HANDLE_TYPE_T e_type, uint8_t ui1_action, WGL_ANIM_MAP_T **ppt_map) {
    WGL_ANIM_MAP_Q_T *q = queue_of(e_type);
    if (q == nullptr || ui1_action >= kLookupActions || ppt_map == nullptr) return WGLR_INV_ARG;
    // Without a map for the action the result is still WGLR_OK and *ppt_map is left alone, so the
    // caller must set it to null beforehand to tell the cases apart. The pointer leads into the
    // library's node, which the caller must not free.
    if (WGL_ANIM_MAP_NODE_T *n = find_map(q, ui1_action)) *ppt_map = &n->t_map;
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_get_default_actmap(HANDLE_TYPE_T e_type, uint8_t ui1_action, WGL_ANIM_MAP_T **ppt_map) {
    return wgl_anim_get_default_actmap(e_type, ui1_action, ppt_map);
}

TVMW_API int32_t wgl_anim_remove_default_actmap(HANDLE_TYPE_T e_type, uint32_t ui4_mode, uint8_t ui1_action) {
    WGL_ANIM_MAP_Q_T *q = queue_of(e_type);
    if (q == nullptr) return WGLR_OK;
    // Mode 1 ignores ui1_action and removes actions 1 to 11, leaving action 0. With any other mode
    // only the map of ui1_action goes, which may be action 0.
    if (ui4_mode == 1) {
        for (uint8_t a = 1; a < kLookupActions; ++a) {
            while (WGL_ANIM_MAP_NODE_T *n = find_map(q, a)) unlink_map(q, n);
        }
    } else if (WGL_ANIM_MAP_NODE_T *n = find_map(q, ui1_action)) {
        unlink_map(q, n);
    }
    return WGLR_OK;
}
TVMW_API int32_t x_wgl_anim_remove_default_actmap(HANDLE_TYPE_T e_type, uint32_t ui4_mode, uint8_t ui1_action) {
    return wgl_anim_remove_default_actmap(e_type, ui4_mode, ui1_action);
}

TVMW_API BOOL_T wgl_anim_has_dft_map_tbl(HANDLE_TYPE_T e_type, uint8_t ui1_low, uint8_t ui1_high) {
    WGL_ANIM_MAP_Q_T *q = queue_of(e_type);
    if (q == nullptr) return FALSE;
    for (WGL_ANIM_MAP_NODE_T *n = q->pt_first; n != nullptr; n = n->pt_next) {
        if (n->t_map.ui1_action >= ui1_low && n->t_map.ui1_action <= ui1_high) return TRUE;
    }
    return FALSE;
}

// Copies every stored map whose action lies in [low, high] to its entry; the
// table must hold high + 1 entries.
TVMW_API int32_t wgl_anim_get_default_map_tbl(HANDLE_TYPE_T e_type, WGL_ANIM_MAP_T *pt_tbl, uint8_t ui1_low,
                                              uint8_t ui1_high) {
    WGL_ANIM_MAP_Q_T *q = queue_of(e_type);
    if (q == nullptr || pt_tbl == nullptr) return WGLR_INV_ARG;
    for (WGL_ANIM_MAP_NODE_T *n = q->pt_first; n != nullptr; n = n->pt_next) {
        uint8_t a = n->t_map.ui1_action;
        // The table is indexed by the action itself, not from ui1_low: with 3 and 5, entries 3 to
        // 5 may be written and 0 to 2 are untouched. Actions without a map keep what their entry
        // held, so clear the table first. The timing steps stay the library's.
        if (a >= ui1_low && a <= ui1_high) pt_tbl[a] = n->t_map;
    }
    return WGLR_OK;
}

TVMW_API int32_t wgl_anim_free_map_tbl(WGL_ANIM_MAP_T *pt_tbl, uint8_t ui1_low, uint8_t ui1_high) {
    if (pt_tbl == nullptr) return WGLR_INV_ARG;
    // Only clears the entries: their pt_timings belong to the library's nodes and must not be
    // freed here. The counter is wider than ui1_high because a uint8_t would wrap from 255 to 0
    // and the loop would never end.
    for (uint32_t a = ui1_low; a <= ui1_high; ++a) std::memset(&pt_tbl[a], 0, sizeof(pt_tbl[a]));
    return WGLR_OK;
}

TVMW_API int32_t x_wgl_set_lb_default_anim(uint32_t ui4_value) {
    // Exactly 1 switches the flag on; any other value switches it off. The other bits are kept.
    if (ui4_value == 1) {
        g_lib_flags.fetch_or(kLbDefaultAnim);
    } else {
        g_lib_flags.fetch_and(~kLbDefaultAnim);
    }
    return WGLR_OK;
}

TVMW_API uint8_t x_wgl_lb_default_anim_en(void) { return (g_lib_flags.load() & kLbDefaultAnim) != 0 ? 1 : 0; }

// The point i4_percent of the way from i4_a to i4_b. The product is formed in 64 bits and before
// the division, which cuts toward zero: from 0 to 33 at 98 percent is 3234 / 100 = 32, and from
// 100 to 0 at 85 percent is 100 - 85 = 15. Only the low 16 bits are kept, so 40000 would come back
// as -25536.
TVMW_API int16_t wgl_anim_cal_percent(int32_t i4_a, int32_t i4_b, int32_t i4_percent) {
    int64_t v = i4_a + (static_cast<int64_t>(i4_b) - i4_a) * i4_percent / 100;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}

TVMW_API int32_t wgl_anim_move_path_jump(uint16_t ui2_frame, const WGL_ANIM_STEP_T *pt_step,
                                         WGL_ANIM_PATH_OUT_T *pt_out) {
    // Frames count from 1 to ui2_frames, and both the action and its timing must have the move
    // bit. On a refusal pt_out is not written.
    if (pt_step == nullptr || pt_out == nullptr || (pt_step->t_action.i2_type & WGL_ANIM_TYPE_MOVE) == 0 ||
        (pt_step->t_timing.ui2_type & WGL_ANIM_TYPE_MOVE) == 0 || ui2_frame == 0 ||
        ui2_frame > pt_step->t_timing.ui2_frames) {
        return WGLR_INV_ARG;
    }
    static constexpr int32_t kFirst[] = {85, 95, 97, 98};
    int32_t n = pt_step->t_timing.ui2_frames;
    // Most of the way is covered in the first frame, and the last frame is exactly 100 percent,
    // tested first so that short moves also arrive: 3 frames give 85, 95, 100. With 10 frames,
    // frame 5 gives 98 + 2 / 6 = 98 and frame 7 gives 98 + 6 / 6 = 99. The division is reached
    // only for a frame above 4 and below n, so n is at least 6 and the divisor at least 2.
    int32_t g = ui2_frame == n ? 100 : ui2_frame <= 4 ? kFirst[ui2_frame - 1] : 98 + (2 * (ui2_frame - 4)) / (n - 4);
    uintptr_t v0 = pt_step->t_action.az_value[0];
    uintptr_t v1 = pt_step->t_action.az_value[1];
    // Each value packs a point, start in az_value[0] and end in az_value[1]: x in the low 16 bits,
    // y in the next 16, both signed. 0xFFF6000A is x 10, y -10.
    auto s16 = [](uintptr_t v, int sh) { return static_cast<int16_t>(static_cast<uint16_t>((v >> sh) & 0xFFFFu)); };
    pt_out->i4_x = wgl_anim_cal_percent(s16(v0, 0), s16(v1, 0), g);
    pt_out->i4_y = wgl_anim_cal_percent(s16(v0, 16), s16(v1, 16), g);
    return WGLR_OK;
}

TVMW_API int32_t wgl_anim_cli_init(void) { return WGLR_OK; }
TVMW_API int32_t wgl_anim_attr_init(void *pv_unused) {
    (void)pv_unused;  // kept for the callers' signature
    return wgl_anim_cli_init();
}
// Hands the level back unchanged and stores nothing.
TVMW_API int32_t wgl_anim_cli_dbg_level_set(int32_t i4_level) { return i4_level; }

}  // extern "C"
