// The password step: a challenge drawn from the kernel's random source and
// an answer derived from it with a keyed hash. The key is a setting of the
// set (the host's call or TVMW_CLI_KEY); it is never printed or logged, and
// without one every answer is refused.
#include <openssl/evp.h>
#include <openssl/hmac.h>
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

// HMAC-SHA-256 from libcrypto. Should it fail, the MAC is filled from a
// fresh random draw, so that no typed answer can match it.
void hmac_sha256(const uint8_t *pui1_key, size_t z_key_len, const uint8_t *pui1_msg, size_t z_msg_len,
                 uint8_t (&aui1_mac)[32]) {
    unsigned int ui_len = sizeof aui1_mac;
    static const uint8_t kEmpty = 0;
    if (HMAC(EVP_sha256(), z_key_len > 0 ? pui1_key : &kEmpty, static_cast<int>(z_key_len),
             z_msg_len > 0 ? pui1_msg : &kEmpty, z_msg_len, aui1_mac, &ui_len) == nullptr ||
        ui_len != sizeof aui1_mac) {
        if (getrandom(aui1_mac, sizeof aui1_mac, 0) != static_cast<ssize_t>(sizeof aui1_mac)) {
            for (uint8_t &b : aui1_mac) b = 0xA5;
        }
    }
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
    x_snprintf(ac_challenge, sizeof ac_challenge, "%02d/%02d/%04d %02d:%02d:%02d", i_day, i_mon, i_year, i_hour, i_min,
               i_sec);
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
