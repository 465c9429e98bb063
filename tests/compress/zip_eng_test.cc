// The "cl_Zip" engine against Python's zlib: our raw deflate equals the
// golden streams in tests/compress/golden byte for byte, we inflate them, and
// Python inflates ours. Then skip, streams, length queries, parameter checks,
// and cut or corrupt input, which must fail within a bounded time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress/zip_internal.h"
#include "tests/compress/cl_test_env.h"

namespace {

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::ClEnvironment);

using Bytes = std::vector<uint8_t>;
using tvmw::test::bounded;

// The folder comes from __FILE__, so the golden files are read from the source tree at the path
// the compiler was given. With a relative __FILE__ the program finds them only when run from the
// directory it was compiled in.
std::string golden_dir() {
    std::string s = __FILE__;
    return s.substr(0, s.rfind('/')) + "/golden";
}

Bytes read_file(const std::string &s_path) {
    std::ifstream in(s_path, std::ios::binary);
    // EXPECT, not ASSERT, because an ASSERT cannot return from a function that has a result. An
    // unreadable file therefore marks the test failed and the caller goes on with an empty vector.
    EXPECT_TRUE(in.good()) << s_path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &s_path, const Bytes &v) {
    std::ofstream out(s_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size()));
}

// The parameter sets of make_golden.py.
struct ParamSet {
    // Part of the golden file's name and of the gtest case name, so it may hold only letters,
    // digits and underscores.
    const char *name;
    uint8_t level, window_bits, mem_level;
    uint32_t strategy;
};
// Values are in the order level, window bits, memory level, strategy. "small" and "filtered" have
// windows below 15, so whoever inflates their streams should pass the same window bits.
constexpr ParamSet kSets[] = {
    {"default", 9, 15, 8, 0},  {"fast", 1, 15, 8, 0},    {"stored", 0, 15, 8, 0}, {"small", 6, 9, 4, 0},
    {"filtered", 9, 12, 9, 1}, {"huffman", 9, 15, 8, 2}, {"rle", 9, 15, 8, 3},
};
// File stems: each has one "<stem>.in" and, for each set, one "<stem>.<set>.deflate". A new stem
// or set needs its files made first, or the golden cases fail on reading them.
constexpr const char *kInputs[] = {"one", "hello", "guide", "noise", "zeros"};

CL_ZIP_PARAM_T deflate_param(const ParamSet &p) {
    // Value-initialised first, so nothing outside the fields set below is left undefined.
    CL_ZIP_PARAM_T t{};
    t.t_deflate = {p.level, p.window_bits, p.mem_level, p.strategy};
    return t;
}
CL_ZIP_PARAM_T inflate_param(uint8_t ui1_bits) {
    CL_ZIP_PARAM_T t{};
    t.t_inflate.ui1_window_bits = ui1_bits;
    return t;
}

// Fixture that opens the engine and wraps its calls with vectors. The wrappers return the engine's
// code instead of checking it, so a test can expect a failure too.
class Zip : public tvmw::test::EngineTest {
protected:
    void SetUp() override { open("cl_Zip"); }

    // z_cap is the exact room the engine is told it has. A null pt_param is passed with type none,
    // which asks for the engine's defaults.
    int32_t compress(const Bytes &in, Bytes *pv_out, const CL_ZIP_PARAM_T *pt_param, size_t z_cap) {
        pv_out->assign(z_cap, 0);
        // In and out: the capacity going in, the stream's length coming back.
        size_t z_len = z_cap;
        int32_t r = x_cl_compress(eng_, in.data(), in.size(), pt_param ? CL_PARAM_TYPE_ZIP_DEFLATE : CL_PARAM_TYPE_NONE,
                                  pt_param, pv_out->data(), &z_len);
        // Trimmed only on success. After a failure *pv_out still has z_cap bytes, which are no
        // stream and must not be compared.
        if (r == CLR_OK) pv_out->resize(z_len);
        return r;
    }
    // One-shot decompression; the out length is returned through *pz_len.
    int32_t decompress(const Bytes &in, size_t z_skip, size_t z_cap, Bytes *pv_out, uint8_t ui1_bits = 15) {
        // One byte more than the engine is told about, filled with 0xEE. It must survive the call,
        // which catches a write just past z_cap.
        pv_out->assign(z_cap + 1, 0xEE);
        size_t z_len = z_cap;
        CL_ZIP_PARAM_T t_param = inflate_param(ui1_bits);
        int32_t r = x_cl_decompress(eng_, in.data(), in.size(), z_skip, CL_PARAM_TYPE_ZIP_INFLATE, &t_param,
                                    pv_out->data(), &z_len, nullptr);
        EXPECT_EQ((*pv_out)[z_cap], 0xEE) << "written past the destination";
        // Emptied on failure, so a test cannot take leftover 0xEE bytes or partial output for a
        // result.
        pv_out->resize(r == CLR_OK ? z_len : 0);
        return r;
    }
    // Asks with no parameter record, so the default settings apply. Queries for a stream with
    // another window call the engine directly.
    int32_t len_query(bool b_decompressed, const Bytes &in, size_t *pz_len) {
        return b_decompressed ? x_cl_get_decompress_len(eng_, in.data(), in.size(), CL_PARAM_TYPE_NONE, nullptr, pz_len)
                              : x_cl_get_compress_len(eng_, in.data(), in.size(), CL_PARAM_TYPE_NONE, nullptr, pz_len);
    }
};

// ---------------------------------------------------------------------------
// Against Python's zlib.

struct GoldenCase {
    std::string input;
    ParamSet set;
};
// The full cross product: 5 inputs times 7 sets gives 35 cases, and each test of ZipGolden runs
// once for each.
std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> v;
    for (const char *ps_in : kInputs) {
        for (const ParamSet &p : kSets) v.push_back({ps_in, p});
    }
    return v;
}

// Turns the case into its two files, for example "guide.in" and "guide.small.deflate" for the
// input "guide" and the set "small".
class ZipGolden : public Zip, public ::testing::WithParamInterface<GoldenCase> {
protected:
    Bytes input() { return read_file(golden_dir() + "/" + GetParam().input + ".in"); }
    Bytes golden() { return read_file(golden_dir() + "/" + GetParam().input + "." + GetParam().set.name + ".deflate"); }
};

TEST_P(ZipGolden, DeflateEqualsPythonByteForByte) {
    Bytes in = input(), want = golden(), got;
    CL_ZIP_PARAM_T t_param = deflate_param(GetParam().set);
    // The destination has no spare byte, so the engine must be able to finish a stream that fills
    // it completely.
    ASSERT_EQ(compress(in, &got, &t_param, want.size()), CLR_OK) << "exact-size destination";
    EXPECT_EQ(got, want);
    // This call reuses got and leaves it without a valid stream, so the comparison with want has
    // to come before it.
    EXPECT_EQ(compress(in, &got, &t_param, want.size() - 1), CLR_COMPRESS_FAILED)
        << "a destination one byte short must fail, not answer a cut stream";
    size_t z_len = 0;
    // The query has no destination, yet must report the very length that compressing with the same
    // record produced.
    EXPECT_EQ(x_cl_get_compress_len(eng_, in.data(), in.size(), CL_PARAM_TYPE_ZIP_DEFLATE, &t_param, &z_len), CLR_OK);
    EXPECT_EQ(z_len, want.size());
}

TEST_P(ZipGolden, InflatesPythonsStream) {
    Bytes in = input(), packed = golden(), got;
    // The window must be the set's own: "small" was packed with 9 bits, that is 512 bytes of
    // history, "default" with 15, that is 32768. The capacity is exactly the plain size, so the
    // guard byte directly follows the last plain byte.
    ASSERT_EQ(decompress(packed, 0, in.size(), &got, GetParam().set.window_bits), CLR_OK);
    EXPECT_EQ(got, in);
    CL_ZIP_PARAM_T t_param = inflate_param(GetParam().set.window_bits);
    size_t z_len = 0;
    EXPECT_EQ(x_cl_get_decompress_len(eng_, packed.data(), packed.size(), CL_PARAM_TYPE_ZIP_INFLATE, &t_param, &z_len),
              CLR_OK);
    EXPECT_EQ(z_len, in.size());
}

INSTANTIATE_TEST_SUITE_P(Corpus, ZipGolden, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<GoldenCase> &i) {
                             // gtest needs unique names without dots or dashes, so the parts are
                             // joined by an underscore, as in "guide_small".
                             return i.param.input + "_" + i.param.set.name;
                         });

TEST_F(Zip, DefaultsAreTheGoldenDefaultSet) {
    Bytes in = read_file(golden_dir() + "/guide.in"), got;
    // No record at all, so any change of the engine's defaults shows up as a difference from the
    // stream made with 9, 15, 8, 0.
    ASSERT_EQ(compress(in, &got, nullptr, in.size() + 64), CLR_OK);
    EXPECT_EQ(got, read_file(golden_dir() + "/guide.default.deflate"));
}

TEST_F(Zip, PythonInflatesOurStreams) {
    // A missing interpreter or a Python built without zlib skips the test instead of failing it.
    if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char s_dir[] = "/tmp/cl_zip_ours_XXXXXX";
    ASSERT_NE(mkdtemp(s_dir), nullptr);
    std::vector<std::string> v_files;
    for (const char *ps_in : kInputs) {
        for (const ParamSet &p : kSets) {
            Bytes in = read_file(golden_dir() + "/" + ps_in + ".in"), packed;
            CL_ZIP_PARAM_T t_param = deflate_param(p);
            // The extra 1024 bytes are for inputs that do not shrink: the "stored" set adds block
            // headers to the unchanged data.
            ASSERT_EQ(compress(in, &packed, &t_param, in.size() + 1024), CLR_OK);
            v_files.push_back(std::string(s_dir) + "/" + ps_in + "." + p.name + ".deflate");
            write_file(v_files.back(), packed);
        }
    }
    // One interpreter for all streams: starting Python is the slow part.
    std::string s_cmd = "python3 " + golden_dir() + "/make_golden.py check " + s_dir;
    // The script's exit status is the verdict for all the streams together.
    EXPECT_EQ(std::system(s_cmd.c_str()), 0);
    // rmdir removes only an empty directory, so the files go first.
    for (const std::string &s : v_files) std::remove(s.c_str());
    rmdir(s_dir);
}

// One deflate state for many blocks (the library's own use for file
// sections): reset between blocks it gives each golden stream byte for byte,
// also into an exact-size destination and not into one byte less; the same
// block given in pieces inflates back; one inflate state expands every block
// and refuses a plain length that is not the stream's.
TEST_F(Zip, ReusedStatesGiveTheGoldenStreams) {
    for (const ParamSet &set : kSets) {
        CL_ZIP_DEFLATE_PARAM_T t_param{set.level, set.window_bits, set.mem_level, set.strategy};
        // Parameters are fixed at init, so each set gets its own state, which then serves both
        // rounds and all inputs.
        tvmw::cl::ZipDeflater zip;
        ASSERT_EQ(zip.init(&t_param), CLR_OK) << set.name;
        tvmw::cl::ZipInflater unzip;
        ASSERT_EQ(unzip.init(), CLR_OK);
        // In the second round even the first input meets a used state, one that has been through
        // failed calls. Anything a reset leaves behind would change the bytes.
        for (int round = 0; round < 2; ++round) {
            for (const char *ps_in : kInputs) {
                const Bytes in = read_file(golden_dir() + "/" + ps_in + ".in");
                const Bytes want = read_file(golden_dir() + "/" + ps_in + "." + set.name + ".deflate");
                Bytes got(want.size());
                size_t z_len = got.size();
                ASSERT_EQ(zip.compress(in.data(), in.size(), got.data(), &z_len), CLR_OK) << set.name << " " << ps_in;
                EXPECT_EQ(z_len, want.size());
                EXPECT_EQ(got, want) << set.name << " " << ps_in;
                z_len = want.size() - 1;
                // This stops the deflater in the middle of a stream. The next compress or begin
                // has to recover from that with no new init.
                EXPECT_EQ(zip.compress(in.data(), in.size(), got.data(), &z_len), CLR_COMPRESS_FAILED);
                if (set.window_bits != 15) continue;  // the inflater takes the engine's default window
                Bytes plain(in.size());
                EXPECT_EQ(unzip.expand(want.data(), want.size(), plain.data(), plain.size()), CLR_OK);
                EXPECT_EQ(plain, in);
                // Unlike the engine's one-shot call, which fills a small destination and succeeds,
                // expand wants the exact plain length. One byte less fails here, one byte more
                // fails below.
                EXPECT_EQ(unzip.expand(want.data(), want.size(), plain.data(), plain.size() - 1),
                          CLR_DECOMPRESS_FAILED);
                plain.push_back(0);
                EXPECT_EQ(unzip.expand(want.data(), want.size(), plain.data(), plain.size()), CLR_DECOMPRESS_FAILED);
                // In three pieces into one stream.
                Bytes packed(in.size() + in.size() / 8 + 128);
                // Cuts at one third and two thirds. For a one-byte input both are 0, so the first
                // two pieces are empty and the third carries the byte.
                const size_t a = in.size() / 3, b = 2 * in.size() / 3;
                ASSERT_EQ(zip.begin(packed.data(), packed.size()), CLR_OK);
                ASSERT_EQ(zip.add(in.data(), a, false, nullptr), CLR_OK);
                ASSERT_EQ(zip.add(in.data() + a, b - a, false, nullptr), CLR_OK);
                // The true marks the last piece. It ends the stream, and z_len gets the length of
                // the whole stream, not of this piece.
                ASSERT_EQ(zip.add(in.data() + b, in.size() - b, true, &z_len), CLR_OK);
                plain.assign(in.size(), 0);
                EXPECT_EQ(unzip.expand(packed.data(), z_len, plain.data(), plain.size()), CLR_OK);
                EXPECT_EQ(plain, in) << set.name << " " << ps_in << " in pieces";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Decompression: skip, partial destinations, streams.

class ZipText : public Zip {
protected:
    void SetUp() override {
        Zip::SetUp();
        text_ = read_file(golden_dir() + "/guide.in");
        // The capacity is the plain size, so the guide text must shrink. A failed ASSERT in SetUp
        // keeps gtest from running the test body with a bad packed_.
        ASSERT_EQ(compress(text_, &packed_, nullptr, text_.size()), CLR_OK);
    }
    Bytes slice(size_t z_from, size_t z_len) const {
        // The caller must keep z_from + z_len within the text. A length of 0 at the very end is
        // allowed and gives an empty vector.
        return Bytes(text_.begin() + static_cast<long>(z_from), text_.begin() + static_cast<long>(z_from + z_len));
    }
    Bytes text_, packed_;
};

TEST_F(ZipText, RoundTrip) {
    Bytes got;
    ASSERT_EQ(decompress(packed_, 0, text_.size(), &got), CLR_OK);
    EXPECT_EQ(got, text_);
}

TEST_F(ZipText, SkipDropsTheFirstBytes) {
    // The last value skips the whole text, which still succeeds with no output. One byte more is
    // an error, as SkipPastTheEndFails checks. The size_t braces give the list a single element
    // type.
    for (size_t z_skip : {size_t{10}, size_t{1024}, size_t{1025}, size_t{3000}, text_.size() - 1, text_.size()}) {
        Bytes got;
        ASSERT_EQ(decompress(packed_, z_skip, text_.size(), &got), CLR_OK) << z_skip;
        EXPECT_EQ(got, slice(z_skip, text_.size() - z_skip)) << z_skip;
    }
}

TEST_F(ZipText, SmallDestinationGetsThePrefix) {
    Bytes got;
    // A destination that fills before the stream ends is a success, here with plain bytes 7 to
    // 106.
    ASSERT_EQ(decompress(packed_, 7, 100, &got), CLR_OK);
    EXPECT_EQ(got, slice(7, 100));
}

TEST_F(ZipText, StreamContinuesAndCountsTotalOutput) {
    // Passing the address of a null handle asks for a stream; the engine stores the new handle
    // there.
    HANDLE_T h_stream = NULL_HANDLE;
    Bytes got(100);
    size_t z_len = 100;
    ASSERT_EQ(x_cl_decompress(eng_, packed_.data(), packed_.size(), 10, CL_PARAM_TYPE_NONE, nullptr, got.data(), &z_len,
                              &h_stream),
              CLR_OK);
    ASSERT_NE(h_stream, NULL_HANDLE);
    EXPECT_EQ(z_len, 100u);
    EXPECT_EQ(got, slice(10, 100));
    HANDLE_TYPE_T e_type = 0;
    EXPECT_EQ(x_handle_get_type(h_stream, &e_type), HR_OK);
    EXPECT_EQ(e_type, HT_CL_ZIP_STREAM);

    // Later calls continue the stream; the source passed now is not used, and
    // a skip is not counted in the total either.
    auto next = [&](size_t z_skip) {
        // z_len takes the capacity but returns the running total, so it must be set again before
        // each call. Left at 200, it would promise twice the room got has.
        z_len = 100;
        EXPECT_EQ(
            x_cl_decompress(eng_, "unused", 6, z_skip, CL_PARAM_TYPE_NONE, nullptr, got.data(), &z_len, &h_stream),
            CLR_OK);
        return z_len;
    };
    EXPECT_EQ(next(0), 200u);
    // The first call skipped 10 and gave 100 bytes, so this one begins at 110.
    EXPECT_EQ(got, slice(110, 100));
    // Bytes 210 to 259 are dropped and 260 to 359 delivered. The total grows by 100, not 150.
    EXPECT_EQ(next(50), 300u);
    EXPECT_EQ(got, slice(260, 100));

    // Read to the end; later calls find the end again.
    Bytes rest(text_.size());
    for (int i = 0; i < 2; ++i) {
        z_len = rest.size();
        ASSERT_EQ(x_cl_decompress(eng_, "unused", 6, 0, CL_PARAM_TYPE_NONE, nullptr, rest.data(), &z_len, &h_stream),
                  CLR_OK);
        // The total lacks the 10 and 50 skipped bytes. The second round adds no output and must
        // report the same total with CLR_OK.
        EXPECT_EQ(z_len, text_.size() - 60);
    }
    // Closing a stream is expected to answer CLR_INV_ARG although the handle does go away, so the
    // next check, not this code, shows that it closed.
    EXPECT_EQ(x_cl_close(h_stream), CLR_INV_ARG);
    EXPECT_FALSE(x_handle_valid(h_stream));
}

TEST_F(ZipText, StalePointerStartsANewStream) {
    // The handle passed in is not null, so the engine must look at its type too. It is expected to
    // replace it, not to refuse the call.
    HANDLE_T h_stream = eng_;  // a live handle, but no stream
    Bytes got(16);
    size_t z_len = got.size();
    ASSERT_EQ(x_cl_decompress(eng_, packed_.data(), packed_.size(), 0, CL_PARAM_TYPE_NONE, nullptr, got.data(), &z_len,
                              &h_stream),
              CLR_OK);
    EXPECT_NE(h_stream, eng_);
    EXPECT_EQ(got, slice(0, 16));
    EXPECT_EQ(x_cl_close(h_stream), CLR_INV_ARG);
}

// ---------------------------------------------------------------------------
// Parameters.

TEST_F(Zip, ParameterRecordsAreChecked) {
    // These bytes are no deflate stream, so a decompress row gets CLR_INV_ARG only if the record
    // is checked before any data is decoded.
    const Bytes in = {'a', 'b', 'c', 'a', 'b', 'c'};
    Bytes out(64);
    struct Case {
        const char *what;
        CL_PARAM_TYPE_T type;
        CL_ZIP_PARAM_T param;
        bool compress;
    };
    auto d = [](uint8_t l, uint8_t w, uint8_t m, uint32_t s) { return deflate_param({"", l, w, m, s}); };
    // Most numeric rows lie just outside a limit: level above 9, memory level outside 1 to 9,
    // strategy above 3. The others pair a record with a type that does not fit the call.
    const Case cases[] = {
        {"level 10", CL_PARAM_TYPE_ZIP_DEFLATE, d(10, 15, 8, 0), true},
        {"window bits 7", CL_PARAM_TYPE_ZIP_DEFLATE, d(9, 7, 8, 0), true},
        {"window bits 16", CL_PARAM_TYPE_ZIP_DEFLATE, d(9, 16, 8, 0), true},
        {"memory level 0", CL_PARAM_TYPE_ZIP_DEFLATE, d(9, 15, 0, 0), true},
        {"memory level 10", CL_PARAM_TYPE_ZIP_DEFLATE, d(9, 15, 10, 0), true},
        {"strategy 4", CL_PARAM_TYPE_ZIP_DEFLATE, d(9, 15, 8, 4), true},
        {"inflate record to compress", CL_PARAM_TYPE_ZIP_INFLATE, inflate_param(15), true},
        {"record with type none", CL_PARAM_TYPE_NONE, d(9, 15, 8, 0), true},
        {"unknown type", 1, d(9, 15, 8, 0), true},
        {"deflate record to decompress", CL_PARAM_TYPE_ZIP_DEFLATE, d(9, 15, 8, 0), false},
        {"inflate window bits 7", CL_PARAM_TYPE_ZIP_INFLATE, inflate_param(7), false},
        {"inflate window bits 16", CL_PARAM_TYPE_ZIP_INFLATE, inflate_param(16), false},
    };
    for (const Case &c : cases) {
        // Set again for each row, because the calls may write to it.
        size_t z_len = out.size();
        int32_t r = c.compress
                        ? x_cl_compress(eng_, in.data(), in.size(), c.type, &c.param, out.data(), &z_len)
                        : x_cl_decompress(eng_, in.data(), in.size(), 0, c.type, &c.param, out.data(), &z_len, nullptr);
        EXPECT_EQ(r, CLR_INV_ARG) << c.what;
    }
    size_t z_len = out.size();
    EXPECT_EQ(x_cl_compress(eng_, in.data(), 0, CL_PARAM_TYPE_NONE, nullptr, out.data(), &z_len), CLR_INV_ARG)
        << "empty source";
    // zlib itself refuses a raw deflate window of 8 bits.
    CL_ZIP_PARAM_T t8 = d(9, 8, 8, 0);
    // The code differs from the rows above: 8 passes the engine's own check and fails only when
    // the deflate state is set up.
    EXPECT_EQ(x_cl_compress(eng_, in.data(), in.size(), CL_PARAM_TYPE_ZIP_DEFLATE, &t8, out.data(), &z_len),
              CLR_COMPRESS_FAILED);
}

TEST_F(Zip, LengthQueriesTakeEitherRecord) {
    Bytes in = read_file(golden_dir() + "/hello.in");
    Bytes packed = read_file(golden_dir() + "/hello.small.deflate");
    CL_ZIP_PARAM_T t_inf = inflate_param(9);
    size_t z_len = 0;
    // The stream was packed with a 9-bit window, and the record passes the same 9 bits to the
    // query.
    ASSERT_EQ(x_cl_get_decompress_len(eng_, packed.data(), packed.size(), CL_PARAM_TYPE_ZIP_INFLATE, &t_inf, &z_len),
              CLR_OK);
    EXPECT_EQ(z_len, in.size());
    CL_ZIP_PARAM_T t_bad = inflate_param(16);
    EXPECT_EQ(x_cl_get_decompress_len(eng_, packed.data(), packed.size(), CL_PARAM_TYPE_ZIP_INFLATE, &t_bad, &z_len),
              CLR_INV_ARG);
    EXPECT_EQ(x_cl_get_compress_len(eng_, in.data(), 0, CL_PARAM_TYPE_NONE, nullptr, &z_len), CLR_INV_ARG);
}

// ---------------------------------------------------------------------------
// Cut and corrupt input: an error, in bounded time.

struct BadInput {
    const char *what;
    // A plain function pointer, so the rows can use only lambdas without captures. It receives the
    // good stream, which the handmade rows ignore.
    Bytes (*make)(const Bytes &packed);
};
// The first three rows end too early. In the stored row the length is 5, so its complement should
// be 0xFFFA, but the bytes give 0.
const BadInput kBadInputs[] = {
    {"cut in half", [](const Bytes &p) { return Bytes(p.begin(), p.begin() + static_cast<long>(p.size() / 2)); }},
    {"last byte missing", [](const Bytes &p) { return Bytes(p.begin(), p.end() - 1); }},
    {"one byte", [](const Bytes &p) { return Bytes(p.begin(), p.begin() + 1); }},
    {"reserved block type",
     [](const Bytes &) {
         // The low three bits of 0x07 are all set: the last-block flag, then block type 3, which
         // the format reserves.
         return Bytes{0x07, 0x00, 0x00};
     }},
    {"stored length check wrong", [](const Bytes &) { return Bytes{0x01, 0x05, 0x00, 0x00, 0x00, 'a'}; }},
    {"distance too far back",
     [](const Bytes &) {
         // Read from the low bit up: last block, fixed codes, then 0000001, a match of length 3,
         // then 00000, distance 1. Nothing has been output yet, so there is no byte to copy from.
         return Bytes{0x03, 0x02, 0x00};
     }},
};

class ZipBad : public ZipText, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ZipBad, OneShotFails) {
    Bytes bad = GetParam().make(packed_);
    Bytes *pv = &bad;
    // The fault is met while output is delivered with skip 0 and while it is being dropped with a
    // large skip. Both paths must give the same error.
    for (size_t z_skip : {size_t{0}, size_t{100}, size_t{100000}}) {
        int32_t r = bounded([&] {
            Bytes got;
            // Twice the text's size, so the destination cannot fill up first. With little room,
            // the stream cut in half could succeed with a prefix.
            return decompress(*pv, z_skip, text_.size() * 2, &got);
        });
        EXPECT_EQ(r, CLR_DECOMPRESS_FAILED) << "skip " << z_skip;
    }
}

TEST_P(ZipBad, LengthQueryFails) {
    Bytes bad = GetParam().make(packed_);
    size_t z_len = 0;
    // A length query has to decode the stream to its end to count the bytes, so it meets the same
    // faults.
    EXPECT_EQ(bounded([&] { return len_query(true, bad, &z_len); }), CLR_DECOMPRESS_FAILED);
}

TEST_P(ZipBad, StreamFailsAndStaysClosable) {
    Bytes bad = GetParam().make(packed_);
    HANDLE_T h_stream = NULL_HANDLE;
    Bytes got(text_.size() * 2);
    // The second call gets the handle as the first one left it. The error must come back, not turn
    // into an empty success.
    for (int i = 0; i < 2; ++i) {
        size_t z_len = got.size();
        int32_t r = bounded([&] {
            return x_cl_decompress(eng_, bad.data(), bad.size(), 0, CL_PARAM_TYPE_NONE, nullptr, got.data(), &z_len,
                                   &h_stream);
        });
        EXPECT_EQ(r, CLR_DECOMPRESS_FAILED) << "call " << i;
    }
    // The same answer as for closing a good stream in StreamContinuesAndCountsTotalOutput, so a
    // failed stream is no special case for the caller.
    EXPECT_EQ(x_cl_close(h_stream), CLR_INV_ARG);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ZipBad, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput> &i) {
                             std::string s = i.param.what;
                             for (char &c : s) {
                                 // Spaces are not allowed in gtest names, so "one byte" becomes
                                 // "one_byte".
                                 if (c == ' ') c = '_';
                             }
                             return s;
                         });

TEST_F(ZipText, SkipPastTheEndFails) {
    // Starts at the first skip that is too large; a skip of exactly the text's size still
    // succeeds.
    for (size_t z_skip : {text_.size() + 1, text_.size() + 5000}) {
        int32_t r = bounded([&] {
            Bytes got;
            return decompress(packed_, z_skip, 16, &got);
        });
        EXPECT_EQ(r, CLR_DECOMPRESS_FAILED) << z_skip;
    }
}

TEST_F(ZipText, CompressLengthOfOneByte) {
    size_t z_len = 0;
    Bytes one = {'A'};
    ASSERT_EQ(bounded([&] { return len_query(false, one, &z_len); }), CLR_OK);
    // The query ran without a record, so the file to compare with is the one of the "default" set.
    EXPECT_EQ(z_len, read_file(golden_dir() + "/one.default.deflate").size());
}

}  // namespace
