// The formatted output engine on directives built from the fuzz input, each
// with an argument of the type it asks for (an arbitrary format would read
// arguments that are not there). Checked for every directive: the bounded
// forms store a NUL-terminated prefix of the full output and nothing past
// their size, agree on the length, and integer, character and string
// conversions agree with the C library.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "x_clib.h"

namespace {

class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    uint64_t word() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | byte();
        return v;
    }
    // Up to max printable characters other than '%'.
    std::string text(size_t max) {
        std::string s;
        size_t len = byte() % (max + 1);
        for (size_t i = 0; i < len; ++i) {
            char c = static_cast<char>(0x20 + byte() % 0x5F);
            s += c == '%' ? '_' : c;
        }
        return s;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

constexpr char kConvs[] = "diuxXoc sfeEgGaAp%";
constexpr const char *kLengths[] = {"", "hh", "h", "l", "ll", "L"};
constexpr char kFlags[] = "-+ #0";

// On a failure the directive goes to the log with what went wrong.
void check(bool ok, const char *what, const std::string &fmt) {
    if (ok) return;
    std::fprintf(stderr, "printf_fuzz: %s for the format \"%s\"\n", what, fmt.c_str());
    std::abort();
}

// Runs one directive with its argument through the engine (and the C library
// where the two must agree).
template <typename T>
void run(const std::string &fmt, T arg, bool compare) {
    std::vector<char> full(1 << 15);
    int32_t n = x_snprintf(full.data(), full.size(), fmt.c_str(), arg);
    if (n < 0 || static_cast<size_t>(n) >= full.size()) return;
    check(std::strlen(full.data()) == static_cast<size_t>(n), "length differs from the text", fmt);
    for (size_t size : {size_t{0}, size_t{1}, size_t{5}, static_cast<size_t>(n), static_cast<size_t>(n) + 1}) {
        std::vector<char> small(size + 8, '\x5a');
        int32_t m = x_snprintf(small.data(), size, fmt.c_str(), arg);
        check(m == n, "bounded length differs", fmt);
        for (size_t i = size; i < size + 8; ++i) check(small[i] == '\x5a', "stored past its size", fmt);
        if (size > 0) {
            size_t kept = std::min(size - 1, static_cast<size_t>(n));
            check(std::memcmp(small.data(), full.data(), kept) == 0 && small[kept] == '\0',
                  "bounded text is not a prefix", fmt);
        }
    }
    if (compare) {
        std::vector<char> ref(full.size());
        int r = std::snprintf(ref.data(), ref.size(), fmt.c_str(), arg);
        check(
            r == n && std::memcmp(ref.data(), full.data(), static_cast<size_t>(n)) == 0,
            ("differs from the C library: \"" + std::string(full.data()) + "\" against \"" + ref.data() + "\"").c_str(),
            fmt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in(data, size);
    for (int d = 0; d < 8 && !in.empty(); ++d) {
        std::string fmt = in.text(6) + "%";
        uint8_t flags = in.byte();
        for (int i = 0; i < 5; ++i) {
            if (flags & (1u << i)) fmt += kFlags[i];
        }
        uint8_t shape = in.byte();
        if (shape & 1) fmt += std::to_string(in.byte() % 200);
        if (shape & 2) fmt += "." + std::to_string(in.byte() % 200);
        const char *len = kLengths[(shape >> 2) % 6];
        const char conv = kConvs[in.byte() % (sizeof kConvs - 1)];
        const uint64_t w = in.word();
        const std::string s = in.text(40);
        const bool is_int = std::strchr("diuxXo", conv) != nullptr;
        const bool is_float = std::strchr("feEgGaA", conv) != nullptr;
        if (conv == ' ') continue;
        if (is_int && *len == 'L') len = "ll";  // 'L' on integers is the engine's own
        if (!is_int && !is_float) len = "";
        if (is_float && *len != 'L') len = "";
        fmt += len;
        fmt += conv;
        fmt += in.text(6);
        // The C library is the reference where C defines the result: no '#'
        // on decimal, character or string conversions, no '0' on characters
        // and strings, no precision on characters.
        const bool alt = (flags & 0x08) != 0, zero = (flags & 0x10) != 0;
        // 'h' and 'hh' are read as int by the engine, without the narrowing.
        const bool defined = *len != 'h' && !(alt && std::strchr("diucs", conv) != nullptr) &&
                             !(zero && (conv == 'c' || conv == 's')) && !((shape & 2) && conv == 'c');
        if (is_int) {
            if (!std::strcmp(len, "ll")) {
                run(fmt, static_cast<long long>(w), defined);
            } else if (!std::strcmp(len, "l")) {
                run(fmt, static_cast<long>(w), defined);
            } else {
                run(fmt, static_cast<int>(w), defined);
            }
        } else if (is_float) {
            double v;
            std::memcpy(&v, &w, sizeof v);
            if (*len == 'L') {
                run(fmt, static_cast<long double>(v), false);
            } else {
                run(fmt, v, false);
            }
        } else if (conv == 'c') {
            run(fmt, static_cast<int>(w & 0x7F) | 0x20, defined);
        } else if (conv == 's') {
            run(fmt, s.c_str(), defined);
        } else if (conv == 'p') {
            run(fmt, reinterpret_cast<void *>(static_cast<uintptr_t>(w)), false);
        } else {
            run(fmt, 0, false);  // "%%": the argument is not read
        }
    }
    return 0;
}
