// The library's default allocator (the standard one) made to refuse for a
// scope: the n-th allocation from now fails, and with kFromThenOn every one
// after it too. For tests whose calls run on the test's own thread; the
// default allocator must be the standard one, not a partition.
#ifndef TVMW_TESTS_SUPPORT_ALLOC_FAILURE_H
#define TVMW_TESTS_SUPPORT_ALLOC_FAILURE_H

#include <atomic>

#include "os/mem_lib.h"

namespace tvmw::test {

class AllocFailure {
public:
    enum Mode { kFromThenOn, kOnce };
    explicit AllocFailure(int n, Mode e_mode = kFromThenOn) : d_(tvmw::os::mem::def_alloc()), saved_(*d_) {
        s_left = n;
        s_once = e_mode == kOnce;
        s_saved = saved_;
        d_->pf_alloc = [](size_t z) { return fails() ? nullptr : s_saved.pf_alloc(z); };
        d_->pf_calloc = [](size_t c, size_t z) { return fails() ? nullptr : s_saved.pf_calloc(c, z); };
        d_->pf_realloc = [](void *p, size_t z) { return fails() ? nullptr : s_saved.pf_realloc(p, z); };
    }
    // Only the functions replaced go back: a library thread that outlived
    // an earlier call (an asynchronous transfer's completion) may be
    // freeing through the table meanwhile.
    ~AllocFailure() {
        d_->pf_alloc = saved_.pf_alloc;
        d_->pf_calloc = saved_.pf_calloc;
        d_->pf_realloc = saved_.pf_realloc;
    }
    AllocFailure(const AllocFailure &) = delete;
    AllocFailure &operator=(const AllocFailure &) = delete;
    // The failing allocation was reached.
    static bool exhausted() { return s_left < 0; }
    // Allocations still to be made before the failing one (each made lowers it).
    static int left() { return s_left; }

private:
    static bool fails() {
        const int left = s_left.fetch_sub(1);
        return left == 0 || (left < 0 && !s_once);
    }
    tvmw::os::mem::DefAlloc *d_;
    tvmw::os::mem::DefAlloc saved_;
    static inline std::atomic<int> s_left{0};
    static inline bool s_once = false;
    static inline tvmw::os::mem::DefAlloc s_saved{};
};

}  // namespace tvmw::test

#endif
