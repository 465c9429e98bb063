// AES block functions with their own key schedules (the round-key words are
// part of the interface), and the CBC wrapper over OpenSSL that enciphers
// code files: whole blocks through the cipher, the tail XOR-ed with the key.
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <type_traits>

#include "data/dlm/dlm_crypto.h"
#include "util/thread_end.h"
#include "x_dlm.h"

namespace {

constexpr int32_t kBadArg = -2;
constexpr int32_t kBadBits = -3;

constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1b : 0)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if ((b & 1) != 0) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t ginv(uint8_t x) {
    // x^254 is the multiplicative inverse (0 stays 0).
    uint8_t r = 1;
    uint8_t p = x;
    for (int e = 254; e != 0; e >>= 1) {
        if ((e & 1) != 0) r = gmul(r, p);
        p = gmul(p, p);
    }
    return x == 0 ? 0 : r;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

struct Tables {
    std::array<uint8_t, 256> sbox{};
    std::array<uint8_t, 256> inv{};
    std::array<std::array<uint32_t, 256>, 4> te{};
    std::array<std::array<uint32_t, 256>, 4> td{};
};

constexpr uint32_t ror32(uint32_t w, int n) { return n == 0 ? w : (w >> n) | (w << (32 - n)); }

constexpr Tables make_tables() {
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t b = ginv(static_cast<uint8_t>(i));
        uint8_t s = static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        t.sbox[i] = s;
        t.inv[s] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 256; ++i) {
        uint8_t s = t.sbox[i];
        uint32_t e = (uint32_t{gmul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | gmul(s, 3);
        uint8_t v = t.inv[i];
        uint32_t d =
            (uint32_t{gmul(v, 14)} << 24) | (uint32_t{gmul(v, 9)} << 16) | (uint32_t{gmul(v, 13)} << 8) | gmul(v, 11);
        for (int k = 0; k < 4; ++k) {
            t.te[k][i] = ror32(e, 8 * k);
            t.td[k][i] = ror32(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables kT = make_tables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xed && kT.inv[0x63] == 0x00);

inline uint32_t load_be(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void store_be(uint8_t *p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}
inline uint32_t b0(uint32_t w) { return w >> 24; }
inline uint32_t b1(uint32_t w) { return (w >> 16) & 0xff; }
inline uint32_t b2(uint32_t w) { return (w >> 8) & 0xff; }
inline uint32_t b3(uint32_t w) { return w & 0xff; }

uint32_t sub_word(uint32_t w) {
    return (uint32_t{kT.sbox[b0(w)]} << 24) | (uint32_t{kT.sbox[b1(w)]} << 16) | (uint32_t{kT.sbox[b2(w)]} << 8) |
           kT.sbox[b3(w)];
}

// One block through the round tables. Enciphering takes the columns of
// each round in the order 0,1,2,3 (ShiftRows), deciphering with the
// equivalent inverse schedule in the order 0,3,2,1.
template <bool kEnc>
int32_t crypt_block(const uint8_t *in, uint8_t *out, const DLM_AES_KEY_T *key) {
    if (in == nullptr || out == nullptr || key == nullptr) return kBadArg;
    const int rounds = key->i4_rounds;
    if (rounds != 10 && rounds != 12 && rounds != 14) return kBadArg;
    const auto &t = kEnc ? kT.te : kT.td;
    const auto &last = kEnc ? kT.sbox : kT.inv;
    constexpr int d = kEnc ? 1 : 3;
    const uint32_t *rk = key->aui4_rk;
    // Column i of a round reads state words i, i+d, i+2d, i+3d (mod 4).
    auto col = [&](const uint32_t *s, int i, uint32_t k) {
        return t[0][b0(s[i])] ^ t[1][b1(s[(i + d) & 3])] ^ t[2][b2(s[(i + 2 * d) & 3])] ^ t[3][b3(s[(i + 3 * d) & 3])] ^
               k;
    };
    auto last_col = [&](const uint32_t *s, int i) {
        return (uint32_t{last[b0(s[i])]} << 24) | (uint32_t{last[b1(s[(i + d) & 3])]} << 16) |
               (uint32_t{last[b2(s[(i + 2 * d) & 3])]} << 8) | last[b3(s[(i + 3 * d) & 3])];
    };
    uint32_t s[4] = {load_be(in) ^ rk[0], load_be(in + 4) ^ rk[1], load_be(in + 8) ^ rk[2], load_be(in + 12) ^ rk[3]};
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const uint32_t n[4] = {col(s, 0, rk[0]), col(s, 1, rk[1]), col(s, 2, rk[2]), col(s, 3, rk[3])};
        s[0] = n[0], s[1] = n[1], s[2] = n[2], s[3] = n[3];
    }
    rk += 4;
    store_be(out, last_col(s, 0) ^ rk[0]);
    store_be(out + 4, last_col(s, 1) ^ rk[1]);
    store_be(out + 8, last_col(s, 2) ^ rk[2]);
    store_be(out + 12, last_col(s, 3) ^ rk[3]);
    return 0;
}

// AES-128-CBC fetched once and kept for the process: the per-thread
// contexts below only lend it, so a thread's end (which frees its context)
// never frees the cipher and its lock while other threads use it.
const EVP_CIPHER *aes_cbc() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    static const EVP_CIPHER *const s_cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    if (s_cipher != nullptr) return s_cipher;
#endif
    return EVP_aes_128_cbc();
}

// Per-thread cipher context of the CBC wrapper, with the key it was last
// set up with: consecutive calls with one key only reset the chaining value.
// Trivially destructible: a host may call in from a pthread key's destructor
// after the thread's C++ thread-locals are gone; the context goes back
// through a key of the library's (util/thread_end.h).
struct CbcCtx {
    EVP_CIPHER_CTX *ctx = nullptr;
    uint8_t key[16] = {};
    int enc = -1;
};
static_assert(std::is_trivially_destructible_v<CbcCtx>, "used from a thread's last key destructors");
thread_local CbcCtx t_cbc;

void cbc_end(void *pv) {
    auto *c = static_cast<CbcCtx *>(pv);
    EVP_CIPHER_CTX_free(c->ctx);
    c->ctx = nullptr;
    c->enc = -1;
}

bool cbc_whole(const uint8_t *in, uint8_t *out, size_t len, const uint8_t *key, const uint8_t *iv, int enc) {
    CbcCtx &c = t_cbc;
    if (c.ctx == nullptr) {
        static const tvmw::util::ThreadEndKey s_end(cbc_end);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        if (ctx == nullptr) return false;
        if (!s_end.arm(&c)) {
            EVP_CIPHER_CTX_free(ctx);
            return false;
        }
        c.ctx = ctx;
        c.enc = -1;
    }
    if (c.enc != enc || std::memcmp(c.key, key, 16) != 0) {
        c.enc = -1;
        if (EVP_CipherInit_ex(c.ctx, aes_cbc(), nullptr, key, iv, enc) != 1) return false;
        EVP_CIPHER_CTX_set_padding(c.ctx, 0);
        std::memcpy(c.key, key, 16);
        c.enc = enc;
    } else if (EVP_CipherInit_ex(c.ctx, nullptr, nullptr, nullptr, iv, -1) != 1) {
        return false;
    }
    // EVP counts in int: large buffers go in pieces, the chain carries on.
    constexpr size_t kPiece = size_t{1} << 30;
    while (len != 0) {
        size_t n = len < kPiece ? len : kPiece;
        int outl = 0;
        if (EVP_CipherUpdate(c.ctx, out, &outl, in, static_cast<int>(n)) != 1 || static_cast<size_t>(outl) != n) {
            c.enc = -1;
            return false;
        }
        in += n;
        out += n;
        len -= n;
    }
    return true;
}

}  // namespace

extern "C" {

int32_t dlm_aes_set_encrypt_key(const uint8_t *pui1_key, int32_t i4_bits, DLM_AES_KEY_T *pt_key) {
    if (pui1_key == nullptr || pt_key == nullptr) return kBadArg;
    int nk = 0;
    switch (i4_bits) {
    case 128: nk = 4; break;
    case 192: nk = 6; break;
    case 256: nk = 8; break;
    default: return kBadBits;
    }
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t *w = pt_key->aui4_rk;
    for (int i = 0; i < nk; ++i) w[i] = load_be(pui1_key + 4 * i);
    uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = sub_word((t << 8) | (t >> 24)) ^ (uint32_t{rcon} << 24);
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (int i = total; i < DLM_AES_MAX_RK; ++i) w[i] = 0;
    pt_key->i4_rounds = rounds;
    return 0;
}

int32_t dlm_aes_set_decrypt_key(const uint8_t *pui1_key, int32_t i4_bits, DLM_AES_KEY_T *pt_key) {
    int32_t r = dlm_aes_set_encrypt_key(pui1_key, i4_bits, pt_key);
    if (r != 0) return r;
    uint32_t *w = pt_key->aui4_rk;
    const int rounds = pt_key->i4_rounds;
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) std::swap(w[i + k], w[j + k]);
    }
    // Inverse MixColumns on every round key but the first and the last:
    // td[k][sbox[x]] is InvMixColumns of x in byte lane k.
    for (int i = 4; i < 4 * rounds; ++i) {
        uint32_t x = w[i];
        w[i] =
            kT.td[0][kT.sbox[b0(x)]] ^ kT.td[1][kT.sbox[b1(x)]] ^ kT.td[2][kT.sbox[b2(x)]] ^ kT.td[3][kT.sbox[b3(x)]];
    }
    return 0;
}

int32_t dlm_aes_encrypt(const uint8_t *pui1_in, uint8_t *pui1_out, const DLM_AES_KEY_T *pt_key) {
    return crypt_block<true>(pui1_in, pui1_out, pt_key);
}

int32_t dlm_aes_decrypt(const uint8_t *pui1_in, uint8_t *pui1_out, const DLM_AES_KEY_T *pt_key) {
    return crypt_block<false>(pui1_in, pui1_out, pt_key);
}

int32_t dlm_aes(const uint8_t *pui1_in, uint8_t *pui1_out, uint32_t ui4_len, const uint8_t *pui1_key, uint8_t *pui1_iv,
                int32_t i4_enc) {
    if (pui1_in == nullptr || pui1_key == nullptr || pui1_iv == nullptr || (i4_enc != 0 && i4_enc != 1)) {
        return kBadArg;
    }
    // In place needs no work area: CBC through OpenSSL may write over its input.
    uint8_t *dst = pui1_out != nullptr ? pui1_out : const_cast<uint8_t *>(pui1_in);
    const size_t whole = ui4_len - ui4_len % tvmw::dlm::kAesBlock;
    if (whole != 0) {
        uint8_t next[16] = {};
        // Deciphering in place overwrites the last ciphertext block: keep it.
        if (i4_enc == 0) std::memcpy(next, pui1_in + whole - 16, 16);
        if (!cbc_whole(pui1_in, dst, whole, pui1_key, pui1_iv, i4_enc)) return kBadArg;
        if (i4_enc == 1) std::memcpy(next, dst + whole - 16, 16);
        std::memcpy(pui1_iv, next, 16);
    }
    for (size_t i = whole; i < ui4_len; ++i) dst[i] = static_cast<uint8_t>(pui1_in[i] ^ pui1_key[i - whole]);
    return 0;
}

}  // extern "C"
