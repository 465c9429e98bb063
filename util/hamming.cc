// Teletext Hamming decoding: the 24/18 triplet decoders and the 8/4 decode
// tables. Every table is computed at compile time from the code's bit
// positions, in four variants of how a byte reaches us: transmission order
// (lsb), bit-reversed (msb), and the complements of both.
#include "x_util.h"

namespace {

enum class Variant { kMsb, kLsb, kInvMsb, kInvLsb };

constexpr uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1u) << (7 - i)));
    return r;
}

constexpr int popcount8(uint32_t b) {
    int n = 0;
    for (; b != 0; b &= b - 1) ++n;
    return n;
}

// The byte as transmitted: first transmitted bit in bit 0.
template <Variant V>
constexpr uint8_t transmitted(uint32_t ui4_byte) {
    auto b = static_cast<uint8_t>(ui4_byte);
    if (V == Variant::kInvMsb || V == Variant::kInvLsb) b = static_cast<uint8_t>(~b);
    if (V == Variant::kMsb || V == Variant::kInvMsb) b = reverse_bits(b);
    return b;
}

// ---- Hamming 24/18 --------------------------------------------------------
// Transmission order P1 P2 D1 P3 D2 D3 D4 P4 D5..D11 P5 D12..D18 P6, bit
// positions 1-24. P1-P5 each make odd the parity of the positions that have
// bit 0-4 of their number set; P6 makes the whole word odd. The exclusive or
// of the positions of the set bits is therefore 31 for a valid word. P6 (24)
// belongs to none of the five checks: it only counts towards the parity.
constexpr int kP6Position = 24;
constexpr uint8_t kParityFlag = 0x20;

constexpr uint8_t check_entry(uint8_t ui1_tx, int i4_byte) {
    uint8_t ui1_parity = 0;
    uint8_t ui1_xor = 0;
    for (int i = 0; i < 8; ++i) {
        if (((ui1_tx >> i) & 1u) == 0) continue;
        const int pos = 8 * i4_byte + i + 1;
        ui1_parity ^= 1;
        if (pos != kP6Position) ui1_xor = static_cast<uint8_t>(ui1_xor ^ pos);
    }
    return static_cast<uint8_t>((ui1_parity ? kParityFlag : 0) | ui1_xor);
}

// Where a code-word position's data bit goes in output format 1: byte 0 holds
// D1-D6, byte 1 D7-D11, byte 2 D12-D18, each from bit 0 up.
struct Field {
    int8_t i1_byte;  // -1: a protection bit
    uint8_t ui1_mask;
};

constexpr Field field_of(int pos) {
    constexpr int8_t kDataNumber[25] = {
        0, 0,  0,  1,  0,  2,  3,  4,      // 0 unused, P1 P2 D1 P3 D2 D3 D4
        0, 5,  6,  7,  8,  9,  10, 11,     // P4 D5..D11
        0, 12, 13, 14, 15, 16, 17, 18, 0,  // P5 D12..D18 P6
    };
    const int d = (pos >= 1 && pos <= 24) ? kDataNumber[pos] : 0;
    if (d == 0) return {-1, 0};
    if (d <= 6) return {0, static_cast<uint8_t>(1u << (d - 1))};
    if (d <= 11) return {1, static_cast<uint8_t>(1u << (d - 7))};
    return {2, static_cast<uint8_t>(1u << (d - 12))};
}

constexpr uint8_t remap_entry(uint8_t ui1_tx, int i4_in_byte, int i4_out_byte) {
    uint8_t ui1_out = 0;
    for (int i = 0; i < 8; ++i) {
        if (((ui1_tx >> i) & 1u) == 0) continue;
        const Field f = field_of(8 * i4_in_byte + i + 1);
        if (f.i1_byte == i4_out_byte) ui1_out |= f.ui1_mask;
    }
    return ui1_out;
}

template <Variant V>
constexpr uint8_t cd_1(uint32_t b) {
    return check_entry(transmitted<V>(b), 0);
}
template <Variant V>
constexpr uint8_t cd_2(uint32_t b) {
    return check_entry(transmitted<V>(b), 1);
}
template <Variant V>
constexpr uint8_t cd_3(uint32_t b) {
    return check_entry(transmitted<V>(b), 2);
}
template <Variant V>
constexpr uint8_t remap_11(uint32_t b) {
    return remap_entry(transmitted<V>(b), 0, 0);
}
template <Variant V>
constexpr uint8_t remap_21(uint32_t b) {
    return remap_entry(transmitted<V>(b), 1, 0);
}
template <Variant V>
constexpr uint8_t remap_22(uint32_t b) {
    return remap_entry(transmitted<V>(b), 1, 1);
}
template <Variant V>
constexpr uint8_t remap_33(uint32_t b) {
    return remap_entry(transmitted<V>(b), 2, 2);
}

// ---- Hamming 8/4 ----------------------------------------------------------
// Transmission order P1 D1 P2 D2 P3 D3 P4 D4, every check of odd parity.
// Minimum distance 4: one wrong bit is corrected, two are detected.
constexpr uint8_t kUncorrectable = 0x80;
constexpr uint8_t kCorrected = 0x10;

constexpr uint8_t encode_84(uint32_t d) {
    const uint32_t d1 = d & 1u, d2 = (d >> 1) & 1u, d3 = (d >> 2) & 1u, d4 = (d >> 3) & 1u;
    const uint32_t p1 = 1u ^ d1 ^ d3 ^ d4;
    const uint32_t p2 = 1u ^ d1 ^ d2 ^ d4;
    const uint32_t p3 = 1u ^ d1 ^ d2 ^ d3;
    const uint32_t p4 = 1u ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
    return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7);
}
static_assert(encode_84(0) == 0x15 && encode_84(0xF) == 0xEA, "Hamming 8/4 code words");

constexpr uint8_t decode_84(uint8_t ui1_tx, bool b_mark_corrected) {
    for (uint32_t d = 0; d < 16; ++d) {
        const int dist = popcount8(static_cast<uint32_t>(ui1_tx ^ encode_84(d)));
        if (dist == 0) return static_cast<uint8_t>(d);
        if (dist == 1) return static_cast<uint8_t>(d | (b_mark_corrected ? kCorrected : 0));
    }
    return kUncorrectable;
}

template <Variant V>
constexpr uint8_t h84(uint32_t b) {
    return decode_84(transmitted<V>(b), false);
}
template <Variant V>
constexpr uint8_t h84_ner(uint32_t b) {
    return decode_84(transmitted<V>(b), true);
}

}  // namespace

// 256 entries of a generator, evaluated at compile time.
#define TVMW_T4(f, n)  f(n), f(n + 1), f(n + 2), f(n + 3)
#define TVMW_T16(f, n) TVMW_T4(f, n), TVMW_T4(f, n + 4), TVMW_T4(f, n + 8), TVMW_T4(f, n + 12)
#define TVMW_T64(f, n) TVMW_T16(f, n), TVMW_T16(f, n + 16), TVMW_T16(f, n + 32), TVMW_T16(f, n + 48)
#define TVMW_T256(f)   TVMW_T64(f, 0u), TVMW_T64(f, 64u), TVMW_T64(f, 128u), TVMW_T64(f, 192u)

#define TVMW_HAMMING_TABLES(v, V)                                                   \
    const uint8_t g_aui1_##v##_2418_cd_tbl_1[256] = {TVMW_T256(cd_1<V>)};           \
    const uint8_t g_aui1_##v##_2418_cd_tbl_2[256] = {TVMW_T256(cd_2<V>)};           \
    const uint8_t g_aui1_##v##_2418_cd_tbl_3[256] = {TVMW_T256(cd_3<V>)};           \
    const uint8_t g_aui1_##v##_2418_remap_1_tbl_11[256] = {TVMW_T256(remap_11<V>)}; \
    const uint8_t g_aui1_##v##_2418_remap_1_tbl_21[256] = {TVMW_T256(remap_21<V>)}; \
    const uint8_t g_aui1_##v##_2418_remap_1_tbl_22[256] = {TVMW_T256(remap_22<V>)}; \
    const uint8_t g_aui1_##v##_2418_remap_1_tbl_33[256] = {TVMW_T256(remap_33<V>)}; \
    const uint8_t g_aui1_##v##_hamming_84_tbl[256] = {TVMW_T256(h84<V>)};           \
    const uint8_t g_aui1_##v##_hamming_84_ner_tbl[256] = {TVMW_T256(h84_ner<V>)};

extern "C" {
TVMW_HAMMING_TABLES(msb, Variant::kMsb)
TVMW_HAMMING_TABLES(lsb, Variant::kLsb)
TVMW_HAMMING_TABLES(inv_msb, Variant::kInvMsb)
TVMW_HAMMING_TABLES(inv_lsb, Variant::kInvLsb)
}

#undef TVMW_HAMMING_TABLES
#undef TVMW_T256
#undef TVMW_T64
#undef TVMW_T16
#undef TVMW_T4

namespace {

struct Tables2418 {
    const uint8_t *cd_1, *cd_2, *cd_3;
    const uint8_t *remap_11, *remap_21, *remap_22, *remap_33;
};

#define TVMW_TABLES_2418(v)                                                                                       \
    Tables2418 {                                                                                                  \
        g_aui1_##v##_2418_cd_tbl_1, g_aui1_##v##_2418_cd_tbl_2, g_aui1_##v##_2418_cd_tbl_3,                       \
            g_aui1_##v##_2418_remap_1_tbl_11, g_aui1_##v##_2418_remap_1_tbl_21, g_aui1_##v##_2418_remap_1_tbl_22, \
            g_aui1_##v##_2418_remap_1_tbl_33                                                                      \
    }

constexpr Tables2418 kMsb2418 = TVMW_TABLES_2418(msb);
constexpr Tables2418 kLsb2418 = TVMW_TABLES_2418(lsb);
constexpr Tables2418 kInvMsb2418 = TVMW_TABLES_2418(inv_msb);
constexpr Tables2418 kInvLsb2418 = TVMW_TABLES_2418(inv_lsb);
#undef TVMW_TABLES_2418

int32_t decode_2418(const Tables2418 &t, const uint8_t *pui1_in, uint8_t *pui1_out) {
    if (pui1_in == nullptr || pui1_out == nullptr) return 1;
    const uint8_t ui1_check = t.cd_1[pui1_in[0]] ^ t.cd_2[pui1_in[1]] ^ t.cd_3[pui1_in[2]];
    const bool b_parity_ok = (ui1_check & kParityFlag) != 0;
    const int i4_syndrome = ~ui1_check & 0x1F;
    if (b_parity_ok && i4_syndrome != 0) {
        pui1_out[0] = pui1_out[1] = pui1_out[2] = kUncorrectable;
        return 1;
    }
    uint8_t aui1_out[3] = {
        static_cast<uint8_t>(t.remap_11[pui1_in[0]] | t.remap_21[pui1_in[1]]),
        t.remap_22[pui1_in[1]],
        t.remap_33[pui1_in[2]],
    };
    if (!b_parity_ok) {
        // One wrong bit; only a wrong data bit shows in the output.
        const Field f = field_of(i4_syndrome);
        if (f.i1_byte >= 0) aui1_out[f.i1_byte] ^= f.ui1_mask;
    }
    for (int i = 0; i < 3; ++i) pui1_out[i] = aui1_out[i];
    return 0;
}

}  // namespace

extern "C" {

int32_t x_msb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out) {
    return decode_2418(kMsb2418, pui1_in, pui1_out);
}
int32_t x_lsb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out) {
    return decode_2418(kLsb2418, pui1_in, pui1_out);
}
int32_t x_inv_msb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out) {
    return decode_2418(kInvMsb2418, pui1_in, pui1_out);
}
int32_t x_inv_lsb_hamming_2418_decoding_fmt1(const uint8_t *pui1_in, uint8_t *pui1_out) {
    return decode_2418(kInvLsb2418, pui1_in, pui1_out);
}

}  // extern "C"
