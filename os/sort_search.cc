// The library's quicksort and its binary search, which picks the n-th of a
// run of equal keys and reports the neighbours of an absent key.
#include <cstdlib>
#include <cstring>

#include "x_clib.h"

namespace {

constexpr int32_t kBadArgument = -1;
constexpr int32_t kNoMemory = -2;
constexpr int32_t kAbsent = -3;
constexpr int32_t kAbandoned = -4;
constexpr int32_t kCompareAbandon = -100;

// Two buffers of the element size: the pivot and the swap space. Elements of
// up to 32 bytes use the stack; larger ones come from the system allocator
// (x_mem_free would hand them to the standard free just the same).
class SwapSpace {
public:
    static constexpr size_t kStackSize = 32;

    explicit SwapSpace(size_t z_size) {
        if (z_size <= kStackSize) {
            pv_pivot_ = ac_pivot_;
            pv_swap_ = ac_swap_;
        } else {
            pv_heap_pivot_ = std::malloc(z_size);
            pv_heap_swap_ = std::malloc(z_size);
            pv_pivot_ = pv_heap_pivot_;
            pv_swap_ = pv_heap_swap_;
        }
    }
    ~SwapSpace() {
        std::free(pv_heap_pivot_);
        std::free(pv_heap_swap_);
    }
    SwapSpace(const SwapSpace &) = delete;
    SwapSpace &operator=(const SwapSpace &) = delete;

    bool ok() const { return pv_pivot_ != nullptr && pv_swap_ != nullptr; }
    void *pivot() const { return pv_pivot_; }
    void *swap() const { return pv_swap_; }

private:
    alignas(16) unsigned char ac_pivot_[kStackSize];
    alignas(16) unsigned char ac_swap_[kStackSize];
    void *pv_heap_pivot_ = nullptr;
    void *pv_heap_swap_ = nullptr;
    void *pv_pivot_ = nullptr;
    void *pv_swap_ = nullptr;
};

class Sorter {
public:
    Sorter(void *pv_base, size_t z_size, x_sort_cmp_fct pf_cmp, void *pv_tag, const SwapSpace &t_space)
        : pui1_base_(static_cast<uint8_t *>(pv_base)),
          z_size_(z_size),
          pf_cmp_(pf_cmp),
          pv_tag_(pv_tag),
          pv_pivot_(t_space.pivot()),
          pv_swap_(t_space.swap()) {}

    int32_t compare(ptrdiff_t a, ptrdiff_t b) const { return pf_cmp_(at(a), at(b), pv_tag_); }

    void swap(ptrdiff_t a, ptrdiff_t b) const {
        copy(pv_swap_, at(a));
        copy(at(a), at(b));
        copy(at(b), pv_swap_);
    }

    // Recursion goes into the smaller part only, so the stack stays within
    // log2(count) frames.
    void sort(ptrdiff_t lo, ptrdiff_t hi) const {
        while (lo < hi) {
            if (hi - lo > 3) swap(lo + (hi - lo) / 2, lo);
            copy(pv_pivot_, at(lo));
            const ptrdiff_t split = partition(lo, hi);
            if (split - lo < hi - split - 1) {
                if (split > lo) sort(lo, split);
                lo = split + 1;
            } else {
                if (hi > split + 1) sort(split + 1, hi);
                hi = split;
            }
        }
    }

private:
    uint8_t *at(ptrdiff_t i) const { return pui1_base_ + static_cast<size_t>(i) * z_size_; }
    // Arrays of pointers are the common case (sorted lists): a fixed-size
    // copy is a register move instead of a library call.
    void copy(void *pv_dst, const void *pv_src) const {
        if (z_size_ == sizeof(void *)) {
            std::memcpy(pv_dst, pv_src, sizeof(void *));
        } else {
            std::memcpy(pv_dst, pv_src, z_size_);
        }
    }
    int32_t cmp_pivot_elem(ptrdiff_t i) const { return pf_cmp_(pv_pivot_, at(i), pv_tag_); }
    int32_t cmp_elem_pivot(ptrdiff_t i) const { return pf_cmp_(at(i), pv_pivot_, pv_tag_); }

    // Hoare partition around the copy of element lo; answers a split with
    // lo <= split < hi, so both parts shrink.
    ptrdiff_t partition(ptrdiff_t lo, ptrdiff_t hi) const {
        ptrdiff_t i = lo - 1;
        ptrdiff_t j = hi;
        for (;;) {
            while (j != lo && i < j && cmp_pivot_elem(j) < 0) --j;
            ++i;
            // The first step lands on lo, which holds the pivot itself.
            while (i != lo && i < j && cmp_elem_pivot(i) < 0) ++i;
            if (i >= j) return j;
            swap(i, j);
            --j;
            if (i == j) return j;
        }
    }

    uint8_t *pui1_base_;
    size_t z_size_;
    x_sort_cmp_fct pf_cmp_;
    void *pv_tag_;
    void *pv_pivot_;
    void *pv_swap_;
};

class Searcher {
public:
    Searcher(const void *pv_base, size_t z_num, size_t z_size, x_search_cmp_fct pf_cmp, const void *pv_key,
             void *pv_tag)
        : pui1_base_(static_cast<const uint8_t *>(pv_base)),
          i8_num_(static_cast<int64_t>(z_num)),
          z_size_(z_size),
          pf_cmp_(pf_cmp),
          pv_key_(pv_key),
          pv_tag_(pv_tag) {}

    int64_t count() const { return i8_num_; }
    int32_t probe(int64_t i) const { return pf_cmp_(pui1_base_ + static_cast<size_t>(i) * z_size_, pv_key_, pv_tag_); }
    bool matches(int64_t i) const { return probe(i) == 0; }
    // The neighbour after i, or -1 past the end of the array.
    int32_t after(int64_t i) const { return i + 1 < i8_num_ ? static_cast<int32_t>(i + 1) : -1; }

private:
    const uint8_t *pui1_base_;
    int64_t i8_num_;
    size_t z_size_;
    x_search_cmp_fct pf_cmp_;
    const void *pv_key_;
    void *pv_tag_;
};

// Neighbour outputs, written only when the caller gave both.
struct Neighbours {
    int32_t *pi4_prev;
    int32_t *pi4_next;

    bool wanted() const { return pi4_prev != nullptr && pi4_next != nullptr; }
    void set(int64_t i8_prev, int32_t i4_next) const {
        if (!wanted()) return;
        *pi4_prev = static_cast<int32_t>(i8_prev);
        *pi4_next = i4_next;
    }
};

}  // namespace

extern "C" {

int32_t x_qsort(void *pv_base, size_t z_num, size_t z_size, x_sort_cmp_fct pf_cmp, void *pv_tag) {
    if (z_num == 0 || pv_base == nullptr || pf_cmp == nullptr || z_size == 0) return kBadArgument;
    if (z_num == 1) return 0;
    SwapSpace t_space(z_size);
    if (!t_space.ok()) return kNoMemory;
    Sorter t_sorter(pv_base, z_size, pf_cmp, pv_tag, t_space);
    if (z_num == 2) {
        // Only an answer of exactly 1 orders the pair; the library's own
        // comparators answer -1, 0 or 1.
        if (t_sorter.compare(0, 1) == 1) t_sorter.swap(0, 1);
        return 0;
    }
    t_sorter.sort(0, static_cast<ptrdiff_t>(z_num - 1));
    return 0;
}

int32_t x_bin_search(const void *pv_base, size_t z_num, size_t z_size, x_search_cmp_fct pf_cmp, const void *pv_key,
                     uint32_t ui4_occurrence, void *pv_tag, int32_t *pi4_index, int32_t *pi4_prev, int32_t *pi4_next) {
    if (z_num == 0 || pv_base == nullptr || pf_cmp == nullptr || z_size == 0 || pi4_index == nullptr) {
        return kBadArgument;
    }
    const Searcher t_s(pv_base, z_num, z_size, pf_cmp, pv_key, pv_tag);
    const Neighbours t_nb{pi4_prev, pi4_next};
    t_nb.set(-1, -1);

    int64_t lo = 0;
    int64_t hi = t_s.count() - 1;
    int64_t mid;
    for (;;) {
        mid = lo + (hi - lo) / 2;
        const int32_t i4_res = t_s.probe(mid);
        if (i4_res == 0) break;
        if (i4_res == kCompareAbandon) return kAbandoned;
        if (lo >= hi) {
            *pi4_index = -1;
            if (t_nb.wanted()) {
                if (t_s.probe(hi) == 1) {
                    t_nb.set(hi - 1, static_cast<int32_t>(hi));
                } else {
                    t_nb.set(hi, t_s.after(hi));
                }
            }
            return kAbsent;
        }
        if (i4_res == 1) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }

    *pi4_index = static_cast<int32_t>(mid);
    t_nb.set(mid - 1, t_s.after(mid));
    // Matches directly before mid; the walk stops at the first element.
    int64_t k = 0;
    while (mid - k > 0 && t_s.matches(mid - k - 1)) ++k;
    if (ui4_occurrence == k) return 0;

    const int64_t i8_first = mid - k;
    if (ui4_occurrence < t_s.count() - i8_first) {
        const int64_t i8_pos = i8_first + ui4_occurrence;
        if (t_s.matches(i8_pos)) {
            *pi4_index = static_cast<int32_t>(i8_pos);
            t_nb.set(i8_pos - 1, t_s.after(i8_pos));
            return 0;
        }
    }

    // The run of matches is shorter than the occurrence asked for.
    *pi4_index = -1;
    if (t_nb.wanted()) {
        int64_t i8_last = mid;
        while (i8_last + 1 < t_s.count() && t_s.matches(i8_last + 1)) ++i8_last;
        t_nb.set(i8_last, t_s.after(i8_last));
    }
    return kAbsent;
}

int32_t x_binary_search(const void *pv_base, size_t z_num, size_t z_size, x_search_cmp_fct pf_cmp, const void *pv_key,
                        uint32_t ui4_occurrence, void *pv_tag, int32_t *pi4_index) {
    return x_bin_search(pv_base, z_num, z_size, pf_cmp, pv_key, ui4_occurrence, pv_tag, pi4_index, nullptr, nullptr);
}

}  // extern "C"
