// The per-widget animation engine: a record per widget that holds the step
// table of its animation and turns ticks into positions, values, alpha and
// images. Every command runs under the record's own mutex, a leaf lock, so a
// painter reading the status never sees a half-applied tick.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "wgl/wgl_anim_internal.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"

namespace {

// Kept apart from the kind bits: it goes into ui2_running and into ui2_state of the status, and
// both are cleared together when the animation ends or its last active kind is stopped.
constexpr uint16_t kRunning = 0x20;
constexpr int kKinds = WGL_ANIM_KINDS;
// The position in this table is the kind's index in at_kind, aui4_event and the change-tick
// arrays, so its order must match the enum below.
constexpr uint16_t kKindBit[kKinds] = {WGL_ANIM_TYPE_MOVE,  WGL_ANIM_TYPE_VALUE, WGL_ANIM_TYPE_ALPHA,
                                       WGL_ANIM_TYPE_IMAGE, WGL_ANIM_TYPE_SIZE,  WGL_ANIM_TYPE_MARKER};
enum : int { kMove = 0, kValue = 1, kAlpha = 2, kImage = 3, kSize = 4, kMarker = 5 };

// Milliseconds per tick. A record copies this when it is created, so a later store reaches new
// records and leaves existing ones at their old rate.
std::atomic<uint32_t> g_tick_interval{50};

// Needs an exact match with one table entry; a combination of bits gives -1. begin drops such
// steps, which is why start_step can index at_kind with the result unchecked.
int kind_index(uint16_t ui2_kind) {
    for (int k = 0; k < kKinds; ++k) {
        if (kKindBit[k] == ui2_kind) return k;
    }
    return -1;
}

// One entry of the step table; a mode-2 image step owns a copy of its list.
struct Entry {
    // For a list step, az_value[1] of this copy points at pui4_frames below, not at the caller's
    // array.
    WGL_ANIM_STEP_T t_step;
    uint32_t *pui4_frames;
    uint16_t ui2_frames;
};

// What one kind is doing now. Starting a step overwrites the whole state, so a newer step of the
// same kind takes over from a running one and an event not yet reported is lost.
struct KindState {
    bool b_active;
    WGL_ANIM_STEP_T t_step;
    uint16_t ui2_step_idx;
    uint16_t ui2_frame;
    // The last frame, counted from 1. The step finishes on the tick that reaches it. Kept at 1 or
    // more, since frame - 1 is used as an unsigned offset.
    uint32_t ui4_limit;
    uint32_t ui4_cycles_done;
    WGL_ANIM_PATH_FCT_T pf_path;
    // Outlives b_active: a finished step leaves its event here until report collects it.
    uint32_t ui4_event;
};

// A set owns its array of handles, but nothing here releases the images behind them. A freshly
// allocated set has a count of 0 and a null array.
struct ImgSet {
    uint16_t ui2_count;
    HANDLE_T *ph_imgs;
};

uint16_t lo16(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }
// The halves are signed, so a packed word can hold negative positions: 0xFFF60010 gives 16 from
// slo16 and -10 from shi16.
int16_t slo16(uintptr_t v) { return static_cast<int16_t>(lo16(v)); }
int16_t shi16(uintptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFFu)); }

// start + ((end - start) x (frame - 1)) / (n - 1), truncating toward zero;
// the end value for one frame.
int32_t lerp(int32_t i4_start, int32_t i4_end, uint32_t ui4_frame, uint32_t ui4_n) {
    // Also keeps the division below from dividing by zero. Otherwise, from 0 to 100 in 5 frames,
    // frame 1 gives 0, frame 2 gives 25 and frame 5 gives exactly 100. The frame must be at least
    // 1.
    if (ui4_n <= 1) return i4_end;
    // Computed in 64 bits because the product of a wide span and a large frame number can exceed
    // 32.
    int64_t d = (static_cast<int64_t>(i4_end) - i4_start) * static_cast<int64_t>(ui4_frame - 1);
    return static_cast<int32_t>(i4_start + d / static_cast<int64_t>(ui4_n - 1));
}

}  // namespace

// One widget's animation. The step table, kind states and status belong to the current animation
// and are replaced by begin; the image sets and the interval belong to the record and survive both
// begin and reset.
struct _WGL_ANIM_T {
    std::mutex mu;
    WGL_ANIM_STATUS_T t_status;
    uint16_t ui2_count;
    uint16_t ui2_first_pending;
    // Index of the next step to start. The table is sorted by start tick, so everything before it
    // has been handled and everything from it on is still pending.
    uint16_t ui2_cur;
    Entry *pt_steps;
    uint16_t ui2_running;
    uint16_t ui2_active;
    KindState at_kind[kKinds];
    uint32_t *pui4_cur_frames;  // the running mode-2 image step's list
    uint16_t ui2_cur_frames;
    uint32_t ui4_interval;
    // Absolute tick of the start; step start ticks and ui4_end are measured from it.
    uint32_t ui4_begin;
    uint32_t ui4_end;  // relative to the begin tick; UINT32_MAX: no end
    uint16_t ui2_set_count;
    uint16_t ui2_finished;
    ImgSet *pt_sets;
};

namespace {

// The count is the number of filled entries, not the allocated size, so begin can also use this to
// drop a half-built table.
void free_table(Entry *pt_steps, uint16_t ui2_count) {
    if (pt_steps == nullptr) return;
    for (uint16_t i = 0; i < ui2_count; ++i) x_mem_free(pt_steps[i].pui4_frames);
    x_mem_free(pt_steps);
}

// The built-in size interpolation yields 0 to 65535, so -2 cannot equal a result and the first
// computed size registers as a change, even a size of 0.
void reset_values(WGL_ANIM_STATUS_T &s) {
    s.t_cur.ai4_size[0] = s.t_cur.ai4_size[1] = -2;
    s.t_prev.ai4_size[0] = s.t_prev.ai4_size[1] = -2;
}

// Drops events that have not been reported as well as the running steps.
void clear_kinds(WGL_ANIM_T *a) {
    std::memset(a->at_kind, 0, sizeof(a->at_kind));
    a->ui2_active = 0;
    a->t_status.ui2_active = 0;
}

// Leaves the image sets allocated, so a new animation can begin without loading them again. With a
// step count of 0, later ticks start nothing and report does not signal an end.
int32_t reset(WGL_ANIM_T *a) {
    free_table(a->pt_steps, a->ui2_count);
    a->pt_steps = nullptr;
    a->ui2_count = a->ui2_first_pending = a->ui2_cur = 0;
    x_mem_free(a->pui4_cur_frames);
    a->pui4_cur_frames = nullptr;
    a->ui2_cur_frames = 0;
    std::memset(&a->t_status, 0, sizeof(a->t_status));
    reset_values(a->t_status);
    clear_kinds(a);
    a->ui2_running = 0;
    a->ui4_begin = 0;
    a->ui4_end = 0;
    a->ui2_finished = 0;
    return WGLR_OK;
}

// Milliseconds a step runs: frames x frame time, x repeats for a repeating
// image step, the sum of its display times for a frame-list step.
uint64_t step_ms(const Entry &e) {
    const WGL_ANIM_TIMING_T &t = e.t_step.t_timing;
    if (t.ui2_type == WGL_ANIM_TYPE_IMAGE && t.ui4_img_mode == WGL_ANIM_IMG_LIST) {
        uint64_t sum = 0;
        // The low half of a list entry is its display time in milliseconds.
        for (uint16_t i = 0; i < e.ui2_frames; ++i) sum += e.pui4_frames[i] & 0xFFFFu;
        return sum;
    }
    uint64_t ms = static_cast<uint64_t>(t.ui2_frames) * t.ui2_frame_ms;
    // For example 10 frames of 40 ms with 3 repeats run 1200 ms.
    if (t.ui2_type == WGL_ANIM_TYPE_IMAGE && t.ui4_img_mode == WGL_ANIM_IMG_REPEAT) ms *= t.ui2_repeat;
    return ms;
}

// Builds the new table completely before touching the record: each failure returns before the old
// table is freed, so a refused description leaves the current animation running.
int32_t begin(WGL_ANIM_T *a, const WGL_ANIM_DATA_T *d, uint32_t ui4_begin) {
    if (d == nullptr || d->ui2_count == 0 || d->pt_actions == nullptr ||
        (d->ui4_flags & WGL_ANIM_DATA_FLAG_VALID) == 0 ||
        (d->ui4_flags & (WGL_ANIM_DATA_FLAG_TIMING | WGL_ANIM_DATA_FLAG_PATHS)) == 0 || a->ui4_interval == 0) {
        return WGLR_INV_ARG;
    }
    // The timings, from the description or from the library's paths.
    WGL_ANIM_TIMING_T *pt_own = nullptr;
    const WGL_ANIM_TIMING_T *pt_tim = nullptr;
    // When both flags are set, the description's own timings win and the paths are not read.
    if (d->ui4_flags & WGL_ANIM_DATA_FLAG_TIMING) {
        if (d->pt_timings == nullptr) return WGLR_INV_ARG;
        pt_tim = d->pt_timings;
    } else {
        if (d->ui2_path_count > 9) return WGLR_INV_ARG;
        // Sized by the action count, since each action needs one timing; the copy call below is
        // told how much room is left.
        pt_own = static_cast<WGL_ANIM_TIMING_T *>(x_mem_calloc(d->ui2_count, sizeof(WGL_ANIM_TIMING_T)));
        if (pt_own == nullptr) return WGLR_OUT_OF_MEMORY;
        uint32_t n = 0;
        for (uint16_t p = 0; p < d->ui2_path_count; ++p) {
            if (d->aui4_path_id[p] == WGL_ANIM_NO_PATH) continue;
            int32_t cnt = tvmw::wgl::anim_path_copy(d->aui4_path_id[p], pt_own + n, d->ui2_count - n);
            if (cnt < 0) {
                x_mem_free(pt_own);
                return WGLR_INV_ARG;
            }
            // Path timings start at the path's own origin; the offset moves the whole path within
            // this animation.
            for (int32_t s = 0; s < cnt; ++s)
                pt_own[n + static_cast<uint32_t>(s)].ui4_start_tick += d->aui4_path_offset[p];
            n += static_cast<uint32_t>(cnt);
        }
        // Action i is paired with timing i, so the paths must supply exactly one timing per
        // action: two paths of 2 and 3 steps need 5 actions.
        if (n == 0 || n != d->ui2_count) {
            x_mem_free(pt_own);
            return WGLR_INV_ARG;
        }
        pt_tim = pt_own;
    }
    // Steps that would divide by zero are refused.
    for (uint16_t i = 0; i < d->ui2_count; ++i) {
        if (pt_tim[i].ui2_frames == 0 || pt_tim[i].ui2_frame_ms == 0) {
            x_mem_free(pt_own);
            return WGLR_INV_ARG;
        }
    }
    // The step table, in rising start ticks, description order within one.
    auto *pt_tab = static_cast<Entry *>(x_mem_calloc(d->ui2_count, sizeof(Entry)));
    if (pt_tab == nullptr) {
        x_mem_free(pt_own);
        return WGLR_OUT_OF_MEMORY;
    }
    uint16_t n = 0;
    for (uint16_t i = 0; i < d->ui2_count; ++i) {
        // A pair whose kinds disagree, or whose kind is unknown, is left out without an error, so
        // n can end up below the described count.
        if (static_cast<uint16_t>(d->pt_actions[i].i2_type) != pt_tim[i].ui2_type ||
            kind_index(pt_tim[i].ui2_type) < 0) {
            continue;
        }
        Entry e{};
        e.t_step.t_action = d->pt_actions[i];
        e.t_step.t_timing = pt_tim[i];
        if (pt_tim[i].ui2_type == WGL_ANIM_TYPE_IMAGE && pt_tim[i].ui4_img_mode == WGL_ANIM_IMG_LIST) {
            // The high half of the word is the list length and its low byte the image set:
            // 0x00040002 means 4 entries shown from set 2.
            uint16_t len = static_cast<uint16_t>((d->pt_actions[i].az_value[0] >> 16) & 0xFFFFu);
            const auto *src = reinterpret_cast<const uint32_t *>(d->pt_actions[i].az_value[1]);
            if (len != 0 && src != nullptr) {
                // The list is copied so that the running animation does not depend on the caller's
                // memory after this call.
                e.pui4_frames = static_cast<uint32_t *>(x_mem_alloc(sizeof(uint32_t) * len));
                if (e.pui4_frames == nullptr) {
                    free_table(pt_tab, n);
                    x_mem_free(pt_own);
                    return WGLR_OUT_OF_MEMORY;
                }
                std::memcpy(e.pui4_frames, src, sizeof(uint32_t) * len);
                e.ui2_frames = len;
            }
            // Redirects the stored action to the copy, because a path function is handed this
            // step. It becomes null when there is no list.
            e.t_step.t_action.az_value[1] = reinterpret_cast<uintptr_t>(e.pui4_frames);
        }
        // Insertion keeps equal starts in description order.
        uint16_t at = n;
        while (at > 0 && pt_tab[at - 1].t_step.t_timing.ui4_start_tick > e.t_step.t_timing.ui4_start_tick) {
            pt_tab[at] = pt_tab[at - 1];
            --at;
        }
        // Overwrites the slot the shift left duplicated, so each frame list again has a single
        // owner in the table.
        pt_tab[at] = e;
        ++n;
    }
    x_mem_free(pt_own);
    // The end: the latest start + ceil(run time / interval).
    uint64_t end = 0;
    uint16_t present = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const WGL_ANIM_TIMING_T &t = pt_tab[i].t_step.t_timing;
        present = static_cast<uint16_t>(present | t.ui2_type);
        // Such a step does not extend the running time. The count is read now, so the sets must be
        // allocated before begin for their steps to count.
        if (t.ui2_type == WGL_ANIM_TYPE_IMAGE && (pt_tab[i].t_step.t_action.az_value[0] & 0xFFu) >= a->ui2_set_count) {
            continue;
        }
        // Adding interval - 1 rounds up: with 50 ms ticks and a start at tick 4, 400 ms ends at 12
        // and 401 ms at 13.
        uint64_t e = t.ui4_start_tick + (step_ms(pt_tab[i]) + a->ui4_interval - 1) / a->ui4_interval;
        end = std::max(end, e);
    }
    free_table(a->pt_steps, a->ui2_count);
    x_mem_free(a->pui4_cur_frames);
    a->pui4_cur_frames = nullptr;
    a->ui2_cur_frames = 0;
    a->pt_steps = pt_tab;
    a->ui2_count = n;
    a->ui2_first_pending = a->ui2_cur = 0;
    a->ui4_end = end >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    // The kind states hold copies of steps from the freed table, including pointers to its frame
    // lists, so they must not outlive it.
    clear_kinds(a);
    a->ui2_finished = 0;
    a->ui2_running = kRunning;
    // This also empties the stored area, so the first updates call afterwards returns just the new
    // rectangle.
    std::memset(&a->t_status, 0, sizeof(a->t_status));
    reset_values(a->t_status);
    a->t_status.ui2_state = kRunning;
    a->t_status.ui2_present = present;
    // A report before the first tick then measures an elapsed time of 0 instead of wrapping below
    // the begin tick.
    a->t_status.ui4_last_tick = ui4_begin;
    a->ui4_begin = ui4_begin;
    return WGLR_OK;
}

// Null when the index has no set. A set that exists can still be empty, so callers test its count
// too.
const ImgSet *img_set(const WGL_ANIM_T *a, const KindState &k) {
    uint16_t idx = static_cast<uint16_t>(k.t_step.t_action.az_value[0] & 0xFFu);
    if (a->pt_sets == nullptr || idx >= a->ui2_set_count) return nullptr;
    return &a->pt_sets[idx];
}

void start_step(WGL_ANIM_T *a, uint16_t ui2_idx) {
    Entry &e = a->pt_steps[ui2_idx];
    int k = kind_index(e.t_step.t_timing.ui2_type);
    // The step is not retried later, as tick advances past it. With equal start ticks the order
    // decides: a value step listed before the size step does run, one listed after it does not.
    if (k == kValue && a->at_kind[kSize].b_active) return;  // passed over while a size step runs
    KindState &s = a->at_kind[k];
    s = KindState{};
    s.b_active = true;
    s.t_step = e.t_step;
    s.ui2_step_idx = ui2_idx;
    // A path function on the action takes precedence over one on the timing; with neither, tick
    // interpolates.
    s.pf_path = e.t_step.t_action.pf_path != nullptr ? e.t_step.t_action.pf_path : e.t_step.t_timing.pf_path;
    s.ui4_limit = e.t_step.t_timing.ui2_frames;
    if (k == kImage) {
        const ImgSet *set = img_set(a, s);
        uint32_t mode = e.t_step.t_timing.ui4_img_mode;
        if (mode == WGL_ANIM_IMG_LIST) {
            x_mem_free(a->pui4_cur_frames);
            a->pui4_cur_frames = nullptr;
            a->ui2_cur_frames = 0;
            if (e.ui2_frames != 0) {
                a->pui4_cur_frames = static_cast<uint32_t *>(x_mem_alloc(sizeof(uint32_t) * e.ui2_frames));
                if (a->pui4_cur_frames != nullptr) {
                    std::memcpy(a->pui4_cur_frames, e.pui4_frames, sizeof(uint32_t) * e.ui2_frames);
                    a->ui2_cur_frames = e.ui2_frames;
                }
            }
            s.ui4_limit = a->ui2_cur_frames;
        } else if (set != nullptr && set->ui2_count != 0) {
            // With a loaded set its size replaces the timing's frame count: 4 images repeated 3
            // times give a limit of 12.
            s.ui4_limit = set->ui2_count;
            if (mode == WGL_ANIM_IMG_REPEAT) s.ui4_limit *= e.t_step.t_timing.ui2_repeat;
        }
        // Reached by an empty list, a failed list copy or a repeat count of 0. The step then shows
        // one frame and finishes.
        if (s.ui4_limit == 0) s.ui4_limit = 1;
    }
    a->ui2_active = static_cast<uint16_t>(a->ui2_active | kKindBit[k]);
}

// Frame of a mode-2 list step after ui8_ms: the entry whose display time
// covers it (the last one once all have passed).
uint32_t list_frame(const WGL_ANIM_T *a, uint64_t ui8_ms) {
    uint64_t sum = 0;
    for (uint16_t i = 0; i < a->ui2_cur_frames; ++i) {
        sum += a->pui4_cur_frames[i] & 0xFFFFu;
        // With times 100, 50 and 100, 0 ms gives frame 1, 100 ms gives 2 and 150 ms gives 3. An
        // empty list falls through and returns 0, which tick raises to 1.
        if (ui8_ms < sum) return i + 1u;
    }
    return a->ui2_cur_frames;
}

// Takes over just the fields of kind k from v, whatever else v holds. The old value moves to
// t_prev when there is a difference, so t_prev keeps the last distinct value and not simply that
// of the previous tick.
void store(WGL_ANIM_T *a, int k, const WGL_ANIM_VALUES_T &v, uint32_t t) {
    WGL_ANIM_STATUS_T &s = a->t_status;
    bool changed = false;
    switch (k) {
    case kMove:
        changed = v.i4_x != s.t_cur.i4_x || v.i4_y != s.t_cur.i4_y;
        if (changed) {
            s.t_prev.i4_x = s.t_cur.i4_x;
            s.t_prev.i4_y = s.t_cur.i4_y;
            s.t_cur.i4_x = v.i4_x;
            s.t_cur.i4_y = v.i4_y;
        }
        break;
    case kValue:
        changed = v.ai4_value[0] != s.t_cur.ai4_value[0] || v.ai4_value[1] != s.t_cur.ai4_value[1];
        if (changed) {
            std::memcpy(s.t_prev.ai4_value, s.t_cur.ai4_value, sizeof(s.t_cur.ai4_value));
            std::memcpy(s.t_cur.ai4_value, v.ai4_value, sizeof(v.ai4_value));
        }
        break;
    case kAlpha:
        changed = v.ui1_alpha != s.t_cur.ui1_alpha;
        if (changed) {
            s.t_prev.ui1_alpha = s.t_cur.ui1_alpha;
            s.t_cur.ui1_alpha = v.ui1_alpha;
        }
        break;
    case kImage:
        changed = v.ui2_img_idx != s.t_cur.ui2_img_idx;
        if (changed) {
            s.t_prev.ui2_img_idx = s.t_cur.ui2_img_idx;
            s.t_cur.ui2_img_idx = v.ui2_img_idx;
        }
        break;
    case kSize:
        changed = v.ai4_size[0] != s.t_cur.ai4_size[0] || v.ai4_size[1] != s.t_cur.ai4_size[1];
        if (changed) {
            std::memcpy(s.t_prev.ai4_size, s.t_cur.ai4_size, sizeof(s.t_cur.ai4_size));
            std::memcpy(s.t_cur.ai4_size, v.ai4_size, sizeof(v.ai4_size));
        }
        break;
    // A marker has no value; its step produces events but no change.
    default: break;
    }
    if (!changed) return;
    // Shifted along with the values, so the two ticks tell when the current and the previous value
    // were set.
    s.aui4_prev_tick[k] = s.aui4_change_tick[k];
    s.aui4_change_tick[k] = t;
    s.ui2_changed = static_cast<uint16_t>(s.ui2_changed | kKindBit[k]);
}

// Starts the steps that are due, then advances each active kind by one evaluation. Frames come
// from elapsed time, not from counting calls, so a late or missed tick skips frames instead of
// slowing the animation.
int32_t tick(WGL_ANIM_T *a, uint32_t t) {
    if (t < a->ui4_begin) return WGLR_INV_ARG;
    a->t_status.ui4_last_tick = t;
    // The changed bits describe this tick alone.
    a->t_status.ui2_changed = 0;
    // Start ticks count from the begin tick, as the end does: an animation
    // begun late in its app's tick sequence runs its frames as one begun at
    // tick 0 (measured from the sequence's start it would jump to its end).
    const uint32_t rel = t - a->ui4_begin;
    // Several steps can fall due in one tick; for the same kind the last one in the table replaces
    // the others.
    while (a->ui2_cur < a->ui2_count && a->pt_steps[a->ui2_cur].t_step.t_timing.ui4_start_tick <= rel) {
        start_step(a, a->ui2_cur);
        ++a->ui2_cur;
    }
    a->ui2_first_pending = a->ui2_cur;
    for (int k = 0; k < kKinds; ++k) {
        KindState &s = a->at_kind[k];
        if (!s.b_active) continue;
        const WGL_ANIM_TIMING_T &tm = s.t_step.t_timing;
        const WGL_ANIM_ACTION_T &ac = s.t_step.t_action;
        // The min keeps the difference at 0 if a tick earlier than the step's start arrives after
        // the step was started.
        uint64_t ms = static_cast<uint64_t>(rel - std::min(rel, tm.ui4_start_tick)) * a->ui4_interval;
        uint32_t frame;
        if (k == kImage && tm.ui4_img_mode == WGL_ANIM_IMG_LIST) {
            frame = std::max<uint32_t>(list_frame(a, ms), 1u);
        } else {
            // Frames count from 1: 3 ticks of 50 ms with 40 ms frames are 150 ms, which gives
            // frame 4.
            uint64_t f = 1 + ms / tm.ui2_frame_ms;
            frame = static_cast<uint32_t>(std::min<uint64_t>(f, s.ui4_limit));
        }
        WGL_ANIM_VALUES_T v = a->t_status.t_cur;
        bool b_img = true;
        if (s.pf_path != nullptr) {
            WGL_ANIM_PATH_OUT_T out{};
            // Called with the record's mutex held, so the function must not send a command to the
            // same record. The frame is capped because the parameter is 16 bits wide while a
            // repeated image step can run further.
            int32_t r = s.pf_path(static_cast<uint16_t>(std::min<uint32_t>(frame, 0xFFFFu)), &s.t_step, &out);
            // A failing path function ends the tick here: kinds already handled keep their new
            // values and the later ones wait for the next tick.
            if (r != 0) return r;
            v.i4_x = out.i4_x;
            v.i4_y = out.i4_y;
            std::memcpy(v.ai4_value, out.ai4_value, sizeof(v.ai4_value));
            std::memcpy(v.ai4_size, out.ai4_size, sizeof(v.ai4_size));
            v.ui1_alpha = out.ui1_alpha;
            v.ui2_img_idx = out.ui2_img_idx;
        } else {
            uint32_t n = tm.ui2_frames;
            switch (k) {
            case kMove:
                // x sits in the low half and y in the high half, with the start in word 0 and the
                // end in word 1.
                v.i4_x = lerp(slo16(ac.az_value[0]), slo16(ac.az_value[1]), frame, n);
                v.i4_y = lerp(shi16(ac.az_value[0]), shi16(ac.az_value[1]), frame, n);
                break;
            case kValue:
                // Unlike positions, these are unsigned halves, with a start and end word for each
                // of the two values.
                v.ai4_value[0] = lerp(lo16(ac.az_value[0]), lo16(ac.az_value[1]), frame, n);
                v.ai4_value[1] = lerp(lo16(ac.az_value[2]), lo16(ac.az_value[3]), frame, n);
                break;
            case kAlpha:
                // Start is the low byte and end the next one: 0x00FF fades from 255 to 0, and with
                // 6 frames frame 2 gives 204.
                v.ui1_alpha =
                    static_cast<uint8_t>(lerp(ac.az_value[0] & 0xFFu, (ac.az_value[0] >> 8) & 0xFFu, frame, n) & 0xFF);
                break;
            case kSize:
                a->t_status.ui4_size_word = static_cast<uint32_t>(ac.az_value[0]);
                v.ai4_size[0] = lerp(lo16(ac.az_value[1]), lo16(ac.az_value[2]), frame, n);
                v.ai4_size[1] = lerp(lo16(ac.az_value[3]), lo16(ac.az_value[4]), frame, n);
                break;
            case kImage: {
                const ImgSet *set = img_set(a, s);
                if (tm.ui4_img_mode == WGL_ANIM_IMG_LIST) {
                    // In a list step the image index is the entry's position in the list; the
                    // entry itself supplies just its time.
                    v.ui2_img_idx = static_cast<uint16_t>(frame - 1);
                    b_img = set != nullptr && frame - 1 < set->ui2_count;
                } else if (set != nullptr && set->ui2_count != 0) {
                    // A repeating step wraps around the set: with 4 images, frame 6 shows index 1.
                    uint32_t i = tm.ui4_img_mode == WGL_ANIM_IMG_REPEAT ? (frame - 1) % set->ui2_count : frame - 1;
                    v.ui2_img_idx = static_cast<uint16_t>(i);
                    b_img = i < set->ui2_count;
                } else {
                    b_img = false;
                }
                // b_img implies a set with this index, so the access stays in range. A step driven
                // by a path function does not come through here and leaves h_cur_img as it was.
                if (b_img) a->t_status.h_cur_img = set->ph_imgs[v.ui2_img_idx];
                break;
            }
            default: break;
            }
        }
        if (b_img) store(a, k, v, t);
        if (k == kImage && tm.ui4_img_mode == WGL_ANIM_IMG_REPEAT) {
            const ImgSet *set = img_set(a, s);
            if (set != nullptr && set->ui2_count != 0) {
                uint32_t done = frame / set->ui2_count;
                // With 4 images and a limit of 12, reaching frames 4 and 8 raises this event,
                // while frame 12 raises the step-done event instead. Several cycles passed in one
                // tick give one event.
                if (done > s.ui4_cycles_done && frame < s.ui4_limit) s.ui4_event = WGL_ANIM_EVT_CYCLE_DONE;
                s.ui4_cycles_done = done;
            }
        }
        if (frame >= s.ui4_limit) {
            uint32_t ev = WGL_ANIM_EVT_STEP_DONE;
            // The references tm and ac point into s, so nothing after this may read them. The
            // event is set afterwards because the assignment clears it.
            s = KindState{};
            s.ui4_event = ev;
            a->ui2_active = static_cast<uint16_t>(a->ui2_active & ~kKindBit[k]);
        }
    }
    a->t_status.ui2_active = a->ui2_active;
    return WGLR_OK;
}

// Collects events, so it is meant to follow a tick: each event is handed out once and then
// cleared.
int32_t report(WGL_ANIM_T *a, WGL_ANIM_REPORT_T *r) {
    if (r == nullptr) return WGLR_INV_ARG;
    std::memset(r, 0, sizeof(*r));
    // Both ticks are absolute, so their difference is comparable with the relative end. Once true,
    // this repeats on further reports until begin or reset, and events still pending are discarded
    // in favour of the end signal.
    if (a->ui4_end != UINT32_MAX && a->ui2_count != 0 && a->t_status.ui4_last_tick - a->ui4_begin >= a->ui4_end) {
        r->i2_kinds = -1;
        r->ui4_ended = 1;
        clear_kinds(a);
        a->ui2_running = 0;
        a->t_status.ui2_state = static_cast<uint16_t>(a->t_status.ui2_state & ~kRunning);
        return WGLR_OK;
    }
    uint16_t kinds = 0;
    for (int k = 0; k < kKinds; ++k) {
        r->aui4_event[k] = a->at_kind[k].ui4_event;
        if (a->at_kind[k].ui4_event != 0) kinds = static_cast<uint16_t>(kinds | kKindBit[k]);
        a->at_kind[k].ui4_event = 0;
    }
    r->i2_kinds = static_cast<int16_t>(kinds);
    return WGLR_OK;
}

int32_t set_images(WGL_ANIM_T *a, uint32_t ui4_idx, const WGL_ANIM_IMG_SET_T *pt_set) {
    if (a->pt_sets == nullptr || ui4_idx >= a->ui2_set_count || pt_set == nullptr || pt_set->ui2_count == 0 ||
        pt_set->ph_imgs == nullptr) {
        return WGLR_INV_ARG;
    }
    const KindState &img = a->at_kind[kImage];
    // The running step took its limit from this set's size and indexes its handles on each tick,
    // so the set must not change under it.
    if (img.b_active && (img.t_step.t_action.az_value[0] & 0xFFu) == ui4_idx) return WGLR_NOT_ALLOWED;
    // Allocated before the old array is freed, so running out of memory leaves the old set usable.
    auto *ph = static_cast<HANDLE_T *>(x_mem_alloc(sizeof(HANDLE_T) * pt_set->ui2_count));
    if (ph == nullptr) return WGLR_OUT_OF_MEMORY;
    std::memcpy(ph, pt_set->ph_imgs, sizeof(HANDLE_T) * pt_set->ui2_count);
    x_mem_free(a->pt_sets[ui4_idx].ph_imgs);
    a->pt_sets[ui4_idx] = ImgSet{pt_set->ui2_count, ph};
    return WGLR_OK;
}

// Gives the areas to repaint: the new rectangle, preceded by the old one if that was non-empty and
// different. The output must have room for two.
int32_t updates(WGL_ANIM_T *a, const GL_RECT_T *pt_rect, WGL_ANIM_UPDATE_T *pt_out) {
    if (pt_rect == nullptr || pt_out == nullptr || pt_rect->i4_left >= pt_rect->i4_right ||
        pt_rect->i4_top >= pt_rect->i4_bottom) {
        return WGLR_INV_ARG;
    }
    const GL_RECT_T &old = a->t_status.t_area;
    bool b_old = old.i4_left < old.i4_right && old.i4_top < old.i4_bottom;
    bool b_same = b_old && std::memcmp(&old, pt_rect, sizeof(GL_RECT_T)) == 0;
    pt_out->ui4_count = 0;
    // old refers to the stored area itself, so it has to be copied out before that area is
    // overwritten below.
    if (b_old && !b_same) pt_out->at_rect[pt_out->ui4_count++] = old;
    pt_out->at_rect[pt_out->ui4_count++] = *pt_rect;
    a->t_status.t_area = *pt_rect;
    return WGLR_OK;
}

// Carries out one command by its offset from the first animation command; the caller holds the
// mutex. Depending on the command, a pointer parameter may carry a plain number.
int32_t run(WGL_ANIM_T *a, uint32_t n, void *p1, void *p2) {
    auto u32 = [](void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    switch (n) {
    case 0: return tick(a, u32(p1));
    case 1: return report(a, static_cast<WGL_ANIM_REPORT_T *>(p1));
    case 2: return set_images(a, u32(p1) & 0xFFu, static_cast<const WGL_ANIM_IMG_SET_T *>(p2));
    case 3: return begin(a, static_cast<const WGL_ANIM_DATA_T *>(p1), u32(p2));
    case 4: return reset(a);
    case 5: return WGLR_OK;
    case 6: {
        if (a->ui2_running == 0) return WGLR_OK;
        uint16_t kinds = static_cast<uint16_t>(u32(p1) & 0xFu);
        for (int k = 0; k < kKinds; ++k) {
            // Stopping a kind raises no event. A kind that is not active is left alone, so an
            // event it still holds can be reported.
            if ((kinds & kKindBit[k]) != 0 && a->at_kind[k].b_active) a->at_kind[k] = KindState{};
        }
        a->ui2_active = static_cast<uint16_t>(a->ui2_active & ~kinds);
        a->t_status.ui2_active = a->ui2_active;
        if (a->ui2_active == 0) {
            a->ui2_running = 0;
            a->t_status.ui2_state = static_cast<uint16_t>(a->t_status.ui2_state & ~kRunning);
        }
        return WGLR_OK;
    }
    case 7:
        if (p2 == nullptr) return WGLR_INV_ARG;
        // Copies the complete status, so the caller's buffer must be a whole WGL_ANIM_STATUS_T.
        std::memcpy(p2, &a->t_status, sizeof(a->t_status));
        return WGLR_OK;
    case 8: return updates(a, static_cast<const GL_RECT_T *>(p1), static_cast<WGL_ANIM_UPDATE_T *>(p2));
    case 9: {
        uint16_t cnt = static_cast<uint16_t>(u32(p1) & 0xFFFFu);
        // The sets are allocated once per record; reset does not free them, so a second request is
        // refused even after it.
        if (cnt == 0 || a->pt_sets != nullptr) return WGLR_INV_ARG;
        // Zeroed memory makes each set empty until set_images fills it.
        a->pt_sets = static_cast<ImgSet *>(x_mem_calloc(cnt, sizeof(ImgSet)));
        if (a->pt_sets == nullptr) return WGLR_OUT_OF_MEMORY;
        a->ui2_set_count = cnt;
        return WGLR_OK;
    }
    case 10:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<GL_RECT_T *>(p1) = a->t_status.t_area;
        return WGLR_OK;
    case 11:
        if (p1 == nullptr) return WGLR_INV_ARG;
        *static_cast<uint16_t *>(p1) = a->ui2_running;
        return WGLR_OK;
    default: return WGLR_UNHANDLED_MSG;
    }
}

}  // namespace

extern "C" {

TVMW_API uint32_t x_wgl_get_tick_interval(void) { return g_tick_interval.load(std::memory_order_relaxed); }

TVMW_API int32_t wgl_anim_create(WGL_ANIM_T **ppt_anim) {
    if (ppt_anim == nullptr) return WGLR_INV_ARG;
    void *mem = x_mem_alloc(sizeof(WGL_ANIM_T));
    if (mem == nullptr) return WGLR_OUT_OF_MEMORY;
    // The record contains a mutex, so it must be constructed in the raw memory. The empty
    // parentheses also zero the plain fields, which the first begin or free relies on.
    auto *a = new (mem) WGL_ANIM_T();
    reset_values(a->t_status);
    a->ui4_interval = x_wgl_get_tick_interval();
    *ppt_anim = a;
    return WGLR_OK;
}

// Does not take the mutex, so the caller must make sure no command is running or can still arrive.
// Clearing the caller's pointer makes a second call harmless.
TVMW_API int32_t wgl_anim_free(WGL_ANIM_T **ppt_anim) {
    if (ppt_anim == nullptr || *ppt_anim == nullptr) return WGLR_OK;
    WGL_ANIM_T *a = *ppt_anim;
    (void)reset(a);  // always 0
    // reset keeps the sets, so they are freed here.
    if (a->pt_sets != nullptr) {
        for (uint16_t i = 0; i < a->ui2_set_count; ++i) x_mem_free(a->pt_sets[i].ph_imgs);
        x_mem_free(a->pt_sets);
    }
    a->~WGL_ANIM_T();
    x_mem_free(a);
    *ppt_anim = nullptr;
    return WGLR_OK;
}

// Frees the two arrays but not the structure itself, nor frame lists that actions point to.
// Zeroing also clears the valid flag, so begin refuses the emptied description.
TVMW_API int32_t wgl_anim_data_free(WGL_ANIM_DATA_T *pt_data) {
    if (pt_data == nullptr) return WGLR_INV_ARG;
    x_mem_free(pt_data->pt_actions);
    x_mem_free(pt_data->pt_timings);
    std::memset(pt_data, 0, sizeof(*pt_data));
    return WGLR_OK;
}

// Hands back the object behind the handle, not a copy. The type is checked before the cast because
// the handle call returns an untyped pointer.
TVMW_API int32_t wgl_anim_get_data_by_handle(HANDLE_T h_data, WGL_ANIM_DATA_T **ppt_data) {
    if (ppt_data == nullptr) return WGLR_INV_ARG;
    HANDLE_TYPE_T e_type = 0;
    void *pv_obj = nullptr;
    if (handle_get_type_obj(h_data, &e_type, &pv_obj) != HR_OK || e_type != HT_WGL_ANIM_DATA || pv_obj == nullptr) {
        return WGLR_INV_ARG;
    }
    *ppt_data = static_cast<WGL_ANIM_DATA_T *>(pv_obj);
    return WGLR_OK;
}

TVMW_API int32_t wgl_anim_pack_img_cust_info(uint32_t *pui4_out, uint32_t ui4_a, uint32_t ui4_b, uint32_t ui4_c) {
    if (pui4_out == nullptr) return WGLR_INV_ARG;
    *pui4_out = ((ui4_a & 1u) << 31) | ((ui4_b & 0x7FFFu) << 16) | (ui4_c & 0xFFFFu);
    return WGLR_OK;
}

// The one place that takes the mutex; the helpers behind run rely on it and must not call back in
// here, since the mutex is not recursive.
TVMW_API int32_t wgl_anim_cmd_proc(WGL_ANIM_T *pt_anim, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    if (pt_anim == nullptr) return WGLR_INV_ARG;
    if (ui4_cmd < WGL_CMD_ANIM(0) || ui4_cmd > WGL_CMD_ANIM(11)) return WGLR_UNHANDLED_MSG;
    std::lock_guard<std::mutex> guard(pt_anim->mu);
    return run(pt_anim, ui4_cmd - WGL_CMD_ANIM(0), pv_param1, pv_param2);
}

}  // extern "C"

namespace tvmw::wgl {
// The driver's store of the interval (its setter validates).
void anim_set_tick_interval(uint32_t ui4_ms) { g_tick_interval.store(ui4_ms, std::memory_order_relaxed); }
}  // namespace tvmw::wgl
