// glibc iconv as the reference converter of the text tests.
#ifndef TESTS_UTIL_ICONV_REF_H
#define TESTS_UTIL_ICONV_REF_H

#include <iconv.h>

#include <cstdint>
#include <vector>

class IconvRef {
public:
    IconvRef(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~IconvRef() {
        if (ok()) iconv_close(cd_);
    }
    IconvRef(const IconvRef &) = delete;
    IconvRef &operator=(const IconvRef &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of the input from a fresh state; false when iconv stops
    // early (out then holds what it produced).
    bool convert(const void *in, size_t len, std::vector<uint8_t> *out) {
        out->assign(len * 4 + 16, 0);
        char *ip = const_cast<char *>(static_cast<const char *>(in));
        char *op = reinterpret_cast<char *>(out->data());
        size_t il = len, ol = out->size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const bool all = iconv(cd_, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
        out->resize(out->size() - ol);
        return all;
    }

private:
    iconv_t cd_;
};

#endif  // TESTS_UTIL_ICONV_REF_H
