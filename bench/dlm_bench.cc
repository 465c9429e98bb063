// The code-file cipher against OpenSSL on the same buffers: dlm_aes (CBC,
// in place) beside EVP AES-128-CBC without padding, and the block functions
// with their own schedules beside EVP AES-128-ECB one block at a time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "x_dlm.h"

namespace {

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void BM_dlm_aes(benchmark::State &st) {
    std::vector<uint8_t> buf(static_cast<size_t>(st.range(0)), 0x5A);
    const int enc = static_cast<int>(st.range(1));
    for (auto _ : st) {
        // A fresh IV in each pass, as in BM_evp_cbc. The buffer is not refilled: each pass works
        // on the result of the one before.
        uint8_t iv[16] = {};
        // The raw key goes in with every call, so any work on it is timed; BM_evp_cbc sets its key
        // before the loop.
        benchmark::DoNotOptimize(dlm_aes(buf.data(), nullptr, static_cast<uint32_t>(buf.size()), kKey, iv, enc));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// The reference: one context set up once, as a caller of OpenSSL would.
void BM_evp_cbc(benchmark::State &st) {
    std::vector<uint8_t> buf(static_cast<size_t>(st.range(0)), 0x5A);
    const int enc = static_cast<int>(st.range(1));
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, nullptr, enc);
    // With padding on, encrypting would write one block more than the buffer holds. Without it the
    // length must be a multiple of 16, as the values in sizes are.
    EVP_CIPHER_CTX_set_padding(c, 0);
    for (auto _ : st) {
        uint8_t iv[16] = {};
        int n = 0;
        // The null arguments and -1 keep cipher, key and direction, and only the IV is replaced;
        // otherwise the chain would run on from the previous pass.
        EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, iv, -1);
        EVP_CipherUpdate(c, buf.data(), &n, buf.data(), static_cast<int>(buf.size()));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(c);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// The order {n, enc} is what the benchmarks read as range(0) and range(1). Both get the same six
// pairs, so their rows can be compared one to one.
void sizes(benchmark::internal::Benchmark *b) {
    for (int enc : {1, 0})
        for (int64_t n : {16, 4096, 1 << 20}) b->Args({n, enc});
    b->ArgNames({"bytes", "enc"});
}
BENCHMARK(BM_dlm_aes)->Apply(sizes);
BENCHMARK(BM_evp_cbc)->Apply(sizes);

void BM_dlm_aes_block(benchmark::State &st) {
    // The key schedule is expanded before the loop, so only the block function is timed.
    DLM_AES_KEY_T k;
    const bool enc = st.range(0) != 0;
    if (enc) {
        dlm_aes_set_encrypt_key(kKey, 128, &k);
    } else {
        dlm_aes_set_decrypt_key(kKey, 128, &k);
    }
    // Each result is the next input, so every block has to wait for the one before;
    // BM_evp_ecb_block does the same.
    uint8_t b[16] = {};
    for (auto _ : st) {
        if (enc) {
            dlm_aes_encrypt(b, b, &k);
        } else {
            dlm_aes_decrypt(b, b, &k);
        }
        benchmark::DoNotOptimize(b);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 16);
}
BENCHMARK(BM_dlm_aes_block)->Arg(1)->Arg(0)->ArgName("enc");

void BM_evp_ecb_block(benchmark::State &st) {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    // ECB carries nothing from block to block, so this one set-up serves all passes.
    EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, kKey, nullptr, static_cast<int>(st.range(0)));
    EVP_CIPHER_CTX_set_padding(c, 0);
    uint8_t b[16] = {};
    for (auto _ : st) {
        int n = 0;
        EVP_CipherUpdate(c, b, &n, b, 16);
        benchmark::DoNotOptimize(b);
    }
    EVP_CIPHER_CTX_free(c);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 16);
}
BENCHMARK(BM_evp_ecb_block)->Arg(1)->Arg(0)->ArgName("enc");

}  // namespace

BENCHMARK_MAIN();
