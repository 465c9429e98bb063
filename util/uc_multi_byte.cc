// Double-byte GB2312, Big5, Shift-JIS and KS X 1001 text to UCS-2 through the
// built-in tables.
#include <cstdint>
#include <cstring>

#include "x_uc_str.h"

static_assert(sizeof(ac_gb_2312) == 48896, "GB2312 table: 191 rows of 128 units");
static_assert(sizeof(ac_big5) == 48896, "Big5 table: 191 rows of 128 units");
static_assert(sizeof(ac_shift_jis) == 48384, "Shift-JIS table: 189 rows of 128 units");
static_assert(sizeof(ac_kr) == 48640, "KS X 1001 table: 190 rows of 128 units");

namespace {

constexpr UTF16_T kBlank = 0x20;
constexpr uint8_t kFirstLead = 0x80;
// Trail bytes outside this range are never looked up, whatever the table.
constexpr uint8_t kLowestTrail = 0x28;
constexpr uint8_t kHighestTrail = 0xFE;

struct DbcsTable {
    const UTF16_T (*rows)[128];
    uint8_t ui1_first_trail;
    uint8_t ui1_num_rows;
    UTF16_T w2_nul_fallback;  // what a 0 byte not followed by ASCII gives
    bool b_half_width_kana;   // single bytes 0xA1-0xDF are U+FF61-U+FF9F
};

constexpr DbcsTable kTables[] = {
    {ac_gb_2312, 0x40, 191, 0, false},
    {ac_big5, 0x40, 191, kBlank, false},
    {ac_shift_jis, 0x40, 189, kBlank, true},
    {ac_kr, 0x41, 190, kBlank, false},
};
constexpr uint32_t kNumTables = sizeof(kTables) / sizeof(kTables[0]);

// Only the table's own rows are read: any other trail is a blank.
UTF16_T lookup(const DbcsTable &t, uint8_t ui1_lead, uint8_t ui1_trail) {
    if (ui1_trail < t.ui1_first_trail || ui1_trail - t.ui1_first_trail >= t.ui1_num_rows) return kBlank;
    return t.rows[ui1_trail - t.ui1_first_trail][ui1_lead - kFirstLead];
}

}  // namespace

extern "C" {

int32_t x_multi_byte_to_unicode(const UTF16_T *pw2_src, uint32_t ui4_count, uint32_t ui4_type, UTF16_T *pw2_dst) {
    if (pw2_src == nullptr || pw2_dst == nullptr || ui4_count == 0 || ui4_type >= kNumTables) return -1;
    const DbcsTable &t = kTables[ui4_type];
    for (uint32_t i = 0; i < ui4_count; ++i) {
        // Lead byte first in memory, whatever the host's byte order.
        uint8_t aui1_unit[2];
        std::memcpy(aui1_unit, pw2_src + i, sizeof(aui1_unit));
        const uint8_t ui1_lead = aui1_unit[0];
        const uint8_t ui1_trail = aui1_unit[1];
        if (ui1_trail == 0 && ui1_lead < kFirstLead) {
            pw2_dst[i] = ui1_lead;
        } else if (ui1_lead >= kFirstLead) {
            pw2_dst[i] = lookup(t, ui1_lead, ui1_trail);
        } else {
            pw2_dst[i] = kBlank;
        }
    }
    return 0;
}

int32_t x_multi_byte_to_unicode_ex(const char *ps_src, uint32_t ui4_src_len, uint32_t *pui4_src_used, uint32_t ui4_type,
                                   UTF16_T *pw2_dst, uint32_t *pui4_dst_len) {
    if (ps_src == nullptr || pui4_src_used == nullptr || pw2_dst == nullptr || pui4_dst_len == nullptr ||
        ui4_src_len == 0 || ui4_type >= kNumTables) {
        return -1;
    }
    const DbcsTable &t = kTables[ui4_type];
    const auto *src = reinterpret_cast<const uint8_t *>(ps_src);
    const uint32_t ui4_capacity = *pui4_dst_len;
    uint32_t ui4_used = 0;
    uint32_t ui4_written = 0;
    while (ui4_used < ui4_src_len && ui4_written < ui4_capacity) {
        const uint8_t b = src[ui4_used];
        const bool b_has_next = ui4_used + 1 < ui4_src_len;
        UTF16_T w2_out;
        uint32_t ui4_step = 1;
        if (b >= 0x01 && b <= 0x7F) {
            w2_out = b;
        } else if (b == 0) {
            if (b_has_next && src[ui4_used + 1] <= 0x7E) {
                w2_out = src[ui4_used + 1];
                ui4_step = 2;
            } else {
                w2_out = t.w2_nul_fallback;
            }
        } else if (b == 0xFF) {
            w2_out = kBlank;
        } else if (t.b_half_width_kana && b >= 0xA1 && b <= 0xDF) {
            w2_out = static_cast<UTF16_T>(0xFF61 + (b - 0xA1));
        } else {
            if (!b_has_next) break;  // the lead waits for its trail in the next piece of text
            const uint8_t ui1_trail = src[ui4_used + 1];
            w2_out = (ui1_trail < kLowestTrail || ui1_trail > kHighestTrail) ? kBlank : lookup(t, b, ui1_trail);
            ui4_step = 2;
        }
        pw2_dst[ui4_written++] = w2_out;
        ui4_used += ui4_step;
    }
    *pui4_src_used = ui4_used;
    *pui4_dst_len = ui4_written;
    return 0;
}

}  // extern "C"
