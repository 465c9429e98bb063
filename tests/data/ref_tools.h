// Helpers of the tests that check our bytes against a Python reference: a
// hex dump to hand it, and its output read back.
#ifndef TVMW_TESTS_DATA_REF_TOOLS_H
#define TVMW_TESTS_DATA_REF_TOOLS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tvmw::test {

inline std::string hex(const std::vector<uint8_t> &b) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) s += {d[c >> 4], d[c & 15]};
    return s;
}

// The command's standard output, or "<failed> ..." when it exits non-zero.
inline std::string run(const std::string &cmd) {
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "<popen>";
    std::string out;
    char line[8192];
    while (std::fgets(line, sizeof line, p) != nullptr) out += line;
    return pclose(p) == 0 ? out : "<failed> " + out;
}

}  // namespace tvmw::test

#endif
