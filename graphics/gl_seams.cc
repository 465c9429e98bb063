// The test seams of gl_seams.h; empty in the shipped library.
#include "graphics/gl_seams.h"

#ifdef TVMW_TEST_SEAMS

#include <algorithm>
#include <atomic>
#include <mutex>

#include "graphics/gl_dfb_ops.h"

namespace tvmw::gl::seam {
namespace {

struct Recorder {
    std::atomic<bool> b_on{false};
    std::mutex mu;
    CallRec at_calls[kCallsMax] = {};
    size_t z_count = 0;
};

Recorder &rec() {
    static Recorder *pt = new Recorder;  // outlives every caller, exit handlers included
    return *pt;
}

// The draw log: a fixed array filled from the front; once full, entries
// are counted and dropped (the sequence numbers go on, so a reader sees
// where the gap begins).
struct DrawLog {
    std::mutex mu;
    DrawRec at_recs[kDrawsMax] = {};
    size_t z_count = 0;
    uint32_t ui4_seq = 0;
    uint32_t ui4_dropped = 0;
};

DrawLog &draw_log() {
    static DrawLog *pt = new DrawLog;  // as above
    return *pt;
}

thread_local uint32_t t_ui4_quiet = 0;

DrawRec entry(Draw e_kind, HANDLE_T h_target, HANDLE_T h_source, uint32_t ui4_target_id, const GL_RECT_T &t_rect,
              const GL_RECT_T &t_clip, uint32_t ui4_arg) {
    DrawRec d{};
    d.ui2_kind = static_cast<uint16_t>(e_kind);
    d.h_target = h_target;
    d.h_source = h_source;
    d.ui4_target_id = ui4_target_id;
    d.t_rect = t_rect;
    d.t_clip = t_clip;
    d.ui4_arg = ui4_arg;
    return d;
}

void draws_reset(DrawLog &l) {
    l.z_count = 0;
    l.ui4_seq = 0;
    l.ui4_dropped = 0;
}

}  // namespace

std::atomic<bool> g_draws_on{false};

void calls_start() {
    Recorder &r = rec();
    std::lock_guard<std::mutex> g(r.mu);
    r.z_count = 0;
    r.b_on.store(true, std::memory_order_release);
}

void calls_stop() { rec().b_on.store(false, std::memory_order_release); }

size_t calls_get(CallRec *pt_out, size_t z_max) {
    Recorder &r = rec();
    std::lock_guard<std::mutex> g(r.mu);
    if (pt_out != nullptr) std::copy_n(r.at_calls, std::min(z_max, r.z_count), pt_out);
    return r.z_count;
}

void record(const CallRec &t_call) {
    if (draws_on()) {
        // The plain copy logs itself where its clip is known.
        DrawRec d{};
        d.h_target = t_call.h_a;
        d.h_source = t_call.h_b;
        d.ui4_arg = t_call.ui4_arg;
        switch (t_call.e_call) {
        case Call::kCompressedBlt: d.ui2_kind = static_cast<uint16_t>(Draw::kCompressedBlt); break;
        case Call::kPlaneFlip: d.ui2_kind = static_cast<uint16_t>(Draw::kPlaneFlip); break;
        case Call::kPlaneEnable: d.ui2_kind = static_cast<uint16_t>(Draw::kPlaneEnable); break;
        case Call::kSurfaceBlt: break;
        }
        if (d.ui2_kind != 0) draw(d);
    }
    Recorder &r = rec();
    if (!r.b_on.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> g(r.mu);
    if (r.z_count < kCallsMax) r.at_calls[r.z_count++] = t_call;
}

void draws_start() {
    DrawLog &l = draw_log();
    std::lock_guard<std::mutex> g(l.mu);
    draws_reset(l);
    g_draws_on.store(true, std::memory_order_relaxed);
}

void draws_stop() {
    DrawLog &l = draw_log();
    std::lock_guard<std::mutex> g(l.mu);  // a draw logging now completes first
    g_draws_on.store(false, std::memory_order_relaxed);
}

void draws_clear() {
    DrawLog &l = draw_log();
    std::lock_guard<std::mutex> g(l.mu);
    draws_reset(l);
}

size_t draws_get(DrawRec *pt_out, size_t z_max) {
    DrawLog &l = draw_log();
    std::lock_guard<std::mutex> g(l.mu);
    if (pt_out != nullptr) std::copy_n(l.at_recs, std::min(z_max, l.z_count), pt_out);
    return l.z_count;
}

uint32_t draws_dropped() {
    DrawLog &l = draw_log();
    std::lock_guard<std::mutex> g(l.mu);
    return l.ui4_dropped;
}

void draw(const DrawRec &t_rec) {
    if (t_ui4_quiet != 0) return;
    DrawLog &l = draw_log();
    std::lock_guard<std::mutex> g(l.mu);
    // Checked again under the lock: nothing lands after draws_stop returned.
    if (!g_draws_on.load(std::memory_order_relaxed)) return;
    if (l.z_count == kDrawsMax) {
        ++l.ui4_seq;
        ++l.ui4_dropped;
        return;
    }
    DrawRec &d = l.at_recs[l.z_count++];
    d = t_rec;
    d.ui4_seq = ++l.ui4_seq;
}

void mark(Draw e_kind, HANDLE_T h_target, HANDLE_T h_source, uint32_t ui4_target_id, const GL_RECT_T &t_rect,
          const GL_RECT_T &t_clip, uint32_t ui4_arg) {
    draw(entry(e_kind, h_target, h_source, ui4_target_id, t_rect, t_clip, ui4_arg));
}

uint32_t surface_id_of(const GlSurface *pt_surf) {
    // The creation number, which no other surface shares; 0 stays "none".
    return pt_surf != nullptr ? static_cast<uint32_t>(pt_surf->t_hdr.ui8_serial + 1) : 0;
}

uint32_t surface_id(HANDLE_T h_surface) {
    HandleLock<GlSurface> s(h_surface);
    return s ? surface_id_of(s.get()) : 0;
}

uint32_t draws_surface_id(HANDLE_T h_surface) { return surface_id(h_surface); }

void draw_on(Draw e_kind, HANDLE_T h_dst, const GlSurface *pt_dst, HANDLE_T h_src, const GlSurface *pt_src,
             const GL_RECT_T &t_rect, const GL_RECT_T &t_src, const GL_COLOR_T *pt_color, const GL_RECT_T *pt_clip,
             uint32_t ui4_arg, uint32_t ui4_count, uint16_t ui2_flags) {
    DrawRec d = entry(e_kind, h_dst, h_src, 0, t_rect, GL_RECT_T{}, ui4_arg);
    d.ui2_flags = ui2_flags;
    d.t_src = t_src;
    d.ui4_color = pt_color != nullptr ? argb(*pt_color) : 0;
    d.ui4_count = ui4_count;
    if (pt_dst != nullptr && pt_clip != nullptr) {
        d.ui4_target_id = surface_id_of(pt_dst);
        d.t_clip = *pt_clip;
    } else {
        // Locked again (the locks are recursive) for the clip as the
        // operations compute it.
        HandleLock<GlSurface> s(h_dst);
        if (s) {
            d.ui4_target_id = surface_id_of(s.get());
            if (pt_clip != nullptr) {
                d.t_clip = *pt_clip;
            } else {
                (void)gl_dfb_eff_clip(s.get(), &d.t_clip);  // an empty clip is logged as it is
            }
        }
    }
    d.ui4_source_id = surface_id_of(pt_src);
    draw(d);
}

Quiet::Quiet() : b_on_(draws_on()) {
    if (b_on_) ++t_ui4_quiet;
}

Quiet::~Quiet() {
    if (b_on_) --t_ui4_quiet;
}

}  // namespace tvmw::gl::seam

#endif  // TVMW_TEST_SEAMS
