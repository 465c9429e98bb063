// A font file cut under the engine after its first use, as a pulled stick or
// a bad flash block leaves it: every later call that reaches the face's data
// (new characters, other sizes and styles, measuring, preloading) answers a
// result code and the process lives, and every glyph it gives is FreeType's
// own from the whole file, or the empty glyph of a failed load.
//
// The calls run in a fresh run of this program: where a face reads a mapped
// file, the first of them ends that run with SIGBUS, and this program goes
// on to report it. A file cut before its face opens answers as any failed
// open; a FIFO under a font's name is refused, not waited on.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "font/fe_env.h"
#include "support/fresh_process.h"

namespace {

using tvmw::test::FtRef;
using tvmw::test::RefGlyph;

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FontEnv);

struct CutFont {
    const char *name;
    const char *file;
    uint8_t px[3];  // small, medium, large: strikes of a bitmap face
};

const CutFont kCutFonts[] = {
    {"dejavu", FONT_DEJAVU, {12, 24, 48}},
    {"terminus", FONT_TERMINUS, {12, 16, 32}},
};

// The file keeps num / den of its bytes.
struct CutLength {
    const char *name;
    long num, den;
};

const CutLength kCuts[] = {{"to_nothing", 0, 1}, {"to_half", 1, 2}};

// Characters loaded, and compared with FreeType, before the cut.
constexpr char kBefore[] = "AgW@";

// A copy of a font in a folder of its own, removed with it.
class FontCopy {
public:
    explicit FontCopy(const std::string &src) {
        std::string tmpl = ::testing::TempDir() + "fe_cut_XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        dir_ = tmpl;
        path_ = dir_ + "/font";
        bytes_ = tvmw::test::read_file(src);
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        ok_ = out.good() && !bytes_.empty();
    }
    ~FontCopy() {
        if (!path_.empty()) (void)unlink(path_.c_str());  // the temp folder's own file
        if (!dir_.empty()) (void)rmdir(dir_.c_str());
    }
    FontCopy(const FontCopy &) = delete;
    FontCopy &operator=(const FontCopy &) = delete;
    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }
    bool cut(const CutLength &c) const {
        return truncate(path_.c_str(), static_cast<off_t>(bytes_.size()) * c.num / c.den) == 0;
    }
    // The whole file again, written in place (the stick put back).
    bool mend() const {
        const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = pwrite(fd, bytes_.data(), bytes_.size(), 0) == static_cast<ssize_t>(bytes_.size());
        return close(fd) == 0 && ok;
    }

private:
    std::string dir_, path_;
    std::vector<uint8_t> bytes_;
    bool ok_ = false;
};

struct CutCtx {
    HANDLE_T h;
    const CutFont *font;
    FtRef *ref;
};

// What a load may give once the file is cut: the glyph FreeType draws from
// the whole file (read before the cut, or cached), or the empty glyph of a
// failed load; never a glyph drawn from part of the data.
struct Want {
    uint8_t px;
    uint32_t style;  // FE_STYLE_BOLD, FE_STYLE_ITALIC: synthesised by the reference too
    bool has_ref;    // false for the edge effects: any glyph will do
};

bool zeroed(const FE_GLYPH_T &g) {
    return g.i4_rows == 0 && g.i4_width == 0 && g.i4_advance_x == 0 && g.i4_advance_y == 0;
}

// A load after the cut: a result code, a buffer that can be read in full
// (ASan sees one that cannot), and FreeType's glyph or none.
void load_after_cut(const CutCtx &c, uint32_t code, const Want &w, uint32_t flags = 0) {
    FE_GLYPH_T g{};
    g.ui4_load_flags = flags;
    const int32_t r = x_fe_load_char(c.h, code, &g);
    EXPECT_LE(r, FER_OK) << code;
    if (r != FER_OK) return;
    const size_t n = static_cast<size_t>(g.i4_rows) * static_cast<size_t>(std::abs(g.i4_pitch)) * g.ui1_num_planes;
    EXPECT_TRUE(n == 0 || g.pui1_buffer != nullptr) << code;
    std::vector<uint8_t> bits(n);
    if (n != 0 && g.pui1_buffer != nullptr) std::copy(g.pui1_buffer, g.pui1_buffer + n, bits.begin());
    if (!w.has_ref || zeroed(g)) return;
    c.ref->size(w.px);
    EXPECT_TRUE(same_glyph(c.ref->load(code, (flags & FE_LOAD_MONOCHROME) != 0, w.style), g)) << code;
}

void load_each(const CutCtx &c, const char *codes, const Want &w, uint32_t flags = 0) {
    for (const char *p = codes; *p != '\0'; ++p) load_after_cut(c, static_cast<uint8_t>(*p), w, flags);
}

struct Probe {
    const char *name;
    std::function<void(const CutCtx &)> run;
};

const std::vector<Probe> &probes() {
    static const std::vector<Probe> k = {
        {"new_characters",
         [](const CutCtx &c) {
             const Want w{c.font->px[0], 0, true};
             load_each(c, "Zq%&0189", w);
             // In DejaVu Sans the outlines of these lie in the first half of
             // the file, their advances in the second.
             for (const uint32_t code : {0xE9u, 0x5D0u, 0x20ACu, 0x2192u, 0x2665u, 0x1F600u})
                 load_after_cut(c, code, w);
             load_each(c, "kx", w, FE_LOAD_MONOCHROME);
         }},
        // The glyph read before the cut is still the cache's, as FreeType drew it.
        {"cached_character",
         [](const CutCtx &c) {
             FE_GLYPH_T g{};
             ASSERT_EQ(x_fe_load_char(c.h, 'A', &g), FER_OK);
             EXPECT_EQ(g.b_cached, 1);
             c.ref->size(c.font->px[0]);
             EXPECT_TRUE(same_glyph(c.ref->load('A'), g));
         }},
        {"other_sizes",
         [](const CutCtx &c) {
             for (const uint32_t size : {FE_FNT_SIZE_MEDIUM, FE_FNT_SIZE_LARGE}) {
                 EXPECT_LE(x_fe_set_size(c.h, size), FER_OK);
                 load_each(c, "Bb", Want{c.font->px[size], 0, true});
             }
             EXPECT_LE(x_fe_set_size(c.h, FE_FNT_SIZE_CUSTOM), FER_OK);
             // A bitmap face refuses a custom size: the handle keeps the 12 it was made with.
             const int32_t custom = x_fe_set_custom_size(c.h, c.font->px[1]);
             EXPECT_LE(custom, FER_OK);
             load_each(c, "Cc", Want{custom == FER_OK ? c.font->px[1] : uint8_t{12}, 0, true});
             EXPECT_EQ(x_fe_set_size(c.h, FE_FNT_SIZE_SMALL), FER_OK);
         }},
        {"synthesised_styles",
         [](const CutCtx &c) {
             for (const uint32_t style : {FE_STYLE_BOLD, FE_STYLE_ITALIC, FE_STYLE_BOLD | FE_STYLE_ITALIC,
                                          FE_STYLE_OUTLINE, FE_STYLE_SHADOW_RIGHT, FE_STYLE_BLURRED}) {
                 EXPECT_EQ(x_fe_set_style(c.h, &style), FER_OK) << style;
                 const bool ref = (style & ~(FE_STYLE_BOLD | FE_STYLE_ITALIC)) == 0;
                 load_each(c, "Dd", Want{c.font->px[0], style, ref});
             }
             const uint32_t regular = FE_STYLE_REGULAR;
             EXPECT_EQ(x_fe_set_style(c.h, &regular), FER_OK);
         }},
        {"measures",
         [](const CutCtx &c) {
             int32_t x = 0, y = 0;
             EXPECT_LE(x_fe_get_glyph_advance(c.h, 'E', &x, &y), FER_OK);
             EXPECT_LE(x_fe_get_glyph_advance_cc(c.h, 'e', &x, &y), FER_OK);
             EXPECT_LE(x_fe_get_character_size(c.h, 'F', &x, &y), FER_OK);
             EXPECT_LE(x_fe_get_kerning(c.h, 'T', 'o', &x, &y), FER_OK);
             const UTF16_T str[] = {'V', 'A', 'w', 'a', 'y', 0};
             EXPECT_LE(x_fe_get_string_size(c.h, str, 5, &x, &y), FER_OK);
             uint32_t done = 0;
             const UTF16_T pre[] = {'1', '2', '3', 0};
             EXPECT_LE(x_fe_preload_char(c.h, 0, pre, 3, &done), FER_OK);
             (void)x_fe_has_char_code(c.h, 'G');  // either answer: it only must not break
             uint32_t range[2] = {};
             uint8_t found = 0;
             EXPECT_LE(x_fe_get_char_range(c.h, range, &found), FER_OK);
             int16_t v = 0, w = 0;
             EXPECT_LE(x_fe_get_height(c.h, &v), FER_OK);
             EXPECT_LE(x_fe_get_max_advance(c.h, &v, &w), FER_OK);
         }},
    };
    return k;
}

void cut_fonts_answer_body() {
    for (const CutFont &f : kCutFonts) {
        for (const CutLength &cut : kCuts) {
            SCOPED_TRACE(std::string(f.name) + " cut " + cut.name);
            FontCopy copy(f.file);
            ASSERT_TRUE(copy.ok());
            const std::string n = std::string("cut_") + f.name + "_" + cut.name;
            ASSERT_EQ(x_fe_add_file_font(n.c_str(), copy.path().c_str(), f.px[0], f.px[1], f.px[2]), FER_OK);
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fe_create_font(n.c_str(), FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h),
                      FER_OK);
            FtRef ref(f.file);  // the untouched font, read the way FreeType reads a path
            ref.size(f.px[0]);
            for (const char *p = kBefore; *p != '\0'; ++p) {
                FE_GLYPH_T g{};
                ASSERT_EQ(x_fe_load_char(h, static_cast<uint8_t>(*p), &g), FER_OK) << *p;
                EXPECT_TRUE(same_glyph(ref.load(static_cast<uint8_t>(*p)), g)) << *p;
            }
            ASSERT_TRUE(copy.cut(cut));
            const CutCtx c{h, &f, &ref};
            for (const Probe &p : probes()) {
                SCOPED_TRACE(p.name);
                p.run(c);
            }
            EXPECT_EQ(x_fe_delete_font(h), FER_OK);
            EXPECT_EQ(x_fe_remove_font(n.c_str(), 0), FER_OK);
        }
    }
}

TEST(FontFileCut, LaterCallsAnswerAndTheProcessLives) { tvmw::test::in_fresh_process(cut_fonts_answer_body); }

// A file cut before its face is first opened: the registration of the cut
// file answers -6, and the face opened on a handle's first load -4, as any
// open that fails (each load tries again).
TEST(FontFileCut, CutBeforeTheFaceOpensAnswersAtOpen) {
    for (const CutLength &cut : kCuts) {
        SCOPED_TRACE(cut.name);
        FontCopy copy(FONT_DEJAVU);
        ASSERT_TRUE(copy.ok());
        const std::string n = std::string("cut_early_") + cut.name;
        ASSERT_EQ(x_fe_add_file_font(n.c_str(), copy.path().c_str(), 12, 24, 48), FER_OK);
        ASSERT_TRUE(copy.cut(cut));
        EXPECT_EQ(x_fe_add_file_font((n + "_again").c_str(), copy.path().c_str(), 12, 24, 48), FER_NO_FONT);
        (void)x_fe_remove_font((n + "_again").c_str(), FE_REMOVE_FORCE);  // only there if the line above failed
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fe_create_font(n.c_str(), FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h), FER_OK);
        for (int i = 0; i < 2; ++i) {
            FE_GLYPH_T g{};
            EXPECT_EQ(x_fe_load_char(h, 'A', &g), FER_NO_MEMORY);
            EXPECT_EQ(g.i4_rows, 0);
        }
        EXPECT_EQ(x_fe_delete_font(h), FER_OK);
        EXPECT_EQ(x_fe_remove_font(n.c_str(), 0), FER_OK);
    }
}

// A file cut after its registration, before its face first opens, at a
// point that leaves every table FreeType needs (DejaVu Sans keeps its hinting
// program and glyph names last): the face does not open on what is left,
// whose glyphs FreeType would hint otherwise for as long as the face stayed
// open. Once the file is whole again, the face opens on all of it.
TEST(FontFileCut, CutBeforeTheFirstUseOpensOnlyTheWholeFile) {
    FontCopy copy(FONT_DEJAVU);
    ASSERT_TRUE(copy.ok());
    ASSERT_EQ(x_fe_add_file_font("cut_first_use", copy.path().c_str(), 12, 24, 48), FER_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fe_create_font("cut_first_use", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h), FER_OK);
    ASSERT_TRUE(copy.cut(CutLength{"to_nine_tenths", 9, 10}));
    FE_GLYPH_T g{};
    EXPECT_EQ(x_fe_load_char(h, 'b', &g), FER_NO_MEMORY);
    EXPECT_TRUE(zeroed(g));
    ASSERT_TRUE(copy.mend());
    FtRef ref(FONT_DEJAVU);
    ref.size(12);
    // Letters whose ascender the hinting program sets at 12 pixels.
    for (const char *p = "bdfhkl"; *p != '\0'; ++p) {
        g = FE_GLYPH_T{};
        EXPECT_EQ(x_fe_load_char(h, static_cast<uint8_t>(*p), &g), FER_OK) << *p;
        EXPECT_TRUE(same_glyph(ref.load(static_cast<uint8_t>(*p)), g)) << *p;
    }
    EXPECT_EQ(x_fe_delete_font(h), FER_OK);
    EXPECT_EQ(x_fe_remove_font("cut_first_use", 0), FER_OK);
}

// A FIFO under a font's name is refused at once: an open that waited for a
// writer would hold the font lock, and every text on the screen with it.
TEST(FontFileCut, FifoUnderTheNameIsRefusedAtOnce) {
    std::string dir = ::testing::TempDir() + "fe_fifo_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/font";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::promise<int32_t> answer;
    std::future<int32_t> got = answer.get_future();
    std::thread adder([&] { answer.set_value(x_fe_add_file_font("fifo_font", path.c_str(), 12, 24, 48)); });
    // The deadline only catches the wait; a writer opened then lets it end.
    if (got.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the registration waited for a writer";
        const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) (void)close(w);  // only to end the reader's wait
    }
    adder.join();
    EXPECT_EQ(got.get(), FER_NO_FONT);
    EXPECT_FALSE(x_fe_has_font("fifo_font", FE_STYLE_REGULAR));
    (void)unlink(path.c_str());  // the test's own temp folder
    (void)rmdir(dir.c_str());
}

}  // namespace
