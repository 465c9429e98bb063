// Shared by the download-manager tests: start-up of the OS layer, a file
// table over POSIX files in a temporary folder, and an independent writer
// of code files built on OpenSSL's raw AES (not on the library's wrapper).
#ifndef TVMW_TESTS_DATA_DLM_DLM_ENV_H
#define TVMW_TESTS_DATA_DLM_DLM_ENV_H

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/dlm/dlm_crypto.h"
#include "os/os_env.h"
#include "x_dlm.h"

namespace tvmw::test {

using Bytes = std::vector<uint8_t>;

// POSIX file table; end flag as stdio: set once a read came up short.
struct PosixIo {
    static inline bool s_eof[4096];
    static inline int s_empty_reads = 0;  // a read gives 0 bytes this many times first
    static int64_t fopen(const char *path, int32_t mode) {
        int fl = O_RDONLY;
        if (mode == 1) fl = O_WRONLY | O_CREAT | O_TRUNC;
        if (mode == 2) fl = O_WRONLY | O_CREAT | O_APPEND;
        int fd = ::open(path, fl, 0644);
        if (fd < 0 || fd >= 4096) return -1;
        s_eof[fd] = false;
        return fd;
    }
    static int32_t fclose(int64_t h) { return ::close(static_cast<int>(h)) == 0 ? 0 : -1; }
    static int32_t fread(int64_t h, uint8_t *buf, uint32_t n) {
        if (s_empty_reads > 0) {
            --s_empty_reads;
            return 0;
        }
        ssize_t r = ::read(static_cast<int>(h), buf, n);
        if (r < 0) return -1;
        if (static_cast<uint32_t>(r) < n) s_eof[h] = true;
        return static_cast<int32_t>(r);
    }
    static int32_t fwrite(int64_t h, const uint8_t *buf, uint32_t n) {
        return ::write(static_cast<int>(h), buf, n) == static_cast<ssize_t>(n) ? static_cast<int32_t>(n) : -1;
    }
    static int32_t feof(int64_t h) { return s_eof[h] ? 1 : 0; }
    static uint64_t file_size(const char *path) {
        struct stat st;
        return ::stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    static int32_t fseek(int64_t h, int32_t off) { return ::lseek(static_cast<int>(h), off, SEEK_CUR) < 0 ? -1 : 0; }
    static const DLM_IO_FCT_TBL_T *table() {
        static const DLM_IO_FCT_TBL_T t = {fopen, fclose, fread, fwrite, feof, file_size, fseek};
        return &t;
    }
};

// AES-128 in CBC with the tail rule, from single ECB blocks of OpenSSL.
inline void ref_cbc(uint8_t *data, size_t len, const uint8_t key[16], uint8_t iv[16], bool enc) {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr, enc ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(c, 0);
    size_t whole = len - len % 16;
    for (size_t i = 0; i < whole; i += 16) {
        uint8_t in[16], out[16];
        int n = 0;
        std::memcpy(in, data + i, 16);
        if (enc) {
            for (int k = 0; k < 16; ++k) in[k] ^= iv[k];
            EVP_CipherUpdate(c, out, &n, in, 16);
            std::memcpy(iv, out, 16);
        } else {
            EVP_CipherUpdate(c, out, &n, in, 16);
            for (int k = 0; k < 16; ++k) out[k] ^= iv[k];
            std::memcpy(iv, in, 16);
        }
        std::memcpy(data + i, out, 16);
    }
    for (size_t i = whole; i < len; ++i) data[i] ^= key[i - whole];
    EVP_CIPHER_CTX_free(c);
}

inline Bytes md5_32(const Bytes &d) {
    Bytes out(32, 0);
    unsigned n = 0;
    EVP_Digest(d.data(), d.size(), out.data(), &n, EVP_md5(), nullptr);
    return out;
}

inline void le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Block {
    std::string tag;
    Bytes data;
    bool enc;
};

// Builds a code file the way the format describes it.
struct CodeFile {
    std::string customer = "CUST";
    std::string version = "1.0.1";
    std::string model = "MODEL-X";
    uint8_t flags = 0;
    bool prefix = false;
    std::vector<Block> blocks;

    Bytes build() const {
        uint8_t hkey[16];
        tvmw::dlm::header_key(hkey);
        uint8_t akey[16];
        for (int i = 0; i < 16; ++i) akey[i] = static_cast<uint8_t>(customer[i % 4]);
        Bytes body;
        for (const Block &b : blocks) {
            Bytes h(60, 0);
            std::memcpy(h.data(), b.tag.data(), 4);
            h[4] = b.enc ? 1 : 0;
            le32(h.data() + 8, static_cast<uint32_t>(b.data.size()));
            std::memcpy(h.data() + 12, "reserved qor inc", 16);
            Bytes dg = md5_32(b.data);
            std::memcpy(h.data() + 28, dg.data(), 32);
            uint8_t iv[16] = {};
            ref_cbc(h.data() + 12, 48, akey, iv, true);
            Bytes d = b.data;
            if (b.enc) ref_cbc(d.data(), d.size(), akey, iv, true);
            body.insert(body.end(), h.begin(), h.end());
            body.insert(body.end(), d.begin(), d.end());
        }
        Bytes hdr(144, 0);
        std::memcpy(hdr.data(), customer.data(), customer.size() < 4 ? customer.size() : 4);
        std::memcpy(hdr.data() + 4, "#DH@FiRm", 8);
        std::memcpy(hdr.data() + 12, version.data(), version.size() < 60 ? version.size() : 60);
        le32(hdr.data() + 72, static_cast<uint32_t>(144 + body.size()));
        hdr[76] = flags;
        std::memcpy(hdr.data() + 80, model.data(), model.size() < 32 ? model.size() : 32);
        uint8_t iv[16] = {};
        ref_cbc(hdr.data(), 112, hkey, iv, true);
        Bytes all(hdr.begin(), hdr.begin() + 112);
        all.insert(all.end(), 32, 0);
        all.insert(all.end(), body.begin(), body.end());
        Bytes dg = md5_32(all);
        uint8_t iv2[16] = {};
        ref_cbc(dg.data(), 32, hkey, iv2, true);
        std::memcpy(all.data() + 112, dg.data(), 32);
        if (prefix) all.insert(all.begin(), 128, 0xA5);
        return all;
    }
};

// The header template of the tests' set: customer "CUST", model "MODEL-X".
inline Bytes test_template(const char *version = "1.0.0") {
    Bytes t(144, 0);
    std::memcpy(t.data(), "CUST", 4);
    std::memcpy(t.data() + 4, "#DH@FiRm", 8);
    std::memcpy(t.data() + 12, version, std::strlen(version));
    std::memcpy(t.data() + 80, "MODEL-X", 7);
    return t;
}

// A temporary folder per test program, removed at the end.
class TempDir {
public:
    TempDir() {
        char t[] = "/tmp/dlm_test_XXXXXX";
        dir_ = ::mkdtemp(t);
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!::system(cmd.c_str());  // best effort
    }
    std::string write(const std::string &name, const Bytes &b) const {
        std::string p = dir_ + "/" + name;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, b.data(), b.size());  // checked by the reads of the test
            ::close(fd);
        }
        return p;
    }
    Bytes read(const std::string &p) const {
        Bytes b;
        int fd = ::open(p.c_str(), O_RDONLY);
        if (fd < 0) return b;
        uint8_t tmp[4096];
        ssize_t n;
        while ((n = ::read(fd, tmp, sizeof tmp)) > 0) b.insert(b.end(), tmp, tmp + n);
        ::close(fd);
        return b;
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// A client's data for an upload, served in pieces of the size asked: a
// piece shorter than asked ends a pass, and the next pass starts over.
inline int32_t serve_piece(const Bytes &data, size_t *at, uint8_t *buf, int32_t *len) {
    const size_t n = std::min<size_t>(static_cast<size_t>(*len), data.size() - *at);
    std::memcpy(buf, data.data() + *at, n);
    *at = n == static_cast<size_t>(*len) ? *at + n : 0;
    *len = static_cast<int32_t>(n);
    return 0;
}

inline Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

}  // namespace tvmw::test

#endif
