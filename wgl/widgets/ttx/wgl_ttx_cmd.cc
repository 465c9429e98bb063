// The teletext widget's commands in the caller's thread: each is checked,
// its arguments copied into one message and posted to the core; and the
// border command's two parameters rebuilt from the message in the core.
//
// A border command's record is posted as a 28-byte header and the bytes of
// its parameters: parameter 1 at offset 28, parameter 2 at (length 1 + 31)
// rounded down to a multiple of 4. The caller's lengths are checked before
// any sum (parameter 1 at most 1812 - 28 bytes) and the sums are made in
// 64 bits: a length near 2^32 can neither wrap the offset nor copy past
// the message.
#include <cstddef>
#include <cstring>

#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "x_wgl_bdr.h"

namespace {

// Turns a command code and two pointer-sized parameters into one queued message. wgl_ttx_post_cmd
// sorts the code by its high bits and owner field, check_ttx checks the parameters and notes them
// in a Post, and wgl_ttx_core_post_msg copies the noted bytes, so a Post merely borrows them until
// that call returns. A refused command returns its error before anything is posted. In the core,
// wgl_ttx_bdr_cmd_unpack reverses wgl_ttx_bdr_cmd_pack and hands out pointers into the message
// itself.
constexpr uint32_t kOwnerTtx = 11;
// Compared with a 9-bit field of the command code, so 511 is the highest owner that field can
// hold.
constexpr uint32_t kOwnerCommon = 511;
// Serves both as the size of BdrHeader and as the offset of parameter 1; the two must stay equal.
constexpr uint32_t kBdrHeader = 28;

// The posted header of a border command, in the order and widths of the set.
struct BdrHeader {
    uint32_t ui4_cmd;
    uint8_t b_value1;
    // Named padding, so that value-initialising the header clears these bytes before they are
    // copied out.
    uint8_t aui1_pad1[3];
    uint32_t ui4_off1;
    uint32_t ui4_len1;
    uint8_t b_value2;
    uint8_t aui1_pad2[3];
    uint32_t ui4_off2;
    uint32_t ui4_len2;
};
// The header is copied as raw bytes in both directions: 4 + (1 + 3) + 4 + 4 + (1 + 3) + 4 + 4 =
// 28.
static_assert(sizeof(BdrHeader) == kBdrHeader, "border command header of the set");
static_assert(sizeof(WGL_TTX_APP_PNL_T) <= WGL_TTX_MSG_DATA_MAX && sizeof(WGL_TTX_APP_MASK_T) <= WGL_TTX_MSG_DATA_MAX,
              "records fit a message");
static_assert(sizeof(WGL_TTX_DISP_INFO_T) == 140 && sizeof(WGL_TTX_MIX_MODE_T) == 16 &&
                  sizeof(WGL_TTX_ROW_TRANSP_T) == 24 && sizeof(WGL_COLOR_INFO_T) == 28,
              "record sizes of the set");

// Keeps the low 8 bits before any range check sees the number: 0x105 is read as 5.
uint8_t u8(const void *pv) { return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(pv)); }
uint32_t u32(const void *pv) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pv)); }

// One parameter's bytes: its 4 value bytes, or what it points to.
int32_t bdr_param(const void *pv, uint8_t b_value, uint32_t ui4_len, uint32_t *pui4_len, const void **ppv_src,
                  uint32_t *pui4_value) {
    // In value mode the pointer itself carries the number. The source then points at the caller's
    // pui4_value, which must live until the bytes have been copied.
    if (b_value != 0) {
        if (ui4_len != 4) return WGLR_INV_ARG;
        *pui4_value = u32(pv);
        *ppv_src = pui4_value;
        *pui4_len = 4;
        return 0;
    }
    *ppv_src = pv;
    *pui4_len = pv != nullptr ? ui4_len : 0;
    return 0;
}

}  // namespace

// Both parameters are resolved and all sizes checked before the first write, so a refusal leaves
// the output untouched. The output must have room for WGL_TTX_MSG_DATA_MAX bytes.
extern "C" int32_t wgl_ttx_bdr_cmd_pack(const WGL_TTX_BDR_CMD_T *pt, uint8_t *pui1_out, uint32_t *pui4_len) {
    if (pt == nullptr) return WGLR_INV_ARG;
    uint32_t v1 = 0, v2 = 0, len1 = 0, len2 = 0;
    const void *src1 = nullptr, *src2 = nullptr;
    if (bdr_param(pt->pv_param1, pt->b_param1_is_value, pt->ui4_param1_len, &len1, &src1, &v1) != 0 ||
        bdr_param(pt->pv_param2, pt->b_param2_is_value, pt->ui4_param2_len, &len2, &src2, &v2) != 0)
        return WGLR_INV_ARG;
    if (len1 > WGL_TTX_MSG_DATA_MAX - kBdrHeader) return WGLR_BUF_TOO_SMALL;
    // 31 is the 28-byte header plus 3 for rounding up. With 5 bytes in parameter 1, (5 + 31) & ~3
    // = 36: they fill offsets 28 to 32, and 33 to 35 are a gap.
    const uint64_t off2 = (static_cast<uint64_t>(len1) + 31) & ~static_cast<uint64_t>(3);
    if (off2 + len2 > WGL_TTX_MSG_DATA_MAX) return WGLR_BUF_TOO_SMALL;
    BdrHeader h{};
    h.ui4_cmd = pt->ui4_cmd;
    h.b_value1 = pt->b_param1_is_value != 0 ? 1 : 0;
    h.ui4_off1 = kBdrHeader;
    h.ui4_len1 = len1;
    h.b_value2 = pt->b_param2_is_value != 0 ? 1 : 0;
    h.ui4_off2 = static_cast<uint32_t>(off2);
    h.ui4_len2 = len2;
    // Must come before the copies. It clears the gap after parameter 1, which would otherwise
    // carry whatever the caller's buffer held.
    std::memset(pui1_out, 0, static_cast<size_t>(off2));
    std::memcpy(pui1_out, &h, sizeof h);
    // A zero length may come with a null source, which memcpy must not be given even for no bytes.
    if (len1 != 0) std::memcpy(pui1_out + kBdrHeader, src1, len1);
    if (len2 != 0) std::memcpy(pui1_out + off2, src2, len2);
    *pui4_len = static_cast<uint32_t>(off2 + len2);
    return 0;
}

namespace {

// What one command will send. Fields that a case leaves alone go out as zero, and a null pv_data
// means no data bytes. The pointer is borrowed, either from the caller's record or from the pack
// buffer.
struct Post {
    uintptr_t z_p1 = 0;
    uintptr_t z_p2 = 0;
    const void *pv_data = nullptr;
    uint32_t ui4_len = 0;
};

// The check of one of the widget's own commands (n = code - base).
int32_t check_ttx(uint32_t n, void *pv1, void *pv2, Post *pt, uint8_t *pui1_buf) {
    auto u8_max = [&](uint8_t max) -> int32_t {
        if (u8(pv1) > max) return WGLR_INV_ARG;
        pt->z_p1 = u8(pv1);
        return 0;
    };
    auto record = [&](const void *pv, uint32_t len) -> int32_t {
        if (pv == nullptr) return WGLR_INV_ARG;
        pt->pv_data = pv;
        pt->ui4_len = len;
        return 0;
    };
    switch (n) {
    case 0:
    case 3:
        pt->z_p1 = u8(pv1);
        pt->z_p2 = u8(pv2);
        return 0;
    case 1:
    case 2:
    case 4:
    case 23:
    case 104: pt->z_p1 = u8(pv1); return 0;
    case 5:
        // Tested on 32 bits, unlike the byte-wide cases: 0x101 is refused here instead of being
        // read as 1.
        if (u32(pv1) < 1 || u32(pv1) > 8) return WGLR_INV_TYPE;
        pt->z_p1 = u32(pv1);
        return 0;
    case 6: {
        uint32_t len = 0;
        const int32_t r = wgl_ttx_bdr_cmd_pack(static_cast<const WGL_TTX_BDR_CMD_T *>(pv1), pui1_buf, &len);
        if (r != 0) return r;
        pt->pv_data = pui1_buf;
        pt->ui4_len = len;
        return 0;
    }
    case 7:
        if (u8(pv1) > 29) return WGLR_INV_ARG;
        pt->z_p1 = u8(pv1);
        return record(pv2, sizeof(WGL_TTX_APP_PNL_T));
    case 8:
        if (u8(pv1) > 25) return WGLR_INV_ARG;
        pt->z_p1 = u8(pv1);
        return record(pv2, sizeof(WGL_TTX_APP_MASK_T));
    case 9:
    case 13:
    case 15: return u8_max(25);
    case 16: return u8_max(29);
    case 10:
    case 20: return u8_max(1);
    case 11: return record(pv1, sizeof(WGL_TTX_DISP_INFO_T));
    case 12:
        // The null test has to stand first, since the mode is read through the pointer. Modes 0 to
        // 15 pass.
        if (pv1 == nullptr || static_cast<const WGL_TTX_MIX_MODE_T *>(pv1)->ui4_mode >= 16) return WGLR_INV_ARG;
        return record(pv1, sizeof(WGL_TTX_MIX_MODE_T));
    case 14:
    case 17:
    case 18:
    case 103: return 0;
    case 19: return record(pv1, sizeof(WGL_TTX_ROW_TRANSP_T));
    case 21: pt->z_p1 = u32(pv1); return 0;
    case 22:
        pt->z_p1 = u32(pv1);
        pt->z_p2 = u8(pv2);
        return 0;
    // The full pointer width is passed on with no check, and the bytes behind it are not copied
    // into the message.
    case 100:
    case 101:
    case 102: pt->z_p1 = reinterpret_cast<uintptr_t>(pv1); return 0;
    // Codes 24 to 99 and those above 104 end here.
    default: return WGLR_INV_CMD;
    }
}

}  // namespace

extern "C" {

int32_t wgl_ttx_post_cmd(HANDLE_T h_widget, uint32_t ui4_cmd, void *pv_param1, void *pv_param2) {
    // Tested before the widget-command bit, so a code with both bits set also returns success
    // without posting.
    if ((ui4_cmd & 0x20000000u) != 0) return 0;  // border commands: nothing to do
    if ((ui4_cmd & 0x10000000u) == 0) return WGLR_INV_CMD;
    // Bits 10 to 18 name the owner.
    const uint32_t owner = (ui4_cmd >> 10) & 0x1FFu;
    Post p;
    // Lives in this frame so that the packed border record is still there when the core copies it
    // below.
    uint8_t buf[WGL_TTX_MSG_DATA_MAX];
    int32_t r;
    if (owner == kOwnerCommon) {
        if (ui4_cmd < WGL_CMD_COMMON_SET_APP_DATA || ui4_cmd > WGL_CMD_COMMON_GET_IMAGE) return WGLR_INV_CMD;
        if (ui4_cmd != WGL_CMD_COMMON_SET_COLOR) return 0;  // accepted, nothing to do
        if (u8(pv_param1) != WGL_TTX_CLR_TARGET_SCREEN && u8(pv_param1) != WGL_TTX_CLR_TARGET_ROW)
            return WGLR_INV_TARGET;
        if (pv_param2 == nullptr || static_cast<const WGL_COLOR_INFO_T *>(pv_param2)->ui4_kind > 2) return WGLR_INV_ARG;
        p.z_p1 = u8(pv_param1);
        p.pv_data = pv_param2;
        p.ui4_len = sizeof(WGL_COLOR_INFO_T);
    } else if (owner == kOwnerTtx && ui4_cmd >= WGL_CMD_TTX_BASE) {
        if ((r = check_ttx(ui4_cmd - WGL_CMD_TTX_BASE, pv_param1, pv_param2, &p, buf)) != 0) return r;
    } else {
        return WGLR_INV_CMD;
    }
    return wgl_ttx_core_post_msg(h_widget, WGL_TTX_MSG_KIND_CMD, ui4_cmd, p.z_p1, p.z_p2, p.pv_data, p.ui4_len,
                                 WGL_TTX_MSG_PRIORITY);
}

// The pointers handed out lead into pt_msg, so they hold as long as the message does. On an error
// the outputs are not written.
int32_t wgl_ttx_bdr_cmd_unpack(const WGL_TTX_MSG_T *pt_msg, uint32_t *pui4_cmd, void **ppv_param1, void **ppv_param2) {
    if (pt_msg == nullptr || pt_msg->ui2_len < kBdrHeader || pt_msg->ui2_len > WGL_TTX_MSG_DATA_MAX)
        return WGLR_INV_ARG;
    BdrHeader h;
    std::memcpy(&h, pt_msg->aui1_data, sizeof h);
    const uint64_t len = pt_msg->ui2_len;
    // Summed in 64 bits, so an offset near 2^32 plus a length cannot wrap to a small number and
    // pass.
    if (static_cast<uint64_t>(h.ui4_off1) + h.ui4_len1 > len || static_cast<uint64_t>(h.ui4_off2) + h.ui4_len2 > len)
        return WGLR_INV_ARG;
    auto param = [&](uint8_t b_value, uint32_t off, uint32_t ui4_len) -> void * {
        if (b_value != 0) {
            uint32_t v = 0;
            std::memcpy(&v, pt_msg->aui1_data + off, sizeof v);
            return reinterpret_cast<void *>(static_cast<uintptr_t>(v));
        }
        // A parameter packed as null or with no bytes comes back as null.
        return ui4_len != 0 ? const_cast<uint8_t *>(pt_msg->aui1_data + off) : nullptr;
    };
    // Must precede the calls to param: value mode reads 4 bytes, and the range test above covered
    // just the stated length.
    if ((h.b_value1 != 0 && h.ui4_len1 != 4) || (h.b_value2 != 0 && h.ui4_len2 != 4)) return WGLR_INV_ARG;
    *pui4_cmd = h.ui4_cmd;
    *ppv_param1 = param(h.b_value1, h.ui4_off1, h.ui4_len1);
    *ppv_param2 = param(h.b_value2, h.ui4_off2, h.ui4_len2);
    return 0;
}

}  // extern "C"
