// The two code-file keys and the MD5 stream of the download manager.
#include <openssl/evp.h>

#include <cstring>
#include <new>

#include "data/dlm/dlm_crypto.h"

#ifndef TVMW_DLM_HEADER_KEY
#error "TVMW_DLM_HEADER_KEY comes from the build settings"
#endif

namespace tvmw::dlm {

uint32_t header_key_constant() { return TVMW_DLM_HEADER_KEY; }

void header_key(uint8_t key[16]) {
    const uint32_t c = header_key_constant();
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(c >> (8 * (i % 4)));
}

void append_key(const uint8_t customer[4], uint8_t key[16]) {
    for (int i = 0; i < 16; ++i) key[i] = customer[i % 4];
}

struct Md5::EvpCtx {
    EVP_MD_CTX *md;
};

namespace {

// MD5 fetched once and kept for the process: a context then only lends it,
// and never frees it. A digest fetched by each context on its own is freed
// by whichever thread drops the last hold, also at that thread's end, which
// races OpenSSL's own users of the method's lock in other threads (a race
// the thread sanitizer reports inside libcrypto).
const EVP_MD *md5_method() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    static const EVP_MD *const s_md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (s_md != nullptr) return s_md;
#endif
    return EVP_md5();
}

}  // namespace

Md5::Md5() : ctx_(new (std::nothrow) EvpCtx{nullptr}) {
    if (ctx_ != nullptr) ctx_->md = EVP_MD_CTX_new();
    reset();
}

Md5::~Md5() {
    if (ctx_ != nullptr) EVP_MD_CTX_free(ctx_->md);
    delete ctx_;
}

bool Md5::reset() {
    ok_ = ctx_ != nullptr && ctx_->md != nullptr && EVP_DigestInit_ex(ctx_->md, md5_method(), nullptr) == 1;
    return ok_;
}

void Md5::update(const uint8_t *data, size_t len) {
    if (ok_ && len != 0) ok_ = EVP_DigestUpdate(ctx_->md, data, len) == 1;
}

bool Md5::final32(uint8_t out[kDigestField]) {
    std::memset(out, 0, kDigestField);
    unsigned n = 0;
    bool ok = ok_ && EVP_DigestFinal_ex(ctx_->md, out, &n) == 1 && n == 16;
    ok_ = false;
    return ok;
}

}  // namespace tvmw::dlm
