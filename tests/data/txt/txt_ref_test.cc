// test-labels: threads
// The scan against Python's codecs: texts in each encoding are written by
// Python, scanned, cut at the pages' byte offsets, and every slice decoded
// by Python must equal the lines page display puts into the widget; all
// slices together give back the whole text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "data/txt/txt_env.h"

namespace {

using tvmw::test::Fakes;
using tvmw::test::join;
using tvmw::test::Reader;
using tvmw::test::U16;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::TxtEnv);

// The script is looked up beside this source file, so the path compiled in must still be valid
// when the test runs.
std::string ref_script() {
    std::string f = __FILE__;
    return f.substr(0, f.rfind('/')) + "/txt_ref.py";
}
// The shell splits the arguments, so the paths and codec names passed here must contain no spaces.
bool run(const std::string &args) {
    return std::system(("/usr/bin/python3 " + ref_script() + " " + args).c_str()) == 0;
}

// Writes low byte first with no byte-order mark, whatever the host's byte order; read_u16 expects
// the same form.
void write_u16(const std::string &path, const U16 &s) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (char16_t c : s) {
        out.put(static_cast<char>(c & 0xFF));
        out.put(static_cast<char>(c >> 8));
    }
}
U16 read_u16(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    U16 s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended: 0x2D, 0x4E gives
        // 0x4E2D.
        s += static_cast<char16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
    }
    return s;
}
std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Words of the repertoire, spaces, and now and then a line feed.
U16 text_of(const U16 &repertoire, uint32_t seed, size_t chars) {
    std::mt19937 rng(seed);
    U16 s;
    while (s.size() < chars) {
        // Words run to 14 characters, 140 pixels on a 100-pixel widget, so some lines must break
        // inside a word and not at a space.
        size_t word = 1 + rng() % 14;
        for (size_t i = 0; i < word; ++i) s += repertoire[rng() % repertoire.size()];
        s += (rng() % 7 == 0) ? u'\n' : u' ';
    }
    return s;
}

TEST(TxtReference, PagesDecodeLikePython) {
    const U16 ascii = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?()-";
    struct Case {
        const char *codec;
        uint32_t code;
        U16 repertoire;
    } cases[] = {
        {"utf-16-le", 3, ascii + u"\u4E2D\u6587\uD55C\uAE00\u00E9\u00DF\u00AD"},
        {"utf-16-be", 4, ascii + u"\u65E5\u672C\u8A9E\u3042\u00FC"},
        {"latin-1", 7, ascii + u"\u00E9\u00DF\u00A1\u00FC\u00C5\u00AD\u00FF"},
        {"gb2312", 8, ascii + u"\u4E2D\u6587\u6C49\u5B57\u4F60\u597D\u3002"},
        {"euc_kr", 9, ascii + u"\uD55C\uAE00\uC548\uB155\uD558\uC138\uC694"},
        {"shift_jis", 11, ascii + u"\u65E5\u672C\u8A9E\u3042\u3044\u30AB\u30CA"},
    };
    // A row holds at most 10 characters, since each takes 10 pixels of 100; 8 rows therefore hold
    // at most 80, and 6000 characters need at least 75 pages.
    Fakes f;
    f.rows = 8;
    // Python and the file streams need the real directory, while the reader opens the same files
    // through the volume path.
    const std::string dir = tvmw::test::real(tvmw::test::txt_volume());
    std::vector<U16> texts;
    // The arguments for all codecs are gathered into one command, so Python starts once to encode
    // and once to decode.
    std::string enc = "encode";
    for (const auto &c : cases) {
        const std::string name = std::string("ref_") + c.codec;
        texts.push_back(text_of(c.repertoire, c.code, 6000));
        write_u16(dir + "/" + name + ".u16", texts.back());
        enc += std::string(" ") + c.codec + " " + dir + "/" + name + ".u16 " + dir + "/" + name + ".txt";
    }
    ASSERT_TRUE(run(enc));
    std::string dec = "decode";
    std::vector<std::vector<U16>> shown(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(c.codec);
        const std::string name = std::string("ref_") + c.codec;
        // The code type is given outright, because the utf-16-le and utf-16-be codecs write no
        // byte-order mark to detect.
        Reader r(name + ".txt", c.code);
        ASSERT_GT(r.scan(), 10);  // and more than one chunk: 6000 characters
        const std::string slices = dir + "/" + name;
        // A directory left by an earlier run is accepted; its slices are overwritten.
        ASSERT_EQ(::mkdir(slices.c_str(), 0755) == 0 || errno == EEXIST, true);
        const std::string file = read_bytes(dir + "/" + name + ".txt");
        int n = 0;
        // Page records hold offsets and lengths in bytes of the file. The counter n starts at 0
        // for slice names, while page display takes n + 1.
        for (const tvmw::txt::Page *p = r.obj()->pt_first_page; p != nullptr; p = p->next, ++n) {
            // The stream is a temporary, closed at the end of the statement, so the slice is
            // complete on disk before Python reads it.
            std::ofstream(slices + "/slice_" + std::to_string(n), std::ios::binary)
                << file.substr(p->ui4_offset, p->ui4_len);
            ASSERT_EQ(x_txt_get_page_data(r.h, static_cast<uint16_t>(n + 1), nullptr, nullptr), TXTR_OK);
            shown[k].push_back(join(f.shown()));
        }
        dec += std::string(" ") + c.codec + " " + slices + " " + std::to_string(n);
    }
    ASSERT_TRUE(run(dec));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].codec);
        const std::string slices = dir + "/ref_" + cases[k].codec;
        U16 all;
        for (size_t i = 0; i < shown[k].size(); ++i) {
            const U16 ref = read_u16(slices + "/slice_" + std::to_string(i) + ".u16");
            // This fails if a page boundary cuts a double-byte character, since the slice would
            // then decode differently from the lines shown.
            EXPECT_EQ(ref, shown[k][i]) << "page " << i + 1;
            all += ref;
        }
        // Joining the slices also catches bytes skipped or repeated between pages, which comparing
        // page by page would miss.
        EXPECT_EQ(all, texts[k]);
    }
}

}  // namespace
