// The e-fuse word scrambler: a two-round network over 16-bit halves with
// tables chosen by the integrator (checked and compiled in by the build).
#include "data/dlm/dlm_crypto.h"
#include "efuse_tables.inc"

extern "C" {
const uint32_t _au4Efunc[24] = {TVMW_EFUSE_EFUNC};
const uint32_t _aSBox[4][64] = {TVMW_EFUSE_SBOX};
const uint32_t _au4PSwap[16] = {TVMW_EFUSE_PSWAP};
}

namespace tvmw::dlm {

namespace {

uint32_t round_f(const EfuseTables &t, uint32_t x, uint32_t k) {
    uint32_t ex = 0, ek = 0;
    for (int i = 0; i < 24; ++i) {
        ex |= ((x >> (t.efunc[i] & 15)) & 1u) << i;
        ek |= ((k >> (t.efunc[i] & 15)) & 1u) << i;
    }
    const uint32_t tt = ex ^ ek;
    uint32_t s = 0;
    for (int i = 0; i < 4; ++i) s |= (t.sbox[i][(tt >> (6 * i)) & 0x3F] & 0xF) << (4 * i);
    uint32_t r = 0;
    for (int i = 0; i < 16; ++i) {
        if ((s >> i) & 1u) r |= 1u << (t.pswap[i] & 15);
    }
    return r;
}

}  // namespace

const EfuseTables &efuse_default_tables() {
    static const EfuseTables t{_au4Efunc, _aSBox, _au4PSwap, static_cast<uint8_t>(TVMW_EFUSE_TAIL)};
    return t;
}

void efuse_run(const EfuseTables &t, bool b_encrypt, uint8_t *buf, uint32_t len, uint32_t key, uint32_t *chain) {
    if (buf == nullptr || chain == nullptr) return;
    const uint32_t k1 = key & 0xFFFF, k2 = key >> 16;
    uint32_t i = 0;
    for (; len - i >= 4; i += 4) {
        uint8_t *p = buf + i;
        const uint32_t w = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        uint32_t out = 0, stored = 0;
        if (b_encrypt) {
            const uint32_t b = w ^ *chain;
            const uint32_t l = b & 0xFFFF, r = b >> 16;
            const uint32_t c = r ^ round_f(t, l, k1);
            const uint32_t d = l ^ round_f(t, c, k2);
            out = stored = c | (d << 16);
        } else {
            const uint32_t c = w & 0xFFFF, d = w >> 16;
            const uint32_t l = d ^ round_f(t, c, k2);
            const uint32_t r = c ^ round_f(t, l, k1);
            out = (l | (r << 16)) ^ *chain;
            stored = w;
        }
        p[0] = static_cast<uint8_t>(out);
        p[1] = static_cast<uint8_t>(out >> 8);
        p[2] = static_cast<uint8_t>(out >> 16);
        p[3] = static_cast<uint8_t>(out >> 24);
        *chain = stored;
    }
    for (; i < len; ++i) buf[i] ^= t.tail;
}

}  // namespace tvmw::dlm

extern "C" {

void dlm_encrypt_efuse(uint8_t *pui1_buf, uint32_t ui4_len, uint32_t ui4_key, uint32_t *pui4_chain) {
    tvmw::dlm::efuse_run(tvmw::dlm::efuse_default_tables(), true, pui1_buf, ui4_len, ui4_key, pui4_chain);
}

void dlm_decrypt_efuse(uint8_t *pui1_buf, uint32_t ui4_len, uint32_t ui4_key, uint32_t *pui4_chain) {
    tvmw::dlm::efuse_run(tvmw::dlm::efuse_default_tables(), false, pui1_buf, ui4_len, ui4_key, pui4_chain);
}

}  // extern "C"
