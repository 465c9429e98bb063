// The password step: a challenge drawn from the kernel's random source and
// an answer derived from it with a keyed hash. The key is a setting of the
// set (the host's call or TVMW_CLI_KEY); it is never printed or logged, and
// without one every answer is refused.
#include <sys/random.h>

#include <cstdlib>

#include "cli/cli_internal.h"
#include "os/os_internal.h"
#include "x_clib.h"

namespace tvmw::cli {
namespace {

constexpr size_t kMaxKey = 256;
constexpr size_t kAnswerLen = 256;

// The key, guarded by the critical section (copied out for each use).
struct Key {
    uint8_t aui1_key[kMaxKey];
    size_t z_len;
    bool b_set_by_host;
};
Key g_key = {};

void wipe(void *pv, size_t z) {
    volatile uint8_t *p = static_cast<volatile uint8_t *>(pv);
    while (z-- > 0) *p++ = 0;
}

// ---------------------------------------------------------------------------
// SHA-256 (FIPS 180-4).

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

class Sha256 {
public:
    void update(const uint8_t *p, size_t n) {
        ui8_bits_ += static_cast<uint64_t>(n) * 8;
        while (n-- > 0) {
            block_[used_++] = *p++;
            if (used_ == 64) compress();
        }
    }
    void finish(uint8_t (&out)[32]) {
        uint64_t ui8_bits = ui8_bits_;
        const uint8_t ui1_pad = 0x80;
        update(&ui1_pad, 1);
        const uint8_t ui1_zero = 0;
        while (used_ != 56) update(&ui1_zero, 1);
        uint8_t len[8];
        for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(ui8_bits >> (56 - 8 * i));
        update(len, 8);
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
        }
    }

private:
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void compress() {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
        used_ = 0;
    }

    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t used_ = 0;
    uint64_t ui8_bits_ = 0;
};

// Reads the answer as a hexadecimal number ("0x" allowed); false unless the
// whole text is one that fits 32 bits.
bool parse_hex(const char *ps, uint32_t *pui4) {
    if (ps[0] == '0' && (ps[1] == 'x' || ps[1] == 'X')) ps += 2;
    uint32_t ui4 = 0;
    size_t n = 0;
    for (; ps[n] != '\0'; ++n) {
        char c = ps[n];
        uint32_t v;
        if (c >= '0' && c <= '9') {
            v = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            v = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        if (n >= 8) return false;
        ui4 = ui4 << 4 | v;
    }
    *pui4 = ui4;
    return n > 0;
}

}  // namespace

void hmac_sha256(const uint8_t *pui1_key, size_t z_key_len, const uint8_t *pui1_msg, size_t z_msg_len,
                 uint8_t (&aui1_mac)[32]) {
    uint8_t aui1_k[64] = {};
    if (z_key_len > 64) {
        Sha256 t_kh;
        t_kh.update(pui1_key, z_key_len);
        uint8_t aui1_d[32];
        t_kh.finish(aui1_d);
        x_memcpy(aui1_k, aui1_d, 32);
        wipe(aui1_d, sizeof aui1_d);
    } else if (z_key_len > 0) {
        x_memcpy(aui1_k, pui1_key, z_key_len);
    }
    uint8_t aui1_pad[64];
    for (int i = 0; i < 64; ++i) aui1_pad[i] = aui1_k[i] ^ 0x36;
    Sha256 t_in;
    t_in.update(aui1_pad, 64);
    t_in.update(pui1_msg, z_msg_len);
    uint8_t aui1_inner[32];
    t_in.finish(aui1_inner);
    for (int i = 0; i < 64; ++i) aui1_pad[i] = aui1_k[i] ^ 0x5c;
    Sha256 t_out;
    t_out.update(aui1_pad, 64);
    t_out.update(aui1_inner, 32);
    t_out.finish(aui1_mac);
    wipe(aui1_k, sizeof aui1_k);
    wipe(aui1_pad, sizeof aui1_pad);
}

bool expected_answer(uint32_t ui4_level, const char *ps_challenge, uint32_t *pui4_answer) {
    Key t_key;
    {
        tvmw::os::CritSection crit;
        t_key = g_key;
    }
    bool b_ok = t_key.z_len > 0;
    if (b_ok) {
        char ac_msg[64];
        int32_t n = x_snprintf(ac_msg, sizeof ac_msg, "%u:%s", static_cast<unsigned>(ui4_level), ps_challenge);
        uint8_t aui1_mac[32];
        hmac_sha256(t_key.aui1_key, t_key.z_len, reinterpret_cast<const uint8_t *>(ac_msg),
                    static_cast<size_t>(n < 0 ? 0 : n), aui1_mac);
        *pui4_answer = static_cast<uint32_t>(aui1_mac[0]) << 24 | static_cast<uint32_t>(aui1_mac[1]) << 16 |
                       static_cast<uint32_t>(aui1_mac[2]) << 8 | aui1_mac[3];
        wipe(aui1_mac, sizeof aui1_mac);
    }
    wipe(&t_key, sizeof t_key);
    return b_ok;
}

void load_key_from_env() {
    {
        tvmw::os::CritSection crit;
        if (g_key.b_set_by_host) return;
    }
    const char *ps_env = secure_getenv("TVMW_CLI_KEY");
    if (ps_env == nullptr || ps_env[0] == '\0') return;
    size_t z = x_strlen(ps_env);
    if (z > kMaxKey) return;
    tvmw::os::CritSection crit;
    wipe(g_key.aui1_key, sizeof g_key.aui1_key);
    x_memcpy(g_key.aui1_key, ps_env, z);
    g_key.z_len = z;
}

}  // namespace tvmw::cli

extern "C" int32_t x_cli_set_passwd_key(const void *pv_key, size_t z_len) {
    using namespace tvmw::cli;
    if ((pv_key == nullptr && z_len != 0) || z_len > kMaxKey) return CLIR_INV_ARG;
    tvmw::os::CritSection crit;
    wipe(g_key.aui1_key, sizeof g_key.aui1_key);
    if (z_len > 0) x_memcpy(g_key.aui1_key, pv_key, z_len);
    g_key.z_len = z_len;
    g_key.b_set_by_host = true;
    return CLIR_OK;
}

extern "C" int32_t x_cli_passwd(uint32_t ui4_level) {
    using namespace tvmw::cli;
    if (!inited()) return CLIR_NOT_INIT;
    uint8_t aui1_rnd[8] = {};
    const bool b_rnd = getrandom(aui1_rnd, sizeof aui1_rnd, 0) == static_cast<ssize_t>(sizeof aui1_rnd);
    uint64_t ui8 = 0;
    for (uint8_t b : aui1_rnd) ui8 = ui8 << 8 | b;
    wipe(aui1_rnd, sizeof aui1_rnd);
    const int i_day = static_cast<int>(ui8 % 28) + 1;
    ui8 /= 28;
    const int i_mon = static_cast<int>(ui8 % 12) + 1;
    ui8 /= 12;
    const int i_year = static_cast<int>(ui8 % 100) + 2000;
    ui8 /= 100;
    const int i_hour = static_cast<int>(ui8 % 24);
    ui8 /= 24;
    const int i_min = static_cast<int>(ui8 % 60);
    ui8 /= 60;
    const int i_sec = static_cast<int>(ui8 % 60);
    char ac_challenge[32];
    x_snprintf(ac_challenge, sizeof ac_challenge, "%02d/%02d/%04d %02d:%02d:%02d", i_day, i_mon, i_year, i_hour,
               i_min, i_sec);
    print("%s-\n\r", ac_challenge);
    print("Password: ");
    char ac_answer[kAnswerLen + 1];
    cli_get_string(ac_answer, sizeof ac_answer);
    uint32_t ui4_given = 0, ui4_expected = 0;
    // Without randomness the challenge could repeat: refuse rather than
    // accept a replayed answer.
    const bool b_match = b_rnd && parse_hex(ac_answer, &ui4_given) &&
                         expected_answer(ui4_level, ac_challenge, &ui4_expected) && ui4_given == ui4_expected;
    wipe(ac_answer, sizeof ac_answer);
    wipe(&ui4_expected, sizeof ui4_expected);
    if (b_match) return CLIR_OK;
    print("\n\rAccess denied!\n\r");
    return CLIR_ACCESS_DENIED;
}
