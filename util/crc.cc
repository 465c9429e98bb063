// CRC generators: the CRC-16 of the reflected polynomial 0xA001, a nibble at a
// time, and the MPEG-2 CRC-32 (0x04C11DB7, most significant bit first, no
// final exclusive or), which is not the CRC-32 of zlib.
#include <array>

#include "x_util.h"

extern "C" {
const uint16_t aui2_crc_16_tbl[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};
}

namespace {

constexpr uint32_t kCrc32Poly = 0x04C11DB7u;

constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ kCrc32Poly : c << 1;
        t[i] = c;
    }
    return t;
}

// Eight bytes a step ("slicing by eight"): table k gives the CRC of a byte
// followed by k zero bytes, so eight lookups replace eight dependent steps.
// Bytes are read one by one: any alignment, any host byte order.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Crc32Tables make_crc32_tables() {
    Crc32Tables t{};
    t[0] = make_crc32_table();
    for (size_t k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    }
    return t;
}

constexpr Crc32Tables kCrc32 = make_crc32_tables();
constexpr const std::array<uint32_t, 256> &kCrc32Table = kCrc32[0];
static_assert(kCrc32Table[1] == kCrc32Poly, "CRC-32 table entry 1 is the polynomial");
static_assert(kCrc32Table[255] == 0xB1F740B4u, "CRC-32/MPEG-2 table");

inline uint16_t crc16_nibble(uint16_t ui2_crc, uint32_t ui4_nibble) {
    return static_cast<uint16_t>(aui2_crc_16_tbl[ui2_crc & 0xF] ^ (ui2_crc >> 4) ^ aui2_crc_16_tbl[ui4_nibble]);
}

}  // namespace

extern "C" {

uint16_t x_crc16_gen(const uint8_t *pui1_data, size_t z_len, uint16_t ui2_init) {
    if (pui1_data == nullptr || z_len == 0) return 0xFFFF;
    uint16_t ui2_crc = ui2_init;
    for (size_t i = 0; i < z_len; ++i) {
        ui2_crc = crc16_nibble(ui2_crc, pui1_data[i] & 0xFu);
        ui2_crc = crc16_nibble(ui2_crc, pui1_data[i] >> 4);
    }
    return ui2_crc;
}

uint16_t c_crc16_gen(const uint8_t *pui1_data, size_t z_len, uint16_t ui2_init) {
    return x_crc16_gen(pui1_data, z_len, ui2_init);
}

uint32_t x_crc32_gen(const uint8_t *pui1_data, size_t z_len, uint32_t ui4_init) {
    if (pui1_data == nullptr) return ui4_init;
    uint32_t ui4_crc = ui4_init;
    const uint8_t *p = pui1_data;
    for (; z_len >= 8; z_len -= 8, p += 8) {
        const uint32_t a = ui4_crc ^ ((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                      (static_cast<uint32_t>(p[2]) << 8) | p[3]);
        ui4_crc = kCrc32[7][a >> 24] ^ kCrc32[6][(a >> 16) & 0xFFu] ^ kCrc32[5][(a >> 8) & 0xFFu] ^
                  kCrc32[4][a & 0xFFu] ^ kCrc32[3][p[4]] ^ kCrc32[2][p[5]] ^ kCrc32[1][p[6]] ^ kCrc32[0][p[7]];
    }
    for (; z_len != 0; --z_len, ++p) ui4_crc = kCrc32Table[(*p ^ (ui4_crc >> 24)) & 0xFFu] ^ (ui4_crc << 8);
    return ui4_crc;
}

uint32_t c_crc32_gen(const uint8_t *pui1_data, size_t z_len, uint32_t ui4_init) {
    return x_crc32_gen(pui1_data, z_len, ui4_init);
}

}  // extern "C"
