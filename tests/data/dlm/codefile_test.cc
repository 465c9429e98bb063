// The download manager over code files written by an independent writer:
// integrity check, downloads, upload, block list, and hostile files.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "data/ref_tools.h"
#include "data/dlm/dlm_internal.h"
#include "tests/data/dlm/dlm_env.h"
#include "support/late_call.h"

namespace {

using tvmw::test::hex;
using tvmw::test::run;

using tvmw::test::Block;
using tvmw::test::Bytes;
using tvmw::test::CodeFile;
using tvmw::test::PosixIo;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// What clients received, per call.
std::vector<Bytes> g_got;
// The count starts at 0, so 1 refuses the second piece. The value -1 matches no count and accepts
// everything.
int g_fail_at = -1;  // answer 5 at this delivery
// Download client that keeps a copy of each piece. A refused piece is not stored, so the count
// stays where it is and a further call would be refused too.
int32_t collect(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode != DLM_MODE_DOWNLOAD) return -1;
    if (static_cast<int>(g_got.size()) == g_fail_at) return 5;
    g_got.emplace_back(buf, buf + *len);
    return 0;
}
// Puts the pieces together in the order they came, so a test can compare content without caring
// how it was cut.
Bytes joined() {
    Bytes all;
    for (auto &b : g_got) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Upload source: g_src given in pieces of the registered size.
Bytes g_src;
// Carries the position from one call to the next. A test that sets g_src also sets this to 0, or
// the upload would start in the middle.
size_t g_src_at = 0;
// Upload client: *len is the room on entry and the count given on return. With 5000 bytes and
// pieces of 1000 it gives five full pieces, then one of 0 bytes, which marks the end.
int32_t source(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode != DLM_MODE_UPLOAD) return -1;
    size_t n = std::min<size_t>(static_cast<size_t>(*len), g_src.size() - g_src_at);
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (n != 0) std::memcpy(buf, g_src.data() + g_src_at, n);
    g_src_at += n;
    if (static_cast<int32_t>(n) != *len) g_src_at = 0;  // restarts after a short piece
    *len = static_cast<int32_t>(n);
    return 0;
}

// Gives each test a freshly started manager and its own folder. The client state and the
// empty-read count are globals, so they are put back before each test.
class Dlm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        g_got.clear();
        g_fail_at = -1;
        PosixIo::s_empty_reads = 0;
        x_dlm_set_ignore_check_item(0);
        x_dlm_reg_hdr_callback(nullptr);
        x_dlm_reg_version_compare_callback(nullptr);
    }
    // The setters outlive a release: what a test set goes with it, or every
    // later check of the program (in any order) answers by its functions.
    void TearDown() override {
        x_dlm_release();
        x_dlm_set_ignore_check_item(0);
        x_dlm_reg_hdr_callback(nullptr);
        x_dlm_reg_version_compare_callback(nullptr);
    }
    // Tests that call this more than once without a name write to the same path, so the earlier
    // file is gone.
    std::string put(const CodeFile &cf, const char *name = "f.bin") { return dir_.write(name, cf.build()); }
    const DLM_IO_FCT_TBL_T *io() { return PosixIo::table(); }
    tvmw::test::TempDir dir_;
};

TEST_F(Dlm, IntegrityCheckPassesWithAndWithoutPrefix) {
    for (bool prefix : {false, true}) {
        CodeFile cf;
        cf.prefix = prefix;
        cf.flags = DLM_CHECK_CUSTOMER | DLM_CHECK_MODEL | DLM_CHECK_VERSION;
        cf.blocks = {{"ABCD", tvmw::test::pattern(100, 1), true}, {"EFGH", tvmw::test::pattern(33, 2), false}};
        std::string p = put(cf);
        EXPECT_EQ(x_dlm_integrity_check(p.c_str(), io()), 0) << prefix;
        // The 128 bytes of prefix come before the header, and the check reports the shift in this
        // global.
        EXPECT_EQ(i4_codefile_header_offset, prefix ? 128 : 0);
        ASSERT_NE(x_dlm_get_download_hdr(), nullptr);
        // In the file this part is enciphered, so a readable marker shows that the kept header is
        // the deciphered one.
        EXPECT_EQ(0, std::memcmp(x_dlm_get_download_hdr() + 4, "#DH@FiRm", 8));
    }
}

struct IdentityCase {
    const char *name;
    const char *customer;
    const char *model;
    const char *version;
    // The checks that the file itself asks for; a field that differs does not matter while its
    // flag is unset.
    uint8_t flags;
    // The checks that the host turns off, whatever the file asks for.
    uint8_t ignore;
    int32_t want;
};

const IdentityCase kIdentity[] = {
    {"customer_differs", "XXXX", "MODEL-X", "9", DLM_CHECK_CUSTOMER, 0, DLMR_CUSTOMER_DIFF},
    {"model_differs", "CUST", "OTHER", "9", DLM_CHECK_MODEL, 0, DLMR_MODEL_DIFF},
    {"older_version", "CUST", "MODEL-X", "0.0.9", DLM_CHECK_VERSION, 0, DLMR_VERSION_REJECTED},
    {"equal_version", "CUST", "MODEL-X", "0.1.0", DLM_CHECK_VERSION, 0, DLMR_VERSION_REJECTED},
    {"numbers_not_text", "CUST", "MODEL-X", "0.1.0.1", DLM_CHECK_VERSION, 0, DLMR_OK},
    {"version_ignored", "CUST", "MODEL-X", "0.0.1", 0x70, DLM_CHECK_VERSION, DLMR_OK},
    {"flags_unset", "XXXX", "OTHER", "0", 0, 0, DLMR_OK},
};

class DlmIdentity : public Dlm, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(DlmIdentity, ChecksChosenByFlagsAndMask) {
    const IdentityCase &c = GetParam();
    CodeFile cf;
    cf.customer = c.customer;
    cf.model = c.model;
    cf.version = c.version;
    cf.flags = c.flags;
    cf.blocks = {{"ABCD", tvmw::test::pattern(10, 1), false}};
    x_dlm_set_ignore_check_item(c.ignore);
    EXPECT_EQ(x_dlm_integrity_check(put(cf).c_str(), io()), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, DlmIdentity, ::testing::ValuesIn(kIdentity),
                         [](const auto &i) { return std::string(i.param.name); });

// Running version 0.1.0 (the build's); a version field of 60 bytes without
// terminator is read as 60 characters.
TEST_F(Dlm, VersionWithoutTerminatorAndCompareFunction) {
    CodeFile cf;
    cf.flags = DLM_CHECK_VERSION;
    // Sixty characters fill the field, so no zero byte follows them inside it.
    cf.version = std::string(60, '7');
    cf.blocks = {{"ABCD", Bytes(3, 1), false}};
    std::string p = put(cf);
    // Read as a number, sixty sevens fit no integer type, yet the version must still count as
    // newer than 0.1.0.
    EXPECT_EQ(x_dlm_integrity_check(p.c_str(), io()), 0);
    // Static, because a lambda that captures nothing is needed to pass as a plain function
    // pointer.
    static std::string seen;
    x_dlm_reg_version_compare_callback([](const char *v) -> int32_t {
        seen = v;
        return 1;
    });
    // The registered function replaces the built-in rule: the same file passed a moment ago and is
    // now refused by the answer 1.
    EXPECT_EQ(x_dlm_integrity_check(p.c_str(), io()), DLMR_VERSION_REJECTED);
    // The function gets a terminated string of exactly 60 characters, without bytes of the next
    // field.
    EXPECT_EQ(seen, std::string(60, '7'));
}

struct VersionCase {
    const char *running;
    const char *file;
    bool newer;
};
// Parts are compared as numbers: 1.9 is older than 1.10, although text order says otherwise. When
// the common parts are equal, more parts win, so 1.2.0 is newer than 1.2. Comma, underscore and
// newline separate like a dot, so "1,2\n3" reads as 1.2.3.
const VersionCase kVersions[] = {
    {"1.2.3", "1.2.4", true}, {"1.10", "1.9", false},    {"1.2", "1.2.0", true}, {"1.2", "1.2", false},
    {"2_1", "2_1", false},    {"2_1", "2_2", true},      {"3", "2.9.9", false},  {"", "1", true},
    {"1", "", false},         {"1,2\n3", "1.2.4", true},
};

TEST(DlmVersion, BuiltInRuleOnTheExamples) {
    for (const VersionCase &c : kVersions) {
        // The rule reads a field of fixed size, so the text is copied into a zeroed array; a
        // pointer to the short literal would let it read past the end.
        char field[DLM_VERSION_SIZE] = {};
        std::memcpy(field, c.file, std::strlen(c.file));
        EXPECT_EQ(tvmw::dlm::version_newer(c.running, field), c.newer) << c.running << " vs " << c.file;
    }
    char full[DLM_VERSION_SIZE];
    std::memset(full, '0', sizeof full);  // no terminator in the field: "2.000...0"
    full[0] = '2';
    full[1] = '.';
    // The first part decides, 2 against 1, so the long run of zeros must be passed without leaving
    // the field.
    EXPECT_TRUE(tvmw::dlm::version_newer("1", full));
}

// The path does not exist and still there is no open error: the function's answer comes back
// unchanged.
TEST_F(Dlm, HeaderCheckFunctionDecidesEvenForAMissingFile) {
    x_dlm_reg_hdr_callback([](const char *) -> int32_t { return 42; });
    EXPECT_EQ(x_dlm_integrity_check("/nonexistent/file", io()), 42);
}

TEST_F(Dlm, AnyFlippedByteOutsideThePrefixFailsCheckAndDownload) {
    CodeFile cf;
    cf.prefix = true;
    cf.flags = DLM_CHECK_CUSTOMER | DLM_CHECK_MODEL;
    cf.blocks = {{"ABCD", tvmw::test::pattern(40, 1), true}, {"EFGH", tvmw::test::pattern(21, 2), false}};
    Bytes good = cf.build();
    // Both tags get a client, so the checking download reads each block and has no reason to skip
    // the changed byte.
    ASSERT_EQ(x_dlm_reg_append_callback("ABCD", 32, collect), 0);
    ASSERT_EQ(x_dlm_reg_append_callback("EFGH", 4096, collect), 0);
    // Starts behind the prefix of 128 bytes, which no check covers, and goes on to the last data
    // byte.
    for (size_t i = 128; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        std::string p = dir_.write("bad.bin", bad);
        int32_t r = x_dlm_integrity_check(p.c_str(), io());
        // Which code comes back depends on where the byte lies, so a range is accepted; an open
        // error or a bad argument would fall outside it.
        EXPECT_TRUE(r <= -4 && r >= -8) << "byte " << i << " gives " << r;
        EXPECT_NE(x_dlm_download(p.c_str(), io(), 1), 0) << "byte " << i;
    }
}

TEST_F(Dlm, DownloadDeliversRegisteredBlocksInPieces) {
    CodeFile cf;
    Bytes big = tvmw::test::pattern(10000, 9);
    cf.blocks = {{"SKIP", tvmw::test::pattern(77, 1), true}, {"BIG1", big, false}};
    // SKIP has no client, so its block is passed over without an error and without a delivery.
    ASSERT_EQ(x_dlm_reg_append_callback("BIG1", 4096, collect), 0);
    EXPECT_EQ(x_dlm_download(put(cf).c_str(), io(), 1), 0);
    ASSERT_EQ(g_got.size(), 3u);
    EXPECT_EQ(g_got[0].size(), 4096u);
    EXPECT_EQ(g_got[1].size(), 4096u);
    EXPECT_EQ(g_got[2].size(), 1808u);
    EXPECT_EQ(joined(), big);
}

// One block: its length, whether it is enciphered, and the piece size the client registers.
struct SizeCase {
    size_t len;
    bool enc;
    uint32_t size;
};

class DlmSizes : public Dlm, public ::testing::WithParamInterface<SizeCase> {};

// Flagged blocks come in whole cipher blocks, so a registered size that is
// not a multiple of 16 still gives the exact plaintext.
TEST_P(DlmSizes, EveryTransferGivesExactPlaintext) {
    const SizeCase &c = GetParam();
    CodeFile cf;
    Bytes data = tvmw::test::pattern(c.len, static_cast<uint32_t>(c.len));
    // A block without a client comes first and a second block of the same tag last, so each reader
    // must find the right start and show how it treats a repeated tag.
    cf.blocks = {{"OTHR", Bytes(5, 5), false}, {"DATA", data, c.enc}, {"DATA", Bytes(7, 7), false}};
    std::string p = put(cf);
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", c.size, collect), 0);
    EXPECT_EQ(x_dlm_download(p.c_str(), io(), 1), 0);
    Bytes want = data;
    want.insert(want.end(), 7, 7);  // both blocks of the tag, in file order
    EXPECT_EQ(joined(), want);
    g_got.clear();
    // Unlike the whole-file download, this one stops after the first block with the tag, so the 7
    // extra bytes must be absent.
    EXPECT_EQ(x_dlm_download_by_tag(p.c_str(), "DATA", io()), 0);
    EXPECT_EQ(joined(), data) << "the first block of the tag";
    Bytes buf(c.len);
    if (c.len != 0) {
        EXPECT_EQ(x_dlm_tag_test(p.c_str(), "DATA", io(), buf.data(), static_cast<uint32_t>(c.len)), 0);
        EXPECT_EQ(buf, data);
    }
    // The block from memory: its 60-byte header and data.
    Bytes file = cf.build();
    // The file header takes 144 bytes and the first block 60 + 5 = 65, so the wanted block starts
    // at 209 and runs for 60 bytes of header plus its data.
    Bytes blk(file.begin() + 144 + 65, file.begin() + 144 + 65 + 60 + static_cast<long>(c.len));
    g_got.clear();
    // A block from memory without data is refused as an argument, so the empty case is left out
    // here.
    if (c.len != 0) {
        EXPECT_EQ(x_dlm_download_by_division(static_cast<uint32_t>(blk.size()), blk.data(), "DATA"), 0);
        EXPECT_EQ(joined(), data);
    }
}

// Lengths 0, 15, 16 and 20 lie around one cipher block, and 4101 leaves 5 bytes after a full
// piece. The piece sizes 1000 and 17 are no multiples of 16. A size of 3 works for a plain block
// only, since an enciphered one needs 16.
INSTANTIATE_TEST_SUITE_P(Blocks, DlmSizes,
                         ::testing::Values(SizeCase{0, true, 4096}, SizeCase{15, true, 4096}, SizeCase{16, true, 4096},
                                           SizeCase{20, true, 4096}, SizeCase{4101, true, 4096},
                                           SizeCase{4101, false, 4096}, SizeCase{5000, true, 1000},
                                           SizeCase{20, false, 3}, SizeCase{333, true, 17}));

// The reference packer and verifier in Python, both ways.
std::string ref_script() {
    // The script is found next to this source file, so the source tree has to be there when the
    // test runs.
    std::string f = __FILE__;
    return f.substr(0, f.rfind('/')) + "/../codefile_ref.py";
}

TEST_F(Dlm, PythonReferenceBothWays) {
    // A machine without the Python module skips the comparison and does not fail it.
    if (std::system("python3 -c 'import cryptography' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3-cryptography";
    char key[16];
    // The script gets the header key constant from the program itself, so both sides encipher
    // headers alike.
    std::snprintf(key, sizeof key, "0x%08x", tvmw::dlm::header_key_constant());
    std::string base = "python3 " + ref_script() + " --key " + key + " --customer CUST ";
    for (bool prefix : {false, true}) {
        std::string blocks;
        Bytes want;
        int i = 0;
        for (size_t n : {size_t{0}, size_t{15}, size_t{16}, size_t{20}, size_t{4101}}) {
            for (int enc = 0; enc <= 1; ++enc) {
                // The counter gives each of the ten blocks its own pattern, so blocks that were
                // swapped or left out would show.
                Bytes d = tvmw::test::pattern(n, static_cast<uint32_t>(++i));
                blocks += " DATA:" + std::to_string(enc) + ":" + hex(d);
                want.insert(want.end(), d.begin(), d.end());
            }
        }
        std::string path = dir_.path("py.bin");
        ASSERT_EQ(run(base + "pack " + path + " --flags 0x50" + (prefix ? " --prefix" : "") + blocks), "");
        EXPECT_EQ(x_dlm_integrity_check(path.c_str(), io()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback("DATA", 4096, collect), 0);
        g_got.clear();
        EXPECT_EQ(x_dlm_download(path.c_str(), io(), 1), 0);
        EXPECT_EQ(joined(), want) << "every block of the tag, duplicates included";
        // The tag must be free again, or registering it in the second round would answer
        // DLMR_EXIST.
        ASSERT_EQ(x_dlm_unreg_append_callback("DATA"), 0);
    }
    ASSERT_EQ(x_dlm_reg_append_callback("UPLD", 1000, source), 0);
    g_src = tvmw::test::pattern(5000, 8);
    g_src_at = 0;
    std::string out = dir_.path("ours.bin");
    ASSERT_EQ(x_dlm_upload("UPLD", io(), out.c_str()), 0);
    // The verifier prints tag, cipher flag and data in hex. The 0 says that an uploaded block is
    // written plain.
    EXPECT_EQ(run(base + "verify " + out), "UPLD:0:" + hex(g_src) + "\n");
}

// Files the reference writer tampers with and signs again: the file digest
// matches, so only a block digest or the structure can tell them wrong. One
// code file and all its variants are made once, by one run of the writer.
const Bytes kBig1 = tvmw::test::pattern(10000, 4), kBig2 = tvmw::test::pattern(10000, 5);
// Neither 100 nor 20 is a multiple of 16: an enciphered kSmall ends in a tail of 4 bytes, from
// byte 96 on.
const Bytes kSmall = tvmw::test::pattern(100, 7), kTail = tvmw::test::pattern(20, 6);

// Built anew by each caller. The patterns depend on fixed arguments only, so offsets worked out
// from one copy hold for the file written from another.
CodeFile resigned_source() {
    CodeFile cf;
    // The large blocks lie between others: a stream goes back over them.
    cf.blocks = {{"SKIP", tvmw::test::pattern(30, 1), true},
                 {"PLN1", kBig1, false},
                 {"ENC1", kBig2, true},
                 {"SMLP", kSmall, false},
                 {"SMLE", kSmall, true},
                 {"NULL", {}, true},
                 {"TAIL", kTail, false}};
    return cf;
}

// Offset of a block's header (field 0) or of its data (field 60) from the
// start of the file.
size_t offset_in_source(const char *tag, size_t field) {
    // The first block follows the 144-byte file header, and each block takes 60 bytes plus its
    // data. SKIP is at 144, PLN1 at 144 + 60 + 30 = 234, and ENC1 at 234 + 60 + 10000 = 10294.
    size_t at = 144;
    for (const Block &b : resigned_source().blocks) {
        if (b.tag == tag) return at + field;
        at += 60 + b.data.size();
    }
    // An unknown tag gives 0, which is also the start of the file, so callers must pass a tag of
    // the source.
    return 0;
}

// Names a change to one data byte for the script: byte 0 of PLN1 with mask 01 gives "xor:294:01".
// The text is also the key under which the changed file is found.
std::string flip(const char *tag, size_t data_byte, const char *mask) {
    return "xor:" + std::to_string(offset_in_source(tag, 60 + data_byte)) + ":" + mask;
}
// The length stands 8 bytes into the block header and is given as little-endian hex, so SKIP with
// "1d000000" gives "put:152:1d000000" and means 29.
std::string length_of(const char *tag, const char *le32_hex) {
    return "put:" + std::to_string(offset_in_source(tag, 8)) + ":" + le32_hex;
}

struct StructureCase {
    std::string change;
    int32_t want;
};

// Totals and lengths that disagree with the real layout. SKIP has 30 bytes (1e) and TAIL 20 (14),
// so 1d, 15 and 13 are each one off. A total below the 144-byte header is a digest error; larger
// wrong totals are read errors.
std::vector<StructureCase> structure_cases() {
    const size_t total = resigned_source().build().size();
    return {
        {"", DLMR_OK},
        {"total:0", DLMR_DIGEST_DIFF},
        {"total:143", DLMR_DIGEST_DIFF},
        {"total:144", DLMR_READ_FAIL},  // no room for the blocks
        {"total:" + std::to_string(total + 1), DLMR_READ_FAIL},
        {"total:" + std::to_string(total + 60), DLMR_READ_FAIL},
        {"total:" + std::to_string(total - 1), DLMR_READ_FAIL},
        {"total:0xffffffff", DLMR_READ_FAIL},
        {length_of("SKIP", "c4ffffff"), DLMR_READ_FAIL},  // 60 + length wraps to 0 in 32 bits
        {length_of("SKIP", "f0ffffff"), DLMR_READ_FAIL},
        {length_of("SKIP", "00000080"), DLMR_READ_FAIL},
        {length_of("SKIP", "1d000000"), DLMR_READ_FAIL},  // one short: the next header is read a byte early
        {length_of("TAIL", "15000000"), DLMR_READ_FAIL},  // past the end of the file
        {length_of("TAIL", "13000000"), DLMR_READ_FAIL},  // a byte left over
    };
}

// Holds each change the tests ask for. One that is missing here has no file, and the lookup by
// at() would throw.
std::vector<std::string> all_changes() {
    std::vector<std::string> c;
    for (const StructureCase &s : structure_cases()) c.push_back(s.change);
    // For pieces of 4096 these bytes lie in the first, second and third piece, so a fault is
    // placed before, between and at the end of deliveries.
    for (size_t at : {size_t{0}, size_t{5000}, size_t{9999}}) {
        c.push_back(flip("PLN1", at, "01"));
        c.push_back(flip("ENC1", at, "01"));
    }
    // For the enciphered block, byte 0 is in the first cipher block, 20 in the second and 99 in
    // the tail.
    for (size_t at : {size_t{0}, size_t{20}, size_t{99}}) {
        c.push_back(flip("SMLP", at, "80"));
        c.push_back(flip("SMLE", at, "80"));
    }
    return c;
}

class DlmResigned : public Dlm {
protected:
    // Runs once for all tests of the class: it writes the source, collects one output path per
    // change, and starts the script with the whole list.
    static void SetUpTestSuite() {
        s_dir = new tvmw::test::TempDir;
        char key[16];
        std::snprintf(key, sizeof key, "0x%08x", tvmw::dlm::header_key_constant());
        std::string cmd = "python3 " + ref_script() + " --key " + key + " --customer CUST resign " +
                          s_dir->write("source.bin", resigned_source().build());
        for (const std::string &c : all_changes()) {
            // The right side is worked out before the new entry exists, so the files are numbered
            // from v0.bin up.
            s_files[c] = s_dir->path("v" + std::to_string(s_files.size()) + ".bin");
            // Each argument is path=change in quotes for the shell. The empty change gives a bare
            // "path=", a file that is only signed again.
            cmd += " '" + s_files[c] + "=" + c + "'";
        }
        // Error output is joined in, so that SetUp can tell a missing module from other failures
        // by the text.
        s_made = run(cmd + " 2>&1");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        s_files.clear();
    }
    void SetUp() override {
        Dlm::SetUp();
        // Only a missing Python module skips the tests; any other output means the files cannot be
        // relied on, and the next line fails the test.
        if (s_made.find("No module named") != std::string::npos) GTEST_SKIP() << s_made;
        ASSERT_EQ(s_made, "");
    }
    // The source tampered with and signed again ("" signed again only).
    static const char *file(const std::string &change) { return s_files.at(change).c_str(); }

    static inline tvmw::test::TempDir *s_dir;
    static inline std::map<std::string, std::string> s_files;
    static inline std::string s_made;
};

// One byte of a 10,000-byte block changed and the file signed again: the
// downloads that check the block digest hand the client none of its pieces,
// not the pieces before the last.
TEST_F(DlmResigned, CheckedDownloadsDeliverNothingOfABadBlock) {
    // Three of the seven blocks get a client, and blocks without one lie before, between and after
    // the large ones.
    for (const char *tag : {"PLN1", "ENC1", "TAIL"}) ASSERT_EQ(x_dlm_reg_append_callback(tag, 4096, collect), 0);
    // Untouched and signed again, the file goes through whole.
    EXPECT_EQ(x_dlm_download(file(""), io(), 1), 0);
    // Deliveries follow the order of blocks in the file, not the order of registration.
    Bytes all = kBig1;
    all.insert(all.end(), kBig2.begin(), kBig2.end());
    all.insert(all.end(), kTail.begin(), kTail.end());
    EXPECT_EQ(joined(), all);
    for (const char *tag : {"PLN1", "ENC1"}) {
        for (size_t at : {size_t{0}, size_t{5000}, size_t{9999}}) {
            SCOPED_TRACE(testing::Message() << tag << " byte " << at);
            const char *p = file(flip(tag, at, "01"));
            EXPECT_EQ(x_dlm_integrity_check(p, io()), 0) << "signed again: the file digest matches";
            g_got.clear();
            EXPECT_EQ(x_dlm_download(p, io(), 1), DLMR_DIGEST_DIFF);
            // For a bad ENC1 the client already has PLN1, which was checked and delivered first.
            // For a bad PLN1 nothing comes before it. TAIL is missing both times, as the download
            // stops at the bad block.
            EXPECT_EQ(joined(), std::strcmp(tag, "ENC1") == 0 ? kBig1 : Bytes{})
                << "the checked block before, nothing of the bad one";
            g_got.clear();
            EXPECT_EQ(x_dlm_download_by_tag(p, tag, io()), DLMR_DIGEST_DIFF);
            EXPECT_TRUE(g_got.empty()) << g_got.size() << " pieces delivered";
        }
    }
}

// Reading a tag into a buffer takes the whole block and checks its digest:
// another size is refused (larger read the next block's bytes, smaller put
// the tail rule inside the block), and a changed byte is never answered 0.
TEST_F(DlmResigned, TagTestReadsTheWholeCheckedBlockOnly) {
    // The filler 0xEE tells bytes that were written from bytes left alone, and 200 gives room for
    // the sizes that are too large.
    Bytes buf(200, 0xEE);
    for (const char *tag : {"SMLP", "SMLE"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(x_dlm_tag_test(file(""), tag, io(), buf.data(), 100), 0);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 100), kSmall);
        // These include zero, one byte off on either side, and multiples of 16 around 100, so a
        // reader that rounds to cipher blocks would be noticed.
        for (uint32_t size : {0u, 16u, 96u, 99u, 101u, 112u, 200u}) {
            std::fill(buf.begin(), buf.end(), 0xEE);
            EXPECT_EQ(x_dlm_tag_test(file(""), tag, io(), buf.data(), size), DLMR_LENGTH_DIFF) << size;
            // A wrong size is refused before anything is written to the buffer.
            EXPECT_EQ(buf, Bytes(200, 0xEE)) << size;
        }
        for (size_t at : {size_t{0}, size_t{20}, size_t{99}}) {
            std::fill(buf.begin(), buf.end(), 0xEE);
            EXPECT_EQ(x_dlm_tag_test(file(flip(tag, at, "80")), tag, io(), buf.data(), 100), DLMR_DIGEST_DIFF) << at;
            // A digest error comes after the data was read, so the buffer is cleared: 100 zeros,
            // neither filler nor the changed data.
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 100), Bytes(100, 0)) << "no unchecked byte is left " << at;
        }
    }
    // With no data to store, a null buffer is accepted as long as the size is 0 too.
    EXPECT_EQ(x_dlm_tag_test(file(""), "NULL", io(), nullptr, 0), 0) << "an empty block";
    EXPECT_EQ(x_dlm_tag_test(file(""), "NULL", io(), buf.data(), 1), DLMR_LENGTH_DIFF);
}

// Signed files whose structure no download accepts: the integrity check
// refuses them as the downloads do.
TEST_F(DlmResigned, IntegrityCheckWalksTotalAndBlocks) {
    for (const StructureCase &c : structure_cases()) {
        SCOPED_TRACE(c.change);
        EXPECT_EQ(x_dlm_integrity_check(file(c.change), io()), c.want);
        // No client is registered, so the download only walks the blocks and must still notice the
        // bad structure.
        const int32_t download = x_dlm_download(file(c.change), io(), 0);
        if (c.want == DLMR_OK) {
            EXPECT_EQ(download, 0);
        } else {
            // The download may stop at another point than the check and answer another code, so
            // only failure is required.
            EXPECT_NE(download, 0);
        }
    }
}

TEST_F(Dlm, FlaggedBlockNeedsSixteenBytesOfBuffer) {
    CodeFile cf;
    cf.blocks = {{"DATA", tvmw::test::pattern(40, 1), true}};
    // Registration accepts 15, because the size is too small for enciphered blocks only. The error
    // comes when the download meets one.
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", 15, collect), 0);
    EXPECT_EQ(x_dlm_download(put(cf).c_str(), io(), 0), DLMR_INV_ARG);
    EXPECT_EQ(x_dlm_reg_append_callback("ZERO", 0, collect), DLMR_INV_ARG);
}

TEST_F(Dlm, ClientResultStopsTheDownload) {
    CodeFile cf;
    cf.blocks = {{"DATA", tvmw::test::pattern(300, 1), false}};
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", 100, collect), 0);
    g_fail_at = 1;
    // The client's own 5 comes back unchanged, and the third piece is not offered.
    EXPECT_EQ(x_dlm_download(put(cf).c_str(), io(), 0), 5);
    EXPECT_EQ(g_got.size(), 1u);
    // After the stop the client stays registered, but its work buffer is gone and the pointer is
    // cleared.
    EXPECT_EQ(dlm_find_append_node("DATA")->pui1_buf, nullptr);
}

TEST_F(Dlm, TamperedDataNeverReachesTheClientWhole) {
    CodeFile cf;
    cf.blocks = {{"DATA", tvmw::test::pattern(500, 1), false}};
    Bytes f = cf.build();
    f.back() ^= 0x40;  // the block's digest no longer matches
    std::string p = dir_.write("t.bin", f);
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", 100, collect), 0);
    // Without the verify argument the pieces go out while the digest is still being computed. Of
    // five pieces of 100 bytes, the last is held back until the result is known.
    EXPECT_EQ(x_dlm_download(p.c_str(), io(), 0), DLMR_DIGEST_DIFF) << "file digest";
    EXPECT_EQ(g_got.size(), 4u) << "the last piece waits for the digest";
    g_got.clear();
    EXPECT_EQ(x_dlm_download_by_tag(p.c_str(), "DATA", io()), DLMR_DIGEST_DIFF);
    EXPECT_TRUE(g_got.empty()) << "the block digest is checked before the first piece";
    g_got.clear();
    // The only block starts right after the 144-byte header, so header and data together run to
    // the end of the file.
    Bytes blk(f.begin() + 144, f.end());
    EXPECT_EQ(x_dlm_download_by_division(static_cast<uint32_t>(blk.size()), blk.data(), "DATA"), DLMR_DIGEST_DIFF);
    EXPECT_TRUE(g_got.empty());
}

TEST_F(Dlm, ByTagAndDivisionArguments) {
    CodeFile cf;
    cf.blocks = {{"DATA", Bytes(10, 1), false}};
    std::string p = put(cf);
    EXPECT_EQ(x_dlm_download_by_tag(p.c_str(), "NONE", io()), DLMR_TAG_UNKNOWN);
    ASSERT_EQ(x_dlm_reg_append_callback("MISS", 64, collect), 0);
    // With a client but no such block in the file the answer is a read error; without a client it
    // is an unknown tag.
    EXPECT_EQ(x_dlm_download_by_tag(p.c_str(), "MISS", io()), DLMR_READ_FAIL);
    // A 60-byte block header, zero except for the tag, and one data byte: the shortest block that
    // this call takes.
    uint8_t b[61] = {'D', 'A', 'T', 'A'};
    EXPECT_EQ(x_dlm_download_by_division(60, b, "DATA"), DLMR_INV_ARG);
    EXPECT_EQ(x_dlm_download_by_division(61, b, "XXXX"), DLMR_TAG_UNKNOWN);
    b[8] = 0xFF, b[9] = 0xFF, b[10] = 0xFF, b[11] = 0xFF;  // 60 + L wraps in 32 bits to 59
    // DATA has no client in this test, so the length is compared before a client is looked up.
    // Sums in 32 bits would accept 59 as fitting into 61.
    EXPECT_EQ(x_dlm_download_by_division(61, b, "DATA"), DLMR_LENGTH_DIFF);
}

TEST_F(Dlm, UploadWritesAFileThatTheReadersAccept) {
    // No data, less than one piece, exactly one piece, and two pieces with 808 bytes more. At 4096
    // the client needs an extra empty piece to show its end.
    for (size_t n : {size_t{0}, size_t{100}, size_t{4096}, size_t{9000}}) {
        ASSERT_EQ(x_dlm_reg_append_callback("UPLD", 4096, source), 0);
        g_src = tvmw::test::pattern(n, 3);
        g_src_at = 0;
        std::string out = dir_.path("up.bin");
        dir_.write("up.bin", Bytes(1000, 0xEE));  // an old file is replaced, not appended to
        ASSERT_EQ(x_dlm_upload("UPLD", io(), out.c_str()), 0);
        Bytes f = dir_.read(out);
        // A file header of 144 bytes and one block header of 60 make 204, even when the data is
        // empty.
        EXPECT_EQ(f.size(), 204 + n);
        EXPECT_EQ(x_dlm_integrity_check(out.c_str(), io()), 0);
        // A tag holds one client at a time, so the uploading one leaves before the collecting one
        // is registered for the same tag.
        ASSERT_EQ(x_dlm_unreg_append_callback("UPLD"), 0);
        ASSERT_EQ(x_dlm_reg_append_callback("UPLD", 512, collect), 0);
        g_got.clear();
        EXPECT_EQ(x_dlm_download(out.c_str(), io(), 1), 0);
        EXPECT_EQ(joined(), g_src);
        ASSERT_EQ(x_dlm_unreg_append_callback("UPLD"), 0);
    }
    EXPECT_EQ(x_dlm_upload("NONE", io(), dir_.path("x").c_str()), DLMR_NOT_REGISTERED);
}

int g_calls = 0;
// Both counts are below the registered 100, so each call ends a pass: the first gives 20 bytes,
// the next 10.
int32_t changing_source(int32_t, uint8_t *buf, int32_t *len) {
    ++g_calls;
    *len = g_calls > 1 ? 10 : 20;  // gives less data in the second pass
    std::memset(buf, 1, static_cast<size_t>(*len));
    return 0;
}

TEST_F(Dlm, UploadClientThatChangesItsDataFails) {
    g_calls = 0;
    ASSERT_EQ(x_dlm_reg_append_callback("UPLD", 100, changing_source), 0);
    // The upload reads its client in more than one pass, and a length that differs between passes
    // must not end in a file reported as good.
    EXPECT_EQ(x_dlm_upload("UPLD", io(), dir_.path("c.bin").c_str()), DLMR_CLIENT_FAIL);
}

TEST_F(Dlm, BlockListIsInReverseOrder) {
    CodeFile cf;
    cf.blocks = {{"AAAA", Bytes(1, 1), true}, {"BBBB", Bytes(20, 2), false}, {"CCCC", Bytes(0), false}};
    DLM_TAG_LIST_T *l = x_dlm_get_codefile_tag_list_io(put(cf).c_str(), io());
    std::string order;
    // The tag field is taken as exactly 4 characters, without relying on a terminator. The test
    // frees nothing: the list stays with the manager.
    for (; l != nullptr; l = l->pt_next) order += std::string(l->ac_tag, 4) + ":" + std::to_string(l->ui4_length) + " ";
    EXPECT_EQ(order, "CCCC:0 BBBB:20 AAAA:1 ");
    // The default table goes through the file manager, not started in this
    // program: a clear failure, no crash.
    EXPECT_EQ(x_dlm_get_codefile_tag_list(put(cf).c_str()), nullptr);
    // A null table selects the default one, so the failure shows as a file that cannot be opened.
    EXPECT_EQ(x_dlm_integrity_check(put(cf).c_str(), nullptr), DLMR_OPEN_FAIL);
}

// Lengths a hostile file may carry: every reader ends, in bounded time.
TEST_F(Dlm, HostileLengthsEndInBoundedTime) {
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", 64, collect), 0);
    // 0xFFFFFFC4 + 60 wraps to 0 in 32 bits, so a reader adding that way would stay on the same
    // block forever. 0xFFFFFFFF wraps to 59, 0x80000000 is negative as a signed number, and 5000
    // points past the end.
    for (uint32_t bad : {0xFFFFFFC4u, 0xFFFFFFFFu, 0x80000000u, 5000u}) {
        CodeFile cf;
        cf.blocks = {{"SKIP", Bytes(10, 1), false}, {"DATA", Bytes(10, 2), false}};
        Bytes f = cf.build();
        tvmw::test::le32(f.data() + 144 + 8, bad);  // first block's length
        std::string p = dir_.write("h.bin", f);
        // The readers run on a second thread, so the test can stop waiting after 20 seconds and
        // report the length.
        auto fut = std::async(std::launch::async, [&] {
            int32_t a = x_dlm_download(p.c_str(), io(), 0);
            int32_t b = x_dlm_download_by_tag(p.c_str(), "DATA", io());
            uint8_t buf[10];
            int32_t c = x_dlm_tag_test(p.c_str(), "DATA", io(), buf, 10);
            DLM_TAG_LIST_T *l = x_dlm_get_codefile_tag_list_io(p.c_str(), io());
            return a != 0 && b != 0 && c != 0 && l == nullptr;
        });
        ASSERT_EQ(fut.wait_for(std::chrono::seconds(20)), std::future_status::ready) << bad;
        EXPECT_TRUE(fut.get()) << bad;
    }
}

TEST_F(Dlm, TotalBelowHeaderSizeIsNoCodeFile) {
    CodeFile cf;
    cf.blocks = {{"DATA", Bytes(10, 2), false}};
    Bytes f = cf.build();
    // Rewrite the total inside the enciphered header.
    uint8_t key[16], iv[16] = {};
    tvmw::dlm::header_key(key);
    // The first 112 bytes of the header are enciphered from a zero start value; 112 is seven whole
    // blocks, so no tail rule applies.
    tvmw::test::ref_cbc(f.data(), 112, key, iv, false);
    // The total is at offset 72, and 100 is less than the 144 bytes of the header alone.
    tvmw::test::le32(f.data() + 72, 100);
    // Deciphering moved iv to the last ciphertext block. Without the reset, the header would be
    // enciphered from a wrong start value.
    std::memset(iv, 0, 16);
    tvmw::test::ref_cbc(f.data(), 112, key, iv, true);
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", 64, collect), 0);
    EXPECT_EQ(x_dlm_download(dir_.write("s.bin", f).c_str(), io(), 0), DLMR_DIGEST_DIFF);
}

TEST_F(Dlm, EndlessEmptyReadsEnd) {
    CodeFile cf;
    cf.blocks = {{"DATA", Bytes(10, 2), false}};
    std::string p = put(cf);
    ASSERT_EQ(x_dlm_reg_append_callback("DATA", 64, collect), 0);
    // A read that gives no bytes without an error could be repeated endlessly; the reader has to
    // give up after a limit of its own.
    PosixIo::s_empty_reads = 1000000;
    EXPECT_EQ(x_dlm_integrity_check(p.c_str(), io()), DLMR_READ_FAIL);
    // The count is shared by all users of this table, so it must not last into later reads.
    PosixIo::s_empty_reads = 0;
}

TEST_F(Dlm, RegistryAndBuffer) {
    EXPECT_EQ(x_dlm_reg_append_callback("ABCD", 10, collect), 0);
    EXPECT_EQ(x_dlm_reg_append_callback("ABCD", 10, collect), DLMR_EXIST);
    EXPECT_EQ(x_dlm_unreg_append_callback("ABCD"), 0);
    EXPECT_EQ(x_dlm_unreg_append_callback("ABCD"), DLMR_NOT_REGISTERED);
    // Sizes are in KB and 4 is the smallest accepted.
    EXPECT_EQ(x_dlm_set_buffer(3), DLMR_OUT_OF_MEMORY);
    // 0x400001 x 1024 is 2^32 + 1024, which would wrap to 1024 bytes in 32 bits.
    EXPECT_EQ(x_dlm_set_buffer(0x400000u + 1), DLMR_OUT_OF_MEMORY) << "kb x 1024 overflows";
    EXPECT_EQ(x_dlm_set_buffer(8), 0);
    EXPECT_EQ(x_dlm_set_buffer(4), 0);
}

// Uses no fixture, as that would start the manager first.
TEST(DlmNoInit, OperationsAfterReleaseAnswerOutOfMemory) {
    x_dlm_release();
    // The setters' state outlives a release: a header-check function left by
    // another test would answer for the check.
    x_dlm_reg_hdr_callback(nullptr);
    uint8_t b[100] = {'D', 'A', 'T', 'A'};
    // Header 60 and data 40 make 100, a consistent block, so the missing manager is the only thing
    // left to fail.
    tvmw::test::le32(b + 8, 40);
    // The path does not exist either, so this also fixes the order: the manager's state is tested
    // before the file is opened.
    EXPECT_EQ(x_dlm_integrity_check("/nonexistent", PosixIo::table()), DLMR_OUT_OF_MEMORY);
    EXPECT_EQ(x_dlm_download("/nonexistent", PosixIo::table(), 0), DLMR_OUT_OF_MEMORY);
    EXPECT_EQ(x_dlm_download_by_division(100, b, "DATA"), DLMR_OUT_OF_MEMORY);
    EXPECT_EQ(x_dlm_upload("DATA", PosixIo::table(), "/nonexistent"), DLMR_OUT_OF_MEMORY);
    EXPECT_EQ(x_dlm_get_codefile_tag_list_io("/nonexistent", PosixIo::table()), nullptr);
}

TEST(DlmHelpers, StrtokAndDigest) {
    char s[] = "__1.2,,3\n";
    std::vector<std::string> toks;
    // The text goes in with the first call only; null carries on from there. Leading, repeated and
    // closing separators give no empty parts.
    for (char *t = dlm_strtok(s, "_\n,."); t != nullptr; t = dlm_strtok(nullptr, "_\n,.")) toks.push_back(t);
    EXPECT_EQ(toks, (std::vector<std::string>{"1", "2", "3"}));
    uint8_t out[32];
    dlm_digest_init();
    dlm_digest_update(reinterpret_cast<const uint8_t *>("abc"), 3);
    dlm_digest_final(out);
    EXPECT_EQ(Bytes(out, out + 32), tvmw::test::md5_32(Bytes{'a', 'b', 'c'}));
}

// A host may call in from a pthread key's destructor of its own, after an
// earlier call on that thread and after glibc destroyed the thread's C++
// thread-locals: each call answers as on a fresh thread, twice more (the
// kept block list was freed twice, the cipher context used after its free),
// and what the thread made goes with it (LeakSanitizer).
struct LateDlmCall {
    // Input and expected results for the calls on the ending thread. They are made beforehand and
    // only read there.
    std::string path;
    const DLM_IO_FCT_TBL_T *io;
    Bytes plain;
    Bytes sealed;  // plain through the reference CBC
    uint8_t key[16];
};

// Each entry answers true or false and captures nothing, so it works as a plain function.
// Everything it needs comes through the pointer.
const tvmw::test::LateCallCase kLateDlm[] = {
    {"code file block list",
     [](void *pv) {
         const auto *c = static_cast<const LateDlmCall *>(pv);
         const DLM_TAG_LIST_T *l = x_dlm_get_codefile_tag_list_io(c->path.c_str(), c->io);
         // The list is in reverse order, so BBBB comes before AAAA, and the null after it shows
         // that no entry of an earlier call is left.
         return l != nullptr && std::string(l->ac_tag, 4) == "BBBB" && l->pt_next != nullptr &&
                std::string(l->pt_next->ac_tag, 4) == "AAAA" && l->pt_next->pt_next == nullptr;
     }},
    {"AES-CBC both ways",
     [](void *pv) {
         const auto *c = static_cast<const LateDlmCall *>(pv);
         const auto n = static_cast<uint32_t>(c->plain.size());
         Bytes sealed(n), opened(n);
         // Each direction starts from its own zero value, since the first call moves iv on.
         uint8_t iv[16] = {}, iv2[16] = {};
         return dlm_aes(c->plain.data(), sealed.data(), n, c->key, iv, 1) == 0 && sealed == c->sealed &&
                dlm_aes(sealed.data(), opened.data(), n, c->key, iv2, 0) == 0 && opened == c->plain;
     }},
};

TEST_F(Dlm, CallsFromAHostKeyDestructorAtTheThreadsEndAnswer) {
    CodeFile cf;
    cf.blocks = {{"AAAA", Bytes(1, 1), true}, {"BBBB", Bytes(20, 2), false}};
    LateDlmCall call{put(cf), io(), Bytes(48), Bytes(), {}};
    // 48 bytes are three whole cipher blocks, so the chain is tested without the tail rule. The
    // product passes 255 from i = 37 on and is cut to one byte.
    for (uint8_t i = 0; i < 48; ++i) call.plain[i] = static_cast<uint8_t>(i * 7);
    for (uint8_t i = 0; i < 16; ++i) call.key[i] = static_cast<uint8_t>(i + 1);
    // The reference works in place, so it gets a copy and the plain bytes stay for the comparison.
    call.sealed = call.plain;
    uint8_t iv[16] = {};
    tvmw::test::ref_cbc(call.sealed.data(), call.sealed.size(), call.key, iv, true);
    for (const tvmw::test::LateCallCase &c : kLateDlm) {
        SCOPED_TRACE(c.name);
        tvmw::test::expect_late_calls_answer(c.call, &call);
    }
}

}  // namespace
