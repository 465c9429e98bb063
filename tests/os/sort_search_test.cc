// x_qsort against std::sort and x_bin_search against a linear scan, over
// random arrays of every element size from 1 to 64 bytes with duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "x_clib.h"

// Lets the test ask for a block no allocator can give and see the result code
// instead of the sanitizer's report.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// An element of `size` bytes whose key is its first byte (element size 1) or
// its first 32-bit word; the other bytes tell elements of one key apart.
struct Array {
    // Element stride in bytes. It must not be 0, because count() divides by it, and the length of
    // bytes is kept a multiple of it.
    size_t size;
    std::vector<uint8_t> bytes;

    size_t count() const { return bytes.size() / size; }
    uint8_t *at(size_t i) { return bytes.data() + i * size; }
    // Sizes 2 and 3 also take their key from the first byte alone, as there is no whole word to
    // read. From size 4 up the word is copied with memcpy, because an element of, say, 5 bytes
    // puts its successors at addresses that are not aligned for a uint32_t.
    static uint32_t key_of(const void *p, size_t size) {
        if (size < 4) return *static_cast<const uint8_t *>(p);
        uint32_t k;
        std::memcpy(&k, p, 4);
        return k;
    }
    uint32_t key(size_t i) const { return key_of(bytes.data() + i * size, size); }
};

// Draws keys from 0 to key_range - 1, so a small range forces duplicates. Below size 4 the key is
// cut to one byte: with key_range 1000 a draw of 300 is stored as 44. Callers must therefore read
// keys back through key() instead of assuming the drawn value. key_range must not be 0.
Array random_array(std::mt19937 &rng, size_t size, size_t count, uint32_t key_range) {
    Array a{size, std::vector<uint8_t>(size * count)};
    for (size_t i = 0; i < count; ++i) {
        const uint32_t k = rng() % key_range;
        if (size < 4) {
            a.at(i)[0] = static_cast<uint8_t>(k);
        } else {
            std::memcpy(a.at(i), &k, 4);
        }
        // Starts behind the key word, so random filler cannot change the key. For sizes up to 4
        // the start equals size and the loop does nothing.
        for (size_t b = std::min<size_t>(size, 4); b < size; ++b) a.at(i)[b] = static_cast<uint8_t>(rng());
        // Sizes 2 and 3 get their distinguishing byte here, since the loop above skips them. The
        // third byte of a size 3 element stays 0 from the vector's initialisation.
        if (size > 1 && size < 4) a.at(i)[1] = static_cast<uint8_t>(rng());
    }
    return a;
}

// Travels through the untyped tag argument to by_key. The compare function receives bare element
// pointers, so it needs the size to pick the right key form, and it counts its calls here.
struct SortTag {
    size_t size;
    long calls;
};

// Compares instead of subtracting, because the difference of two unsigned 32-bit keys can wrap and
// give the wrong sign. The answer for "greater" has to be exactly 1: the two-element test below
// shows that 2 does not cause a swap.
int32_t by_key(const void *a, const void *b, void *tag) {
    auto *t = static_cast<SortTag *>(tag);
    ++t->calls;
    const uint32_t x = Array::key_of(a, t->size), y = Array::key_of(b, t->size);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Cuts the array into whole elements and orders them by all their bytes. Two arrays give the same
// result exactly when they hold the same elements equally often, so the order of elements with one
// key does not matter, while a lost, doubled or torn element shows up.
std::vector<std::vector<uint8_t>> elements_sorted(const Array &a) {
    std::vector<std::vector<uint8_t>> e;
    for (size_t i = 0; i < a.count(); ++i)
        e.emplace_back(a.bytes.begin() + i * a.size, a.bytes.begin() + (i + 1) * a.size);
    std::sort(e.begin(), e.end());
    return e;
}

// ---- x_qsort --------------------------------------------------------------

TEST(QSort, BadArguments) {
    int v[2] = {2, 1};
    SortTag tag{4, 0};
    struct Case {
        const char *name;
        void *base;
        size_t count, size;
        x_sort_cmp_fct cmp;
    } cases[] = {
        {"count 0", v, 0, 4, by_key},
        {"NULL base", nullptr, 2, 4, by_key},
        {"NULL compare", v, 2, 4, nullptr},
        {"size 0", v, 2, 0, by_key},
    };
    // Each row spoils one argument and leaves the others usable, so the -1 can be put down to that
    // argument. The checks after the loop show that the array kept its order and by_key was not
    // reached.
    for (const auto &c : cases) EXPECT_EQ(x_qsort(c.base, c.count, c.size, c.cmp, &tag), -1) << c.name;
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(tag.calls, 0);
}

TEST(QSort, NoSwapSpaceAnswersMinus2) {
    // Above PTRDIFF_MAX, so no allocator gives it: the array is not touched.
    uint8_t dummy[1] = {0};
    SortTag tag{4, 0};
    // The size is one more than half of SIZE_MAX, so twice that size wraps to 0 in size_t. The
    // array really has one byte, so the call has to give up before it reads or compares an
    // element.
    EXPECT_EQ(x_qsort(dummy, 2, SIZE_MAX / 2 + 1, by_key, &tag), -2);
    EXPECT_EQ(tag.calls, 0);
}

int32_t answers_two(const void *, const void *, void *) { return 2; }
int32_t answers_one(const void *, const void *, void *) { return 1; }
int32_t answers_minus_five(const void *, const void *, void *) { return -5; }

TEST(QSort, TwoElementsSwapOnlyWhenCompareAnswers1) {
    struct Case {
        const char *name;
        x_sort_cmp_fct cmp;
        bool swapped;
    } cases[] = {
        {"answer 2 leaves them", answers_two, false},
        {"answer 1 swaps", answers_one, true},
        {"negative answer leaves them", answers_minus_five, false},
    };
    for (const auto &c : cases) {
        // Both sizes run every answer, so the rule for swapping is checked on each way of holding
        // the spare element.
        for (size_t size : {4u, 40u}) {  // stack and heap swap space
            std::vector<uint8_t> v(2 * size);
            // All bytes differ, at most 80 of them, so a partial or misplaced swap cannot look
            // like a correct one.
            for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
            const auto before = v;
            EXPECT_EQ(x_qsort(v.data(), 2, size, c.cmp, nullptr), 0) << c.name;
            std::vector<uint8_t> want = before;
            // Rotating by one element exchanges the two halves: for size 4 the bytes 0 1 2 3 4 5 6
            // 7 become 4 5 6 7 0 1 2 3.
            if (c.swapped) std::rotate(want.begin(), want.begin() + static_cast<long>(size), want.end());
            EXPECT_EQ(v, want) << c.name << " size " << size;
        }
    }
}

TEST(QSort, OneElementCallsNoCompare) {
    uint32_t v = 7;
    SortTag tag{4, 0};
    EXPECT_EQ(x_qsort(&v, 1, 4, by_key, &tag), 0);
    EXPECT_EQ(tag.calls, 0);
    // The variable has 4 bytes while the stated size is enormous, so this passes only if a single
    // element is neither copied nor read.
    EXPECT_EQ(x_qsort(&v, 1, SIZE_MAX / 4, by_key, &tag), 0) << "one element needs no swap space";
}

TEST(QSort, RandomArraysOfEverySizeMatchStdSort) {
    // A fixed seed makes a failing size and count come back on the next run.
    std::mt19937 rng(1131);
    for (size_t size = 1; size <= 64; ++size) {
        // The short counts exercise the smallest ranges one by one, and key_range 2 fills the
        // longer arrays almost wholly with duplicates.
        for (size_t count : {2u, 3u, 4u, 5u, 6u, 17u, 100u, 257u}) {
            for (uint32_t key_range : {2u, 10u, 1000u}) {
                Array a = random_array(rng, size, count, key_range);
                // The expected keys and elements are taken before the call, because x_qsort works
                // in place and overwrites the input.
                std::vector<uint32_t> keys;
                for (size_t i = 0; i < count; ++i) keys.push_back(a.key(i));
                std::sort(keys.begin(), keys.end());
                const auto elements = elements_sorted(a);

                SortTag tag{size, 0};
                ASSERT_EQ(x_qsort(a.bytes.data(), count, size, by_key, &tag), 0);
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(a.key(i), keys[i]) << "size " << size << " count " << count << " at " << i;
                }
                // Not stable, but every element is still there, whole.
                ASSERT_EQ(elements_sorted(a), elements) << "size " << size << " count " << count;
            }
        }
    }
}

TEST(QSort, Patterns) {
    const size_t n = 4000;
    // The middle element as pivot keeps sorted, reversed and repeated keys
    // near n log n; an organ pipe puts the largest key in the middle of every
    // range and costs n^2 / 4 comparisons, with the stack still bounded.
    struct Case {
        const char *name;
        uint32_t (*key)(size_t i);
        // Whether the comparison count is checked as well as the order.
        bool n_log_n;
    } cases[] = {
        {"sorted", [](size_t i) { return static_cast<uint32_t>(i); }, true},
        {"reversed", [](size_t i) { return static_cast<uint32_t>(n - i); }, true},
        {"all equal", [](size_t) { return 5u; }, true},
        {"two values", [](size_t i) { return static_cast<uint32_t>(i % 2); }, true},
        {"organ pipe", [](size_t i) { return static_cast<uint32_t>(i < n / 2 ? i : n - i); }, false},
    };
    for (const auto &c : cases) {
        std::vector<uint32_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = c.key(i);
        SortTag tag{4, 0};
        ASSERT_EQ(x_qsort(v.data(), n, 4, by_key, &tag), 0);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << c.name;
        if (c.n_log_n) {
            // For n = 4000, n log2 n is about 48,000 and the limit is 160,000. A quadratic run of
            // n^2 / 4 would need 4,000,000, so the limit leaves room for constant factors yet
            // still catches it.
            EXPECT_LT(tag.calls, 40L * static_cast<long>(n)) << c.name;
        }
    }
}

// ---- x_bin_search ---------------------------------------------------------

struct SearchTag {
    // Base, count and size describe the array being searched, so that elem_vs_key can test each
    // pointer before reading through it.
    const uint8_t *base;
    size_t count, size;
    long calls;
    bool outside;  // an element pointer outside the array was passed
};

// The element comes first and the key second: 1 means the element lies above the key, -1 below.
// The key is read as a full 32-bit word even when elements are one byte, so callers must pass a
// uint32_t.
int32_t elem_vs_key(const void *elem, const void *key, void *tag) {
    auto *t = static_cast<SearchTag *>(tag);
    ++t->calls;
    const auto *p = static_cast<const uint8_t *>(elem);
    // Rejects pointers below the array, at or past its end, or inside an element. With 5 elements
    // of 4 bytes the offsets 0, 4, 8, 12 and 16 pass, while 6 and 20 fail. Answering -100 ends the
    // search without reading the stray address.
    if (p < t->base || p >= t->base + t->count * t->size || (p - t->base) % static_cast<long>(t->size) != 0) {
        t->outside = true;
        return -100;
    }
    const uint32_t e = Array::key_of(elem, t->size), k = *static_cast<const uint32_t *>(key);
    return e == k ? 0 : e > k ? 1 : -1;
}

struct Found {
    int32_t result, index, prev, next;
};

Found search(const void *base, size_t count, size_t size, uint32_t key, uint32_t occurrence, SearchTag &tag) {
    // 77 is no possible index in the five-element tables, so an output that x_bin_search leaves
    // unwritten fails the comparison there.
    Found f{0, 77, 77, 77};
    f.result = x_bin_search(base, count, size, elem_vs_key, &key, occurrence, &tag, &f.index, &f.prev, &f.next);
    return f;
}

// Expected values are result, index, previous, next, with -1 for "none". A hit reports the
// adjacent positions even if they hold the same key: key 3, occurrence 1 is index 2 with
// neighbours 1 and 3. A miss reports the positions around the gap, so key 5 and key 3 with
// occurrence 3 both give 3 and 4.
TEST(BinSearch, RunOfEqualKeysAndNeighbours) {
    const uint32_t v[] = {1, 3, 3, 3, 7};
    struct Case {
        const char *name;
        uint32_t key, occurrence;
        Found want;
    } cases[] = {
        {"first of the run", 3, 0, {0, 1, 0, 2}},
        {"second of the run", 3, 1, {0, 2, 1, 3}},
        {"third of the run", 3, 2, {0, 3, 2, 4}},
        {"occurrence past the run", 3, 3, {-3, -1, 3, 4}},
        {"huge occurrence", 3, 0xFFFFFFFFu, {-3, -1, 3, 4}},
        {"absent inside", 5, 0, {-3, -1, 3, 4}},
        {"absent above all", 9, 0, {-3, -1, 4, -1}},
        {"absent below all", 0, 0, {-3, -1, -1, 0}},
        {"first element", 1, 0, {0, 0, -1, 1}},
        {"last element", 7, 0, {0, 4, 3, -1}},
        {"last element, occurrence past the end", 7, 1, {-3, -1, 4, -1}},
    };
    for (const auto &c : cases) {
        SearchTag tag{reinterpret_cast<const uint8_t *>(v), 5, 4, 0, false};
        const Found f = search(v, 5, 4, c.key, c.occurrence, tag);
        EXPECT_EQ(f.result, c.want.result) << c.name;
        EXPECT_EQ(f.index, c.want.index) << c.name;
        EXPECT_EQ(f.prev, c.want.prev) << c.name;
        EXPECT_EQ(f.next, c.want.next) << c.name;
        EXPECT_FALSE(tag.outside) << c.name;
    }
}

TEST(BinSearch, RunAtTheStartNeverWalksBelowTheArray) {
    const uint32_t v[] = {4, 4, 4, 4, 9};
    // The run has four elements, so occurrences 4 and 5 lie past it. Occurrence 4 would land on
    // index 4, which holds 9, and must be reported as a miss.
    for (uint32_t occurrence = 0; occurrence < 6; ++occurrence) {
        SearchTag tag{reinterpret_cast<const uint8_t *>(v), 5, 4, 0, false};
        const Found f = search(v, 5, 4, 4, occurrence, tag);
        EXPECT_FALSE(tag.outside) << "occurrence " << occurrence;
        EXPECT_EQ(f.result, occurrence < 4 ? 0 : -3) << "occurrence " << occurrence;
        EXPECT_EQ(f.index, occurrence < 4 ? static_cast<int32_t>(occurrence) : -1);
    }
    // Here the run fills the whole array, so stepping past either end of it also leaves the array.
    // Occurrence 3 has the last element, 2, before it and nothing after it.
    const uint32_t all[] = {2, 2, 2};
    for (uint32_t occurrence = 0; occurrence < 4; ++occurrence) {
        SearchTag tag{reinterpret_cast<const uint8_t *>(all), 3, 4, 0, false};
        const Found f = search(all, 3, 4, 2, occurrence, tag);
        EXPECT_FALSE(tag.outside) << "occurrence " << occurrence;
        EXPECT_EQ(f.result, occurrence < 3 ? 0 : -3);
        if (occurrence == 3) {
            EXPECT_EQ(f.prev, 2);
            EXPECT_EQ(f.next, -1);
        }
    }
}

TEST(BinSearch, BadArgumentsAbandonAndOptionalNeighbours) {
    const uint32_t v[] = {1, 2, 3};
    const uint32_t key = 2;
    SearchTag tag{reinterpret_cast<const uint8_t *>(v), 3, 4, 0, false};
    // 55 lies outside the three-element array, so a surviving 55 shows that an output was not
    // written.
    int32_t index = 55, prev = 55, next = 55;
    struct Case {
        const char *name;
        const void *base;
        size_t count, size;
        x_search_cmp_fct cmp;
        int32_t *index;
    } cases[] = {
        {"count 0", v, 0, 4, elem_vs_key, &index},     {"NULL base", nullptr, 3, 4, elem_vs_key, &index},
        {"NULL compare", v, 3, 4, nullptr, &index},    {"size 0", v, 3, 0, elem_vs_key, &index},
        {"NULL index", v, 3, 4, elem_vs_key, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(x_bin_search(c.base, c.count, c.size, c.cmp, &key, 0, &tag, c.index, &prev, &next), -1) << c.name;
        // x_binary_search takes the same arguments without the neighbour pointers and has to
        // refuse the same ones.
        EXPECT_EQ(x_binary_search(c.base, c.count, c.size, c.cmp, &key, 0, &tag, c.index), -1) << c.name;
    }
    EXPECT_EQ(index, 55);

    // A comparison that answers -100 abandons the search.
    auto abandon = [](const void *, const void *, void *) -> int32_t { return -100; };
    // The tag may be null here because this comparison does not look at it.
    EXPECT_EQ(x_bin_search(v, 3, 4, abandon, &key, 0, nullptr, &index, &prev, &next), -4);

    // One neighbour pointer alone is not used.
    prev = 55;
    // Key 2 sits at index 1 and has a neighbour at 0, yet prev keeps its 55 because next is null.
    EXPECT_EQ(x_bin_search(v, 3, 4, elem_vs_key, &key, 0, &tag, &index, &prev, nullptr), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(prev, 55);
}

TEST(BinSearch, RandomArraysOfEverySizeMatchALinearScan) {
    std::mt19937 rng(1996);
    for (size_t size = 1; size <= 64; ++size) {
        for (size_t count : {1u, 2u, 3u, 8u, 33u, 200u}) {
            // Stored keys stay below 40 or 60 while probes go up to 63, so keys above every
            // element are searched for too. Both ranges fit in one byte, so no key is cut.
            Array a = random_array(rng, size, count, size < 4 ? 40u : 60u);
            SortTag st{size, 0};
            // x_bin_search needs ascending keys. A single element is already in order.
            if (count > 1) {
                ASSERT_EQ(x_qsort(a.bytes.data(), count, size, by_key, &st), 0);
            }
            for (int probe = 0; probe < 40; ++probe) {
                const uint32_t key = rng() % 64;
                const uint32_t occurrence = rng() % 4;
                // The reference: the run of equal keys by a linear scan.
                size_t first = 0;
                while (first < count && a.key(first) < key) ++first;
                // After the two scans, first is the position of the first key not below the probe,
                // or count if there is none, and run is the number of equal keys from there,
                // possibly 0.
                size_t run = 0;
                while (first + run < count && a.key(first + run) == key) ++run;
                Found want;
                auto after = [count](size_t i) { return i + 1 < count ? static_cast<int32_t>(i + 1) : -1; };
                if (occurrence < run) {
                    const size_t i = first + occurrence;
                    // No special case is needed for the previous position: at i = 0 the
                    // subtraction gives -1, which already means "none".
                    want = {0, static_cast<int32_t>(i), static_cast<int32_t>(i) - 1, after(i)};
                } else if (run > 0) {
                    const size_t last = first + run - 1;
                    // The key exists but too few times, so the neighbours are the last of the run
                    // and whatever follows it.
                    want = {-3, -1, static_cast<int32_t>(last), after(last)};
                } else {
                    // The key is absent and first marks the gap. In 1 3 3 3 7, key 5 gives first =
                    // 4, so the neighbours are 3 and 4; key 9 gives first = 5, so they are 4 and
                    // -1.
                    want = {-3, -1, static_cast<int32_t>(first) - 1, first < count ? static_cast<int32_t>(first) : -1};
                }
                SearchTag tag{a.bytes.data(), count, size, 0, false};
                const Found f = search(a.bytes.data(), count, size, key, occurrence, tag);
                const std::string where = "size " + std::to_string(size) + " count " + std::to_string(count) + " key " +
                                          std::to_string(key) + " occurrence " + std::to_string(occurrence);
                // Checked before the results, since a stray pointer makes the comparison answer
                // -100 and would otherwise appear just as a wrong result.
                ASSERT_FALSE(tag.outside) << where;
                ASSERT_EQ(f.result, want.result) << where;
                ASSERT_EQ(f.index, want.index) << where;
                ASSERT_EQ(f.prev, want.prev) << where;
                ASSERT_EQ(f.next, want.next) << where;

                int32_t index = 99;
                // The variant without neighbours must agree with the same reference on both result
                // and index.
                ASSERT_EQ(x_binary_search(a.bytes.data(), count, size, elem_vs_key, &key, occurrence, &tag, &index),
                          want.result);
                ASSERT_EQ(index, want.index) << where;
            }
        }
    }
}

}  // namespace
