// An allocator for the library's default partition that a test can tell to
// refuse: allocations fail from the n-th on while a FailAllocs lives.
// Installed with os_init_def_part_ops before x_rtos_init.
#ifndef TVMW_TESTS_SUPPORT_FAIL_ALLOC_H
#define TVMW_TESTS_SUPPORT_FAIL_ALLOC_H

#include <atomic>
#include <cstdlib>

namespace tvmw::test {

// Allocations fail once this many more have been made (negative: never).
inline std::atomic<long> g_allocs_left{-1};

inline bool alloc_fails() {
    long n = g_allocs_left.load();
    while (n >= 0) {
        if (g_allocs_left.compare_exchange_weak(n, n - 1)) return n == 0;
    }
    return false;
}
inline void *test_malloc(size_t n) { return alloc_fails() ? nullptr : std::malloc(n); }
inline void *test_realloc(void *p, size_t n) { return alloc_fails() ? nullptr : std::realloc(p, n); }
inline void *test_calloc(size_t a, size_t b) { return alloc_fails() ? nullptr : std::calloc(a, b); }

class FailAllocs {
public:
    explicit FailAllocs(long n) { g_allocs_left = n; }
    ~FailAllocs() { g_allocs_left = -1; }
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_SUPPORT_FAIL_ALLOC_H
