// AES block functions against the published vectors, the CBC wrapper
// against OpenSSL and its tail rule, and the e-fuse scrambler's round trip.
#include <gtest/gtest.h>

#include <random>

#include "tests/data/dlm/dlm_env.h"

namespace {

using tvmw::test::Bytes;

// Reads two hex digits per byte, so "2b7e" gives 0x2b and 0x7e. The loop looks at both characters
// of a pair first, so an odd last digit is dropped and an empty text gives no bytes. A pair such
// as "zz" makes std::stoul throw.
Bytes hex(const char *s) {
    Bytes b;
    for (; s[0] != '\0' && s[1] != '\0'; s += 2)
        b.push_back(static_cast<uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
    return b;
}

struct KeyCase {
    const char *name;
    const char *key;
    int bits;
    int rounds;
    // The first word that is computed and not copied from the key: index bits / 32, which is 4, 6
    // or 8 for the three key sizes.
    uint32_t w_first_derived;  // w[Nk]
    // Sits at index 4 * (rounds + 1) - 1, so 43, 51 or 59. It depends on the words before it, so a
    // slip earlier in the expansion shows here.
    uint32_t w_last;
};

// FIPS-197 Appendix A key expansions.
const KeyCase kKeys[] = {
    {"aes128", "2b7e151628aed2a6abf7158809cf4f3c", 128, 10, 0xa0fafe17, 0xb6630ca6},
    {"aes192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 192, 12, 0xfe0c91f7, 0x01002202},
    {"aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 256, 14, 0x9ba35411, 0x706c631e},
};

class AesKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AesKeys, ExpansionGivesTheStandardWords) {
    const KeyCase &c = GetParam();
    Bytes k = hex(c.key);
    DLM_AES_KEY_T t;
    // A failed expansion would leave t unset, so the test stops here and does not compare unset
    // words.
    ASSERT_EQ(dlm_aes_set_encrypt_key(k.data(), c.bits, &t), 0);
    EXPECT_EQ(t.i4_rounds, c.rounds);
    // Key bytes are packed big-endian: 2b 7e 15 16 must give 0x2b7e1516. Each byte is widened to
    // uint32_t before its shift, since a plain uint8_t becomes a signed int and a shift by 24
    // could reach the sign bit.
    EXPECT_EQ(t.aui4_rk[0], (uint32_t{k[0]} << 24) | (uint32_t{k[1]} << 16) | (uint32_t{k[2]} << 8) | k[3]);
    EXPECT_EQ(t.aui4_rk[c.bits / 32], c.w_first_derived);
    EXPECT_EQ(t.aui4_rk[4 * (c.rounds + 1) - 1], c.w_last);
}

// The case name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fips197, AesKeys, ::testing::ValuesIn(kKeys),
                         [](const auto &i) { return std::string(i.param.name); });

struct BlockCase {
    const char *name;
    const char *key;
    int bits;
    const char *cipher;
};

// FIPS-197 Appendix C: plaintext 00112233445566778899aabbccddeeff.
const BlockCase kBlocks[] = {
    {"aes128", "000102030405060708090a0b0c0d0e0f", 128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"aes192", "000102030405060708090a0b0c0d0e0f1011121314151617", 192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"aes256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 256,
     "8ea2b7ca516745bfeafc49904b496089"},
};

class AesBlocks : public ::testing::TestWithParam<BlockCase> {};

// Encryption and decryption each take a schedule of their own from the same key: e cannot stand in
// for d. The ciphertext of the first call is the input of the second, so the pair is checked
// against the vector and against itself.
TEST_P(AesBlocks, EncryptAndEquivalentInverseDecrypt) {
    const BlockCase &c = GetParam();
    Bytes k = hex(c.key), p = hex("00112233445566778899aabbccddeeff"), want = hex(c.cipher);
    DLM_AES_KEY_T e, d;
    ASSERT_EQ(dlm_aes_set_encrypt_key(k.data(), c.bits, &e), 0);
    ASSERT_EQ(dlm_aes_set_decrypt_key(k.data(), c.bits, &d), 0);
    uint8_t out[16], back[16];
    ASSERT_EQ(dlm_aes_encrypt(p.data(), out, &e), 0);
    EXPECT_EQ(Bytes(out, out + 16), want);
    ASSERT_EQ(dlm_aes_decrypt(out, back, &d), 0);
    EXPECT_EQ(Bytes(back, back + 16), p);
    // In and out may be the same block.
    ASSERT_EQ(dlm_aes_encrypt(back, back, &e), 0);
    // The decryption left the plaintext in back, so enciphering it in place has to give the same
    // ciphertext as the call with two buffers.
    EXPECT_EQ(Bytes(back, back + 16), want);
}

INSTANTIATE_TEST_SUITE_P(Fips197, AesBlocks, ::testing::ValuesIn(kBlocks),
                         [](const auto &i) { return std::string(i.param.name); });

// Random keys and blocks go through both implementations. The fixed seed makes a failing round
// come back on the next run, and 300 rounds give each key size 100 of them.
TEST(AesBlocks, DifferentialAgainstOpenSslEcb) {
    std::mt19937 rng(7);
    const EVP_CIPHER *ciphers[] = {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()};
    for (int round = 0; round < 300; ++round) {
        // Round 0 takes 128 bits, round 1 takes 192, round 2 takes 256, then it starts over. The
        // same index picks the OpenSSL cipher, so the order of the array must follow the key
        // sizes.
        int sel = round % 3, bits = 128 + 64 * sel;
        Bytes k(bits / 8), p(16);
        for (auto &b : k) b = static_cast<uint8_t>(rng());
        for (auto &b : p) b = static_cast<uint8_t>(rng());
        DLM_AES_KEY_T e;
        ASSERT_EQ(dlm_aes_set_encrypt_key(k.data(), bits, &e), 0);
        uint8_t ours[16], ref[16];
        ASSERT_EQ(dlm_aes_encrypt(p.data(), ours, &e), 0);
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(c, ciphers[sel], nullptr, k.data(), nullptr);
        // With padding off, one 16-byte block is complete after the update, so no final call is
        // needed and ref gets exactly 16 bytes.
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_EncryptUpdate(c, ref, &n, p.data(), 16);
        EVP_CIPHER_CTX_free(c);
        ASSERT_EQ(0, std::memcmp(ours, ref, 16)) << "round " << round;
    }
}

// A key size other than 128, 192 or 256 answers -3; a null pointer or a direction other than 0 and
// 1 answers -2.
TEST(AesArgs, BadArgumentsAnswerTheirCodes) {
    uint8_t k[32] = {}, b[16] = {}, iv[16] = {};
    DLM_AES_KEY_T t;
    EXPECT_EQ(dlm_aes_set_encrypt_key(k, 100, &t), -3);
    EXPECT_EQ(dlm_aes_set_decrypt_key(k, 0, &t), -3);
    EXPECT_EQ(dlm_aes_set_encrypt_key(nullptr, 128, &t), -2);
    EXPECT_EQ(dlm_aes_set_encrypt_key(k, 128, nullptr), -2);
    // No call above succeeded, so t holds no schedule. The null block has to be answered before t
    // is used.
    EXPECT_EQ(dlm_aes_encrypt(nullptr, b, &t), -2);
    EXPECT_EQ(dlm_aes_decrypt(b, nullptr, &t), -2);
    // A null output means in place for this function, so the -2 here comes from direction 2 and
    // not from the second argument.
    EXPECT_EQ(dlm_aes(b, nullptr, 16, k, iv, 2), -2);
    EXPECT_EQ(dlm_aes(nullptr, nullptr, 16, k, iv, 1), -2);
    EXPECT_EQ(dlm_aes(b, nullptr, 16, nullptr, iv, 1), -2);
    EXPECT_EQ(dlm_aes(b, nullptr, 16, k, nullptr, 1), -2);
    uint8_t before[16];
    std::memcpy(before, b, 16);
    // A length of zero is a success that touches nothing, not an error.
    EXPECT_EQ(dlm_aes(b, nullptr, 0, k, iv, 1), 0);
    EXPECT_EQ(0, std::memcmp(b, before, 16));
}

// SP 800-38A F.2.1 / F.2.2.
TEST(AesCbc, Sp80038aVectorsLeaveTheLastCipherBlockAtIv) {
    Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes plain =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
            "f69f2445df4f9b17ad2b417be66c3710");
    Bytes cipher =
        hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
            "3ff1caa1681fac09120eca307586e1a7");
    Bytes iv0 = hex("000102030405060708090a0b0c0d0e0f");
    Bytes out(64), iv = iv0;
    // The iv argument is read and written: it holds the start value before the call and the last
    // ciphertext block after it, which lets a next call carry on the chain.
    ASSERT_EQ(dlm_aes(plain.data(), out.data(), 64, key.data(), iv.data(), 1), 0);
    EXPECT_EQ(out, cipher);
    EXPECT_EQ(iv, Bytes(cipher.end() - 16, cipher.end()));
    // Deciphering in place keeps the last ciphertext block before it is overwritten.
    Bytes work = cipher;
    // The encryption moved iv on, so the start value is put back before deciphering.
    iv = iv0;
    ASSERT_EQ(dlm_aes(work.data(), nullptr, 64, key.data(), iv.data(), 0), 0);
    EXPECT_EQ(work, plain);
    EXPECT_EQ(iv, Bytes(cipher.end() - 16, cipher.end()));
}

TEST(AesCbc, RandomLengthsAndCutsMatchTheReferenceModel) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        uint8_t key[16], iv0[16];
        for (auto &b : key) b = static_cast<uint8_t>(rng());
        for (auto &b : iv0) b = static_cast<uint8_t>(rng());
        // The first 48 rounds take the lengths 1 to 48 in turn, which covers each tail length with
        // zero, one and two whole blocks before it. Later rounds draw from 1 to 5000.
        size_t len = round < 48 ? static_cast<size_t>(round) + 1 : 1 + rng() % 5000;
        Bytes p = tvmw::test::pattern(len, static_cast<uint32_t>(round));
        for (int enc = 0; enc <= 1; ++enc) {
            Bytes ref = p;
            uint8_t riv[16];
            std::memcpy(riv, iv0, 16);
            // The model works in place and moves riv on, so ref and riv are both expected results
            // afterwards.
            tvmw::test::ref_cbc(ref.data(), ref.size(), key, riv, enc == 1);
            // Whole, out of place.
            Bytes out(len);
            uint8_t iv[16];
            std::memcpy(iv, iv0, 16);
            ASSERT_EQ(dlm_aes(p.data(), out.data(), static_cast<uint32_t>(len), key, iv, enc), 0);
            ASSERT_EQ(out, ref) << "len " << len;
            ASSERT_EQ(0, std::memcmp(iv, riv, 16));
            // In pieces of multiples of 16, in place, the last piece any length.
            Bytes work = p;
            std::memcpy(iv, iv0, 16);
            size_t at = 0;
            while (at < len) {
                // Pieces are 16 to 128 bytes long. The tail rule applies at the end of each call,
                // so a cut off a 16-byte boundary inside the data would give other bytes than one
                // whole call.
                size_t n = 16 * (1 + rng() % 8);
                // With 100 bytes and pieces of 48 and 48, the last one is cut to 4 and takes the
                // tail rule, just as the whole call does.
                if (n > len - at) n = len - at;
                ASSERT_EQ(dlm_aes(work.data() + at, nullptr, static_cast<uint32_t>(n), key, iv, enc), 0);
                at += n;
            }
            ASSERT_EQ(work, ref) << "len " << len;
        }
    }
}

// Of 20 bytes, the first 16 go through CBC and the last 4 are XORed with key bytes 0 to 3, here
// 0x10 to 0x13. XOR undoes itself, so the same step serves both directions.
TEST(AesCbc, TailBytesAreXoredWithTheKeyInBothDirections) {
    uint8_t key[16], iv[16] = {};
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x10 + i);
    Bytes p = tvmw::test::pattern(20, 3), e(20), d(20);
    ASSERT_EQ(dlm_aes(p.data(), e.data(), 20, key, iv, 1), 0);
    Bytes iv_after(iv, iv + 16);
    EXPECT_EQ(iv_after, Bytes(e.begin(), e.begin() + 16)) << "the tail does not move the chain";
    for (int i = 16; i < 20; ++i) EXPECT_EQ(e[i], p[i] ^ key[i - 16]);
    // Deciphering needs the original start value, and iv now holds the first ciphertext block.
    uint8_t iv2[16] = {};
    ASSERT_EQ(dlm_aes(e.data(), d.data(), 20, key, iv2, 0), 0);
    EXPECT_EQ(d, p);
}

TEST(Efuse, DefaultTablesAreValid) {
    for (uint32_t v : _au4Efunc) EXPECT_LT(v, 16u);
    for (const auto &box : _aSBox)
        for (uint32_t v : box) EXPECT_LT(v, 16u);
    uint32_t seen = 0;
    // Each value sets its own bit, so 0xFFFF means that all of 0 to 15 occur and nothing from 16
    // to 31 does.
    for (uint32_t v : _au4PSwap) seen |= 1u << v;
    EXPECT_EQ(seen, 0xFFFFu);
}

TEST(Efuse, TenBytesComeBackAndTheChainHoldsTheLastWord) {
    Bytes p = tvmw::test::pattern(10, 5), b = p;
    uint32_t chain = 0;
    dlm_encrypt_efuse(b.data(), 10, 0x12345678, &chain);
    EXPECT_NE(b, p);
    // Ten bytes are two 4-byte words and a tail of two. Bytes 4 to 7 are the last whole word, read
    // little-endian; the tail does not enter the chain.
    uint32_t stored = uint32_t{b[4]} | (uint32_t{b[5]} << 8) | (uint32_t{b[6]} << 16) | (uint32_t{b[7]} << 24);
    EXPECT_EQ(chain, stored);
    uint32_t chain2 = 0;
    dlm_decrypt_efuse(b.data(), 10, 0x12345678, &chain2);
    EXPECT_EQ(b, p);
    // Both directions leave the enciphered word in the chain, so the two sides stay in step when
    // data follows in a further call.
    EXPECT_EQ(chain2, stored);
}

TEST(Efuse, RoundTripOverRandomTablesKeysChainsAndLengths) {
    std::mt19937 rng(13);
    for (int round = 0; round < 200; ++round) {
        uint32_t efunc[24], sbox[4][64], pswap[16];
        for (auto &v : efunc) v = rng() % 16;
        for (auto &box : sbox)
            for (auto &v : box) v = rng() % 16;
        for (int i = 0; i < 16; ++i) pswap[i] = static_cast<uint32_t>(i);
        // A shuffle keeps each of 0 to 15 exactly once. A table with a repeated value would lose a
        // bit position, and the round trip could not work.
        std::shuffle(pswap, pswap + 16, rng);
        tvmw::dlm::EfuseTables t{efunc, sbox, pswap, static_cast<uint8_t>(rng())};
        // The lengths cover no data, tails alone (1 to 3), one and two whole words, and words with
        // a tail, such as 9 = 4 + 4 + 1.
        for (uint32_t len = 0; len <= 9; ++len) {
            Bytes p = tvmw::test::pattern(len, rng()), b = p;
            // Both directions start from equal copies of the chain value, because each run changes
            // the one it is given.
            uint32_t key = rng(), c0 = rng(), c1 = c0, c2 = c0;
            tvmw::dlm::efuse_run(t, true, b.data(), len, key, &c1);
            tvmw::dlm::efuse_run(t, false, b.data(), len, key, &c2);
            ASSERT_EQ(b, p) << "round " << round << " len " << len;
            ASSERT_EQ(c1, c2);
        }
    }
}

}  // namespace
