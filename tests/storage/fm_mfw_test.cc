// Multi-part files: the descriptor and its part-name pattern, series I/O
// across parts (synchronous and asynchronous), growth, removal of the
// volume, deletion, creation and analysis; the DLNA version counter; the
// file manager's start-up and its "fm" commands. Parts are scaled down to
// 4 KiB so that series stay small.
// test-labels: threads
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "os/os_seams.h"
#include "storage/fixture_vol.h"
#include "storage/fm_aio.h"
#include "storage/fm_dev_env.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/linux/fm_linux_vol_seam.h"
#include "support/alloc_failure.h"
#include "support/capture_fd.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "support/name_squatter.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_dlnafs.h"
#include "x_fm_mfw.h"

namespace tvmw::fm::seam {
void dlnafs_set_version(uint32_t v);
}

namespace tvmw::test {
namespace {

constexpr uint64_t kPart = 4096;

class MfwEnv : public FmEnv {
public:
    void SetUp() override {
        FmEnv::SetUp();
        tvmw::platform::StoragePlatform p = tvmw::platform::storage_platform();
        p.mfw_part_max = kPart;
        p.fsck_fat = p.ntfsfix = p.ntfs_3g = p.mtpfs = p.mtpfs_alt = storage_root() + "/none";
        p.sleep_ms = [](uint32_t) {};
        tvmw::platform::storage_platform_set(p);
        // The console came after the file manager: its table is attached now.
        ASSERT_EQ(cli_init(nullptr), CLIR_OK);
        ASSERT_EQ(dbg_output_init(), DBGR_OK);
        ASSERT_EQ(fm_cli_init(), FMR_OK);
    }
};

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new MfwEnv);

// The byte at stream position p of every series written here.
uint8_t byte_at(uint64_t p) { return static_cast<uint8_t>(p * 7 + p / 251); }

std::string stream(uint64_t from, uint64_t n) {
    std::string s(n, '\0');
    for (uint64_t i = 0; i < n; ++i) s[i] = static_cast<char>(byte_at(from + i));
    return s;
}

// Runs call on a helper thread: its answer, or nothing when it is not back
// within 20 s (the helper is then left behind; call must capture by value).
std::optional<int32_t> answer_within(std::function<int32_t()> call) {
    auto done = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = done->get_future();
    std::thread([call, done] { done->set_value(call()); }).detach();
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return f.get();
}

// Keeps what a request that never ended may still use.
template <typename T>
void leave_behind(std::shared_ptr<T> p) {
    static std::mutex m;
    static std::vector<std::shared_ptr<void>> kept;
    std::lock_guard<std::mutex> g(m);
    kept.push_back(std::move(p));
}

bool real_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string part_name(const std::string &dir, uint32_t i) {
    char n[32];
    snprintf(n, sizeof n, "/rec%03u.ts", i);
    return dir + n;
}

// A series in dir: parts of the given sizes named rec%03d.ts and, for kind
// 0, a descriptor "rec.mfw". Answers the descriptor's path.
std::string make_series(const std::string &dir, uint32_t kind, const std::vector<uint64_t> &sizes) {
    uint64_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        write_real(real(part_name(dir, static_cast<uint32_t>(i))), stream(at, sizes[i]));
        at += sizes[i];
    }
    std::string desc = kind == 0 ? dir + "/rec.mfw" : part_name(dir, 0);
    EXPECT_EQ(_fm_mfw_write_desc(kind, desc.c_str(), "rec%03d.ts", static_cast<uint32_t>(sizes.size()), kind == 0),
              FMR_OK);
    return desc;
}

class Mfw : public ::testing::Test {
protected:
    void SetUp() override { mp_ = attach_volume(uniq("mv")); }
    void TearDown() override { detach_volume(mp_); }
    std::string mp_;
};

// ---------------------------------------------------------------------------
// Descriptor.

TEST_F(Mfw, DescriptorBytesAndPartNames) {
    std::string desc = mp_ + "/rec.mfw";
    ASSERT_EQ(_fm_mfw_write_desc(0, desc.c_str(), "rec%03d.ts", 3, 1), FMR_OK);
    std::string b = read_real(real(desc));
    ASSERT_EQ(b.size(), 1024u);
    std::string want(1024, '\0');
    const uint8_t head[] = {0x4D, 0x46, 0x57, 0xE5, 0xA8, 0xB7, 0, 0, 0, 0, 0, 4, 0, 0, 3, 0, 0, 0, 1, 10};
    want.replace(0, sizeof head, reinterpret_cast<const char *>(head), sizeof head);
    want.replace(20, 10, "rec%03d.ts");
    const uint8_t tail[] = {0x4D, 0x46, 0x57, 0x91, 0xE6, 0xB3};
    want.replace(1018, 6, reinterpret_cast<const char *>(tail), 6);
    EXPECT_EQ(b, want);
    EXPECT_EQ(_fm_mfw_write_desc(0, desc.c_str(), "rec%03d.ts", 3, 1), FMR_EXIST) << "create is exclusive";

    uint8_t multi = 9, complete = 9;
    ASSERT_EQ(x_fm_mfw_check(NULL_HANDLE, desc.c_str(), &multi, &complete), FMR_OK);
    EXPECT_EQ(multi, 1);
    EXPECT_EQ(complete, 0);
    for (uint32_t i = 0; i < 3; ++i) write_real(real(part_name(mp_, i)), "x");
    FM_MFW_INFO_T info{};
    ASSERT_EQ(_fm_mfw_read_desc(NULL_HANDLE, desc.c_str(), &multi, &complete, &info), FMR_OK);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(info.ui4_kind, FM_MFW_KIND_SEPARATE);
    EXPECT_EQ(info.ui4_part_count, 3u);
    EXPECT_EQ(std::string(info.ps_dir), mp_ + "/");
    EXPECT_EQ(std::string(info.ps_pattern), "rec%03d.ts");
    char *p = _fm_mfw_part_path(info.ps_dir, info.ps_pattern, 2);
    EXPECT_EQ(std::string(p), mp_ + "/rec002.ts");
    x_mem_free(p);
    tvmw::fm::mfw::info_free(&info);
    p = _fm_mfw_part_path("/a/b///", "%%%03u", 7);
    EXPECT_EQ(std::string(p), "/a/b/%007");
    x_mem_free(p);

    // Read through a directory label: the parts are in the descriptor's
    // own directory.
    HANDLE_T label = NULL_HANDLE;
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, mp_.c_str(), &label), FMR_OK);
    ASSERT_EQ(_fm_mfw_read_desc(label, "rec.mfw", &multi, &complete, &info), FMR_OK);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(std::string(info.ps_dir), mp_ + "/");
    tvmw::fm::mfw::info_free(&info);
    EXPECT_EQ(x_handle_free(label), HR_OK);
}

struct PatternCase {
    const char *name;
    std::string pattern;
    bool ok;
};

TEST_F(Mfw, PatternsOfOneIntegerConversionOnly) {
    const PatternCase cases[] = {
        {"pointer store", "%n", false},
        {"string", "%s", false},
        {"wide", "%1000d", false},
        {"width 21", "%21d", false},
        {"width 20", "%20d", true},
        {"parent", "../%d", false},
        {"subdir", "%d/x", false},
        {"two", "%d%d", false},
        {"none", "abc", false},
        {"long modifier", "%ld", false},
        {"percent", "%%%03u", true},
        {"example", "rec%03d.ts", true},
        {"hex", "p%08X", true},
        {"128", "%d" + std::string(126, 'a'), true},
        {"129", "%d" + std::string(127, 'a'), false},
        {"empty", "", false},
        {"trailing percent", "%d%", false},
        {"NUL as the conversion", std::string("rec%0\0d.ts", 10), false},
        {"NUL in the text", std::string("a\0%d", 4), false},
    };
    for (const PatternCase &c : cases) {
        std::string desc = mp_ + "/" + uniq("p") + ".mfw";
        EXPECT_EQ(_fm_mfw_write_desc(0, desc.c_str(), c.pattern.c_str(), 1, 1), c.ok ? FMR_OK : FMR_ARG) << c.name;
        EXPECT_EQ(tvmw::fm::mfw::pattern_ok(c.pattern.data(), c.pattern.size()), c.ok) << c.name;
    }
}

struct ByteCase {
    const char *name;
    size_t off;  // byte changed; SIZE_MAX: the file cut to 1023 bytes
    uint8_t value;
    uint8_t multi;
};

TEST_F(Mfw, DamagedDescriptorsAreOrdinaryFiles) {
    const ByteCase cases[] = {
        {"intact", 6, 0, 1},           {"version high byte", 12, 1, 0}, {"byte 13", 13, 1, 0},
        {"reserved byte 8", 8, 1, 0},  {"length 0", 19, 0, 0},          {"length 129", 19, 129, 0},
        {"conversion %n", 26, 'n', 0}, {"end magic", 1023, 0, 0},       {"1023 bytes", SIZE_MAX, 0, 0},
    };
    for (const ByteCase &c : cases) {
        std::string dir = mp_ + "/" + uniq("d");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        std::string desc = make_series(dir, 0, {10});
        std::string b = read_real(real(desc));
        if (c.off == SIZE_MAX)
            b.resize(1023);
        else
            b[c.off] = static_cast<char>(c.value);
        write_real(real(desc), b);
        uint8_t multi = 9, complete = 9;
        ASSERT_EQ(x_fm_mfw_check(NULL_HANDLE, desc.c_str(), &multi, &complete), FMR_OK) << c.name;
        EXPECT_EQ(multi, c.multi) << c.name;
        // An ordinary file opens as one.
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK) << c.name;
        HANDLE_TYPE_T type = 0;
        ASSERT_EQ(x_handle_get_type(h, &type), HR_OK);
        EXPECT_EQ(type, c.multi ? HT_FM_MFW_FILE : HT_FM_FILE) << c.name;
        EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
    }
}

// ---------------------------------------------------------------------------
// Series I/O.

std::string read_all(HANDLE_T h, uint32_t chunk) {
    std::string out;
    std::vector<char> buf(chunk);
    uint32_t got = 0;
    int32_t rc;
    while ((rc = x_fm_mfw_read(h, buf.data(), chunk, &got)) == FMR_OK && got > 0) out.append(buf.data(), got);
    EXPECT_EQ(rc, FMR_EOF);
    return out;
}

TEST_F(Mfw, ReadsSeeksAndInfoAcrossParts) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        std::string dir = mp_ + "/" + uniq("s");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        const std::vector<uint64_t> sizes = {3000, 4096, 1000};
        std::string desc = make_series(dir, kind, sizes);
        const uint64_t head = kind == 1 ? 1024 : 0, logical = 8096 - head;
        std::vector<std::string> before;
        for (uint32_t i = 0; i < 3; ++i) before.push_back(read_real(real(part_name(dir, i))));

        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        std::string all = read_all(h, 997);
        EXPECT_TRUE(all == stream(head, logical)) << all.size();
        uint8_t eof = 0;
        ASSERT_EQ(x_fm_mfw_feof(h, &eof), FMR_OK);
        EXPECT_EQ(eof, 1);

        uint64_t pos = 99;
        ASSERT_EQ(x_fm_mfw_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
        EXPECT_EQ(pos, 0u);
        char buf[100];
        uint32_t got = 0;
        ASSERT_EQ(x_fm_mfw_read(h, buf, 10, &got), FMR_OK);
        EXPECT_EQ(std::string(buf, got), stream(head, 10));
        // Across the boundary of parts 0 and 1.
        ASSERT_EQ(x_fm_mfw_lseek(h, static_cast<int64_t>(2990 - head), FM_SEEK_BGN, &pos), FMR_OK);
        ASSERT_EQ(x_fm_mfw_read(h, buf, 20, &got), FMR_OK);
        EXPECT_EQ(std::string(buf, got), stream(2990, 20));
        ASSERT_EQ(x_fm_mfw_lseek(h, -10, FM_SEEK_END, &pos), FMR_OK);
        EXPECT_EQ(pos, logical - 10);
        ASSERT_EQ(x_fm_mfw_read(h, buf, 100, &got), FMR_OK);
        EXPECT_EQ(got, 10u);
        EXPECT_EQ(x_fm_mfw_read(h, buf, 100, &got), FMR_EOF);
        // Targets before the start and past the end are clamped.
        ASSERT_EQ(x_fm_mfw_lseek(h, -5000, FM_SEEK_CUR, &pos), FMR_OK);
        EXPECT_EQ(pos, logical - 5000);
        ASSERT_EQ(x_fm_mfw_lseek(h, INT64_MIN, FM_SEEK_CUR, &pos), FMR_OK);
        EXPECT_EQ(pos, 0u);
        ASSERT_EQ(x_fm_mfw_lseek(h, INT64_MAX, FM_SEEK_CUR, &pos), FMR_OK);
        EXPECT_EQ(pos, logical);
        EXPECT_EQ(x_fm_mfw_lseek(h, 0, 4, &pos), FMR_ARG);

        FM_FILE_INFO_T a{}, b{};
        ASSERT_EQ(x_fm_mfw_get_info_by_handle(h, &a), FMR_OK);
        ASSERT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &b), FMR_OK);
        EXPECT_EQ(a.ui8_size, logical);
        EXPECT_EQ(b.ui8_size, logical);
        EXPECT_EQ(x_fm_mfw_write(h, buf, 1, &got), FMR_ACCESS_DENY) << "opened for reading";
        ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_real(real(part_name(dir, i))), before[i]) << i;
    }
}

TEST_F(Mfw, WritingPastTheEndGrowsTheSeries) {
    std::string desc = make_series(mp_, 0, {100});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_mfw_lseek(h, 0, FM_SEEK_END, &pos), FMR_OK);
    std::string data = stream(100, 9000);
    uint32_t done = 0;
    ASSERT_EQ(x_fm_mfw_write(h, data.data(), static_cast<uint32_t>(data.size()), &done), FMR_OK);
    EXPECT_EQ(done, 9000u);
    ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
    EXPECT_EQ(read_real(real(part_name(mp_, 0))).size(), kPart);
    EXPECT_EQ(read_real(real(part_name(mp_, 1))).size(), kPart);
    EXPECT_EQ(read_real(real(part_name(mp_, 2))).size(), 9100 - 2 * kPart);
    uint8_t multi = 0, complete = 0;
    FM_MFW_INFO_T info{};
    ASSERT_EQ(_fm_mfw_read_desc(NULL_HANDLE, desc.c_str(), &multi, &complete, &info), FMR_OK);
    EXPECT_EQ(info.ui4_part_count, 3u) << "the count is rewritten";
    tvmw::fm::mfw::info_free(&info);
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_TRUE(read_all(h, 4000) == stream(0, 9100));
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
}

// ---------------------------------------------------------------------------
// Power cuts on the fixture volume: each byte written and each namespace
// step of an operation is cut in turn; after the restart (the service has
// forgotten the series) the series opens with its old or its new content.

namespace fx = tvmw::test::fixture;

// Natively every point of a sweep; under the sanitizers and qemu the first
// ones and every 61st.
bool sweep_point(int64_t n) { return tvmw::test::loop_count(10) == 10 || n < 32 || n % 61 == 0; }

class MfwCut : public ::testing::Test {
protected:
    void SetUp() override {
        fx::power_plan(-1, -1);
        mp_ = fx::mount_fixture();
    }
    void TearDown() override {
        fx::power_plan(-1, -1);
        forget();
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        fx::drop_fixture(mp_);
    }
    // The restart: the service forgets the volume's series.
    void forget() {
        ASSERT_EQ(tvmw::fm::mfw::post_detach(mp_.c_str()), FMR_OK);
        ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);
    }
    // A series of parts of the given sizes holding stream() (parts 0 to 3
    // and the descriptor of an earlier series removed first); answers the
    // descriptor's path.
    std::string put_series(uint32_t kind, const std::vector<uint64_t> &sizes) {
        (void)x_fm_delete_file(NULL_HANDLE, (mp_ + "/rec.mfw").c_str());
        for (uint32_t i = 0; i < 4; ++i) (void)x_fm_delete_file(NULL_HANDLE, part_name(mp_, i).c_str());
        uint64_t at = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(fm_put(part_name(mp_, static_cast<uint32_t>(i)), stream(at, sizes[i])), FMR_OK);
            at += sizes[i];
        }
        std::string desc = kind == 0 ? mp_ + "/rec.mfw" : part_name(mp_, 0);
        EXPECT_EQ(_fm_mfw_write_desc(kind, desc.c_str(), "rec%03d.ts", static_cast<uint32_t>(sizes.size()), kind == 0),
                  FMR_OK);
        return desc;
    }
    // The parts the descriptor names, after checking that it names a
    // complete series.
    uint32_t complete_parts(const std::string &desc) {
        uint8_t multi = 0, complete = 0;
        FM_MFW_INFO_T info{};
        EXPECT_EQ(_fm_mfw_read_desc(NULL_HANDLE, desc.c_str(), &multi, &complete, &info), FMR_OK);
        EXPECT_EQ(multi, 1);
        EXPECT_EQ(complete, 1);
        uint32_t n = info.ui4_part_count;
        tvmw::fm::mfw::info_free(&info);
        return n;
    }
    // The series' content, read through it and closed.
    std::string content(const std::string &desc) {
        HANDLE_T h = NULL_HANDLE;
        int32_t rc = x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h);
        EXPECT_EQ(rc, FMR_OK) << "the series opens";
        if (rc != FMR_OK) return "(unopenable)";
        std::string out = read_all(h, 3000);
        EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
        return out;
    }
    bool exists(const std::string &path) {
        FM_FILE_INFO_T fi{};
        return x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &fi) == FMR_OK;
    }
    // Plans a cut after n bytes (or steps) for n = 0, 1, ... until op runs
    // uncut: set_up runs before each with the power on, check after it once
    // the power is back and the series forgotten.
    template <typename SetUpFn, typename Op, typename Check>
    void sweep(bool bytes, SetUpFn set_up, Op op, Check check) {
        for (int64_t n = 0;; ++n) {
            if (!sweep_point(n)) continue;
            SCOPED_TRACE((bytes ? "bytes " : "steps ") + std::to_string(n));
            forget();
            set_up();
            fx::power_plan(bytes ? n : -1, bytes ? -1 : n);
            op();
            const bool cut = fx::power_was_cut();
            fx::power_plan(-1, -1);
            forget();
            check(cut);
            if (!cut || ::testing::Test::HasFatalFailure()) return;
        }
    }
    std::string mp_;
};

// The last close drops a part that holds no data: its descriptor names the
// parts that stay before the part goes, so that a cut anywhere leaves a
// complete series; a part the descriptor no longer names goes at the next
// close.
TEST_F(MfwCut, ACutInTheLastCloseTrimLeavesTheSeriesWhole) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const uint64_t head = kind == 1 ? 1024 : 0;
        const std::string data = stream(head, 5096 - head);
        for (bool bytes : {true, false}) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            std::string desc;
            HANDLE_T h = NULL_HANDLE;
            int32_t crc = FMR_OK;
            sweep(
                bytes,
                [&] {
                    desc = put_series(kind, {4096, 1000, 0});
                    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
                },
                [&] { crc = x_fm_mfw_close(h); },
                [&](bool cut) {
                    // A cut in the descriptor's write fails the close, which
                    // a restart never hears; without a cut it succeeds.
                    if (!cut) {
                        EXPECT_EQ(crc, FMR_OK);
                    }
                    EXPECT_GE(complete_parts(desc), 2u);
                    EXPECT_TRUE(content(desc) == data);
                    // That close finished the trim.
                    EXPECT_EQ(complete_parts(desc), 2u);
                    EXPECT_FALSE(exists(part_name(mp_, 2)));
                });
        }
        // A delete takes a part the descriptor no longer names with the rest.
        const std::string desc = put_series(kind, {4096, 1000, 0});
        ASSERT_EQ(_fm_mfw_write_desc(kind, desc.c_str(), "rec%03d.ts", 2, 0), FMR_OK);
        EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(exists(part_name(mp_, i))) << i;
        EXPECT_FALSE(exists(desc));
    }
}

// A write that adds a part to the series (on a volume with room), cut
// anywhere: the series opens with its old content, followed by a part of
// the new bytes when the cut came in their midst; the same write then
// succeeds over what the cut left.
TEST_F(MfwCut, ACutWhileASeriesGrowsLeavesTheOldOrTheNewContent) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const uint64_t head = kind == 1 ? 1024 : 0;
        const std::string old = stream(head, 8096 - head), add = stream(8096, 200), grown = old + add;
        for (bool bytes : {true, false}) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            std::string desc;
            HANDLE_T h = NULL_HANDLE;
            int32_t wrc = FMR_OK;
            uint32_t olds = 0, news = 0;
            auto append = [&](int32_t *rc) {
                uint64_t pos = 0;
                ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
                ASSERT_EQ(x_fm_mfw_lseek(h, static_cast<int64_t>(old.size()), FM_SEEK_BGN, &pos), FMR_OK);
                uint32_t done = 0;
                *rc = x_fm_mfw_write(h, add.data(), static_cast<uint32_t>(add.size()), &done);
                int32_t crc = x_fm_mfw_close(h);
                if (*rc == FMR_OK) *rc = crc;
            };
            sweep(
                bytes,
                [&] {
                    desc = put_series(kind, {4096, 4000});
                },
                [&] { append(&wrc); },
                [&](bool cut) {
                    (void)complete_parts(desc);
                    // Read and grown again in the first open after the
                    // restart, before any close tidies up.
                    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
                    std::string got = read_all(h, 3000);
                    EXPECT_TRUE(got.size() >= old.size() && got == grown.substr(0, got.size()))
                        << got.size() << " bytes, not the old ones and a part of the new";
                    olds += got == old;
                    news += got == grown;
                    if (!cut) {
                        EXPECT_EQ(wrc, FMR_OK);
                        EXPECT_TRUE(got == grown);
                    }
                    uint64_t pos = 0;
                    uint32_t done = 0;
                    EXPECT_EQ(x_fm_mfw_lseek(h, static_cast<int64_t>(old.size()), FM_SEEK_BGN, &pos), FMR_OK);
                    EXPECT_EQ(x_fm_mfw_write(h, add.data(), static_cast<uint32_t>(add.size()), &done), FMR_OK)
                        << "growing again after the cut";
                    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
                    EXPECT_EQ(complete_parts(desc), 3u);
                    EXPECT_TRUE(content(desc) == grown);
                    EXPECT_FALSE(exists(part_name(mp_, 3)));
                });
            EXPECT_GT(olds, 0u);
            EXPECT_GT(news, 0u);
        }
    }
}

// A descriptor that cannot be read is no plain file: each call that reads
// one answers the read's failure (once, or on every read from then on)
// and changes nothing, and the series reads whole once the volume reads
// again.
// A cut at each step of a delete, from a whole series or from what an
// earlier stopped delete left (the descriptor and part 0): the series is
// gone, or still found by its descriptor with a prefix of its parts, and a
// delete after the restart finishes it.
TEST_F(MfwCut, ACutInADeleteLeavesTheSeriesFoundOrGone) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (bool leftover : {false, true}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + (leftover ? ", left by a stopped delete" : ", whole"));
            std::string desc;
            std::optional<int32_t> rc;
            sweep(
                false,
                [&] {
                    desc = put_series(kind, {4096, 4096, 4096});
                    if (leftover) {
                        ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, part_name(mp_, 2).c_str()), FMR_OK);
                        ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, part_name(mp_, 1).c_str()), FMR_OK);
                    }
                },
                [&] { rc = answer_within([desc] { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); }); },
                [&](bool cut) {
                    ASSERT_TRUE(rc.has_value()) << "the delete did not come back";
                    if (!cut) {
                        EXPECT_EQ(*rc, FMR_OK);
                    }
                    if (exists(desc)) {
                        EXPECT_TRUE(cut) << "an uncut delete leaves nothing";
                        bool gone = false;
                        for (uint32_t i = 0; i < 3; ++i) {
                            const bool here = exists(part_name(mp_, i));
                            EXPECT_FALSE(gone && here) << "part " << i << " left after a missing part";
                            gone = gone || !here;
                        }
                        EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK) << "deleting again";
                    }
                    EXPECT_FALSE(exists(desc));
                    for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(exists(part_name(mp_, i))) << "part " << i;
                });
        }
    }
}

class MfwBadRead : public MfwCut {
protected:
    void SetUp() override {
        fx::read_fail_plan(-1, 0);
        MfwCut::SetUp();
    }
    void TearDown() override {
        fx::read_fail_plan(-1, 0);
        MfwCut::TearDown();
    }
};

struct BadReadCall {
    const char *name;
    int32_t (*call)(const std::string &desc);
};

TEST_F(MfwBadRead, AFailedDescriptorReadAnswersItsErrorAndChangesNothing) {
    const BadReadCall calls[] = {
        {"open",
         [](const std::string &desc) {
             HANDLE_T h = NULL_HANDLE;
             int32_t rc = x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h);
             if (rc == FMR_OK) {
                 EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
             }
             return rc;
         }},
        {"information by name",
         [](const std::string &desc) {
             FM_FILE_INFO_T fi{};
             return x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi);
         }},
        {"delete", [](const std::string &desc) { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); }},
        {"check",
         [](const std::string &desc) {
             uint8_t multi = 0, complete = 0;
             return x_fm_mfw_check(NULL_HANDLE, desc.c_str(), &multi, &complete);
         }},
    };
    const std::vector<uint64_t> sizes = {4096, 4096, 4096};
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const uint64_t head = kind == 1 ? 1024 : 0;
        const std::string whole = stream(head, 12288 - head);
        for (const BadReadCall &c : calls) {
            for (int64_t times : {int64_t{1}, int64_t{-1}}) {
                SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind) +
                             (times == 1 ? ", one failed read" : ", every read failing"));
                const std::string desc = put_series(kind, sizes);
                forget();
                std::vector<std::string> before;
                for (uint32_t i = 0; i < 3; ++i) before.push_back(fm_get(part_name(mp_, i)));
                if (kind == 0) before.push_back(fm_get(desc));
                fx::read_fail_plan(0, times);
                EXPECT_EQ(c.call(desc), FMR_CORE);
                EXPECT_GE(fx::reads_failed(), 1);
                fx::read_fail_plan(-1, 0);
                for (uint32_t i = 0; i < 3; ++i)
                    EXPECT_TRUE(fm_get(part_name(mp_, i)) == before[i]) << "part " << i << " changed";
                if (kind == 0) {
                    EXPECT_TRUE(fm_get(desc) == before[3]) << "the descriptor changed";
                }
                EXPECT_TRUE(content(desc) == whole);
                FM_FILE_INFO_T fi{};
                EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi), FMR_OK);
                EXPECT_EQ(fi.ui8_size, whole.size());
            }
        }
    }
}

// A series whose part 1 is a folder or a link: its information fails as a
// read across it does (-4), with no size counting that entry's own. Beside
// them the control, part 1 a file.
TEST_F(Mfw, APartThatIsNoFileFailsTheInformationAsTheRead) {
    struct Case {
        const char *what;
        int part1;  // 0 a file, 1 a folder, 2 a link to a file
        int32_t rc;
    } const cases[] = {
        {"a file", 0, FMR_OK},
        {"a folder", 1, FMR_CORE},
        {"a link", 2, FMR_CORE},
    };
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", kind " + std::to_string(kind));
            const std::string dir = mp_ + "/" + uniq("s");
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            const std::string desc = make_series(dir, kind, {4096, 4096, 100});
            const std::string p1 = real(part_name(dir, 1));
            if (k.part1 != 0) {
                ASSERT_EQ(unlink(p1.c_str()), 0);
            }
            if (k.part1 == 1) {
                ASSERT_EQ(mkdir(p1.c_str(), 0755), 0);
            }
            if (k.part1 == 2) {
                ASSERT_EQ(symlink(real(part_name(dir, 2)).c_str(), p1.c_str()), 0);
            }
            // The read's answer across part 1.
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
            std::vector<char> buf(12000);
            uint32_t got = 0;
            int32_t read_rc = FMR_OK;
            for (int i = 0; i < 8 && read_rc == FMR_OK; ++i) read_rc = x_fm_mfw_read(h, buf.data(), 3000, &got);
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
            EXPECT_EQ(read_rc, k.rc == FMR_OK ? FMR_EOF : k.rc);
            FM_FILE_INFO_T info{};
            EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &info), k.rc);
            if (k.rc == FMR_OK) {
                EXPECT_EQ(info.ui8_size, (kind == 0 ? 8292u : 8292u - FM_MFW_DESC_SIZE));
            }
        }
    }
}

TEST_F(Mfw, APartEndingEarlyEndsTheStream) {
    std::string desc = make_series(mp_, 0, {4096, 4096});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    ASSERT_EQ(truncate(real(part_name(mp_, 0)).c_str(), 2000), 0);
    std::vector<char> buf(3000);
    uint32_t got = 0;
    ASSERT_EQ(x_fm_mfw_read(h, buf.data(), 3000, &got), FMR_OK);
    EXPECT_EQ(got, 2000u);
    EXPECT_EQ(x_fm_mfw_read(h, buf.data(), 3000, &got), FMR_EOF) << "never 0 bytes with success";
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
}

struct AsyncWait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int32_t cond = 0;
    uint32_t bytes = 0;
    HANDLE_T h = NULL_HANDLE;

    static void nfy(HANDLE_T h_req, void *tag, int32_t cond, uint32_t bytes) {
        AsyncWait *w = static_cast<AsyncWait *>(tag);
        std::lock_guard<std::mutex> g(w->m);
        w->done = true;
        w->cond = cond;
        w->bytes = bytes;
        w->h = h_req;
        w->cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return done; });
    }
};

TEST_F(Mfw, AsynchronousTransfersAcrossParts) {
    std::string desc = make_series(mp_, 1, {3000, 3000, 3000});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    std::vector<char> buf(9000);
    AsyncWait r;
    HANDLE_T req = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_read_async(h, buf.data(), 9000, 128, AsyncWait::nfy, &r, &req), FMR_OK);
    ASSERT_TRUE(r.wait());
    EXPECT_EQ(r.h, req);
    EXPECT_EQ(r.bytes, 9000u - 1024);
    EXPECT_EQ(r.cond, FM_ASYNC_COND_READ_OK) << "the count is cut at the end";
    EXPECT_TRUE(std::string(buf.data(), r.bytes) == stream(1024, 9000 - 1024));
    EXPECT_EQ(x_fm_mfw_read_async(h, buf.data(), 10, 128, AsyncWait::nfy, &r, &req), FMR_EOF);

    // A write from the middle of part 1 into a new part 3; part 1 and 2's
    // files stay open until their own requests are done.
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_mfw_lseek(h, 4000 - 1024, FM_SEEK_BGN, &pos), FMR_OK);
    std::string data = stream(4000, 7000);
    AsyncWait w;
    ASSERT_EQ(x_fm_mfw_write_async(h, data.data(), 7000, 128, AsyncWait::nfy, &w, &req), FMR_OK);
    ASSERT_TRUE(w.wait());
    EXPECT_EQ(w.bytes, 7000u);
    EXPECT_EQ(w.cond, FM_ASYNC_COND_WRITE_OK);
    ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);  // the requests retired
    ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_TRUE(read_all(h, 1500) == stream(1024, 11000 - 1024));
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
}

// The caller's thread ends inside the callback of a series' request: the
// request still retires, so the series' parts are let go once it is closed
// and a delete asked meanwhile is carried out.
TEST_F(Mfw, AThreadEndingInsideASeriesCallbackLetsTheSeriesGo) {
    struct Case {
        const char *what;
        bool end_thread;
    };
    for (const Case &c : {Case{"control: the callback returns", false}, Case{"the thread ends", true}}) {
        SCOPED_TRACE(c.what);
        const std::string dir = mp_ + "/" + uniq("s");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        const std::string desc = make_series(dir, 0, {3000, 3000});
        HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        static std::atomic<bool> s_end;
        static std::promise<void> *s_entered;
        s_end = c.end_thread;
        std::promise<void> entered;
        s_entered = &entered;
        std::vector<char> buf(4000);
        auto nfy = [](HANDLE_T, void *, int32_t, uint32_t) {
            s_entered->set_value();
            if (s_end) pthread_exit(nullptr);
        };
        // Issued on a thread of its own: a request whose parts are all done
        // before the call returns reports on the calling thread, which ends.
        int32_t issued = FMR_OK;
        std::thread([&] { issued = x_fm_mfw_read_async(h, buf.data(), 4000, 128, nfy, nullptr, &req); }).join();
        ASSERT_EQ(issued, FMR_OK);
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
        const int32_t rc = x_fm_mfw_delete(NULL_HANDLE, desc.c_str());
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_BUSY) << rc;  // busy: carried out when the request retires
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (real_exists(real(part_name(dir, 1))) && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(real_exists(real(part_name(dir, 1)))) << "the series is still held";
    }
}

// A host takes a series for free once its request's completion came: a
// thread the callback wakes closes and deletes the series at once, and both
// answer done, each round (the parts were still held by the request for a
// moment after its callback).
struct FreeAfterCompletionCase {
    const char *name;
    bool write;
};

void PrintTo(const FreeAfterCompletionCase &c, std::ostream *os) { *os << c.name; }

class MfwFreeAfterCompletion : public Mfw, public ::testing::WithParamInterface<FreeAfterCompletionCase> {
protected:
    // A fresh folder with a series of three parts, opened into *ph, and the
    // case's transfer across all of them; the series' descriptor into *ps_desc.
    void start(const char *ps_stem, std::string *ps_desc, HANDLE_T *ph, FM_ASYNC_NFY_FCT_T nfy, void *tag) {
        dir_ = mp_ + "/" + uniq(ps_stem);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir_.c_str(), 0755), FMR_OK);
        *ps_desc = make_series(dir_, 0, {3000, 3000, 3000});
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, ps_desc->c_str(), FM_OPEN_RDWR, 0, 0, ph), FMR_OK);
        HANDLE_T req = NULL_HANDLE;
        const int32_t rc = GetParam().write ? x_fm_mfw_write_async(*ph, data_.data(), 9000, 128, nfy, tag, &req)
                                            : x_fm_mfw_read_async(*ph, buf_.data(), 9000, 128, nfy, tag, &req);
        ASSERT_EQ(rc, FMR_OK);
    }
    std::string dir_;
    std::vector<char> buf_ = std::vector<char>(9000);
    const std::string data_ = stream(0, 9000);
};

TEST_P(MfwFreeAfterCompletion, ACloseAndDeleteRightAfterTheCallbackAnswerDone) {
    for (int round = 0; round < loop_count(40); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string desc;
        HANDLE_T h = NULL_HANDLE;
        AsyncWait w;
        ASSERT_NO_FATAL_FAILURE(start("s", &desc, &h, AsyncWait::nfy, &w));
        const std::string &dir = dir_;
        ASSERT_TRUE(w.wait()) << "no completion";
        EXPECT_EQ(w.bytes, 9000u);
        EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
        EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
        EXPECT_FALSE(real_exists(real(part_name(dir, 0))));
        EXPECT_FALSE(real_exists(real(part_name(dir, 2))));
        if (HasFailure()) break;
    }
}

// The callback itself closes its series and deletes it: both answer done,
// and nothing waits for the callback that asks.
struct SelfCloseInCallback {
    AsyncWait w;
    HANDLE_T h_file = NULL_HANDLE;
    std::string desc;
    std::atomic<int32_t> close_rc{1}, delete_rc{1};
    static void nfy(HANDLE_T h_req, void *tag, int32_t cond, uint32_t bytes) {
        auto *x = static_cast<SelfCloseInCallback *>(tag);
        x->close_rc = x_fm_mfw_close(x->h_file);
        x->delete_rc = x_fm_mfw_delete(NULL_HANDLE, x->desc.c_str());
        AsyncWait::nfy(h_req, &x->w, cond, bytes);
    }
};

TEST_P(MfwFreeAfterCompletion, TheCallbackClosesAndDeletesItsOwnSeries) {
    for (int round = 0; round < loop_count(20); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SelfCloseInCallback x;
        // Its callback reads the handle and the descriptor: they are set
        // before the transfer starts.
        ASSERT_NO_FATAL_FAILURE(start("c", &x.desc, &x.h_file, SelfCloseInCallback::nfy, &x));
        const std::string &dir = dir_;
        ASSERT_TRUE(x.w.wait()) << "no completion";
        EXPECT_EQ(x.close_rc.load(), FMR_OK);
        EXPECT_EQ(x.delete_rc.load(), FMR_OK);
        EXPECT_FALSE(real_exists(real(part_name(dir, 0))));
        ASSERT_TRUE(tvmw::fm::completion_threads_idle(20000));
        ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MfwFreeAfterCompletion,
                         ::testing::Values(FreeAfterCompletionCase{"read", false},
                                           FreeAfterCompletionCase{"write", true}),
                         [](const ::testing::TestParamInfo<FreeAfterCompletionCase> &p) {
                             return std::string(p.param.name);
                         });

// A request's handle is the library's until the request retires: a host's
// x_handle_free of it in the callback is refused, and an object the host
// makes at once (on a handle library that hands a freed value out again at
// once) keeps its handle when the request retires.
struct FreedInCallback {
    AsyncWait w;
    int32_t free_rc = 1;
    HANDLE_T h_mine = NULL_HANDLE;
    std::atomic<int> frees{0};
    static int32_t mine_free(HANDLE_T, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
        ++static_cast<FreedInCallback *>(pv_obj)->frees;
        return 1;
    }
    static void nfy(HANDLE_T h_req, void *tag, int32_t cond, uint32_t bytes) {
        auto *x = static_cast<FreedInCallback *>(tag);
        x->free_rc = x_handle_free(h_req);
        EXPECT_EQ(handle_alloc(0x7F01, x, nullptr, mine_free, &x->h_mine), HR_OK);
        AsyncWait::nfy(h_req, &x->w, cond, bytes);
    }
};

TEST_F(Mfw, ARequestsHandleFreedInItsCallbackIsRefusedAndTheNextObjectStays) {
    const HandleMode reuse(true);
    const std::string desc = make_series(mp_, 0, {3000, 3000});
    HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    std::vector<char> buf(6000);
    FreedInCallback x;
    ASSERT_EQ(x_fm_mfw_read_async(h, buf.data(), 6000, 128, FreedInCallback::nfy, &x, &req), FMR_OK);
    ASSERT_TRUE(x.w.wait());
    // The callback has returned once its transfer's completion thread has
    // ended; the request retires on the worker after that.
    ASSERT_TRUE(tvmw::fm::completion_threads_idle(20000));
    ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);
    EXPECT_EQ(x.free_rc, HR_FREE_NOT_ALLOWED);
    ASSERT_NE(x.h_mine, NULL_HANDLE);
    EXPECT_EQ(x.frees.load(), 0) << "the request's retirement freed the host's object on its value";
    EXPECT_TRUE(x_handle_valid(x.h_mine));
    // Gone (its value may name another object by now).
    HANDLE_TYPE_T type = 0;
    EXPECT_FALSE(x_handle_get_type(req, &type) == HR_OK && type == HT_FM_MFW_AREAD)
        << "the request's handle stayed after it retired";
    if (x.frees.load() == 0) {
        EXPECT_EQ(x_handle_free(x.h_mine), HR_OK);
    }
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
}

// ---------------------------------------------------------------------------
// Removal and deletion.

TEST(MfwVolumes, RemovalInvalidatesOnlyThatVolume) {
    std::string base = "/mnt/" + uniq("sda");
    std::string mp1 = attach_volume(base.substr(5) + "1"), mp10 = attach_volume(base.substr(5) + "10");
    std::string d1 = make_series(mp1, 0, {5000 - 4096, 100}), d10 = make_series(mp10, 0, {300});
    HANDLE_T h1 = NULL_HANDLE, h10 = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, d1.c_str(), FM_OPEN_RDWR, 0, 0, &h1), FMR_OK);
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, d10.c_str(), FM_OPEN_READ, 0, 0, &h10), FMR_OK);
    ASSERT_EQ(tvmw::fm::mfw::post_detach(mp1.c_str()), FMR_OK);
    ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);

    char buf[64];
    uint32_t got = 0;
    uint64_t pos = 0;
    uint8_t eof = 0;
    FM_FILE_INFO_T info{};
    EXPECT_EQ(x_fm_mfw_read(h1, buf, 10, &got), FMR_DEVICE_REMOVED);
    EXPECT_EQ(x_fm_mfw_write(h1, buf, 10, &got), FMR_DEVICE_REMOVED);
    EXPECT_EQ(x_fm_mfw_lseek(h1, 0, FM_SEEK_BGN, &pos), FMR_DEVICE_REMOVED);
    EXPECT_EQ(x_fm_mfw_feof(h1, &eof), FMR_DEVICE_REMOVED);
    EXPECT_EQ(x_fm_mfw_get_info_by_handle(h1, &info), FMR_DEVICE_REMOVED);
    EXPECT_EQ(x_fm_mfw_read(h10, buf, 10, &got), FMR_OK) << "sda10 is not below sda1";

    // The next stick comes with the same name and mount point.
    std::string fresh = stream(0, 50);
    write_real(real(part_name(mp1, 0)), fresh);
    ASSERT_EQ(x_fm_mfw_close(h1), FMR_OK);
    EXPECT_EQ(read_real(real(part_name(mp1, 0))), fresh) << "nothing deleted or trimmed";
    EXPECT_TRUE(real_exists(real(d1)));
    EXPECT_TRUE(real_exists(real(part_name(mp1, 1))));
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, d1.c_str(), FM_OPEN_READ, 0, 0, &h1), FMR_OK);
    EXPECT_EQ(read_all(h1, 64).size(), 150u) << "a fresh record";
    EXPECT_EQ(x_fm_mfw_close(h1), FMR_OK);
    EXPECT_EQ(x_fm_mfw_close(h10), FMR_OK);
    detach_volume(mp1);
    detach_volume(mp10);
}

TEST_F(Mfw, DeletingAnOpenSeriesWaitsForTheLastClose) {
    std::string desc = make_series(mp_, 0, {100, 100});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_BUSY);
    EXPECT_TRUE(real_exists(real(part_name(mp_, 1))));
    char buf[8];
    uint32_t got = 0;
    EXPECT_EQ(x_fm_mfw_read(h, buf, 8, &got), FMR_DEVICE_REMOVED);
    ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
    EXPECT_FALSE(real_exists(real(desc)));
    EXPECT_FALSE(real_exists(real(part_name(mp_, 0))));
    EXPECT_FALSE(real_exists(real(part_name(mp_, 1))));

    desc = make_series(mp_, 1, {2000});
    EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
    EXPECT_FALSE(real_exists(real(desc)));
    write_real(real(mp_ + "/plain"), "x");
    EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (mp_ + "/plain").c_str()), FMR_OK);
    EXPECT_FALSE(real_exists(real(mp_ + "/plain")));
}

// The part count comes from the stick: deleting ends at the first missing
// part, where reading the descriptor ends the series, so a count of
// 2^32 - 1 costs no more than the parts that are there.
TEST_F(Mfw, DeleteEndsAtTheFirstMissingPart) {
    std::string desc = make_series(mp_, 0, {100, 100, 100, 100});
    ASSERT_EQ(unlink(real(part_name(mp_, 2)).c_str()), 0);
    ASSERT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
    EXPECT_FALSE(real_exists(real(desc)));
    EXPECT_FALSE(real_exists(real(part_name(mp_, 0))));
    EXPECT_FALSE(real_exists(real(part_name(mp_, 1))));
    ASSERT_TRUE(real_exists(real(part_name(mp_, 3)))) << "past the series' end: not its part";
    ASSERT_EQ(unlink(real(part_name(mp_, 3)).c_str()), 0);

    desc = make_series(mp_, 0, {100, 100});
    ASSERT_EQ(_fm_mfw_write_desc(0, desc.c_str(), "rec%03d.ts", UINT32_MAX, 0), FMR_OK);
    ASSERT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
    EXPECT_FALSE(real_exists(real(desc)));
    EXPECT_FALSE(real_exists(real(part_name(mp_, 0))));
    EXPECT_FALSE(real_exists(real(part_name(mp_, 1))));
}

// A file the user put in a part's place (under the part's name) while the
// service knows the series is the user's: the last close's trim and a
// delete, asked while the series is open or after its close, take the
// parts the series holds and leave that file with its bytes. A series made
// anew under the same names (its descriptor too) after a close is the one
// the next open or delete finds.
TEST_F(Mfw, AFileTheUserPutInAPartsPlaceOutlivesTheSeries) {
    enum class Op { kTrimAtClose, kDeleteWhileOpen, kDeleteAfterClose };
    struct Case {
        const char *what;
        Op op;
        uint32_t part;  // the part whose name the user's file takes
        bool replaced;
        bool remade = false;  // opened and closed once (the empty part trimmed), then made anew file by file,
                              // the descriptor too
    } const cases[] = {
        {"control: the close trims the empty part", Op::kTrimAtClose, 2, false},
        {"the empty part replaced, then the close trims", Op::kTrimAtClose, 2, true},
        {"control: deleted while open", Op::kDeleteWhileOpen, 1, false},
        {"a part replaced, then deleted while open", Op::kDeleteWhileOpen, 1, true},
        {"control: deleted after its close", Op::kDeleteAfterClose, 1, false},
        {"a part replaced after the close, then deleted", Op::kDeleteAfterClose, 1, true},
        {"made anew after a close, then deleted after the close", Op::kDeleteAfterClose, 1, false, true},
        {"made anew after a close, then deleted while open", Op::kDeleteWhileOpen, 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = mp_ + "/" + uniq("s");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        const std::string desc = make_series(dir, 0, {4096, 1000, 0});
        const std::string part = part_name(dir, c.part), mine = dir + "/mine";
        // The user's file takes the part's name: made before the part goes,
        // so that it is another file, whatever the volume's numbering.
        auto replace = [&] {
            if (!c.replaced) return;
            ASSERT_EQ(fm_put(mine, "mine"), FMR_OK);
            ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, part.c_str()), FMR_OK);
            ASSERT_EQ(x_fm_rename(NULL_HANDLE, mine.c_str(), NULL_HANDLE, part.c_str()), FMR_OK);
        };
        auto ph = std::make_shared<HANDLE_T>(NULL_HANDLE);
        auto open = [&] {
            ASSERT_EQ(answer_within([desc, ph] {
                          return x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, ph.get());
                      }),
                      FMR_OK);
        };
        // Every file made anew under its name (the part trimmed at the
        // first close stays gone).
        auto remake = [&] {
            const uint64_t sizes[] = {4096, 1000};
            for (uint32_t i = 0; i < 2; ++i) {
                ASSERT_EQ(fm_put(mine, stream(i * 4096, sizes[i])), FMR_OK);
                ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, part_name(dir, i).c_str()), FMR_OK);
                ASSERT_EQ(x_fm_rename(NULL_HANDLE, mine.c_str(), NULL_HANDLE, part_name(dir, i).c_str()), FMR_OK);
            }
            ASSERT_EQ(_fm_mfw_write_desc(0, mine.c_str(), "rec%03d.ts", 2, 1), FMR_OK);
            ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, desc.c_str()), FMR_OK);
            ASSERT_EQ(x_fm_rename(NULL_HANDLE, mine.c_str(), NULL_HANDLE, desc.c_str()), FMR_OK);
        };
        if (c.remade && c.op != Op::kDeleteAfterClose) {
            ASSERT_NO_FATAL_FAILURE(open());
            const HANDLE_T h0 = *ph;
            ASSERT_EQ(answer_within([h0] { return x_fm_mfw_close(h0); }), FMR_OK);
            ASSERT_NO_FATAL_FAILURE(remake());
        }
        ASSERT_NO_FATAL_FAILURE(open());
        const HANDLE_T h = *ph;
        if (c.op != Op::kDeleteAfterClose) replace();
        if (c.op == Op::kDeleteWhileOpen) {
            EXPECT_EQ(answer_within([desc] { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); }), FMR_BUSY);
        }
        ASSERT_EQ(answer_within([h] { return x_fm_mfw_close(h); }), FMR_OK);
        if (c.op == Op::kDeleteAfterClose) {
            if (c.remade) {
                ASSERT_NO_FATAL_FAILURE(remake());
            }
            replace();
            EXPECT_EQ(answer_within([desc] { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); }), FMR_OK);
        }
        const bool deleted = c.op != Op::kTrimAtClose;
        EXPECT_EQ(real_exists(real(desc)), !deleted);
        EXPECT_EQ(real_exists(real(part_name(dir, 0))), !deleted);
        if (c.replaced) {
            EXPECT_EQ(fm_get(part), "mine") << "the user's file";
        } else {
            EXPECT_FALSE(real_exists(real(part)));
        }
    }
}

// A series written anew under the same names after its close (by another
// host, or files copied over it): the next open reads what the volume
// holds, not the parts the service knew at the earlier open.
TEST_F(Mfw, ASeriesWrittenAnewAfterItsCloseReadsAsWritten) {
    struct Case {
        const char *what;
        bool rewritten;
        bool desc_made_anew;  // else rewritten in place
    } const cases[] = {
        {"control: nothing written", false, false},
        {"parts and descriptor rewritten in place", true, false},
        {"parts rewritten, descriptor made anew", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = mp_ + "/" + uniq("s");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        const std::string desc = make_series(dir, 0, {100, 100});
        auto ph = std::make_shared<HANDLE_T>(NULL_HANDLE);
        auto open = [&] {
            ASSERT_EQ(answer_within([desc, ph] {
                          return x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, ph.get());
                      }),
                      FMR_OK);
        };
        ASSERT_NO_FATAL_FAILURE(open());
        HANDLE_T h = *ph;
        ASSERT_EQ(answer_within([h] { return x_fm_mfw_close(h); }), FMR_OK);
        std::string want = stream(0, 200);
        if (c.rewritten) {
            ASSERT_EQ(fm_put(part_name(dir, 0), stream(0, 300)), FMR_OK);
            ASSERT_EQ(fm_put(part_name(dir, 1), stream(300, 50)), FMR_OK);
            ASSERT_EQ(fm_put(part_name(dir, 2), stream(350, 70)), FMR_OK);
            if (c.desc_made_anew) {
                ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, desc.c_str()), FMR_OK);
            }
            ASSERT_EQ(_fm_mfw_write_desc(0, desc.c_str(), "rec%03d.ts", 3, c.desc_made_anew), FMR_OK);
            want = stream(0, 420);
        }
        ASSERT_NO_FATAL_FAILURE(open());
        h = *ph;
        EXPECT_TRUE(read_all(h, 64) == want);
        FM_FILE_INFO_T fi{};
        EXPECT_EQ(x_fm_mfw_get_info_by_handle(h, &fi), FMR_OK);
        EXPECT_EQ(fi.ui8_size, want.size());
        ASSERT_EQ(answer_within([h] { return x_fm_mfw_close(h); }), FMR_OK);
    }
}

// Letting go of the current part closes its file; the next transfer opens
// the part it needs and the stream reads on unchanged.
TEST_F(Mfw, DelayedCloseLetsGoOfTheCurrentPart) {
    std::string desc = make_series(mp_, 0, {3000, 2000});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    char buf[1000];
    uint32_t got = 0;
    ASSERT_EQ(x_fm_mfw_read(h, buf, 1000, &got), FMR_OK);
    EXPECT_EQ(fds_on(part_name(mp_, 0)), 1);
    ASSERT_EQ(x_fm_mfw_delay_close_current_file(h), FMR_OK);
    EXPECT_EQ(fds_on(part_name(mp_, 0)), 0);
    EXPECT_EQ(x_fm_mfw_delay_close_current_file(h), FMR_OK) << "nothing current: nothing to do";
    ASSERT_EQ(x_fm_mfw_read(h, buf, 1000, &got), FMR_OK);
    EXPECT_EQ(std::string(buf, got), stream(1000, 1000));
    ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
    EXPECT_EQ(x_fm_mfw_delay_close_current_file(h), FMR_HANDLE);
    HANDLE_T plain = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, part_name(mp_, 1).c_str(), FM_OPEN_READ, 0, 0, &plain), FMR_OK);
    EXPECT_EQ(x_fm_mfw_delay_close_current_file(plain), FMR_INVAL) << "no series";
    EXPECT_EQ(x_fm_close(plain), FMR_OK);
}

// The volume of an open series is unmounted (its part files' handles and
// the one the series holds its descriptor by are freed with it) before the
// removal reaches the series; on a handle library that hands a freed value
// out again at once, another client's files take those values. The
// series' close leaves the other client's files open and whole.
TEST_F(Mfw, ASeriesClosedAfterAnUnmountLeavesTheFilesThatTookItsValues) {
    tvmw::test::HandleMode reuse(true);
    const std::string desc = make_series(mp_, 0, {kPart, 2000});
    const std::string other = attach_volume(uniq("ov"));
    write_real(real(other + "/f"), "another client's");
    for (uint32_t flags : {FM_OPEN_READ, FM_OPEN_RDWR}) {
        SCOPED_TRACE(flags);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), flags, 0, 0, &h), FMR_OK);
        char buf[100];
        uint32_t got = 0;
        ASSERT_EQ(x_fm_mfw_read(h, buf, sizeof buf, &got), FMR_OK);  // part 0 open
        ASSERT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        std::vector<HANDLE_T> theirs(8, NULL_HANDLE);
        for (HANDLE_T &x : theirs)
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (other + "/f").c_str(), FM_OPEN_READ, 0, 0, &x), FMR_OK);
        got = 0;
        const int32_t rc = x_fm_mfw_read(h, buf, sizeof buf, &got);
        EXPECT_NE(rc, FMR_OK) << std::string(buf, got);
        if (flags == FM_OPEN_RDWR) {
            EXPECT_NE(x_fm_mfw_write(h, "series", 6, &got), FMR_OK);
        }
        const std::optional<int32_t> closed = answer_within([h] { return x_fm_mfw_close(h); });
        ASSERT_TRUE(closed.has_value()) << "the close did not come back";
        for (HANDLE_T x : theirs) {
            uint64_t pos = 1;
            EXPECT_EQ(x_fm_lseek(x, 0, FM_SEEK_BGN, &pos), FMR_OK) << x;
            EXPECT_EQ(read_all(x, 64), "another client's") << x;
            EXPECT_EQ(x_fm_close(x), FMR_OK) << x;
        }
        ASSERT_EQ(
            x_fm_attach_file_system(NULL_HANDLE, ("/dev/usbdev_" + mp_.substr(5)).c_str(), NULL_HANDLE, mp_.c_str()),
            FMR_OK);
    }
    detach_volume(other);
}

TEST_F(Mfw, ADeleteAskedBeforeRemovalSparesTheNextStick) {
    std::string desc = make_series(mp_, 0, {100});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_BUSY);
    ASSERT_EQ(tvmw::fm::mfw::post_detach(mp_.c_str()), FMR_OK);
    ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);
    ASSERT_EQ(x_fm_mfw_close(h), FMR_OK);
    EXPECT_TRUE(real_exists(real(desc)));
    EXPECT_TRUE(real_exists(real(part_name(mp_, 0))));
}

struct OpenCase {
    const char *name;
    uint32_t flags;
    bool drop_part1;
    int32_t rc;
};

TEST_F(Mfw, OpenRefusals) {
    const OpenCase cases[] = {
        {"create flag", FM_OPEN_CREATE | FM_OPEN_RDWR, false, FMR_INVAL},
        {"part 1 missing", FM_OPEN_READ, true, FMR_INVAL},
    };
    for (const OpenCase &c : cases) {
        std::string dir = mp_ + "/" + uniq("o");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        std::string desc = make_series(dir, 0, {10, 10, 10});
        if (c.drop_part1) {
            ASSERT_EQ(unlink(real(part_name(dir, 1)).c_str()), 0);
        }
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), c.flags, 0, 0, &h), c.rc) << c.name;
    }
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_fm_mfw_open(NULL_HANDLE, nullptr, FM_OPEN_READ, 0, 0, &h), FMR_ARG);
}

// Series I/O racing the removal of its volume.
TEST(MfwVolumes, IoRacingRemoval) {
    std::string mp = attach_volume(uniq("race"));
    std::string desc = make_series(mp, 0, {4096, 4096});
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    std::promise<void> started;
    std::thread reader([&] {
        char buf[512];
        uint32_t got = 0;
        uint64_t pos = 0;
        bool first = true;
        for (;;) {
            int32_t rc = x_fm_mfw_read(h, buf, sizeof buf, &got);
            if (first) started.set_value();
            first = false;
            if (rc == FMR_DEVICE_REMOVED) break;
            if (rc == FMR_EOF) {
                rc = x_fm_mfw_lseek(h, 0, FM_SEEK_BGN, &pos);
                if (rc == FMR_DEVICE_REMOVED) break;
                EXPECT_EQ(rc, FMR_OK);
            }
        }
    });
    started.get_future().wait();
    ASSERT_EQ(tvmw::fm::mfw::post_detach(mp.c_str()), FMR_OK);
    reader.join();
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
    EXPECT_TRUE(real_exists(real(part_name(mp, 1))));
    detach_volume(mp);
}

// ---------------------------------------------------------------------------
// Creation and analysis.

struct Event {
    uint32_t ev;
    uint32_t a, b;  // progress: op, phase; code events: the code
    uint64_t c;     // progress: thousandths; free space: bytes
};

struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> list;
    bool ended = false;
    bool cancel_on_alloc = false;
    bool list_root = false;
    bool root_listed = false;
    bool analysis = false;
    std::function<void(int)> at_alloc;  // at each report of bytes allocated (1, 2, ...)
    int allocs = 0;

    static void nfy(HANDLE_T h_req, void *tag, uint32_t ev, void *data) {
        Events *e = static_cast<Events *>(tag);
        Event x{ev, 0, 0, 0};
        if (ev == FM_MFW_EV_PROGRESS) {
            const FM_MFW_PROGRESS_T *p = static_cast<const FM_MFW_PROGRESS_T *>(data);
            x = Event{ev, p->ui1_op, p->ui1_phase, p->ui4_progress};
        } else if (ev == FM_MFW_EV_FREE_SPACE) {
            const uint64_t *v = static_cast<const uint64_t *>(data);
            x.c = v[0];
            x.a = v[0] == v[1];
        } else {
            x.a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        }
        if (ev == FM_MFW_EV_FREE_SPACE && e->list_root) {
            // The creation holds no entry lock up to "/" while it runs.
            auto f = std::async(std::launch::async, [] {
                HANDLE_T d = NULL_HANDLE;
                if (x_fm_open_dir(NULL_HANDLE, "/", &d) != FMR_OK) return false;
                FM_DIR_ENTRY_T ents[4];
                uint32_t n = 0;
                bool ok = x_fm_read_dir_entries(d, ents, 4, &n) == FMR_OK && n > 0;
                (void)x_fm_close(d);
                return ok;
            });
            bool in_time = f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            e->root_listed = in_time && f.get();
        }
        if (ev == FM_MFW_EV_PROGRESS && x.b == 2 && x.c > 0 && e->cancel_on_alloc) {
            EXPECT_EQ(x_fm_mfw_abort_async(h_req), FMR_OK);
        }
        if (ev == FM_MFW_EV_PROGRESS && x.b == 2 && x.c > 0 && e->at_alloc) e->at_alloc(++e->allocs);
        std::lock_guard<std::mutex> g(e->m);
        e->list.push_back(x);
        if (ev == FM_MFW_EV_CREATE_DONE || ev == FM_MFW_EV_CREATE_FAIL || ev == FM_MFW_EV_ANALYSE_FAIL ||
            (ev == FM_MFW_EV_FREE_SPACE && e->analysis))
            e->ended = true;
        e->cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return ended; });
    }
    std::vector<uint32_t> kinds() {
        std::lock_guard<std::mutex> g(m);
        std::vector<uint32_t> out;
        for (const Event &x : list) out.push_back(x.ev);
        return out;
    }
};

// A volume mounted from a device entry: FAT on the recording mounter.
struct FatVolume {
    std::string dev, mp;
    FatVolume() {
        static std::atomic<uint16_t> minor{900};
        mp = "/mnt/" + uniq("fat");
        EXPECT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
        dev = make_image_node(uniq("sdf"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                              minor.fetch_add(1), 4096);
        tvmw::platform::storage_mount_script({});
        EXPECT_EQ(x_fm_mount(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    }
    ~FatVolume() {
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp.c_str()), FMR_OK);
        drop_node(dev);
    }
};

FM_MFW_CREATE_T create_rec(const std::string &dir, uint32_t kind, uint64_t size, Events *e) {
    FM_MFW_CREATE_T c{};
    c.ui4_kind = kind;
    c.ui8_size = size;
    c.pf_nfy = Events::nfy;
    c.pv_tag = e;
    c.ps_dir = dir.c_str();
    c.ps_desc_name = "rec.mfw";
    c.ps_pattern = "rec%03d.ts";
    return c;
}

// Creates a 10000-byte series of the kind in dir and waits for its end.
void create_10000(const std::string &dir, Events *e, uint32_t kind = 0) {
    FM_MFW_CREATE_T c = create_rec(dir, kind, 10000, e);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_create(&c, &h), FMR_OK);
    ASSERT_TRUE(e->wait());
}

// A descriptor's name at the longest the volume takes, with no room left
// for the side name it is written under first: written under its own name,
// and the series opens; beside it the control with room.
TEST(MfwCreate, ADescriptorNameAtTheLongestIsStillWritten) {
    for (const size_t len : {size_t{200}, size_t{255}}) {
        SCOPED_TRACE(len);
        FatVolume v;
        Events e;
        FM_MFW_CREATE_T c = create_rec(v.mp, 0, 10000, &e);
        const std::string name = std::string(len - 4, 'd') + ".mfw";
        c.ps_desc_name = name.c_str();
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_create(&c, &h), FMR_OK);
        ASSERT_TRUE(e.wait());
        EXPECT_EQ(e.kinds().back(), 5u) << "the creation did not end done";
        HANDLE_T f = NULL_HANDLE;
        EXPECT_EQ(x_fm_mfw_open(NULL_HANDLE, (v.mp + "/" + name).c_str(), FM_OPEN_READ, 0, 0, &f), FMR_OK);
        if (f != NULL_HANDLE) {
            EXPECT_EQ(x_fm_mfw_close(f), FMR_OK);
        }
        EXPECT_NE(access(real(v.mp + "/" + name + ".~new").c_str(), F_OK), 0);
    }
}

TEST(MfwCreate, MakesPartsAndDescriptor) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        FatVolume v;
        Events e;
        e.list_root = true;
        ASSERT_NO_FATAL_FAILURE(create_10000(v.mp, &e, kind));
        EXPECT_TRUE(e.root_listed);
        std::vector<uint32_t> want = {6, 4, 6, 6, 6, 6, 5};
        ASSERT_EQ(e.kinds(), want);
        EXPECT_EQ(e.list[0].a, 2u);
        EXPECT_EQ(e.list[0].b, 1u);
        EXPECT_EQ(e.list[0].c, 1000u);
        EXPECT_EQ(e.list[1].a, 1u) << "two equal copies";
        EXPECT_EQ(e.list[2].c, 0u);
        EXPECT_EQ(e.list[3].c, 4096u * 1000 / 10000);
        EXPECT_EQ(e.list[4].c, 8192u * 1000 / 10000);
        EXPECT_EQ(e.list[5].c, 1000u);
        const uint64_t stream = 10000 + (kind == 1 ? 1024 : 0);
        EXPECT_EQ(read_real(real(part_name(v.mp, 0))).size(), kPart);
        EXPECT_EQ(read_real(real(part_name(v.mp, 2))).size(), stream - 2 * kPart);
        FM_FILE_INFO_T info{};
        std::string desc = kind == 0 ? v.mp + "/rec.mfw" : part_name(v.mp, 0);
        ASSERT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &info), FMR_OK);
        EXPECT_EQ(info.ui8_size, 10000u);
        // The series made is the one a first open and close keep whole
        // (with kind 1's descriptor counted in).
        HANDLE_T f = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &f), FMR_OK);
        ASSERT_EQ(x_fm_mfw_close(f), FMR_OK);
        EXPECT_EQ(read_real(real(part_name(v.mp, 2))).size(), stream - 2 * kPart);
        EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
        EXPECT_FALSE(real_exists(real(part_name(v.mp, 0))));
    }
}

struct CreateCase {
    const char *name;
    int where;  // 0 FAT volume, 1 attached directory (no FAT, no NTFS), 2 "/mnt" (no device)
    uint64_t size;
    bool exists;
    std::vector<uint32_t> events;
    uint32_t reason;
};

TEST(MfwCreate, Refusals) {
    const CreateCase cases[] = {
        {"exists", 0, 100, true, {0}, FM_MFW_FAIL_EXIST},
        {"no space", 0, 1ull << 60, false, {6, 4, 6, 0}, FM_MFW_FAIL_NO_SPACE},
        {"no device", 2, 100, false, {0}, FM_MFW_FAIL_NO_MOUNT},
        {"not FAT or NTFS", 1, 100, false, {0}, FM_MFW_FAIL_FS_TYPE},
    };
    for (const CreateCase &k : cases) {
        FatVolume v;
        std::string dir = k.where == 0 ? v.mp : k.where == 2 ? "/mnt" : attach_volume(uniq("cv"));
        if (k.exists) write_real(real(dir + "/rec.mfw"), "x");
        Events e;
        FM_MFW_CREATE_T c = create_rec(dir, 0, k.size, &e);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_create(&c, &h), FMR_OK) << k.name;
        ASSERT_TRUE(e.wait()) << k.name;
        EXPECT_EQ(e.kinds(), k.events) << k.name;
        EXPECT_EQ(e.list.back().a, k.reason) << k.name;
        EXPECT_FALSE(real_exists(real(part_name(dir, 0)))) << k.name;
        if (k.exists) (void)unlink(real(dir + "/rec.mfw").c_str());
        if (k.where == 1) detach_volume(dir);
    }
}

// A volume with room for one series of two: its parts take their blocks
// as they are made (a volume that keeps sparse files, NTFS among them,
// would give a grown part none), so the free count goes down by the
// first, and the second is refused for want of room instead of being
// reported made without it. The control row makes one.
TEST(MfwCreate, ASeriesTakesItsRoomSoASecondOneIsRefused) {
    namespace seam = tvmw::os::seam;
    for (const int series : {1, 2}) {
        SCOPED_TRACE(series);
        FatVolume v;
        seam::set_value(seam::Value::kVolumeRoom, 20000);
        std::vector<uint32_t> ends;
        for (int i = 0; i < series; ++i) {
            Events e;
            const std::string dir = v.mp + "/" + std::to_string(i);
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            FM_MFW_CREATE_T c = create_rec(dir, 0, 12000, &e);
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_create(&c, &h), FMR_OK);
            ASSERT_TRUE(e.wait());
            ends.push_back(e.list.back().ev == FM_MFW_EV_CREATE_DONE ? 0 : e.list.back().a);
        }
        seam::clear_value(seam::Value::kVolumeRoom);
        EXPECT_EQ(ends[0], 0u) << "the first series was not made";
        if (series == 2) {
            EXPECT_EQ(ends[1], FM_MFW_FAIL_NO_SPACE) << "the second series was made without room";
        }
    }
}

TEST(MfwCreate, ArgumentChecks) {
    Events e;
    std::string dir = "/mnt";
    FM_MFW_CREATE_T good = create_rec(dir, 0, 10, &e);
    struct Case {
        const char *name;
        void (*edit)(FM_MFW_CREATE_T *);
    } const cases[] = {
        {"low byte", [](FM_MFW_CREATE_T *c) { c->ui4_flags = 1; }},
        {"mode", [](FM_MFW_CREATE_T *c) { c->ui4_mode = 3; }},
        {"kind", [](FM_MFW_CREATE_T *c) { c->ui4_kind = 2; }},
        {"no name", [](FM_MFW_CREATE_T *c) { c->ps_desc_name = nullptr; }},
        {"name with slash", [](FM_MFW_CREATE_T *c) { c->ps_desc_name = "../x"; }},
        {"pattern", [](FM_MFW_CREATE_T *c) { c->ps_pattern = "%s"; }},
        {"no callback", [](FM_MFW_CREATE_T *c) { c->pf_nfy = nullptr; }},
    };
    HANDLE_T h = NULL_HANDLE;
    for (const Case &k : cases) {
        FM_MFW_CREATE_T c = good;
        k.edit(&c);
        EXPECT_EQ(x_fm_mfw_create(&c, &h), FMR_ARG) << k.name;
    }
    EXPECT_EQ(x_fm_mfw_create(nullptr, &h), FMR_ARG);
    FM_MFW_ANALYSE_T a{1, "/", Events::nfy, &e};
    EXPECT_EQ(x_fm_mfw_analyse(&a, &h), FMR_ARG);
}

TEST(MfwCreate, CancelMidway) {
    FatVolume v;
    Events e;
    e.cancel_on_alloc = true;
    ASSERT_NO_FATAL_FAILURE(create_10000(v.mp, &e));
    std::vector<uint32_t> want = {6, 4, 6, 6, 3, 0};
    ASSERT_EQ(e.kinds(), want);
    EXPECT_EQ(e.list.back().a, FM_MFW_FAIL_CANCELLED);
    EXPECT_TRUE(real_exists(real(part_name(v.mp, 0)))) << "parts made stay";
    EXPECT_FALSE(real_exists(real(v.mp + "/rec.mfw")));
    (void)unlink(real(part_name(v.mp, 0)).c_str());
}

// The creation's callback changes what it made while the second part is
// being made (the first closed): the creation reports done only over the
// parts it made, under their names, of their sizes; otherwise it fails and
// writes no descriptor, so that no series names a file of the user's (nor
// writes over it, nor deletes it later). Beside them the control, a
// callback changing nothing.
enum class Change {
    kNothing,
    kPart0Deleted,
    kPartBeingMadeDeleted,
    kFolderRenamedAndRemade,
    kPart0Replaced,
    kPart0ReplacedSameSize,
};

struct ChangeCase {
    const char *what;
    Change change;
    std::vector<int32_t> rcs;  // the user's calls' answers
};

TEST(MfwCreate, ChangesUnderTheCreationFailIt) {
    const ChangeCase cases[] = {
        {"nothing changed", Change::kNothing, {}},
        {"part 0 deleted", Change::kPart0Deleted, {FMR_OK}},
        {"the part being made deleted (it goes with its close)", Change::kPartBeingMadeDeleted, {FMR_BUSY}},
        {"the folder renamed and made anew", Change::kFolderRenamedAndRemade, {FMR_OK, FMR_OK}},
        {"part 0 replaced by a file of the user's", Change::kPart0Replaced, {FMR_OK, FMR_OK}},
        // Of the size part 0 was made to: told apart by its bytes, not by a
        // number (which FAT and exFAT change once a closed file is forgotten).
        {"part 0 replaced by a file of the user's of the same size", Change::kPart0ReplacedSameSize, {FMR_OK, FMR_OK}},
    };
    const std::string users(5923, 'u');
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const ChangeCase &k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", kind " + std::to_string(kind));
            FatVolume v;
            const std::string dir = v.mp + "/d", moved = v.mp + "/d2";
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            Events e;
            std::vector<int32_t> rcs;
            e.at_alloc = [&](int n) {
                if (n != 2) return;
                switch (k.change) {
                case Change::kNothing: break;
                case Change::kPart0Deleted:
                    rcs.push_back(x_fm_delete_file(NULL_HANDLE, part_name(dir, 0).c_str()));
                    break;
                case Change::kPartBeingMadeDeleted:
                    rcs.push_back(x_fm_delete_file(NULL_HANDLE, part_name(dir, 1).c_str()));
                    break;
                case Change::kFolderRenamedAndRemade:
                    rcs.push_back(x_fm_rename(NULL_HANDLE, dir.c_str(), NULL_HANDLE, moved.c_str()));
                    rcs.push_back(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755));
                    break;
                case Change::kPart0Replaced:
                    rcs.push_back(x_fm_delete_file(NULL_HANDLE, part_name(dir, 0).c_str()));
                    rcs.push_back(fm_put(part_name(dir, 0), users));
                    break;
                case Change::kPart0ReplacedSameSize:
                    rcs.push_back(x_fm_delete_file(NULL_HANDLE, part_name(dir, 0).c_str()));
                    rcs.push_back(fm_put(part_name(dir, 0), users.substr(0, kPart)));
                    break;
                }
            };
            ASSERT_NO_FATAL_FAILURE(create_10000(dir, &e, kind));
            EXPECT_EQ(rcs, k.rcs) << "the user's calls";
            const std::string desc = kind == 0 ? dir + "/rec.mfw" : part_name(dir, 0);
            FM_FILE_INFO_T info{};
            if (k.change == Change::kNothing) {
                EXPECT_EQ(e.list.back().ev, FM_MFW_EV_CREATE_DONE);
                EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &info), FMR_OK);
                EXPECT_EQ(info.ui8_size, 10000u);
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
                EXPECT_FALSE(real_exists(real(part_name(dir, 0))));
            } else {
                EXPECT_EQ(e.list.back().ev, FM_MFW_EV_CREATE_FAIL);
                EXPECT_EQ(e.list.back().a, FM_MFW_FAIL_GENERAL);
                EXPECT_FALSE(real_exists(real(dir + "/rec.mfw"))) << "no descriptor";
                if (k.change == Change::kPart0Replaced || k.change == Change::kPart0ReplacedSameSize) {
                    const std::string theirs = k.change == Change::kPart0Replaced ? users : users.substr(0, kPart);
                    EXPECT_TRUE(read_real(real(part_name(dir, 0))) == theirs) << "the user's file as it was";
                    if (kind == 0) {
                        EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_NO_ENTRY);
                    }
                    EXPECT_TRUE(read_real(real(part_name(dir, 0))) == theirs) << "the user's file kept";
                }
            }
            for (const std::string &d : {dir, moved}) {
                for (uint32_t i = 0; i < 4; ++i) (void)unlink(real(part_name(d, i)).c_str());
                (void)unlink(real(d + "/rec.mfw").c_str());
                (void)rmdir(real(d).c_str());
            }
        }
    }
}

TEST(MfwCreate, Analysis) {
    FatVolume v;
    Events ok;
    ok.analysis = true;
    FM_MFW_ANALYSE_T a{0, v.mp.c_str(), Events::nfy, &ok};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_analyse(&a, &h), FMR_OK);
    ASSERT_TRUE(ok.wait());
    ASSERT_EQ(ok.kinds(), (std::vector<uint32_t>{6, 4}));
    EXPECT_EQ(ok.list[0].a, 1u);
    EXPECT_GT(ok.list[1].c, 0u);
    Events bad;
    FM_MFW_ANALYSE_T b{0, "/mnt/none/such", Events::nfy, &bad};
    ASSERT_EQ(x_fm_mfw_analyse(&b, &h), FMR_OK);
    ASSERT_TRUE(bad.wait());
    ASSERT_EQ(bad.kinds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(bad.list[0].a, 1u);
}

// ---------------------------------------------------------------------------
// Calls from the callbacks, and what a failing allocation leaves.

// What the first callback of a creation or analysis does.
enum class Act { kNothing, kCloseSeries, kClosePlain, kOtherThreadCloses, kWaitForAnalysis, kFreeRequest };

struct CallIn {
    Act act = Act::kNothing;
    HANDLE_T h_series = NULL_HANDLE, h_plain = NULL_HANDLE;
    bool acted = false;  // only the callback's thread touches it before the end
    std::optional<int32_t> answer;
    std::string mp;  // the volume an analysis asked from the callback looks at
    std::shared_ptr<Events> other = std::make_shared<Events>();
    Events events;

    static void nfy(HANDLE_T h_req, void *tag, uint32_t ev, void *data) {
        CallIn *c = static_cast<CallIn *>(tag);
        if (!c->acted) {
            c->acted = true;
            const HANDLE_T series = c->h_series;
            switch (c->act) {
            case Act::kNothing: break;
            case Act::kCloseSeries: c->answer = x_fm_mfw_close(series); break;
            case Act::kClosePlain: c->answer = x_fm_mfw_close(c->h_plain); break;
            case Act::kOtherThreadCloses: c->answer = answer_within([series] { return x_fm_mfw_close(series); }); break;
            case Act::kFreeRequest: c->answer = x_handle_free(h_req); break;
            case Act::kWaitForAnalysis: {
                c->other->analysis = true;
                FM_MFW_ANALYSE_T a{0, c->mp.c_str(), Events::nfy, c->other.get()};
                HANDLE_T h = NULL_HANDLE;
                c->answer = x_fm_mfw_analyse(&a, &h);
                if (c->answer == FMR_OK && !c->other->wait()) c->answer = FMR_BUSY;  // not ended in time
                break;
            }
            }
        }
        Events::nfy(h_req, &c->events, ev, data);
    }
};

struct CallInCase {
    const char *name;
    Act act;
};

// A callback of a creation or an analysis closes a series or a plain file,
// or waits for another thread that closes one, or for an analysis (of the
// same volume), or frees its request's handle (refused): each close
// answers, the request ends, and later closes answer too.
TEST(MfwCreate, CallbacksCloseAndWaitForOthers) {
    const CallInCase cases[] = {
        {"calls nothing", Act::kNothing},
        {"closes a series", Act::kCloseSeries},
        {"closes a plain file", Act::kClosePlain},
        {"waits for another thread's close", Act::kOtherThreadCloses},
        {"waits for an analysis", Act::kWaitForAnalysis},
        {"frees its request's handle", Act::kFreeRequest},
    };
    const std::string mp = attach_volume(uniq("cb"));
    for (bool create : {false, true}) {
        for (const CallInCase &k : cases) {
            SCOPED_TRACE(std::string(create ? "creation, " : "analysis, ") + k.name);
            FatVolume v;
            const std::string dir = mp + "/" + uniq("s");
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            const std::string desc = make_series(dir, 0, {4096, 100});
            auto c = std::make_shared<CallIn>();
            c->act = k.act;
            c->mp = v.mp;
            HANDLE_T later = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &c->h_series), FMR_OK);
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &later), FMR_OK);
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, part_name(dir, 1).c_str(), FM_OPEN_READ, 0, 0, &c->h_plain), FMR_OK);
            HANDLE_T req = NULL_HANDLE;
            if (create) {
                FM_MFW_CREATE_T rec = create_rec(v.mp, 0, 10000, nullptr);
                rec.pf_nfy = CallIn::nfy;
                rec.pv_tag = c.get();
                ASSERT_EQ(x_fm_mfw_create(&rec, &req), FMR_OK);
            } else {
                c->events.analysis = true;
                FM_MFW_ANALYSE_T a{0, v.mp.c_str(), CallIn::nfy, c.get()};
                ASSERT_EQ(x_fm_mfw_analyse(&a, &req), FMR_OK);
            }
            if (!c->events.wait()) {
                ADD_FAILURE() << "the request did not end";
                leave_behind(c);  // its thread may still use it
                return;
            }
            EXPECT_EQ(c->events.kinds().back(), create ? FM_MFW_EV_CREATE_DONE : FM_MFW_EV_FREE_SPACE);
            if (k.act == Act::kNothing) {
                EXPECT_FALSE(c->answer.has_value());
            } else if (k.act == Act::kFreeRequest) {
                // The request's handle is the library's, freed once it ended.
                EXPECT_EQ(c->answer, std::optional<int32_t>(HR_FREE_NOT_ALLOWED));
            } else {
                EXPECT_EQ(c->answer, std::optional<int32_t>(FMR_OK));
            }
            const HANDLE_T series = c->h_series, plain = c->h_plain;
            const bool series_open = k.act == Act::kNothing || k.act == Act::kClosePlain ||
                                     k.act == Act::kWaitForAnalysis || k.act == Act::kFreeRequest;
            if (series_open) {
                EXPECT_EQ(answer_within([series] { return x_fm_mfw_close(series); }), std::optional<int32_t>(FMR_OK));
            }
            if (k.act != Act::kClosePlain) {
                EXPECT_EQ(answer_within([plain] { return x_fm_mfw_close(plain); }), std::optional<int32_t>(FMR_OK));
            }
            EXPECT_EQ(answer_within([later] { return x_fm_mfw_close(later); }), std::optional<int32_t>(FMR_OK));
            FM_FILE_INFO_T fi{};
            EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi), FMR_OK);
            EXPECT_EQ(fi.ui8_size, 4196u) << "the series stays whole";
            if (create) {
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (v.mp + "/rec.mfw").c_str()), FMR_OK);
            }
        }
    }
    detach_volume(mp);
}

// The threads of this process whose names start with prefix.
int threads_named(const std::string &prefix) {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string comm = read_real("/proc/self/task/" + std::string(e->d_name) + "/comm");
        if (comm.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    closedir(d);
    return n;
}

// Whether every request thread of the kind has ended (within 20 s).
bool request_threads_end(bool create) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (threads_named(create ? "MFW_CRET" : "MFW_ANLS") != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A request whose callback ends its thread (x_thread_exit at its n-th
// event), with a second request of the same kind waiting, beside the same
// callback that returns.
struct EndsInCallback {
    int exit_at = -1;  // -1: returns every time
    std::atomic<int> calls{0};
    Events reached;  // ended by the exit's event, or by the request's end

    static void nfy(HANDLE_T h_req, void *tag, uint32_t ev, void *data) {
        EndsInCallback *c = static_cast<EndsInCallback *>(tag);
        if (c->calls++ == c->exit_at) {
            {
                std::lock_guard<std::mutex> g(c->reached.m);
                c->reached.ended = true;
                c->reached.cv.notify_all();
            }
            x_thread_exit();
        }
        Events::nfy(h_req, &c->reached, ev, data);
    }
};

struct EndCase {
    const char *name;
    bool create;
    int exit_at;
};

TEST(MfwCreate, AThreadEndingInACallbackLetsGoOfItsTurn) {
    const EndCase cases[] = {
        {"analysis, callback returns", false, -1},
        {"analysis, thread ends at the first event", false, 0},
        {"creation, callback returns", true, -1},
        {"creation, thread ends while a part is made", true, 3},
    };
    for (const EndCase &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string mp = attach_volume(uniq("end"));
        const std::string desc = make_series(mp, 0, {4096, 100});
        HANDLE_T series = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &series), FMR_OK);
        {
            FatVolume v;
            auto first = std::make_shared<EndsInCallback>();
            auto second = std::make_shared<Events>();
            first->exit_at = k.exit_at;
            first->reached.analysis = second->analysis = !k.create;
            HANDLE_T req = NULL_HANDLE;
            if (k.create) {
                FM_MFW_CREATE_T rec = create_rec(v.mp, 0, 10000, nullptr);
                rec.pf_nfy = EndsInCallback::nfy;
                rec.pv_tag = first.get();
                ASSERT_EQ(x_fm_mfw_create(&rec, &req), FMR_OK);
                rec = create_rec(v.mp, 0, 5000, second.get());
                rec.ps_desc_name = "two.mfw";
                rec.ps_pattern = "two%03d.ts";
                ASSERT_EQ(x_fm_mfw_create(&rec, &req), FMR_OK);
            } else {
                FM_MFW_ANALYSE_T a{0, v.mp.c_str(), EndsInCallback::nfy, first.get()};
                ASSERT_EQ(x_fm_mfw_analyse(&a, &req), FMR_OK);
                a = FM_MFW_ANALYSE_T{0, v.mp.c_str(), Events::nfy, second.get()};
                ASSERT_EQ(x_fm_mfw_analyse(&a, &req), FMR_OK);
            }
            const bool first_ended = first->reached.wait();
            const bool second_ended = first_ended && second->wait();
            if (!second_ended) {
                ADD_FAILURE() << (first_ended ? "the waiting request never ran" : "the request did not end");
                leave_behind(first);  // their threads may still use them
                leave_behind(second);
                return;
            }
            EXPECT_EQ(second->kinds().back(), k.create ? FM_MFW_EV_CREATE_DONE : FM_MFW_EV_FREE_SPACE);
            // Each request's thread ends with it, the one its callback ended
            // too. A client's thread that takes the kind's name then keeps
            // no request from running: it runs under a numbered name.
            EXPECT_TRUE(request_threads_end(k.create)) << "a request's thread outlived it";
            tvmw::test::NameSquatter squatter;
            EXPECT_TRUE(squatter.take(k.create ? "MFW_CRET" : "MFW_ANLS", std::chrono::seconds(5)))
                << "the name stayed held";
            auto third = std::make_shared<Events>();
            third->analysis = !k.create;
            int32_t r_third;
            if (k.create) {
                FM_MFW_CREATE_T rec = create_rec(v.mp, 0, 5000, third.get());
                rec.ps_desc_name = "three.mfw";
                rec.ps_pattern = "three%03d.ts";
                r_third = x_fm_mfw_create(&rec, &req);
            } else {
                FM_MFW_ANALYSE_T a{0, v.mp.c_str(), Events::nfy, third.get()};
                r_third = x_fm_mfw_analyse(&a, &req);
            }
            EXPECT_EQ(r_third, FMR_OK);
            if (r_third == FMR_OK && !third->wait()) {
                ADD_FAILURE() << "the next request never ran";
                leave_behind(third);
            }
            EXPECT_EQ(answer_within([series] { return x_fm_mfw_close(series); }), std::optional<int32_t>(FMR_OK));
            if (k.create) {
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (v.mp + "/two.mfw").c_str()), FMR_OK);
                (void)x_fm_mfw_delete(NULL_HANDLE, (v.mp + "/three.mfw").c_str());  // made where the request ran
                // After an ended thread, the part it was making is closed
                // (the volume then unmounts) and stays.
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (v.mp + (k.exit_at < 0 ? "/rec.mfw" : "/rec000.ts")).c_str()),
                          FMR_OK);
            }
        }
        detach_volume(mp);
    }
}

// Requests that report in a shared order: one held at its first event
// (its callback waits there until let go, 30 s at most), the others
// reporting as they come.
struct RequestOrder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> who;  // the request of each event, in order
    bool go = false;
    void let_go() {
        std::lock_guard<std::mutex> g(m);
        go = true;
        cv.notify_all();
    }
    // Whether request id reported at least once (within 20 s).
    bool reported(int id) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20),
                           [&] { return std::find(who.begin(), who.end(), id) != who.end(); });
    }
    // Whether every event of a came before the first of b.
    bool all_before(int a, int b) {
        std::lock_guard<std::mutex> g(m);
        const auto first_b = std::find(who.begin(), who.end(), b);
        return first_b != who.end() && std::find(first_b, who.end(), a) == who.end();
    }
};

struct HeldRequest {
    int id = 0;
    bool hold = false;
    std::shared_ptr<RequestOrder> order;
    Events events;
    static void nfy(HANDLE_T h_req, void *tag, uint32_t ev, void *data) {
        HeldRequest *r = static_cast<HeldRequest *>(tag);
        {
            std::unique_lock<std::mutex> g(r->order->m);
            const bool first = std::find(r->order->who.begin(), r->order->who.end(), r->id) == r->order->who.end();
            r->order->who.push_back(r->id);
            r->order->cv.notify_all();
            if (first && r->hold) r->order->cv.wait_for(g, std::chrono::seconds(30), [r] { return r->order->go; });
        }
        Events::nfy(h_req, &r->events, ev, data);
    }
    // Asks for an analysis of mp, or the creation of a 5000-byte series
    // "<name>.mfw" there: the call's answer.
    int32_t ask(bool create, const std::string &mp, const std::string &name) {
        HANDLE_T req = NULL_HANDLE;
        events.analysis = !create;
        if (!create) {
            FM_MFW_ANALYSE_T a{0, mp.c_str(), nfy, this};
            return x_fm_mfw_analyse(&a, &req);
        }
        const std::string desc = name + ".mfw", pattern = name + "%03d.ts";
        FM_MFW_CREATE_T c = create_rec(mp, 0, 5000, nullptr);
        c.pf_nfy = nfy;
        c.pv_tag = this;
        c.ps_desc_name = desc.c_str();
        c.ps_pattern = pattern.c_str();
        return x_fm_mfw_create(&c, &req);
    }
};

// Where the second request of ARequestWhoseCallbackWaitsHoldsNoRequestElsewhere
// goes.
enum class Second { kOtherVolume, kSameVolume, kNoVolume };

struct SecondRequestCase {
    const char *name;
    bool create;
    Second where;
    bool served;  // the second ends while the first's callback waits
};

// A request whose callback waits (as one inside a stuck stick waits) holds
// no request of the same kind elsewhere: each runs on a thread of its own,
// which ends with it. An analysis of the same volume runs too (a callback
// holds no operation turn), while a creation there waits for the one
// before it to end, so that two never share the volume's free room. (The
// volumes here are folders of one file system, one volume to the turns: a
// creation on another volume is tried on sticks of their own, in
// storage_volumes_test; here one on a path no volume holds.)
TEST(MfwCreate, ARequestWhoseCallbackWaitsHoldsNoRequestElsewhere) {
    const SecondRequestCase cases[] = {
        {"analysis, another volume", false, Second::kOtherVolume, true},
        {"analysis, same volume", false, Second::kSameVolume, true},
        {"analysis, no volume", false, Second::kNoVolume, true},
        {"creation, no volume", true, Second::kNoVolume, true},
        {"creation, same volume", true, Second::kSameVolume, false},
    };
    for (const SecondRequestCase &k : cases) {
        SCOPED_TRACE(k.name);
        FatVolume a, b;
        const std::string where = k.where == Second::kOtherVolume  ? b.mp
                                  : k.where == Second::kSameVolume ? a.mp
                                                                   : "/mnt/" + uniq("none");
        auto order = std::make_shared<RequestOrder>();
        auto first = std::make_shared<HeldRequest>();
        auto second = std::make_shared<HeldRequest>();
        first->id = 1;
        first->hold = true;
        second->id = 2;
        first->order = second->order = order;
        ASSERT_EQ(first->ask(k.create, a.mp, "one"), FMR_OK);
        ASSERT_TRUE(order->reported(1));
        ASSERT_EQ(second->ask(k.create, where, "two"), FMR_OK);
        bool ended = true;
        if (k.served) {
            EXPECT_TRUE(ended = second->events.wait()) << "the second request waited for the first one's callback";
            order->let_go();
        } else {
            order->let_go();
            ended = second->events.wait();
            EXPECT_TRUE(ended);
            EXPECT_TRUE(order->all_before(1, 2)) << "two creations on one volume at once";
        }
        if (!first->events.wait() || !ended) {
            ADD_FAILURE() << "a request did not end";
            leave_behind(first);  // their threads may still use them
            leave_behind(second);
            return;
        }
        const uint32_t done = k.create ? FM_MFW_EV_CREATE_DONE : FM_MFW_EV_FREE_SPACE;
        const uint32_t failed = k.create ? FM_MFW_EV_CREATE_FAIL : FM_MFW_EV_ANALYSE_FAIL;
        EXPECT_EQ(first->events.kinds().back(), done);
        EXPECT_EQ(second->events.kinds().back(), k.where == Second::kNoVolume ? failed : done);
        EXPECT_TRUE(request_threads_end(k.create)) << "a request's thread outlived it";
        if (k.create) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (a.mp + "/one.mfw").c_str()), FMR_OK);
        }
        if (k.create && k.where != Second::kNoVolume) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (where + "/two.mfw").c_str()), FMR_OK);
        }
    }
}

// Requests of one kind in flight at once are bounded: with as many waiting
// (the first one's callback waits, the others behind it or beside it) the
// next is refused with FMR_BUSY and nothing of it stays; once they end,
// their threads are gone and a request is taken again.
TEST(MfwCreate, RequestsInFlightAreBounded) {
    constexpr int kInFlight = 16;
    for (bool create : {false, true}) {
        SCOPED_TRACE(create ? "creation" : "analysis");
        FatVolume v;
        auto order = std::make_shared<RequestOrder>();
        std::vector<std::shared_ptr<HeldRequest>> reqs;
        for (int i = 0; i < kInFlight; ++i) {
            auto r = std::make_shared<HeldRequest>();
            r->id = i + 1;
            r->hold = true;
            r->order = order;
            reqs.push_back(r);
            ASSERT_EQ(r->ask(create, v.mp, "s" + std::to_string(i)), FMR_OK) << i;
            if (i == 0) {
                ASSERT_TRUE(order->reported(1));
            }
        }
        auto refused = std::make_shared<HeldRequest>();
        refused->order = order;
        const int32_t over = refused->ask(create, v.mp, "over");
        EXPECT_EQ(over, FMR_BUSY);
        if (over == FMR_OK) leave_behind(refused);  // it runs: its callback uses it
        order->let_go();
        bool all = true;
        for (const auto &r : reqs) all = r->events.wait() && all;
        if (!all) {
            ADD_FAILURE() << "a request did not end";
            for (const auto &r : reqs) leave_behind(r);
            return;
        }
        EXPECT_TRUE(request_threads_end(create)) << "a request's thread outlived it";
        {
            std::lock_guard<std::mutex> g(order->m);
            EXPECT_EQ(std::count(order->who.begin(), order->who.end(), 0), 0) << "the refused request reported";
        }
        auto again = std::make_shared<HeldRequest>();
        again->id = kInFlight + 1;
        again->order = order;
        ASSERT_EQ(again->ask(create, v.mp, "again"), FMR_OK);
        if (!again->events.wait()) {
            ADD_FAILURE() << "the request did not end";
            leave_behind(again);
            return;
        }
        if (create) {
            for (int i = 0; i < kInFlight; ++i) {
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (v.mp + "/s" + std::to_string(i) + ".mfw").c_str()), FMR_OK);
            }
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (v.mp + "/again.mfw").c_str()), FMR_OK);
        }
    }
}

// A request refused (FMR_BUSY: as many in flight as allowed, or every
// thread name of its kind held by the host's threads) lets go of its
// handle as a request that ended does: not while an abort looks at it. A
// client aborting a stale value, which the refused request took meanwhile
// (a handle library that hands a freed value out again at once), meets a
// whole request or no handle, never one being freed.
TEST(MfwCreate, ARefusedRequestsHandleGoesOnlyOnceNoAbortLooksAtIt) {
    tvmw::test::HandleMode reuse(true);
    for (const bool names : {false, true}) {
        SCOPED_TRACE(names ? "every name held" : "as many in flight as allowed");
        FatVolume v;
        auto order = std::make_shared<RequestOrder>();
        std::vector<std::shared_ptr<HeldRequest>> held;
        std::vector<std::unique_ptr<tvmw::test::NameSquatter>> squatters;
        if (names) {
            for (int n = 1; n <= 99; ++n) {
                const std::string name = n == 1 ? "MFW_CRET" : "MFW_CRET_" + std::to_string(n);
                squatters.push_back(std::make_unique<tvmw::test::NameSquatter>());
                ASSERT_TRUE(squatters.back()->take(name.c_str(), std::chrono::seconds(5))) << name;
            }
        } else {
            for (int i = 0; i < 16; ++i) {
                auto r = std::make_shared<HeldRequest>();
                r->id = i + 1;
                r->hold = true;
                r->order = order;
                ASSERT_EQ(r->ask(true, v.mp, "s" + std::to_string(i)), FMR_OK) << i;
                held.push_back(r);
                if (i == 0) {
                    ASSERT_TRUE(order->reported(1));
                }
            }
        }
        // The value each refused request takes: the one freed last.
        HANDLE_T stale = NULL_HANDLE;
        ASSERT_EQ(x_sema_create(&stale, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
        ASSERT_EQ(x_sema_delete(stale), OSR_OK);
        std::atomic<bool> stop{false};
        std::atomic<int> met{0};
        std::thread aborter([&stop, &met, stale] {
            while (!stop.load()) {
                if (x_fm_mfw_abort_async(stale) == FMR_OK) met.fetch_add(1);
            }
        });
        const int rounds = tvmw::test::loop_count(names ? 300 : 3000);
        int refused = 0;
        for (int i = 0; i < rounds; ++i) {
            auto r = std::make_shared<HeldRequest>();
            r->order = order;
            const int32_t rc = r->ask(true, v.mp, "over");
            if (rc == FMR_BUSY) {
                ++refused;
            } else {
                ADD_FAILURE() << "answered " << rc;
                leave_behind(r);
                break;
            }
        }
        stop.store(true);
        aborter.join();
        EXPECT_EQ(refused, rounds);
        squatters.clear();
        order->let_go();
        for (const auto &r : held) {
            if (!r->events.wait()) {
                ADD_FAILURE() << "a request did not end";
                leave_behind(r);
            }
        }
        EXPECT_TRUE(request_threads_end(true)) << "a request's thread outlived it";
        for (int i = 0; i < static_cast<int>(held.size()); ++i) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, (v.mp + "/s" + std::to_string(i) + ".mfw").c_str()), FMR_OK);
        }
    }
}

// A creation's callback unmounts its volume while a part is being made
// (the part's handle goes with it) and another client opens files on
// another volume, which take the freed values on a handle library that
// hands them out again at once (other handles made first, from none to
// two, so that a file handle of theirs meets the part's value). The
// creation fails; the other client's files stay open, as long as they
// were, and whole.
TEST(MfwCreate, ACreationWhoseVolumeWentLeavesTheFilesThatTookItsValues) {
    tvmw::test::HandleMode reuse(true);
    const std::string other = attach_volume(uniq("ov"));
    write_real(real(other + "/f"), "another client's");
    for (int before = 0; before < 3; ++before) {
        SCOPED_TRACE(before);
        std::vector<HANDLE_T> theirs(8, NULL_HANDLE), made;
        {
            FatVolume v;
            Events e;
            e.at_alloc = [&](int n) {
                if (n != 1) return;
                EXPECT_EQ(x_fm_umount(NULL_HANDLE, v.mp.c_str()), FMR_OK);
                for (int i = 0; i < before; ++i) {
                    HANDLE_T x = NULL_HANDLE;
                    if (x_sema_create(&x, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) == OSR_OK) made.push_back(x);
                }
                for (HANDLE_T &x : theirs)
                    EXPECT_EQ(x_fm_open(NULL_HANDLE, (other + "/f").c_str(), FM_OPEN_RDWR, 0, 0, &x), FMR_OK);
            };
            FM_MFW_CREATE_T c = create_rec(v.mp, 0, 10000, &e);
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_create(&c, &h), FMR_OK);
            ASSERT_TRUE(e.wait()) << "the creation did not end";
            EXPECT_EQ(e.kinds().back(), FM_MFW_EV_CREATE_FAIL);
            EXPECT_EQ(x_fm_mount(NULL_HANDLE, v.dev.c_str(), NULL_HANDLE, v.mp.c_str()), FMR_OK);  // for its end
        }
        for (HANDLE_T x : made) (void)x_sema_delete(x);  // ours
        for (HANDLE_T x : theirs) {
            FM_FILE_INFO_T fi{};
            EXPECT_EQ(x_fm_get_info_by_handle(x, &fi), FMR_OK) << x;
            EXPECT_EQ(fi.ui8_size, 16u) << x;
            EXPECT_EQ(x_fm_close(x), FMR_OK) << x;
        }
        EXPECT_EQ(read_real(real(other + "/f")), "another client's");
    }
    detach_volume(other);
}

struct SpellingCase {
    const char *name;
    const char *between;  // between the folder and the descriptor's name
};

// A delete spelled differently from the open finds the open series: it
// answers -12, the series answers -31, and its files go at the last close.
// The file manager walks a folder and then reads ".." by taking it away
// again: "dir/x/../rec.mfw" is the descriptor (x a folder in dir).
TEST_F(Mfw, ADeleteSpelledAnotherWayFindsTheOpenSeries) {
    const SpellingCase cases[] = {
        {"same spelling", "/"},
        {"doubled slash", "//"},
        {"dot folder", "/./"},
        {"a folder and back", "/x/../"},
        {"two folders and back", "/x/./y//../../"},
    };
    for (const SpellingCase &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string dir = mp_ + "/" + uniq("w");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (dir + "/x").c_str(), 0755), FMR_OK);
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, (dir + "/x/y").c_str(), 0755), FMR_OK);
        const std::string desc = make_series(dir, 0, {4096, 100});
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        const std::string other = dir + k.between + "rec.mfw";
        EXPECT_EQ(answer_within([other] { return x_fm_mfw_delete(NULL_HANDLE, other.c_str()); }),
                  std::optional<int32_t>(FMR_BUSY));
        char buf[16];
        uint32_t got = 0;
        EXPECT_EQ(x_fm_mfw_read(h, buf, sizeof buf, &got), FMR_DEVICE_REMOVED);
        EXPECT_TRUE(real_exists(real(part_name(dir, 1)))) << "nothing goes while it is open";
        EXPECT_EQ(answer_within([h] { return x_fm_mfw_close(h); }), std::optional<int32_t>(FMR_OK));
        EXPECT_FALSE(real_exists(real(desc)));
        EXPECT_FALSE(real_exists(real(part_name(dir, 0))));
        EXPECT_FALSE(real_exists(real(part_name(dir, 1))));
    }
}

struct ShortPartCase {
    const char *name;
    int cut_part;  // -1: none
    uint32_t bytes;
    int32_t cond;
};

// An asynchronous read over three parts, one of them cut short after the
// open: the count covers only the bytes read in order, up to the gap.
TEST_F(Mfw, AnAsynchronousReadCountsOnlyTheBytesReadInOrder) {
    const ShortPartCase cases[] = {
        {"no part cut", -1, 12288, FM_ASYNC_COND_READ_OK},
        {"part 0 cut to 100 bytes", 0, 100, FM_ASYNC_COND_ABORT},
        {"part 1 cut to 100 bytes", 1, 4196, FM_ASYNC_COND_ABORT},
    };
    for (const ShortPartCase &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string dir = mp_ + "/" + uniq("a");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
        const std::string desc = make_series(dir, 0, {4096, 4096, 4096});
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        if (k.cut_part >= 0) {
            ASSERT_EQ(truncate(real(part_name(dir, static_cast<uint32_t>(k.cut_part))).c_str(), 100), 0);
        }
        auto buf = std::make_shared<std::vector<char>>(12288, '\0');
        auto w = std::make_shared<AsyncWait>();
        HANDLE_T req = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_read_async(h, buf->data(), 12288, 128, AsyncWait::nfy, w.get(), &req), FMR_OK);
        if (!w->wait()) {
            ADD_FAILURE() << "the read did not end";
            leave_behind(w);  // still the request's tag and buffer
            leave_behind(buf);
            return;
        }
        EXPECT_EQ(w->bytes, k.bytes);
        EXPECT_EQ(w->cond, k.cond);
        EXPECT_TRUE(std::string(buf->data(), std::min<uint32_t>(w->bytes, 12288)) ==
                    stream(0, std::min<uint32_t>(w->bytes, 12288)));
        // The request retired, then the series closed.
        ASSERT_EQ(answer_within([] { return tvmw::fm::mfw::worker_sync(); }), std::optional<int32_t>(FMR_OK));
        EXPECT_EQ(answer_within([h] { return x_fm_mfw_close(h); }), std::optional<int32_t>(FMR_OK));
    }
}

// Memory running out inside a series call that takes a path: the answer is
// either the series' own (its content, its size, every file gone) or a
// failure with every file as it was; a delete stopped halfway leaves the
// descriptor and the first parts, and deleting again finishes it. Never the
// descriptor taken for a plain file.
struct OomCall {
    const char *name;
    // out: the handle opened, or the size found
    int32_t (*call)(const std::string &desc, uint64_t *out);
};

class MfwOom : public MfwCut {};

TEST_F(MfwOom, EveryFailingAllocationLeavesTheSeriesWholeOrGone) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const OomCall calls[] = {
        {"open",
         [](const std::string &desc, uint64_t *out) {
             HANDLE_T h = NULL_HANDLE;
             int32_t rc = x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h);
             *out = h;
             return rc;
         }},
        {"information by name",
         [](const std::string &desc, uint64_t *out) {
             FM_FILE_INFO_T fi{};
             int32_t rc = x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi);
             *out = fi.ui8_size;
             return rc;
         }},
        {"delete", [](const std::string &desc, uint64_t *) { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); }},
    };
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const uint64_t head = kind == 1 ? 1024 : 0;
        const std::string whole = stream(head, 12288 - head);
        for (const OomCall &c : calls) {
            const bool del = std::string(c.name) == "delete";
            for (AllocFailure::Mode mode : {AllocFailure::kOnce, AllocFailure::kFromThenOn}) {
                bool reached = true;
                for (int n = 0; reached && n < 400; ++n) {
                    if (!sweep_point(n)) continue;
                    SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind) +
                                 (mode == AllocFailure::kOnce ? ", allocation " : ", allocations from ") +
                                 std::to_string(n) + " failing");
                    const std::string desc = put_series(kind, {4096, 4096, 4096});
                    forget();
                    std::vector<std::string> files;
                    for (uint32_t i = 0; i < 3; ++i) files.push_back(part_name(mp_, i));
                    if (kind == 0) files.push_back(desc);
                    std::vector<std::string> before;
                    for (const std::string &f : files) before.push_back(fm_get(f));
                    std::optional<int32_t> rc;
                    auto out = std::make_shared<uint64_t>(0);
                    {
                        AllocFailure fail(n, mode);
                        rc = answer_within([call = c.call, desc, out] { return call(desc, out.get()); });
                        reached = AllocFailure::exhausted();
                    }
                    ASSERT_TRUE(rc.has_value()) << "the call did not come back";
                    if (!reached) {
                        EXPECT_EQ(*rc, FMR_OK) << "nothing failed";
                    }
                    if (*rc < 0) {
                        // Failed: what the failed delete left is a prefix
                        // of the parts and the descriptor, unchanged.
                        bool gone = false;
                        for (size_t i = 0; i < files.size(); ++i) {
                            const bool desc_file = files[i] == desc;
                            if (!exists(files[i])) {
                                EXPECT_TRUE(del && !desc_file) << files[i] << " went";
                                gone = true;
                                continue;
                            }
                            EXPECT_FALSE(gone && !desc_file) << files[i] << " left after a missing part";
                            EXPECT_TRUE(fm_get(files[i]) == before[i]) << files[i] << " changed";
                        }
                        if (del) {
                            forget();
                            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK) << "deleting again";
                        }
                    }
                    if (del) {
                        for (const std::string &f : files) EXPECT_FALSE(exists(f)) << f << " left";
                    } else if (*rc == FMR_OK && std::string(c.name) == "open") {
                        const HANDLE_T h = static_cast<HANDLE_T>(*out);
                        EXPECT_TRUE(read_all(h, 5000) == whole) << "the series is read, not its descriptor";
                        EXPECT_EQ(answer_within([h] { return x_fm_mfw_close(h); }), std::optional<int32_t>(FMR_OK));
                    } else if (*rc == FMR_OK) {
                        EXPECT_EQ(*out, whole.size()) << "the series' size";
                    }
                }
                EXPECT_FALSE(reached) << "the sweep ended with a call that met no failure";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Volumes that number a file anew once the kernel forgets it (FAT and
// exFAT), played by the Linux back end's renumbering seam: a file nobody
// holds open gets a new number at each renumbering (or at every look), one
// held open keeps its number. And a stick whose sync fails.

// A new number at every look for a scope (always), else only at each
// tvmw::fm::linux_renumber_closed().
struct Renumbering {
    explicit Renumbering(bool always) { tvmw::fm::linux_renumber_always(always); }
    ~Renumbering() { tvmw::fm::linux_renumber_always(false); }
    Renumbering(const Renumbering &) = delete;
    Renumbering &operator=(const Renumbering &) = delete;
};

// Every volume taken for one that numbers a closed file anew, as FAT and
// exFAT are, for a scope: the renumbering seam then plays FAT on the test's
// folder (elsewhere a number changed means another file).
struct ModelFat {
    ModelFat() { tvmw::fm::linux_model_renumbering(true); }
    ~ModelFat() { tvmw::fm::linux_model_renumbering(false); }
    ModelFat(const ModelFat &) = delete;
    ModelFat &operator=(const ModelFat &) = delete;
};

enum class Numbering { kStable, kOnceAfterPart0, kAtEveryLook };

struct RenumberCreateCase {
    const char *what;
    Numbering numbering;
};

// A creation nobody disturbs completes, whatever the volume's numbering:
// the parts made are taken by their names and sizes, not by a number read
// while they were open and compared after they were closed.
TEST(MfwCreate, PartsNumberedAnewAfterTheyWereMadeLeaveTheCreationWhole) {
    const RenumberCreateCase cases[] = {
        {"control: numbers kept", Numbering::kStable},
        {"every closed file numbered anew after part 0 was made", Numbering::kOnceAfterPart0},
        {"a new number at every look", Numbering::kAtEveryLook},
    };
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const RenumberCreateCase &k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", kind " + std::to_string(kind));
            FatVolume v;
            Renumbering seam(k.numbering == Numbering::kAtEveryLook);
            Events e;
            e.at_alloc = [&](int n) {
                if (n == 2 && k.numbering == Numbering::kOnceAfterPart0) tvmw::fm::linux_renumber_closed();
            };
            ASSERT_NO_FATAL_FAILURE(create_10000(v.mp, &e, kind));
            EXPECT_EQ(e.list.back().ev, FM_MFW_EV_CREATE_DONE) << "reason " << e.list.back().a;
            const std::string desc = kind == 0 ? v.mp + "/rec.mfw" : part_name(v.mp, 0);
            FM_FILE_INFO_T info{};
            EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &info), FMR_OK);
            EXPECT_EQ(info.ui8_size, 10000u);
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_FALSE(real_exists(real(part_name(v.mp, i)))) << "part " << i;
                (void)unlink(real(part_name(v.mp, i)).c_str());
            }
            (void)unlink(real(v.mp + "/rec.mfw").c_str());
        }
    }
}

// A delete of a series whose parts were numbered anew while the service
// knew them (each part closed, or only the current one held open) takes
// every part and the descriptor; a file of the user's put in a part's
// place (another size) stays all the same.
enum class DeleteWhen { kWhileOpen, kAfterClose };

struct RenumberDeleteCase {
    const char *what;
    DeleteWhen when;
    bool renumbered;
    bool users_file;  // part 1 replaced by a file of the user's before the renumbering
};

TEST_F(Mfw, ASeriesDeletedAfterItsPartsWereNumberedAnewLeavesNoPart) {
    const RenumberDeleteCase cases[] = {
        {"control: deleted while open", DeleteWhen::kWhileOpen, false, false},
        {"deleted while open, its closed parts numbered anew", DeleteWhen::kWhileOpen, true, false},
        {"control: deleted after the close", DeleteWhen::kAfterClose, false, false},
        {"part 0 held open while the others were numbered anew, deleted after the close", DeleteWhen::kAfterClose, true,
         false},
        {"a file of the user's in part 1's place, numbered anew, deleted while open", DeleteWhen::kWhileOpen, true,
         true},
        {"a file of the user's in part 1's place, numbered anew, deleted after the close", DeleteWhen::kAfterClose,
         true, true},
    };
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const RenumberDeleteCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            ModelFat fat;
            const std::string dir = mp_ + "/" + uniq("s");
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            const std::string desc = make_series(dir, kind, {4096, 4096, 4096, 4096, 1000});
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
            if (c.users_file) {
                ASSERT_EQ(fm_put(dir + "/mine", "mine"), FMR_OK);
                ASSERT_EQ(x_fm_delete_file(NULL_HANDLE, part_name(dir, 1).c_str()), FMR_OK);
                ASSERT_EQ(x_fm_rename(NULL_HANDLE, (dir + "/mine").c_str(), NULL_HANDLE, part_name(dir, 1).c_str()),
                          FMR_OK);
            }
            if (c.renumbered) tvmw::fm::linux_renumber_closed();
            if (c.when == DeleteWhen::kWhileOpen) {
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_BUSY);
            }
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
            if (c.when == DeleteWhen::kAfterClose) {
                EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
            }
            EXPECT_FALSE(real_exists(real(desc))) << "the descriptor";
            for (uint32_t i = 0; i < 5; ++i) {
                if (c.users_file && i == 1) {
                    EXPECT_EQ(read_real(real(part_name(dir, 1))), "mine") << "the user's file";
                } else {
                    EXPECT_FALSE(real_exists(real(part_name(dir, i)))) << "part " << i;
                }
            }
            FM_FILE_INFO_T fi{};
            EXPECT_NE(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi), FMR_OK);
        }
    }
}

// A growth whose descriptor reaches its write but not its sync (a failing
// or pulled stick): the write answers the failure, and the series stays
// whole with everything written before, through its open handle, to a new
// open and after the last close, whichever count the volume kept. The
// control: the same growth with the sync working.
TEST_F(Mfw, AGrowthWhoseDescriptorSyncFailsLeavesTheSeriesReadable) {
    namespace seam = tvmw::os::seam;
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(fails ? "the descriptor's sync fails" : "control") + ", kind " +
                         std::to_string(kind));
            const std::string dir = mp_ + "/" + uniq("g");
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            const std::string desc = make_series(dir, kind, {4096, 4000});
            const uint64_t head = kind == 1 ? 1024 : 0;
            const std::string old = stream(head, 8096 - head), add = stream(8096, 200);
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
            uint64_t pos = 0;
            ASSERT_EQ(x_fm_mfw_lseek(h, static_cast<int64_t>(old.size()), FM_SEEK_BGN, &pos), FMR_OK);
            uint32_t done = 0;
            // The growth's only sync is the descriptor's: the new part is
            // made empty, and the parts before are written after it.
            seam::set_fail(seam::Fail::kFileSync, fails ? 1 : 0);
            const int32_t wrc = x_fm_mfw_write(h, add.data(), static_cast<uint32_t>(add.size()), &done);
            seam::set_fail(seam::Fail::kFileSync, 0);
            EXPECT_EQ(wrc, fails ? FMR_DEVICE_ERROR : FMR_OK);
            const std::string want = fails ? old : old + add;
            uint8_t multi = 0, complete = 0;
            EXPECT_EQ(x_fm_mfw_check(NULL_HANDLE, desc.c_str(), &multi, &complete), FMR_OK);
            EXPECT_EQ(complete, 1) << "while open";
            FM_FILE_INFO_T fi{};
            EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi), FMR_OK);
            EXPECT_GE(fi.ui8_size, old.size());
            ASSERT_EQ(x_fm_mfw_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
            EXPECT_TRUE(read_all(h, 997) == want) << "through the open handle";
            HANDLE_T h2 = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h2), FMR_OK);
            EXPECT_TRUE(read_all(h2, 997) == want) << "through a second open";
            EXPECT_EQ(x_fm_mfw_close(h2), FMR_OK);
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
            EXPECT_EQ(x_fm_mfw_check(NULL_HANDLE, desc.c_str(), &multi, &complete), FMR_OK);
            EXPECT_EQ(complete, 1) << "after the last close";
            EXPECT_EQ(x_fm_mfw_get_info_by_name(NULL_HANDLE, desc.c_str(), &fi), FMR_OK);
            EXPECT_EQ(fi.ui8_size, want.size());
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
            EXPECT_TRUE(read_all(h, 997) == want) << "after the last close";
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
            EXPECT_EQ(real_exists(real(part_name(dir, 2))), !fails) << "the empty part goes with the close";
        }
    }
}

// A series of two parts (4096 and 4000 bytes) in a folder of its own on the
// volume mp, for the rows that grow it: its folder, its descriptor, its
// head's length and the bytes it reads.
struct GrownSeries {
    std::string dir, desc;
    uint64_t head = 0;
    std::string want;
};

void make_grown_series(const std::string &mp, const char *prefix, uint32_t kind, GrownSeries *s) {
    s->dir = mp + "/" + uniq(prefix);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, s->dir.c_str(), 0755), FMR_OK);
    s->desc = make_series(s->dir, kind, {4096, 4000});
    s->head = kind == 1 ? 1024 : 0;
    s->want = stream(s->head, 8096 - s->head);
}

// The series opened for writing, at its end.
void open_at_end(const GrownSeries &s, HANDLE_T *h) {
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, s.desc.c_str(), FM_OPEN_RDWR, 0, 0, h), FMR_OK);
    uint64_t pos = 0;
    ASSERT_EQ(x_fm_mfw_lseek(*h, 0, FM_SEEK_END, &pos), FMR_OK);
}

// After a restart (the series service forgets the volume's series), the
// series reads all that was written.
void reads_whole_after_a_restart(const std::string &mp, const GrownSeries &s, int growth) {
    ASSERT_EQ(tvmw::fm::mfw::post_detach(mp.c_str()), FMR_OK);
    ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, s.desc.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    EXPECT_TRUE(read_all(h, 997) == s.want) << "after a restart, growth " << growth;
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
}

// The next part's name cannot be used: the volume answers an I/O error for
// every new file (as ntfs-3g does, for good, for a name a cut left half
// made), or a folder of the user's holds it. The growth steps over it: the
// last part takes the bytes past its size, the write answers 0 and the
// series reads whole, open and after a restart, and a second growth steps
// over it again; the folder stays. The control makes the part.
enum class NextName { kFree, kEveryCreateFails, kUsersFolder };

struct NextNameCase {
    const char *what;
    NextName name;
};

TEST_F(Mfw, ANextPartNameThatCannotBeUsedIsSteppedOver) {
    namespace fault = tvmw::fm::fault;
    const NextNameCase cases[] = {
        {"control: the name is free", NextName::kFree},
        {"every new file answers an I/O error", NextName::kEveryCreateFails},
        {"a folder of the user's holds the name", NextName::kUsersFolder},
    };
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const NextNameCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            GrownSeries s;
            ASSERT_NO_FATAL_FAILURE(make_grown_series(mp_, "n", kind, &s));
            const std::string &dir = s.dir;
            if (c.name == NextName::kUsersFolder) {
                ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, part_name(dir, 2).c_str(), 0755), FMR_OK);
            }
            for (int growth = 0; growth < 2; ++growth) {
                HANDLE_T h = NULL_HANDLE;
                ASSERT_NO_FATAL_FAILURE(open_at_end(s, &h));
                const std::string add = stream(s.head + s.want.size(), 300);
                fault::Plan p;
                p.e_act = c.name == NextName::kEveryCreateFails ? fault::Act::kFailOn : fault::Act::kNone;
                p.ui4_kinds = fault::bit(fault::Kind::kCreate);
                p.ui4_nth = 1;
                fault::arm(p);
                uint32_t done = 0;
                const int32_t wrc = x_fm_mfw_write(h, add.data(), static_cast<uint32_t>(add.size()), &done);
                fault::disarm();
                EXPECT_EQ(wrc, FMR_OK) << "growth " << growth;
                EXPECT_EQ(done, add.size());
                s.want += add;
                uint64_t pos = 0;
                ASSERT_EQ(x_fm_mfw_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
                EXPECT_TRUE(read_all(h, 997) == s.want) << "through the open handle, growth " << growth;
                EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
                ASSERT_NO_FATAL_FAILURE(reads_whole_after_a_restart(mp_, s, growth));
            }
            struct stat st {};
            const bool made = c.name == NextName::kFree;
            ASSERT_EQ(stat(real(part_name(dir, 2)).c_str(), &st) == 0, c.name != NextName::kEveryCreateFails);
            EXPECT_EQ(S_ISDIR(st.st_mode), c.name == NextName::kUsersFolder) << "the user's folder stays";
            EXPECT_EQ(read_real(real(part_name(dir, 1))).size(), made ? kPart : 4600u);
        }
    }
}

// A folder of the user's at the next part's name, stepped over by a
// growth, then removed: the next growth makes the part after the longer
// last one, the series reads whole open, after a restart and after a seek
// back across the longer part, and its delete removes every part and the
// descriptor, nothing else.
TEST_F(Mfw, APartNameThatBecomesFreeIsTakenByTheNextGrowth) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        GrownSeries s;
        ASSERT_NO_FATAL_FAILURE(make_grown_series(mp_, "f", kind, &s));
        const std::string &dir = s.dir, &desc = s.desc;
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, part_name(dir, 2).c_str(), 0755), FMR_OK);
        const uint64_t adds[] = {600, 5000};
        for (int growth = 0; growth < 2; ++growth) {
            if (growth == 1) {
                ASSERT_EQ(x_fm_delete_dir(NULL_HANDLE, part_name(dir, 2).c_str()), FMR_OK);
            }
            HANDLE_T h = NULL_HANDLE;
            ASSERT_NO_FATAL_FAILURE(open_at_end(s, &h));
            const std::string add = stream(s.head + s.want.size(), adds[growth]);
            uint32_t done = 0;
            EXPECT_EQ(x_fm_mfw_write(h, add.data(), static_cast<uint32_t>(add.size()), &done), FMR_OK) << growth;
            s.want += add;
            // Back into the longer part, across its end.
            const uint64_t at = 8096 - s.head + 100;
            uint64_t pos = 0;
            ASSERT_EQ(x_fm_mfw_lseek(h, static_cast<int64_t>(at), FM_SEEK_BGN, &pos), FMR_OK);
            std::string got(700, '\0');
            done = 0;
            EXPECT_EQ(x_fm_mfw_read(h, got.data(), static_cast<uint32_t>(got.size()), &done), FMR_OK);
            got.resize(done);
            EXPECT_TRUE(got == s.want.substr(at, 700)) << "across the longer part, growth " << growth;
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
            ASSERT_NO_FATAL_FAILURE(reads_whole_after_a_restart(mp_, s, growth));
        }
        struct stat st {};
        ASSERT_EQ(stat(real(part_name(dir, 2)).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the part made once the name was free";
        EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_NE(stat(real(part_name(dir, i)).c_str(), &st), 0) << "part " << i;
        EXPECT_NE(stat(real(desc).c_str(), &st), 0) << "the descriptor";
    }
}

// A part's sync failing when the stream moves on to the next part, or at
// the last close: the write, or the close, answers it (-21), as a plain
// file's close answers the same failure (the first row, the reference).
enum class SyncAt { kPlainFileClose, kSwitchToNextPart, kLastClose, kNone };

struct PartSyncCase {
    const char *what;
    SyncAt at;
    int32_t write_rc, close_rc;
};

TEST_F(Mfw, APartsFailedSyncIsAnsweredByTheWriteOrTheClose) {
    namespace seam = tvmw::os::seam;
    const PartSyncCase cases[] = {
        {"reference: a plain file's close", SyncAt::kPlainFileClose, FMR_OK, FMR_DEVICE_ERROR},
        {"control: no sync fails", SyncAt::kNone, FMR_OK, FMR_OK},
        {"the part left for the next one", SyncAt::kSwitchToNextPart, FMR_DEVICE_ERROR, FMR_OK},
        {"the last close", SyncAt::kLastClose, FMR_OK, FMR_DEVICE_ERROR},
    };
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (const PartSyncCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            const std::string dir = mp_ + "/" + uniq("y");
            ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir.c_str(), 0755), FMR_OK);
            const std::string desc =
                c.at == SyncAt::kPlainFileClose ? dir + "/plain" : make_series(dir, kind, {4096, 4096});
            if (c.at == SyncAt::kPlainFileClose) {
                ASSERT_EQ(fm_put(desc, stream(0, 8192)), FMR_OK);
            }
            const uint64_t head = kind == 1 && c.at != SyncAt::kPlainFileClose ? 1024 : 0;
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
            // 200 bytes over the end of part 0, or within it.
            const uint64_t at = (c.at == SyncAt::kSwitchToNextPart ? 4000 : 1500) - head;
            uint64_t pos = 0;
            ASSERT_EQ(x_fm_mfw_lseek(h, static_cast<int64_t>(at), FM_SEEK_BGN, &pos), FMR_OK);
            const std::string bytes(200, 'w');
            uint32_t done = 0;
            seam::set_fail(seam::Fail::kFileSync, c.at == SyncAt::kSwitchToNextPart ? 1 : 0);
            EXPECT_EQ(x_fm_mfw_write(h, bytes.data(), 200, &done), c.write_rc);
            EXPECT_EQ(done, 200u);
            seam::set_fail(seam::Fail::kFileSync, c.at == SyncAt::kLastClose || c.at == SyncAt::kPlainFileClose);
            EXPECT_EQ(x_fm_mfw_close(h), c.close_rc);
            seam::set_fail(seam::Fail::kFileSync, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// DLNA version counter, start-up and commands.

TEST(Dlna, CountsAndWraps) {
    ASSERT_EQ(dlnafs_version_control_start(), 0);
    EXPECT_EQ(dlnafs_get_latest_version(), 1u);
    ASSERT_EQ(dlnafs_version_control_start(), 0) << "a restart replaces the timer";
    ASSERT_EQ(dlnafs_version_control_stop(), 0);
    EXPECT_EQ(dlnafs_get_latest_version(), 1u);
    dlnafs_timer_nfy(NULL_HANDLE, nullptr);
    EXPECT_EQ(dlnafs_get_latest_version(), 2u);
    tvmw::fm::seam::dlnafs_set_version(DLNAFS_VERSION_MAX);
    dlnafs_timer_nfy(NULL_HANDLE, nullptr);
    EXPECT_EQ(dlnafs_get_latest_version(), 0u);
    dlnafs_timer_nfy(NULL_HANDLE, nullptr);
    EXPECT_EQ(dlnafs_get_latest_version(), 1u);
    EXPECT_EQ(dlnafs_version_control_stop(), -1) << "nothing runs";
}

TEST(FmStartup, SecondInitChangesNothing) {
    EXPECT_EQ(fm_init(), FMR_OK);
    EXPECT_EQ(x_fm_mfw_init(), FMR_OK);
    FM_FS_INFO_T fs{};
    ASSERT_EQ(x_fm_get_fs_info(NULL_HANDLE, "/", &fs), FMR_OK);
    EXPECT_EQ(fs.ui4_fs_type, FM_TYPE_ROOTFS);
    FM_FILE_INFO_T fi{};
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, "/mnt", &fi), FMR_OK);
}

struct CmdCase {
    const char *name;
    int32_t (*cmd)(int32_t, const char **);
    std::vector<std::string> args;
    int32_t rc;
};

TEST(FmCommands, ArgumentsAndBlockDump) {
    std::string dev =
        make_image_node(uniq("blk"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 950, 4096, 0xA5);
    const CmdCase cases[] = {
        {"getfsinfo usage", fm_cli_getfsinfo, {"getfsinfo"}, FMR_BUSY},
        {"getfsinfo root", fm_cli_getfsinfo, {"getfsinfo", "/"}, FMR_OK},
        {"getfsinfo missing", fm_cli_getfsinfo, {"getfsinfo", "/none"}, FMR_BUSY},
        {"getdirinfo usage", fm_cli_getdirinfo, {"getdirinfo"}, FMR_BUSY},
        {"getdirinfo root", fm_cli_getdirinfo, {"getdirinfo", "/"}, FMR_OK},
        {"getdirinfo missing", fm_cli_getdirinfo, {"getdirinfo", "/none"}, FMR_BUSY},
        {"getblkdev usage", fm_cli_getblkdev, {"getblkdev", dev, "0"}, FMR_BUSY},
        {"count -1", fm_cli_getblkdev, {"getblkdev", dev, "0", "-1"}, FMR_BUSY},
        {"count 0", fm_cli_getblkdev, {"getblkdev", dev, "0", "0"}, FMR_BUSY},
        {"count past 1 MiB", fm_cli_getblkdev, {"getblkdev", dev, "0", "1048577"}, FMR_BUSY},
        {"offset -5", fm_cli_getblkdev, {"getblkdev", dev, "-5", "16"}, FMR_BUSY},
        {"offset text", fm_cli_getblkdev, {"getblkdev", dev, "x", "16"}, FMR_BUSY},
        {"missing device", fm_cli_getblkdev, {"getblkdev", "/dev/none", "0", "16"}, FMR_OK},
        {"16 bytes", fm_cli_getblkdev, {"getblkdev", dev, "16", "16"}, FMR_OK},
    };
    for (const CmdCase &c : cases) {
        std::vector<const char *> argv;
        for (const std::string &a : c.args) argv.push_back(a.c_str());
        EXPECT_EQ(c.cmd(static_cast<int32_t>(argv.size()), argv.data()), c.rc) << c.name;
    }
    // Through the console: the dump is one line of 16 values.
    std::string want;
    for (int i = 0; i < 16; ++i) want += "A5\t";
    const struct {
        std::string line, text;
    } lines[] = {
        {"mw.fm.getblkdev " + dev + " 0 16", want + "\n"},
        {"mw.fm.getblkdev " + dev + " 0 -1", "Usage: getblkdev [device_name] [read_offset] [read_count]\n"},
        {"mw.fm.getfsinfo /", "align: "},
        {"mw.fm.getdirinfo /", "Dir number:"},
        {"mw.fm.getdirinfo /none", "Get directory info fail: -6\n"},
    };
    for (const auto &l : lines) {
        CaptureFd out;
        (void)x_cli_parser(l.line.c_str());  // the result is the handler's, checked above
        std::string text = out.finish();
        EXPECT_NE(text.find(l.text), std::string::npos) << l.line << ": " << text;
    }
    drop_node(dev);
}

}  // namespace
}  // namespace tvmw::test
