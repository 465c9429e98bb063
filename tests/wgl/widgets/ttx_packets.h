// A generator of teletext packets as a decoder receives them after the
// clock run-in and framing code: 42 bytes, the magazine and row address in
// Hamming 8/4, text bytes with odd parity, enhancement triplets in Hamming
// 24/18, all in transmission order (first bit in bit 0). Page header X/0,
// display rows X/1..X/25, enhancement rows X/26, page enhancement X/28/0
// format 1 and magazine enhancement M/29/0.
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_PACKETS_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_PACKETS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tvmw::test::ttx {

using Packet = std::array<uint8_t, 42>;

// A 7-bit character with the odd parity bit in bit 7.
inline uint8_t odd_parity(uint8_t c) {
    c &= 0x7F;
    uint8_t ones = 0;
    for (uint8_t v = c; v != 0; v >>= 1) ones ^= v & 1;
    return static_cast<uint8_t>(ones ? c : c | 0x80);
}

// Hamming 8/4 of a nibble: P1 D1 P2 D2 P3 D3 P4 D4 from bit 0; P1..P3 odd
// parity over their data bits, P4 odd parity over the whole byte.
inline uint8_t ham84(uint8_t n) {
    const int d1 = n & 1, d2 = n >> 1 & 1, d3 = n >> 2 & 1, d4 = n >> 3 & 1;
    const int p1 = 1 ^ d1 ^ d3 ^ d4, p2 = 1 ^ d1 ^ d2 ^ d4, p3 = 1 ^ d1 ^ d2 ^ d3;
    const int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
    return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7);
}

// Hamming 24/18 of 18 data bits (D1 in bit 0): bit positions 1, 2, 4, 8
// and 16 carry the parities P1..P5 over the positions whose number has that
// bit, position 24 (P6) the parity of all; each parity odd.
inline void ham2418(uint32_t data, uint8_t out[3]) {
    uint32_t word = 0;  // bit k-1 holds position k
    for (int pos = 1, d = 0; pos <= 23; ++pos)
        if ((pos & (pos - 1)) != 0) word |= ((data >> d++) & 1u) << (pos - 1);
    for (int p = 0; p < 5; ++p) {
        int ones = 1;
        for (int pos = 1; pos <= 23; ++pos)
            if ((pos >> p) & 1) ones ^= (word >> (pos - 1)) & 1;
        word |= uint32_t(ones) << ((1 << p) - 1);
    }
    int all = 1;
    for (int pos = 1; pos <= 23; ++pos) all ^= (word >> (pos - 1)) & 1;
    word |= uint32_t(all) << 23;
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    out[2] = uint8_t(word >> 16);
}

// The magazine and row address (magazine 8 sent as 0).
inline void mrag(Packet &p, int mag, int row) {
    const int m = mag & 7;
    p[0] = ham84(static_cast<uint8_t>(m | (row & 1) << 3));
    p[1] = ham84(static_cast<uint8_t>(row >> 1));
}

// Control bits of the page header, C4..C14.
enum Control : uint32_t {
    kErase = 1u << 4,
    kNewsflash = 1u << 5,
    kSubtitle = 1u << 6,
    kSuppressHeader = 1u << 7,
    kUpdate = 1u << 8,
    kInterrupted = 1u << 9,
    kInhibit = 1u << 10,
    kSerial = 1u << 11,
};

// X/0: page number (0x00..0xFF), subcode, control bits, the national option
// (C12..C14) and 32 display characters for columns 8..39.
inline Packet header(int mag, int page, uint32_t subcode, uint32_t control, int national, const char *text) {
    Packet p{};
    mrag(p, mag, 0);
    const uint32_t s1 = subcode & 0xF, s2 = (subcode >> 4) & 7, s3 = (subcode >> 8) & 0xF, s4 = (subcode >> 12) & 3;
    p[2] = ham84(page & 0xF);
    p[3] = ham84(page >> 4 & 0xF);
    p[4] = ham84(s1);
    p[5] = ham84(s2 | (control & kErase ? 8 : 0));
    p[6] = ham84(s3);
    p[7] = ham84(s4 | (control & kNewsflash ? 4 : 0) | (control & kSubtitle ? 8 : 0));
    p[8] = ham84((control >> 7) & 0xF);  // C7..C10
    p[9] = ham84(((control >> 11) & 1) | (national & 1) << 3 | (national >> 1 & 1) << 2 | (national >> 2 & 1) << 1);
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    for (size_t i = 0; i < 32; ++i) p[10 + i] = odd_parity(i < n ? uint8_t(text[i]) : uint8_t(' '));
    return p;
}

// X/1..X/25: 40 bytes of 7-bit characters and spacing attributes.
inline Packet row(int mag, int n, const uint8_t text[40]) {
    Packet p{};
    mrag(p, mag, n);
    for (int i = 0; i < 40; ++i) p[2 + i] = odd_parity(text[i]);
    return p;
}

// An enhancement triplet: address (6 bits), mode (5 bits), data (7 bits).
struct Triplet {
    uint8_t address, mode, data;
    uint32_t bits() const {
        return uint32_t(address & 0x3F) | uint32_t(mode & 0x1F) << 6 | uint32_t(data & 0x7F) << 11;
    }
};

// A packet of a designation code and 13 triplets (rows 26..29); missing
// triplets are termination markers.
inline Packet triplets(int mag, int n, int designation, const std::vector<Triplet> &t) {
    Packet p{};
    mrag(p, mag, n);
    p[2] = ham84(static_cast<uint8_t>(designation));
    for (size_t i = 0; i < 13; ++i) {
        const Triplet x = i < t.size() ? t[i] : Triplet{63, 0x1F, 0};
        ham2418(x.bits(), &p[3 + 3 * i]);
    }
    return p;
}

// Enhancement triplets in as many X/26 packets as they fill, designation
// codes 0, 1, 2 ... (at most 16 packets), the last ending with termination
// markers.
inline std::vector<Packet> x26(int mag, const std::vector<Triplet> &t) {
    std::vector<Packet> out;
    for (size_t i = 0; i < t.size() && out.size() < 16; i += 13)
        out.push_back(triplets(mag, 26, int(out.size()), {t.begin() + i, t.begin() + std::min(t.size(), i + 13)}));
    return out;
}

// Enhancement triplets of X/26: a row address (row 1..24; 24 is sent as
// 40), the column triplets of modes 0x0F (G2 character) and 0x11..0x1F
// (G0 character with diacritical mark 1..15).
inline Triplet active_row(int r) { return Triplet{uint8_t(r == 24 ? 40 : 40 + r), 0x04, 0}; }
inline Triplet g2_char(int col, uint8_t code) { return Triplet{uint8_t(col), 0x0F, code}; }
inline Triplet diacritic(int col, int mark, uint8_t code) { return Triplet{uint8_t(col), uint8_t(0x10 | mark), code}; }
// Level 2.5 colours from a column on: foreground (mode 0x00) and background
// (mode 0x03), colour = CLUT * 8 + entry.
inline Triplet fg_color(int col, int color) { return Triplet{uint8_t(col), 0x00, uint8_t(color & 31)}; }
inline Triplet bg_color(int col, int color) { return Triplet{uint8_t(col), 0x03, uint8_t(color & 31)}; }

// The data bits of X/28/0 format 1 and M/29/0 that select the character
// sets: page function 0 (basic level-1 page), coding 0 (7 bits with odd
// parity), the default G0 and G2 designation (bits 8-14 of triplet 1), the
// second G0 designation (bits 15-18 of triplet 1, 1-3 of triplet 2).
inline std::vector<Triplet> designation_triplets(int dflt, int second) {
    const uint32_t t1 = uint32_t(dflt & 0x7F) << 7 | uint32_t(second & 0xF) << 14;
    const uint32_t t2 = uint32_t(second >> 4 & 7);
    auto split = [](uint32_t bits) {
        return Triplet{uint8_t(bits & 0x3F), uint8_t(bits >> 6 & 0x1F), uint8_t(bits >> 11 & 0x7F)};
    };
    std::vector<Triplet> t{split(t1), split(t2)};
    for (int i = 2; i < 13; ++i) t.push_back(split(0));
    return t;
}

inline Packet x28_0(int mag, int dflt, int second) { return triplets(mag, 28, 0, designation_triplets(dflt, second)); }

// The 234 data bits of 13 triplets as one stream (triplet 1's D1 first).
struct TripletBits {
    uint32_t words[13]{};
    void put(int at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i, ++at) words[at / 18] |= ((value >> i) & 1u) << (at % 18);
    }
    uint32_t get(int at, int width) const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i, ++at) v |= ((words[at / 18] >> (at % 18)) & 1u) << i;
        return v;
    }
    std::vector<Triplet> triplets() const {
        std::vector<Triplet> t;
        for (uint32_t w : words)
            t.push_back(Triplet{uint8_t(w & 0x3F), uint8_t(w >> 6 & 0x1F), uint8_t(w >> 11 & 0x7F)});
        return t;
    }
};

// Where X/28/0 format 1 keeps the entries of CLUTs 2 and 3: from bit 11
// of triplet 2, 12 bits each (red, green, blue, 4 bits each, low bit first).
constexpr int kClutBits = 18 + 10;

// X/28/0 format 1 with the designations and the 16 colours of CLUTs 2 and 3
// (12-bit 0xRGB).
inline Packet x28_0_cluts(int mag, int dflt, int second, const uint16_t clut23[16]) {
    TripletBits b;
    const std::vector<Triplet> d = designation_triplets(dflt, second);
    b.words[0] = d[0].bits();
    b.words[1] = d[1].bits();
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = clut23[i];
        b.put(kClutBits + 12 * i, (v >> 8 & 0xF) | (v >> 4 & 0xF) << 4 | (v & 0xF) << 8, 12);
    }
    return triplets(mag, 28, 0, b.triplets());
}
inline Packet m29_0(int mag, int dflt, int second) { return triplets(mag, 29, 0, designation_triplets(dflt, second)); }

}  // namespace tvmw::test::ttx

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_PACKETS_H
