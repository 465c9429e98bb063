// test-labels: directfb threads
// Image templates: source records and their refusals, raw and zip rows, the
// surfaces shared by one source, host-decoded templates through the kit's
// decoder stub, and destruction.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/free_claim_rows.h"
#include "support/fresh_process.h"
#include "support/loop_count.h"
#include "support/unexpected_answers.h"
#include "tests/wgl/res_env.h"
#include "wgl/wgl_img.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_img.h"
#include "x_wgl_test.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_img_env = ::testing::AddGlobalTestEnvironment(new WglResEnv);

// A raw deflate stream of the bytes (zlib itself, not the engine under test),
// behind the zip header.
std::vector<uint8_t> zip_of(const std::vector<uint8_t> &raw, uint32_t ui4_row) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())) + 8);
    z.next_in = const_cast<Bytef *>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data() + 8;
    z.avail_out = static_cast<uInt>(out.size() - 8);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    const uint32_t packed = static_cast<uint32_t>(z.total_out);
    deflateEnd(&z);
    out.resize(packed + 8);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(ui4_row >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(packed >> (8 * i));
    }
    return out;
}

class ImgTplTest : public ::testing::Test {
protected:
    void SetUp() override { live_ = handle_lib_live_count(); }
    void TearDown() override { EXPECT_EQ(handle_lib_live_count(), live_) << "handles left by the test"; }

    // The template's image through a clone (type and pixels).
    std::vector<uint8_t> image_of(HANDLE_T h, uint32_t bpp, uint32_t *pui4_type = nullptr,
                                  GL_COLORMODE_T *pe_mode = nullptr) {
        uint32_t type = 0;
        HANDLE_T hs = NULL_HANDLE;
        EXPECT_EQ(x_wgl_img_tpl_image_data_clone(h, &type, &hs), WGLR_OK);
        if (hs == NULL_HANDLE) return {};
        GL_SURF_INFO_T info;
        EXPECT_EQ(x_gl_surface_get_info(hs, &info), GLR_OK);
        if (pui4_type != nullptr) *pui4_type = type;
        if (pe_mode != nullptr) *pe_mode = info.e_clrmode;
        std::vector<uint8_t> v = surface_bytes(hs, bpp);
        EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
        return v;
    }
    uint32_t live_ = 0;
};

struct Refusal {
    const char *name;
    uint16_t w, h;
    uint8_t bpp;
    uint32_t flags;
    uint16_t reserved;
    size_t len;
    uint32_t type;
    int32_t result;
};

const Refusal kRefusals[] = {
    {"zip without 32-bit rows", 4, 2, 32, 0x21, 0, 64, 1, WGLR_INV_FORMAT},
    {"pattern without 32-bit rows", 4, 2, 32, 0x41, 0, 64, 4, WGLR_INV_FORMAT},
    {"bits per pixel 12", 4, 2, 12, 0x06, 0, 64, 1, WGLR_INV_FORMAT},
    {"format 2", 4, 2, 32, 0x02, 0, 64, 1, WGLR_INV_FORMAT},
    {"low byte 0 with other bits", 4, 2, 32, 0x80000100, 0, 64, 1, WGLR_INV_FORMAT},
    {"16 bits with a reserved word", 4, 2, 16, 0x01, 7, 64, 1, WGLR_INV_FORMAT},
    {"zero width", 0, 2, 32, 0x06, 0, 64, 1, WGLR_INV_ARG},
    {"zero height", 4, 0, 32, 0x06, 0, 64, 1, WGLR_INV_ARG},
    {"zero length", 4, 2, 32, 0x06, 0, 0, 1, WGLR_INV_ARG},
    {"raw one byte short", 4, 2, 32, 0x06, 0, 31, 1, WGLR_INV_ARG},
    {"pattern of type 2", 4, 2, 32, 0xC1, 0, 64, 2, WGLR_INV_ARG},
    {"zip of type 4", 4, 2, 32, 0xA6, 0, 64, 4, WGLR_INV_ARG},
    {"caller type 5", 4, 2, 32, 0x06, 0, 64, 5, WGLR_INV_ARG},
    {"no type anywhere", 4, 2, 32, 0x06, 0, 64, 0, WGLR_INV_ARG},
    {"zip shorter than its header", 4, 2, 32, 0xA6, 0, 7, 1, WGLR_INV_ARG},
};

TEST_F(ImgTplTest, SourcesRefusedLeaveNoHandle) {
    for (const Refusal &c : kRefusals) {
        Src s(c.w, c.h, c.bpp, c.flags, std::vector<uint8_t>(c.len == 0 ? 1 : c.len, 0x5A));
        s.t.ui4_data_len = static_cast<uint32_t>(c.len);
        s.t.ui2_reserved = c.reserved;
        HANDLE_T h = 0x1234;
        EXPECT_EQ(x_wgl_img_tpl_create(c.type, &s.t, &h), c.result) << c.name;
        EXPECT_EQ(h, NULL_HANDLE) << c.name;
    }
    HANDLE_T h = 0x1234;
    EXPECT_EQ(x_wgl_img_tpl_create(1, nullptr, &h), WGLR_INV_ARG);
    EXPECT_EQ(h, NULL_HANDLE);
    Src s(4, 2, 32, 0x06, std::vector<uint8_t>(32));
    s.t.pui1_data = nullptr;
    EXPECT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_INV_ARG);
}

TEST_F(ImgTplTest, RawRowsBecomeTheImage) {
    Src s(5, 3, 32, 0x06, cell_rows(5, 3, true));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(3, &s.t, &h), WGLR_OK);
    uint32_t type = 0;
    GL_COLORMODE_T mode = 0;
    EXPECT_EQ(image_of(h, 4, &type, &mode), s.data);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(mode, GL_COLORMODE_ARGB8888);
    uint32_t w = 0, hh = 0;
    EXPECT_EQ(x_wgl_img_tpl_get_size(h, &w, &hh), WGLR_OK);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(hh, 3u);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_get_size(h, &w, &hh), WGLR_INV_HANDLE);
}

// The flags' type byte wins over the caller's type.
TEST_F(ImgTplTest, TypeOfTheFlagsWins) {
    Src s(3, 3, 16, 0x0301, std::vector<uint8_t>(18, 0x7F));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
    uint32_t type = 0;
    GL_COLORMODE_T mode = 0;
    (void)image_of(h, 2, &type, &mode);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(mode, GL_COLORMODE_ARGB1555);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// A zip fixture deflated by zlib here gives its raw twin, pixel for pixel,
// through the shared path, the own-surface path and the raw copy.
TEST_F(ImgTplTest, ZipEqualsItsRawTwin) {
    const uint16_t w = 7, hgt = 9;
    Src raw(w, hgt, 16, 0x81, std::vector<uint8_t>(static_cast<size_t>(16) * hgt));
    for (size_t i = 0; i < raw.data.size(); ++i) raw.data[i] = static_cast<uint8_t>(i * 37 + 11);
    Src zip(w, hgt, 16, 0xA1, zip_of(raw.data, 16));
    HANDLE_T hr = NULL_HANDLE, hz = NULL_HANDLE, hx = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &raw.t, &hr), WGLR_OK);
    ASSERT_EQ(x_wgl_img_tpl_create(1, &zip.t, &hz), WGLR_OK);
    ASSERT_EQ(wgl_img_tpl_create_ex(1, 0, &zip.t, &hx), WGLR_OK);
    GL_COLORMODE_T mode = 0;
    const std::vector<uint8_t> want = image_of(hr, 2);
    EXPECT_EQ(image_of(hz, 2, nullptr, &mode), want);
    EXPECT_EQ(mode, GL_COLORMODE_ARGB1555);
    EXPECT_EQ(image_of(hx, 2), want);
    WGL_IMG_TPL_SRC_T out{};
    ASSERT_EQ(wgl_img_tpl_decompress(1, &zip.t, &out), WGLR_OK);
    EXPECT_EQ(out.ui4_flags, 0x81u);
    ASSERT_EQ(out.ui4_data_len, raw.data.size());
    EXPECT_EQ(std::vector<uint8_t>(out.pui1_data, out.pui1_data + out.ui4_data_len), raw.data);
    x_mem_free(const_cast<uint8_t *>(out.pui1_data));
    EXPECT_EQ(wgl_img_tpl_decompress(1, &raw.t, &out), WGLR_INTERNAL);
    HANDLE_T he = NULL_HANDLE;
    EXPECT_EQ(wgl_img_tpl_create_ex(1, 0, &raw.t, &he), WGLR_INV_FORMAT);
    ASSERT_EQ(x_wgl_img_tpl_create_ex(1, &zip.t, &he), WGLR_OK);
    EXPECT_EQ(image_of(he, 2), want);
    for (HANDLE_T h : {hr, hz, hx, he}) EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// Lengths in the zip header come from outside: a row never fills more than
// the row buffer and the stream never reaches past the data; what was not
// decoded is zero.
TEST_F(ImgTplTest, ZipLengthsAreBounded) {
    const std::vector<uint8_t> rows = cell_rows(4, 4, true);
    std::vector<uint8_t> z = zip_of(rows, 16);
    const size_t packed = z.size() - 8;
    z[4] = z[5] = z[6] = z[7] = 0xFF;  // packed length far past the data
    z[0] = z[1] = z[2] = 0xFF;         // rows longer than any buffer
    Src s(4, 4, 32, 0xA6, z);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
    (void)image_of(h, 4);  // read under ASan: nothing outside is touched
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    // Cut short: the rows not decoded are zero.
    std::vector<uint8_t> cut = zip_of(rows, 16);
    cut.resize(8 + packed / 3);
    Src c(4, 4, 32, 0xA6, cut);
    ASSERT_EQ(x_wgl_img_tpl_create(1, &c.t, &h), WGLR_OK);
    const std::vector<uint8_t> img = image_of(h, 4);
    ASSERT_EQ(img.size(), rows.size());
    EXPECT_EQ(std::vector<uint8_t>(img.end() - 16, img.end()), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// A row narrower than the surface's row leaves the rest of it zero.
TEST_F(ImgTplTest, ShortRowsArePaddedWithZero) {
    Src s(4, 2, 8, 0x06, {1, 2, 3, 4, 5, 6, 7, 8});  // 4 bytes a row for a 16-byte row
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
    std::vector<uint8_t> want(32, 0);
    for (int i = 0; i < 4; ++i) {
        want[i] = static_cast<uint8_t>(i + 1);
        want[16 + i] = static_cast<uint8_t>(i + 5);
    }
    EXPECT_EQ(image_of(h, 4), want);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

// Templates of one source share one surface: a change through one shows in
// the other, one destroyed leaves the other whole, both destroyed free it.
// Destroys of templates by value, on a handle library that hands a freed
// value out again at once: two destroys of one template (one held past its
// check) with none and 64 other destroys in flight destroy one template and
// never the next one made on the value; the value's next owner destroys its
// own template the moment the first destroy has let the value go.
TEST_F(ImgTplTest, DestroysByValueDestroyTheirOwnTemplateOnly) {
    Src s(6, 3, 32, 0x06, cell_rows(6, 3, true));
    HANDLE_T h_base = NULL_HANDLE;  // the source's surface stays meanwhile
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h_base), WGLR_OK);
    const FreeKind kind{"image template",
                        [&] {
                            HANDLE_T h = NULL_HANDLE;
                            EXPECT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
                            return h;
                        },
                        x_wgl_img_tpl_destroy, WGLR_OK};
    for (int n_others : {0, 64}) two_frees_of_one_value(kind, n_others);
    next_owner_frees_at_once(kind);
    another_route_frees_meanwhile(kind);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h_base), WGLR_OK);
}

TEST_F(ImgTplTest, OneSourceOneSurface) {
    Src s(6, 3, 32, 0x06, cell_rows(6, 3, true));
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &a), WGLR_OK);
    const uint32_t after_one = handle_lib_live_count();
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &b), WGLR_OK);
    EXPECT_EQ(handle_lib_live_count(), after_one + 1) << "only a template handle, no second surface";
    HANDLE_T hs = new_surface(6, 3, GL_COLORMODE_ARGB8888);
    const GL_COLOR_T red = {255, {200}, {0}, {0}};
    ASSERT_EQ(x_gl_surface_fill(hs, &red, GL_SYNC), GLR_OK);
    ASSERT_EQ(x_wgl_img_tpl_update_by_surf(a, hs), WGLR_OK);
    const std::vector<uint8_t> red_img = surface_bytes(hs, 4);
    EXPECT_EQ(image_of(b, 4), red_img);
    EXPECT_EQ(x_wgl_img_tpl_destroy(a), WGLR_OK);
    EXPECT_EQ(image_of(b, 4), red_img);
    EXPECT_EQ(x_wgl_img_tpl_destroy(b), WGLR_OK);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// Two creators at once on two threads still build one surface.
TEST_F(ImgTplTest, TwoThreadsShareOneSurface) {
    for (int round = 0; round < 20; ++round) {
        Src s(16, 16, 32, 0x06, cell_rows(16, 16, true));
        HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
        const uint32_t before = handle_lib_live_count();
        std::thread t([&] { EXPECT_EQ(x_wgl_img_tpl_create(1, &s.t, &a), WGLR_OK); });
        EXPECT_EQ(x_wgl_img_tpl_create(1, &s.t, &b), WGLR_OK);
        t.join();
        EXPECT_EQ(handle_lib_live_count(), before + 3) << "two templates and one surface";
        std::thread d([&] { EXPECT_EQ(x_wgl_img_tpl_destroy(a), WGLR_OK); });
        EXPECT_EQ(x_wgl_img_tpl_destroy(b), WGLR_OK);
        d.join();
        EXPECT_EQ(handle_lib_live_count(), before);
    }
}

// One thread creates and destroys templates of two sources while
// another queries, changes and destroys them too: each call answers 0 (it
// came first), the code of a handle that is no template, or -13 (a template
// whose record is going), and the sanitizers see no access to a freed record.
TEST_F(ImgTplTest, DestroyQueryStress) {
    constexpr int kRounds = tvmw::test::loop_count(200);
    Src s(4, 4, 32, 0x06, cell_rows(4, 4, true));
    Src s2(4, 4, 32, 0x06, cell_rows(4, 4, false));
    std::atomic<HANDLE_T> h_tpl{NULL_HANDLE};
    std::atomic<bool> b_stop{false};
    tvmw::test::UnexpectedAnswers bad;
    std::atomic<uint32_t> ui4_queries{0};
    auto note = [&](const char *ps_call, int32_t r, int32_t i4_gone) {
        bad.note(ps_call, r, {WGLR_OK, i4_gone, WGLR_INTERNAL});
    };
    std::thread querier([&] {
        uint32_t n = 0;
        while (!b_stop.load()) {
            const HANDLE_T h = h_tpl.load();
            if (h == NULL_HANDLE) {
                std::this_thread::yield();  // the first round is on its way
                continue;
            }
            uint32_t w = 0, hh = 0;
            note("get_size", x_wgl_img_tpl_get_size(h, &w, &hh), WGLR_INV_HANDLE);
            note("set_invert_height", x_wgl_set_invert_height(h, 1), WGLR_INV_ARG);
            if (n % 7 == 0) note("destroy", x_wgl_img_tpl_destroy(h), WGLR_INV_ARG);
            ++n;
            ui4_queries.fetch_add(1);
        }
    });
    for (int i = 0; i < kRounds && bad.count() == 0; ++i) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_wgl_img_tpl_create(1, i % 2 == 0 ? &s.t : &s2.t, &h), WGLR_OK);
        h_tpl.store(h);
        const uint32_t seen = ui4_queries.load();
        for (int k = 0; k < 1000 && ui4_queries.load() == seen; ++k) std::this_thread::yield();
        note("owner's destroy", x_wgl_img_tpl_destroy(h), WGLR_INV_ARG);  // the querier's may come first
    }
    b_stop.store(true);
    querier.join();
    EXPECT_EQ(bad.count(), 0) << bad.text();
}

TEST_F(ImgTplTest, ProtectedTemplateStays) {
    Src s(3, 3, 32, 0x06, cell_rows(3, 3, true));
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(wgl_img_tpl_create(1, WGL_IMG_TPL_OPT_PROTECTED, &s.t, &h), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_PROTECTED);
    EXPECT_EQ(image_of(h, 4), s.data);
    EXPECT_EQ(x_handle_free(h), HR_OK);  // the owner's way out
}

TEST_F(ImgTplTest, InvertHeightNeedsTwiceTheBand) {
    Src s21(2, 21, 32, 0x06, cell_rows(2, 21, true));
    Src s22(2, 22, 32, 0x06, cell_rows(2, 22, true));
    HANDLE_T a = NULL_HANDLE, b = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s21.t, &a), WGLR_OK);
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s22.t, &b), WGLR_OK);
    EXPECT_EQ(x_wgl_set_invert_height(a, 11), WGLR_INTERNAL);
    EXPECT_EQ(x_wgl_set_invert_height(b, 11), WGLR_OK);
    EXPECT_EQ(x_wgl_set_invert_height(b, 0), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_invert_height(NULL_HANDLE, 2), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_img_tpl_destroy(a), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(b), WGLR_OK);
}

TEST_F(ImgTplTest, LegalImageInfo) {
    Src s(3, 3, 32, 0x06, cell_rows(3, 3, true));
    HANDLE_T h = NULL_HANDLE, hs = new_surface(2, 2, GL_COLORMODE_ARGB8888);
    ASSERT_EQ(x_wgl_img_tpl_create(1, &s.t, &h), WGLR_OK);
    WGL_IMG_INFO_T info{0, {h, NULL_HANDLE, hs, hs, hs, hs}};
    EXPECT_TRUE(wgl_is_legal_img_info(&info));
    info.ah_img[1] = hs;
    EXPECT_FALSE(wgl_is_legal_img_info(&info)) << "second handle of another type";
    info = WGL_IMG_INFO_T{1, {h, h, hs, NULL_HANDLE, NULL_HANDLE, NULL_HANDLE}};
    EXPECT_FALSE(wgl_is_legal_img_info(&info));
    info.e_type = 3;
    info.ah_img[2] = h;
    EXPECT_FALSE(wgl_is_legal_img_info(&info));
    info.e_type = 1;
    EXPECT_TRUE(wgl_is_legal_img_info(&info));
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

TEST_F(ImgTplTest, CreatedFromASurface) {
    HANDLE_T hs = new_surface(4, 3, GL_COLORMODE_ARGB8888);
    const GL_COLOR_T blue = {255, {0}, {0}, {220}};
    ASSERT_EQ(x_gl_surface_fill(hs, &blue, GL_SYNC), GLR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create_by_surf(2, hs, &h), WGLR_OK);
    uint32_t type = 0;
    EXPECT_EQ(image_of(h, 4, &type), surface_bytes(hs, 4));
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_create_by_surf(2, NULL_HANDLE, &h), WGLR_INV_ARG);
    EXPECT_EQ(h, NULL_HANDLE);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// Host-decoded templates: what the decoder stub is asked, in order.
class ImgHostTest : public ImgTplTest {
protected:
    void SetUp() override {
        ImgTplTest::SetUp();
        ASSERT_EQ(x_wgl_test_decoder_install(), WGLR_OK);
    }
    std::vector<WGL_TEST_DEC_CALL_T> calls() {
        std::vector<WGL_TEST_DEC_CALL_T> v(x_wgl_test_decoder_calls(nullptr, 0));
        v.resize(x_wgl_test_decoder_calls(v.data(), static_cast<uint32_t>(v.size())));
        return v;
    }
};

TEST_F(ImgHostTest, DecoderRecordChecked) {
    WGL_IMG_DECODE_FCT_TBL_T t{};
    EXPECT_EQ(x_wgl_set_img_decode_function(nullptr), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_set_img_decode_function(&t), WGLR_INV_ARG);
}

TEST_F(ImgHostTest, DecoderArguments) {
    // 12 x 10 image in a template of 8 x 6 with a band of 2 rows.
    Src s(8, 6, 32, WGL_IMG_SRC_PNG, {12, 0, 10, 0, 0xAB});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s.t, &h), WGLR_OK);
    ASSERT_EQ(x_wgl_set_invert_height(h, 2), WGLR_OK);
    ASSERT_EQ(x_wgl_img_tpl_create_surface(&h, 1), WGLR_OK);
    ASSERT_EQ(x_wgl_img_tpl_destroy_surface(&h, 1), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    const std::vector<WGL_TEST_DEC_CALL_T> v = calls();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].ui4_fct, WGL_TEST_DEC_OPEN);
    EXPECT_EQ(v[0].pv_data, s.data.data());
    EXPECT_EQ(v[0].ui4_len, 5u);
    EXPECT_STREQ(v[0].s_format, "PNG");
    const HANDLE_T img = v[0].h_img;
    EXPECT_EQ(v[1].ui4_fct, WGL_TEST_DEC_SIZE);
    EXPECT_EQ(v[1].h_img, img);
    EXPECT_EQ(v[1].aui4_args[0], 1u);
    EXPECT_EQ(v[2].ui4_fct, WGL_TEST_DEC_DRAW);
    EXPECT_EQ(v[2].h_img, img);
    const uint32_t want[11] = {1, 0, 0, 0, 0, 12, 10, 0, 0, 8, 4};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(v[2].aui4_args[i], want[i]) << "draw word " << i;
    EXPECT_NE(v[2].h_surf, NULL_HANDLE);
    EXPECT_EQ(v[3].ui4_fct, WGL_TEST_DEC_RELEASE);
    EXPECT_EQ(v[3].h_img, img);
}

// The band under the image mirrors the rows above it.
TEST_F(ImgHostTest, ReflectionBandInTheClone) {
    Src s(4, 8, 32, WGL_IMG_SRC_JPG, {4, 0, 8, 0});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s.t, &h), WGLR_OK);
    ASSERT_EQ(x_wgl_set_invert_height(h, 3), WGLR_OK);
    const std::vector<uint8_t> img = image_of(h, 4);
    ASSERT_EQ(img.size(), 4u * 8 * 4);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(std::vector<uint8_t>(img.begin() + (5 + k) * 16, img.begin() + (6 + k) * 16),
                  std::vector<uint8_t>(img.begin() + (5 - k) * 16, img.begin() + (6 - k) * 16))
            << "band row " << k;
    }
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
}

TEST_F(ImgHostTest, FailuresOfTheDecoder) {
    Src s(4, 4, 32, WGL_IMG_SRC_BMP, {4, 0, 4, 0});
    HANDLE_T h = NULL_HANDLE;
    x_wgl_test_decoder_fail(WGL_TEST_DEC_OPEN, TRUE);
    EXPECT_EQ(x_wgl_img_tpl_create(4, &s.t, &h), WGLR_INTERNAL);
    EXPECT_EQ(h, NULL_HANDLE);
    x_wgl_test_decoder_fail(WGL_TEST_DEC_OPEN, FALSE);
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s.t, &h), WGLR_OK);
    x_wgl_test_decoder_fail(WGL_TEST_DEC_DRAW, TRUE);
    EXPECT_EQ(x_wgl_img_tpl_create_surface(&h, 1), WGLR_INTERNAL);
    x_wgl_test_decoder_fail(WGL_TEST_DEC_DRAW, FALSE);
    Src raw(2, 2, 32, 0x06, cell_rows(2, 2, true));
    HANDLE_T hr = NULL_HANDLE;
    ASSERT_EQ(x_wgl_img_tpl_create(4, &raw.t, &hr), WGLR_OK);
    const HANDLE_T mixed[2] = {h, hr};
    EXPECT_EQ(x_wgl_img_tpl_create_surface(mixed, 2), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_img_tpl_create_surface(mixed, 0), WGLR_INV_ARG);
    EXPECT_EQ(x_wgl_img_tpl_update_by_surf(h, hr), WGLR_INV_CMD);
    // A completion from a host thread with no batch running changes nothing.
    std::thread t([] { x_wgl_test_decoder_complete(1); });
    t.join();
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    EXPECT_EQ(x_wgl_img_tpl_destroy(hr), WGLR_OK);
}

// A template of s, and a 16 x 16 surface with its graphics to paint it on.
void paint_setup(Src &s, HANDLE_T *ph_tpl, HANDLE_T *ph_surf, HANDLE_T *ph_gc) {
    ASSERT_EQ(x_wgl_img_tpl_create(4, &s.t, ph_tpl), WGLR_OK);
    *ph_surf = new_surface(16, 16, GL_COLORMODE_ARGB8888);
    ASSERT_EQ(x_gl_create_graphics(*ph_surf, nullptr, nullptr, ph_gc), GLR_OK);
}

// A destroy while a paint draws the template frees it after the paint.
TEST_F(ImgHostTest, DestroyDuringAPaintFreesAfterIt) {
    Src s(6, 6, 32, WGL_IMG_SRC_PNG, {6, 0, 6, 0});
    HANDLE_T h = NULL_HANDLE, hs = NULL_HANDLE, gc = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(paint_setup(s, &h, &hs, &gc));
    const WGL_CANVAS_STATUS_T st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    const GL_RECT_T target = {0, 0, 16, 16};
    x_wgl_test_decoder_latch(TRUE);
    std::thread painter([&] { EXPECT_EQ(wgl_img_tpl_paint(h, &target, nullptr, gc, &st, 1), WGLR_OK); });
    ASSERT_EQ(x_wgl_test_decoder_wait_blocked(5000), 0);
    EXPECT_EQ(x_wgl_img_tpl_destroy(h), WGLR_OK);
    uint32_t w = 0, hh = 0;
    EXPECT_EQ(x_wgl_img_tpl_get_size(h, &w, &hh), WGLR_INV_HANDLE) << "the handle goes at once";
    for (const WGL_TEST_DEC_CALL_T &c : calls()) EXPECT_NE(c.ui4_fct, WGL_TEST_DEC_RELEASE) << "released mid-paint";
    x_wgl_test_decoder_latch(FALSE);
    painter.join();
    const std::vector<WGL_TEST_DEC_CALL_T> v = calls();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back().ui4_fct, WGL_TEST_DEC_RELEASE);
    uint32_t px = 0;
    const std::vector<uint8_t> pix = surface_bytes(hs, 4);
    std::memcpy(&px, &pix[(5 * 16 + 3) * 4], 4);
    EXPECT_EQ(px, 0xFF000000u | 3u << 16 | 5u << 8 | (v[0].h_img & 0xFFu)) << "the stub's pattern was painted";
    EXPECT_EQ(x_gl_obj_free(gc), GLR_OK);
    EXPECT_EQ(x_gl_obj_free(hs), GLR_OK);
}

// The program ends by exit while a paint's draw is held in the kit's decoder
// (latched) or, the control, after the paint: the exit does not wait for
// the held draw. Run in a fresh process, which the exit ends.
bool g_b_exit_latched = false;

void exit_during_a_draw() {
    ASSERT_EQ(x_wgl_test_decoder_install(), WGLR_OK);
    Src s(6, 6, 32, WGL_IMG_SRC_PNG, {6, 0, 6, 0});
    HANDLE_T h = NULL_HANDLE, hs = NULL_HANDLE, gc = NULL_HANDLE;
    ASSERT_NO_FATAL_FAILURE(paint_setup(s, &h, &hs, &gc));
    static const WGL_CANVAS_STATUS_T st = {GL_COLORMODE_ARGB8888, {0, {0}, {0}, {0}}, NULL_HANDLE};
    static const GL_RECT_T target = {0, 0, 16, 16};
    x_wgl_test_decoder_latch(g_b_exit_latched ? TRUE : FALSE);
    std::thread painter([h, gc] { (void)wgl_img_tpl_paint(h, &target, nullptr, gc, &st, 1); });
    if (g_b_exit_latched) {
        ASSERT_EQ(x_wgl_test_decoder_wait_blocked(5000), 0);
        painter.detach();
    } else {
        painter.join();
    }
    std::fflush(nullptr);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

class ImgExit : public ::testing::TestWithParam<bool> {};

TEST_P(ImgExit, TheProcessEndsWhileADrawIsHeld) {
    g_b_exit_latched = GetParam();
    tvmw::test::in_fresh_process(exit_during_a_draw, 0, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(Rows, ImgExit, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "draw_held" : "draw_done"; });

}  // namespace
