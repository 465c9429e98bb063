// The test seam of gl_seams.h; empty in the shipped library.
#include "graphics/gl_seams.h"

#ifdef TVMW_TEST_SEAMS

#include <algorithm>
#include <atomic>
#include <mutex>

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

}  // namespace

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
    Recorder &r = rec();
    if (!r.b_on.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> g(r.mu);
    if (r.z_count < kCallsMax) r.at_calls[r.z_count++] = t_call;
}

}  // namespace tvmw::gl::seam

#endif  // TVMW_TEST_SEAMS
