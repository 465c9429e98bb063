// test-labels: threads
// The programme-guide Huffman decoder. The real tables are not part of the
// sources, so the tests build their own in the same layout from known code
// books, encode texts with a small encoder that reads its codes back out of
// the table, and check that the decoder returns them. Corrupt tables must be
// refused by the check and must not make the decoder leave its table or spin.
//
// With TVMW_HM_WRITE_TABLES=<dir> in the environment, the test also writes
// four sound tables of the exported sizes there (title.bin, desc.bin,
// dvbt1.bin, dvbt2.bin): a build configured with TVMW_HUFFMAN_TABLE_DIR=<dir>
// then runs the engine tests below over real table data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "compress/huffman_internal.h"
#include "tests/compress/cl_test_env.h"

namespace {

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::ClEnvironment);

using Bytes = std::vector<uint8_t>;
using Bits = std::vector<uint8_t>;  // one bit per element
using Pair = std::array<uint8_t, 2>;
using Pairs = std::vector<Pair>;
using tvmw::cl::HmTableFault;
using tvmw::cl::huffman_decode;
using tvmw::cl::huffman_table_check;
using tvmw::test::bounded;

constexpr uint8_t kEsc = tvmw::cl::kHmEscape;
constexpr uint8_t leaf(uint8_t c) { return static_cast<uint8_t>(0x80 | c); }

// Small deterministic generator (the same sequence on every library).
class Rng {
public:
    explicit Rng(uint32_t seed) : x_(seed * 2654435761u + 1) {}
    uint32_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint32_t x_;
};

// ---------------------------------------------------------------------------
// Building tables.

// A Huffman tree over the given characters, as node pairs with the root
// first and inner nodes numbered breadth first.
Pairs huffman_tree(const std::vector<std::pair<uint8_t, uint32_t>> &leaves) {
    struct Node {
        uint64_t weight;
        int ch;  // -1 for an inner node
        int child[2];
    };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;  // (weight, node) - the smallest first
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    for (const auto &l : leaves) {
        nodes.push_back({l.second + 1u, l.first, {-1, -1}});
        q.push({nodes.back().weight, static_cast<int>(nodes.size() - 1)});
    }
    if (nodes.size() == 1) return {Pair{leaf(leaves[0].first), leaf(leaves[0].first)}};
    while (q.size() > 1) {
        Item a = q.top();
        q.pop();
        Item b = q.top();
        q.pop();
        nodes.push_back({a.first + b.first, -1, {a.second, b.second}});
        q.push({nodes.back().weight, static_cast<int>(nodes.size() - 1)});
    }
    std::vector<int> order = {q.top().second};
    std::map<int, uint8_t> index;
    for (size_t i = 0; i < order.size(); ++i) {
        index[order[i]] = static_cast<uint8_t>(i);
        for (int c : nodes[static_cast<size_t>(order[i])].child) {
            if (nodes[static_cast<size_t>(c)].ch < 0) order.push_back(c);
        }
    }
    EXPECT_LE(order.size(), 128u) << "a tree holds at most 128 pairs";
    Pairs pairs;
    for (int n : order) {
        Pair p{};
        for (int b = 0; b < 2; ++b) {
            const Node &c = nodes[static_cast<size_t>(nodes[static_cast<size_t>(n)].child[b])];
            p[static_cast<size_t>(b)] =
                c.ch >= 0 ? leaf(static_cast<uint8_t>(c.ch)) : index[nodes[static_cast<size_t>(n)].child[b]];
        }
        pairs.push_back(p);
    }
    return pairs;
}

// A code book for one previous character: some printable characters, the
// escape and sometimes the character 0, with random weights.
Pairs random_tree(Rng &r, uint32_t n_chars) {
    std::vector<std::pair<uint8_t, uint32_t>> leaves = {{kEsc, r.below(40)}};
    if (r.below(3) == 0) leaves.push_back({0, r.below(40)});
    while (leaves.size() < n_chars + 1) {
        uint8_t c = static_cast<uint8_t>(0x20 + r.below(0x5F));
        bool b_have = std::any_of(leaves.begin(), leaves.end(), [&](const auto &l) { return l.first == c; });
        if (!b_have) leaves.push_back({c, r.below(1000)});
    }
    return huffman_tree(leaves);
}

class TableBuilder {
public:
    TableBuilder() : bytes_(tvmw::cl::kHmOffsetArea, 0) {}
    void point(uint32_t ctx, size_t off) {
        bytes_[2 * ctx] = static_cast<uint8_t>(off >> 8);
        bytes_[2 * ctx + 1] = static_cast<uint8_t>(off);
    }
    // Places a tree at the end and points the context at it.
    size_t add(uint32_t ctx, const Pairs &pairs) {
        size_t off = bytes_.size();
        put(off, pairs);
        point(ctx, off);
        return off;
    }
    void put(size_t off, const Pairs &pairs) {
        if (bytes_.size() < off + 2 * pairs.size()) bytes_.resize(off + 2 * pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            bytes_[off + 2 * i] = pairs[i][0];
            bytes_[off + 2 * i + 1] = pairs[i][1];
        }
    }
    Bytes finish(size_t z_size = 0) {
        Bytes v = bytes_;
        if (z_size != 0) {
            EXPECT_LE(v.size(), z_size);
            v.resize(z_size, 0);
        }
        return v;
    }

private:
    Bytes bytes_;
};

// A table with a tree of n_chars characters for every previous character.
Bytes random_table(uint32_t seed, uint32_t n_chars, size_t z_size = 0) {
    Rng r(seed);
    TableBuilder b;
    for (uint32_t c = 0; c < 128; ++c) b.add(c, random_tree(r, n_chars));
    return b.finish(z_size);
}

// The DVB-T shape: the tree of previous character 0 at 256, 96 bytes long,
// then trees that begin two bytes apart from 352 on and overlap.
Bytes dvbt_shape_table(uint32_t seed, size_t z_size) {
    Rng r(seed);
    TableBuilder b;
    std::vector<std::pair<uint8_t, uint32_t>> leaves = {{kEsc, 5}};
    for (uint8_t c = 'A'; leaves.size() < 49; ++c) leaves.push_back({c, r.below(500)});
    Pairs first = huffman_tree(leaves);
    EXPECT_EQ(first.size(), 48u);
    EXPECT_EQ(b.add(0, first), 256u);
    // Pairs from 352 on, two bytes apart, each the first pair of the next
    // previous character's tree. Even pairs: a character on 0 and, on 1,
    // index 1 - the pair after it, in whichever tree they are walked; odd
    // pairs: a character and the escape. A tree starting at an even pair is
    // two deep, one starting at an odd pair one deep, and each has an escape.
    Pairs chain;
    for (uint32_t j = 0; j < 128; ++j) {
        uint8_t ch = static_cast<uint8_t>('a' + j % 26);
        chain.push_back(j % 2 == 0 && j % 9 != 8 ? Pair{leaf(ch), 1} : Pair{leaf(ch), leaf(kEsc)});
    }
    b.put(352, chain);
    for (uint32_t c = 1; c < 128; ++c) b.point(c, 352 + 2 * (c - 1));
    return b.finish(z_size);
}

// ---------------------------------------------------------------------------
// The test encoder: codes read back out of the table's trees.

class Encoder {
public:
    explicit Encoder(const Bytes &table) {
        for (uint32_t c = 0; c < 128; ++c) {
            size_t off = static_cast<size_t>(table[2 * c]) << 8 | table[2 * c + 1];
            collect(table, off, 0, {}, &books_[c]);
        }
    }
    bool has(uint32_t ctx, uint8_t ch) const { return books_[ctx].count(ch) != 0; }
    const std::map<uint8_t, Bits> &book(uint32_t ctx) const { return books_[ctx]; }

    // Encodes text; ends_ receives the bit position after each character.
    Bytes encode(const Bytes &text) {
        bits_.clear();
        ends_.clear();
        uint32_t ctx = 0;
        for (uint8_t ch : text) {
            if (ctx < 128) {
                auto it = books_[ctx].find(ch);
                if (ch != kEsc && it != books_[ctx].end()) {
                    put(it->second);
                } else {
                    put(books_[ctx].at(kEsc));
                    put8(ch);
                }
            } else {
                put8(ch);
            }
            ctx = ch;
            ends_.push_back(bits_.size());
        }
        // Padding never completes a character: a prefix of the escape (or
        // the escape and less than a literal), or fewer than 8 literal bits.
        const Bits *esc = ctx < 128 ? &books_[ctx].at(kEsc) : nullptr;
        size_t z_padded = 0;
        auto pad = [&](size_t n) {
            for (size_t i = 0; i < n; ++i, ++z_padded) {
                bits_.push_back(esc && z_padded < esc->size() ? (*esc)[z_padded] : 1);
            }
        };
        if (bits_.size() % 8) pad(8 - bits_.size() % 8);
        Bytes out = pack();
        // A last byte of 0 would be taken for a terminator and dropped, so a
        // byte more is padded. That can complete a character: after a
        // literal with bit 7 set any byte is one, and so is an escape with 8
        // bits after it. Such a text has no exact encoding (exact() is false).
        exact_ = true;
        if (!out.empty() && out.back() == 0) {
            pad(8);
            exact_ = esc != nullptr && z_padded < esc->size() + 8;
            out = pack();
        }
        return out;
    }
    bool exact() const { return exact_; }
    const std::vector<size_t> &ends() const { return ends_; }

private:
    static void collect(const Bytes &t, size_t off, uint8_t node, Bits prefix, std::map<uint8_t, Bits> *book) {
        if (prefix.size() > 128) return;
        for (uint8_t b = 0; b < 2; ++b) {
            uint8_t v = t.at(off + 2 * size_t{node} + b);
            Bits p = prefix;
            p.push_back(b);
            if (v & 0x80) {
                book->emplace(static_cast<uint8_t>(v & 0x7F), p);
            } else {
                collect(t, off, v, p, book);
            }
        }
    }
    void put(const Bits &b) { bits_.insert(bits_.end(), b.begin(), b.end()); }
    void put8(uint8_t v) {
        for (int i = 7; i >= 0; --i) bits_.push_back((v >> i) & 1);
    }
    Bytes pack() const {
        Bytes out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return out;
    }

    std::array<std::map<uint8_t, Bits>, 128> books_;
    Bits bits_;
    std::vector<size_t> ends_;
    bool exact_ = true;
};

// Text that walks all paths: characters of the current code book, others
// through the escape, the escape character itself, 0, and runs of literals
// after a character with bit 7 set.
Bytes random_text(Rng &r, const Encoder &enc, size_t n) {
    Bytes t;
    uint32_t ctx = 0;
    while (t.size() < n) {
        uint32_t k = r.below(100);
        uint8_t ch;
        if (ctx >= 128) {
            ch = static_cast<uint8_t>(r.below(256));
        } else if (k < 75 && !enc.book(ctx).empty()) {
            auto it = enc.book(ctx).begin();
            std::advance(it, r.below(static_cast<uint32_t>(enc.book(ctx).size())));
            ch = it->first;
        } else if (k < 85) {
            ch = static_cast<uint8_t>(r.below(128));
        } else if (k < 90) {
            ch = kEsc;
        } else if (k < 93) {
            ch = 0;
        } else {
            ch = static_cast<uint8_t>(0x80 + r.below(128));
        }
        t.push_back(ch);
        ctx = ch;
    }
    return t;
}

struct Decoded {
    int32_t result;
    size_t len;
    Bytes out;  // the destination as the decoder left it
};

Decoded decode(const Bytes &table, const Bytes &src, size_t z_cap, size_t z_skip = 0) {
    Decoded d{0, z_cap, Bytes(z_cap + 8, 0xEE)};
    d.result = huffman_decode(table.data(), table.size(), src.data(), src.size(), d.out.data(), z_skip, &d.len);
    for (size_t i = z_cap; i < d.out.size(); ++i) EXPECT_EQ(d.out[i], 0xEE) << "past the capacity";
    d.out.resize(z_cap);
    return d;
}

Bytes text_of(const char *ps) { return Bytes(ps, ps + std::char_traits<char>::length(ps)); }

// ---------------------------------------------------------------------------
// The table check.

struct TableCase {
    const char *what;
    Bytes (*make)();
    HmTableFault fault;
};

Bytes small_table() { return random_table(1, 6); }

const TableCase kTableCases[] = {
    {"random_trees", [] { return random_table(7, 30); }, HmTableFault::kOk},
    {"one_pair_trees", [] { return random_table(8, 1); }, HmTableFault::kOk},
    {"title_size", [] { return random_table(9, 6, 1940); }, HmTableFault::kOk},
    {"dvbt_shape", [] { return dvbt_shape_table(3, 6320); }, HmTableFault::kOk},
    {"shared_subtree",
     [] {
         TableBuilder b;
         for (uint32_t c = 0; c < 128; ++c) {
             b.add(c, {Pair{1, 1}, Pair{leaf('x'), leaf(kEsc)}});
         }
         return b.finish();
     },
     HmTableFault::kOk},
    {"all_zero", [] { return Bytes(1940, 0); }, HmTableFault::kOffsetOutside},
    {"too_small", [] { return Bytes(257, 0); }, HmTableFault::kTooSmall},
    {"offset_in_offset_area",
     [] {
         Bytes t = small_table();
         t[2 * 5] = 0;
         t[2 * 5 + 1] = 200;
         return t;
     },
     HmTableFault::kOffsetOutside},
    {"offset_past_end",
     [] {
         Bytes t = small_table();
         t[2 * 127] = static_cast<uint8_t>(t.size() >> 8);
         t[2 * 127 + 1] = static_cast<uint8_t>(t.size() - 1);
         return t;
     },
     HmTableFault::kOffsetOutside},
    {"node_past_end",
     [] {
         TableBuilder b;
         for (uint32_t c = 0; c < 128; ++c) b.add(c, {Pair{leaf('a'), leaf(kEsc)}});
         b.add(127, {Pair{leaf('a'), 5}, Pair{leaf('b'), leaf(kEsc)}});
         return b.finish();
     },
     HmTableFault::kNodeOutside},
    {"cycle",
     [] {
         TableBuilder b;
         for (uint32_t c = 0; c < 128; ++c) b.add(c, {Pair{leaf('a'), 1}, Pair{leaf(kEsc), 0}});
         return b.finish();
     },
     HmTableFault::kCycle},
    {"self_loop",
     [] {
         TableBuilder b;
         for (uint32_t c = 0; c < 128; ++c) b.add(c, {Pair{leaf('a'), leaf(kEsc)}});
         b.add(64, {Pair{0, leaf(kEsc)}});
         return b.finish();
     },
     HmTableFault::kCycle},
};

class HmTableCheck : public ::testing::TestWithParam<TableCase> {};

TEST_P(HmTableCheck, FindsTheFault) {
    Bytes t = GetParam().make();
    EXPECT_EQ(huffman_table_check(t.data(), t.size()), GetParam().fault);
}

// Whatever the table, decoding stays inside it and ends.
TEST_P(HmTableCheck, DecoderStaysBounded) {
    Bytes t = GetParam().make();
    Rng r(42);
    for (int i = 0; i < 50; ++i) {
        Bytes src(1 + r.below(64));
        for (uint8_t &b : src) b = static_cast<uint8_t>(r.next());
        size_t z_len = 256;
        Bytes out(z_len);
        int32_t res =
            bounded([&] { return huffman_decode(t.data(), t.size(), src.data(), src.size(), out.data(), 0, &z_len); });
        EXPECT_TRUE(res == CLR_OK || res == CLR_INV_ARG || res == tvmw::cl::kHmDestTooSmall) << res;
        if (GetParam().fault == HmTableFault::kOk) {
            EXPECT_NE(res, CLR_INV_ARG);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, HmTableCheck, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase> &i) { return std::string(i.param.what); });

TEST(HmTableCheck, ExportedTablesHaveTheirSizes) {
    EXPECT_EQ(sizeof _title_dec_table, 1940u);
    EXPECT_EQ(sizeof _desc_dec_table, 1782u);
    EXPECT_EQ(sizeof _dvbt_dec_table1, 4054u);
    EXPECT_EQ(sizeof _dvbt_dec_table2, 6320u);
}

TEST(HmTableCheck, NamesTheTreeAtFault) {
    Bytes t = small_table();
    t[2 * 77] = 0;
    uint32_t ctx = 0;
    EXPECT_EQ(huffman_table_check(t.data(), t.size(), &ctx), HmTableFault::kOffsetOutside);
    EXPECT_EQ(ctx, 77u);
}

// ---------------------------------------------------------------------------
// Decoding.

struct ShapeCase {
    const char *what;
    Bytes (*make)();
};
const ShapeCase kShapes[] = {
    {"random_trees", [] { return random_table(11, 40); }},
    {"small_trees", [] { return random_table(12, 3); }},
    {"one_pair_trees", [] { return random_table(13, 1); }},
    {"dvbt_shape", [] { return dvbt_shape_table(14, 6320); }},
};

class HmRoundTrip : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(HmRoundTrip, RandomTexts) {
    Bytes table = GetParam().make();
    ASSERT_EQ(huffman_table_check(table.data(), table.size()), HmTableFault::kOk);
    Encoder enc(table);
    Rng r(99);
    for (int i = 0; i < 200; ++i) {
        Bytes text = random_text(r, enc, 1 + r.below(120));
        Bytes src = enc.encode(text);
        if (!enc.exact()) continue;
        Decoded d = decode(table, src, text.size() + 2);
        ASSERT_EQ(d.result, CLR_OK) << "text " << i;
        ASSERT_EQ(d.len, text.size() + 2) << "text " << i;
        ASSERT_EQ(Bytes(d.out.begin(), d.out.begin() + static_cast<long>(text.size())), text) << "text " << i;
        EXPECT_EQ(d.out[text.size()], 0) << "NUL after the text";

        size_t z_len = 0;
        EXPECT_EQ(huffman_decode(table.data(), table.size(), src.data(), src.size(), nullptr, 0, &z_len), CLR_OK);
        EXPECT_EQ(z_len, text.size() + 2) << "measuring gives the same length";
    }
}

// A source cut anywhere gives exactly the characters that ended before the cut.
TEST_P(HmRoundTrip, SourceEndingMidCharacter) {
    Bytes table = GetParam().make();
    Encoder enc(table);
    Rng r(5);
    for (int i = 0; i < 20; ++i) {
        Bytes text = random_text(r, enc, 40);
        Bytes src = enc.encode(text);
        for (size_t k = 1; k < src.size(); ++k) {
            Bytes cut(src.begin(), src.begin() + static_cast<long>(k));
            size_t z_bits = 8 * (cut.back() == 0 ? k - 1 : k);
            size_t n = static_cast<size_t>(
                std::count_if(enc.ends().begin(), enc.ends().end(), [&](size_t e) { return e <= z_bits; }));
            Decoded d = decode(table, cut, 64);
            ASSERT_EQ(d.result, CLR_OK);
            ASSERT_EQ(d.len, n == 0 ? 0 : n + 2) << "cut at " << k;
            EXPECT_EQ(Bytes(d.out.begin(), d.out.begin() + static_cast<long>(n)),
                      Bytes(text.begin(), text.begin() + static_cast<long>(n)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HmRoundTrip, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase> &i) { return std::string(i.param.what); });

class HmDecode : public ::testing::Test {
protected:
    HmDecode() : table_(random_table(21, 30)), enc_(table_) {}
    Bytes ten() { return enc_.encode(text_of("ABCDEFGHIJ")); }
    Bytes table_;
    Encoder enc_;
};

TEST_F(HmDecode, OnlyAZeroByteDecodesNothing) {
    Decoded d = decode(table_, Bytes{0}, 16);
    EXPECT_EQ(d.result, CLR_OK);
    EXPECT_EQ(d.len, 0u);
    EXPECT_EQ(d.out[0], 0);
}

TEST_F(HmDecode, SkipDropsTheFirstCharacters) {
    Decoded d = decode(table_, ten(), 32, 3);
    EXPECT_EQ(d.result, CLR_OK);
    EXPECT_EQ(d.len, 7u + 2u);
    EXPECT_EQ(std::string(d.out.begin(), d.out.begin() + 8), std::string("DEFGHIJ\0", 8));
}

TEST_F(HmDecode, SkipBeyondTheText) {
    for (size_t z_skip : {size_t{10}, size_t{11}, size_t{1000}}) {
        Decoded d = decode(table_, ten(), 32, z_skip);
        EXPECT_EQ(d.result, CLR_OK);
        EXPECT_EQ(d.len, z_skip == 10 ? 2u : 0u) << z_skip;
    }
}

TEST_F(HmDecode, SmallDestinationIsCutWithoutNul) {
    Decoded d = decode(table_, ten(), 4);
    EXPECT_EQ(d.result, tvmw::cl::kHmDestTooSmall);
    EXPECT_EQ(d.len, 12u);
    EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "ABCD");
    // Room for the text and its NUL is still one byte short of the length.
    d = decode(table_, ten(), 11);
    EXPECT_EQ(d.result, tvmw::cl::kHmDestTooSmall);
    EXPECT_EQ(d.out[10], 0);
    EXPECT_EQ(decode(table_, ten(), 12).result, CLR_OK);
}

TEST_F(HmDecode, ArgumentsAreChecked) {
    Bytes src = ten();
    uint8_t out[16];
    size_t z_len = 5;
    EXPECT_EQ(huffman_decode(table_.data(), table_.size(), src.data(), src.size(), nullptr, 0, &z_len), CLR_INV_ARG)
        << "measuring needs a length of 0";
    z_len = sizeof out;
    EXPECT_EQ(huffman_decode(table_.data(), table_.size(), nullptr, 3, out, 0, &z_len), CLR_INV_ARG);
    EXPECT_EQ(huffman_decode(table_.data(), table_.size(), src.data(), 0, out, 0, &z_len), CLR_INV_ARG);
    EXPECT_EQ(huffman_decode(table_.data(), table_.size(), src.data(), src.size(), out, 0, nullptr), CLR_INV_ARG);
}

TEST_F(HmDecode, ZeroCharacterIsStoredAndDecodingGoesOn) {
    Bytes text = {'A', 0, 'B', 0, 0, 'C'};
    Decoded d = decode(table_, enc_.encode(text), 16);
    EXPECT_EQ(d.result, CLR_OK);
    EXPECT_EQ(d.len, text.size() + 2);
    EXPECT_EQ(Bytes(d.out.begin(), d.out.begin() + 6), text);
}

TEST_F(HmDecode, ConcurrentDecodersDoNotMeet) {
    Rng r(77);
    std::vector<Bytes> texts, srcs;
    for (int i = 0; i < 64; ++i) {
        texts.push_back(random_text(r, enc_, 30 + r.below(60)));
        srcs.push_back(enc_.encode(texts.back()));
        if (!enc_.exact()) {
            texts.pop_back();
            srcs.pop_back();
        }
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (size_t i = static_cast<size_t>(t); i < texts.size(); i += 2) {
                    Bytes out(texts[i].size() + 2);
                    size_t z_len = out.size();
                    int32_t res = huffman_decode(table_.data(), table_.size(), srcs[i].data(), srcs[i].size(),
                                                 out.data(), 0, &z_len);
                    if (res != CLR_OK || !std::equal(texts[i].begin(), texts[i].end(), out.begin())) ++bad;
                }
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

// ---------------------------------------------------------------------------
// The engines, over the exported tables.

struct EngineCase {
    const char *name;
    const uint8_t *table;
    size_t size;
};
const EngineCase kEngines[] = {
    {"cl_AtscHmTitle", _title_dec_table, sizeof _title_dec_table},
    {"cl_AtscHmDesc", _desc_dec_table, sizeof _desc_dec_table},
    {"cl_DvbtHmTable1", _dvbt_dec_table1, sizeof _dvbt_dec_table1},
    {"cl_DvbtHmTable2", _dvbt_dec_table2, sizeof _dvbt_dec_table2},
};

class HmEngine : public tvmw::test::EngineTest, public ::testing::WithParamInterface<EngineCase> {
protected:
    void SetUp() override { open(GetParam().name); }
    bool sound() const { return huffman_table_check(GetParam().table, GetParam().size) == HmTableFault::kOk; }
};

TEST_P(HmEngine, QueriesAndStreams) {
    const uint8_t src[] = {0x12, 0x34, 0x56};
    uint8_t out[16];
    size_t z_len = 99;
    EXPECT_EQ(x_cl_get_compress_len(eng_, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, &z_len), CLR_NOT_SUPPORT);
    EXPECT_EQ(z_len, 0u) << "the length is cleared first";
    z_len = sizeof out;
    EXPECT_EQ(x_cl_compress(eng_, src, sizeof src, CL_PARAM_TYPE_NONE, nullptr, out, &z_len), CLR_NOT_SUPPORT);
    HANDLE_T h_stream = 0x1234;
    z_len = sizeof out;
    int32_t r = x_cl_decompress(eng_, src, sizeof src, 0, CL_PARAM_TYPE_NONE, nullptr, out, &z_len, &h_stream);
    EXPECT_EQ(h_stream, NULL_HANDLE) << "no streams";
    if (!sound()) {
        EXPECT_EQ(r, CLR_INV_ARG);
    }
}

TEST_P(HmEngine, UnsoundTableDecodesNothing) {
    if (sound()) GTEST_SKIP() << "this build has table data";
    uint8_t out[16];
    for (const Bytes &src : {Bytes{0}, Bytes{0x41, 0x42}, Bytes(40, 0xFF)}) {
        size_t z_len = sizeof out;
        EXPECT_EQ(x_cl_decompress(eng_, src.data(), src.size(), 0, CL_PARAM_TYPE_NONE, nullptr, out, &z_len, nullptr),
                  CLR_INV_ARG);
        EXPECT_EQ(x_cl_get_decompress_len(eng_, src.data(), src.size(), CL_PARAM_TYPE_NONE, nullptr, &z_len),
                  CLR_INV_ARG);
    }
}

TEST_P(HmEngine, DecodesWithItsTable) {
    if (!sound()) GTEST_SKIP() << "this build has no table data";
    Bytes table(GetParam().table, GetParam().table + GetParam().size);
    Encoder enc(table);
    Rng r(3);
    for (int i = 0; i < 50; ++i) {
        Bytes text = random_text(r, enc, 1 + r.below(80));
        Bytes src = enc.encode(text);
        if (!enc.exact()) continue;
        size_t z_len = 0;
        ASSERT_EQ(x_cl_get_decompress_len(eng_, src.data(), src.size(), CL_PARAM_TYPE_NONE, nullptr, &z_len), CLR_OK);
        ASSERT_EQ(z_len, text.size() + 2);
        Bytes out(z_len);
        ASSERT_EQ(
            x_cl_decompress(eng_, src.data(), src.size(), 0, CL_PARAM_TYPE_NONE, nullptr, out.data(), &z_len, nullptr),
            CLR_OK);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(text.size())), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HmEngine, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<EngineCase> &i) { return std::string(i.param.name); });

// Writes sound tables of the exported sizes when asked (see the top).
TEST(HmTableFiles, WriteWhenAsked) {
    const char *ps_dir = std::getenv("TVMW_HM_WRITE_TABLES");
    if (ps_dir == nullptr) GTEST_SKIP() << "TVMW_HM_WRITE_TABLES not set";
    const std::pair<const char *, Bytes> files[] = {
        {"title.bin", random_table(31, 5, sizeof _title_dec_table)},
        {"desc.bin", random_table(32, 4, sizeof _desc_dec_table)},
        {"dvbt1.bin", dvbt_shape_table(33, sizeof _dvbt_dec_table1)},
        {"dvbt2.bin", dvbt_shape_table(34, sizeof _dvbt_dec_table2)},
    };
    for (const auto &f : files) {
        ASSERT_EQ(huffman_table_check(f.second.data(), f.second.size()), HmTableFault::kOk) << f.first;
        std::ofstream out(std::string(ps_dir) + "/" + f.first, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(f.second.data()), static_cast<std::streamsize>(f.second.size()));
        ASSERT_TRUE(out.good()) << f.first;
    }
}

}  // namespace
