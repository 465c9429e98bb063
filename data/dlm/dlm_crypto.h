// Cipher and digest helpers of the download manager, shared by its files
// and reachable by the tests through the static library.
#ifndef TVMW_DATA_DLM_DLM_CRYPTO_H
#define TVMW_DATA_DLM_DLM_CRYPTO_H

#include <cstddef>
#include <cstdint>

#include "x_dlm.h"

namespace tvmw::dlm {

constexpr size_t kAesBlock = 16;
constexpr size_t kDigestField = 32;

// The 32-bit constant of the header key (a build setting).
uint32_t header_key_constant();
// Header key: the constant's four bytes, little-endian, four times.
void header_key(uint8_t key[16]);
// Append key: the four customer bytes four times.
void append_key(const uint8_t customer[4], uint8_t key[16]);

// One MD5 stream over EVP. Out-of-memory leaves it broken: final() then
// answers false and the caller reports the failure.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5 &) = delete;
    Md5 &operator=(const Md5 &) = delete;
    bool reset();
    void update(const uint8_t *data, size_t len);
    // The 16-byte MD5 followed by 16 zero bytes.
    bool final32(uint8_t out[kDigestField]);

private:
    struct EvpCtx;
    EvpCtx *ctx_;
    bool ok_ = false;
};

// The e-fuse scrambler over given tables: the exported functions run it
// with the built-in tables; the tests with random ones.
struct EfuseTables {
    const uint32_t *efunc;  // 24
    const uint32_t (*sbox)[64];
    const uint32_t *pswap;  // 16
    uint8_t tail;
};
const EfuseTables &efuse_default_tables();
void efuse_run(const EfuseTables &t, bool b_encrypt, uint8_t *buf, uint32_t len, uint32_t key, uint32_t *chain);

}  // namespace tvmw::dlm

#endif
