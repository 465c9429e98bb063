// test-labels: threads
// Memory statistics and the "os" commands: statistics of dynamic and
// fixed-block partitions, the printed formats, the scan finding a damaged
// partition, the debug-level commands and the memory monitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/mem_stat.h"
#include "os/os_env.h"
#include "support/capture_fd.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_os_cli.h"

namespace {

using tvmw::test::CaptureFd;
using tvmw::test::wait_until;
namespace mem = tvmw::os::mem;

// gtest runs this once before the first test and takes ownership of the object, so the tests share
// one OS layer, one command line and one access right. A failed ASSERT leaves SetUp there and the
// later steps are not done.
class CliEnv : public tvmw::test::OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        ASSERT_EQ(cli_init(nullptr), 0);
        ASSERT_EQ(dbg_output_init(), 0);
        ASSERT_EQ(os_reg_cli(), OSR_OK);
        cli_set_access_right(CLI_ACCESS_SUPERVISOR);
    }
};
::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new CliEnv);

// What a capture holds, without the prompt that the command line's thread
// prints when it starts (whenever that is).
std::string text_of(CaptureFd &cap) {
    std::string out = cap.finish();
    // The search restarts from the beginning after each erase, so several prompts go, wherever
    // they stand. Without this the exact comparisons would depend on when the thread started.
    for (size_t at; (at = out.find("DTV>")) != std::string::npos;) out.erase(at, 4);
    return out;
}

// Runs a command line and answers what it printed.
std::string run(const std::string &line, int32_t *pi4_result = nullptr) {
    CaptureFd cap;
    int32_t r = x_cli_parser(line.c_str());
    if (pi4_result != nullptr) *pi4_result = r;
    return text_of(cap);
}

// Gives a test one partition whose memory is a member of the fixture, so the total size is known
// and block headers can be read or damaged in place. TearDown deletes the partition even when
// blocks are still allocated, as in FixedStatistics.
class Partition : public ::testing::Test {
protected:
    // z_block 0 makes a dynamic partition, another value a fixed-block one. A failed ASSERT
    // returns from make alone, and the test goes on.
    void make(const char *ps_name, size_t z_block) {
        ASSERT_EQ(x_mem_part_create(&h_, ps_name, area_, sizeof area_, z_block), OSR_OK);
    }
    void TearDown() override {
        if (h_ != NULL_HANDLE) x_mem_part_delete(h_);
    }
    alignas(16) char area_[4096];
    HANDLE_T h_ = NULL_HANDLE;
};

struct Stats {
    size_t total_free = 0, biggest = 0, size = 0, block = 0;
    uint32_t free_blocks = 0, alloc_blocks = 0;
    char name[17] = {};
};

Stats stats_of(HANDLE_T h) {
    Stats s;
    EXPECT_EQ(
        os_mem_cli_stats(h, &s.total_free, &s.biggest, &s.free_blocks, &s.alloc_blocks, &s.size, &s.block, s.name),
        OSR_OK);
    return s;
}

TEST_F(Partition, DynamicStatistics) {
    make("st_dyn", 0);
    Stats s = stats_of(h_);
    EXPECT_STREQ(s.name, "st_dyn");
    EXPECT_EQ(s.size, sizeof area_);
    EXPECT_EQ(s.block, 0u);
    EXPECT_EQ(s.alloc_blocks, 2u);  // the leading and the end block
    EXPECT_EQ(s.free_blocks, 1u);
    // What is left of the area beside the leading and the end block, here one free block.
    // total_free counts that block with its header; biggest leaves out the header and 4 more
    // bytes, so the two differ although there is one block.
    size_t whole = sizeof area_ - mem::kDummyBlock - mem::kEndBlock;
    EXPECT_EQ(s.total_free, whole);
    EXPECT_EQ(s.biggest, whole - mem::kDynHdr - 4);
    void *a = x_mem_part_alloc(h_, 100);
    void *b = x_mem_part_alloc(h_, 100);
    ASSERT_NE(b, nullptr);
    x_mem_free(a);  // a free block below b
    s = stats_of(h_);
    // b stays allocated between the freed a and the rest of the area, so the two free pieces
    // cannot join: 2 + 1 blocks allocated, 2 free. The total lacks just what b takes,
    // dyn_need(100).
    EXPECT_EQ(s.alloc_blocks, 3u);
    EXPECT_EQ(s.free_blocks, 2u);
    EXPECT_EQ(s.total_free, whole - mem::dyn_need(100));
    x_mem_free(b);
    size_t tf = 0, bf = 0, sz = 0;
    uint32_t fb = 0, ab = 0;
    EXPECT_EQ(os_mem_stats(h_, &tf, &bf, &fb, &ab, &sz), OSR_OK);
    EXPECT_EQ(tf, whole);
    EXPECT_EQ(os_mem_scan_mem(h_), OSR_OK);
}

TEST_F(Partition, FixedStatistics) {
    make("st_fix", 10);
    size_t block = mem::fix_block(10);
    // Each block costs its size plus kFixHdr; the division drops a rest too small for another
    // block.
    size_t count = sizeof area_ / (block + mem::kFixHdr);
    Stats s = stats_of(h_);
    EXPECT_EQ(s.block, block);
    EXPECT_EQ(s.biggest, block);
    EXPECT_EQ(s.free_blocks, count);
    // Headers are not part of the total here, unlike in a dynamic partition.
    EXPECT_EQ(s.total_free, block * count);
    ASSERT_NE(x_mem_part_alloc(h_, 4), nullptr);
    s = stats_of(h_);
    EXPECT_EQ(s.alloc_blocks, 1u);
    EXPECT_EQ(s.total_free, block * (count - 1));
    EXPECT_EQ(os_mem_scan_mem(h_), OSR_OK) << "fixed-block partitions are not scanned";
}

TEST(MemStat, HandlesAndDefaultAllocator) {
    Stats s = stats_of(NULL_HANDLE);
    EXPECT_EQ(s.size, 0u) << "the standard allocator keeps no statistics";
    size_t z;
    EXPECT_EQ(os_mem_stats(0x1234567, &z, &z, nullptr, nullptr, &z), OSR_INV_HANDLE);
    EXPECT_EQ(os_mem_scan_mem(0x1234567), OSR_INV_HANDLE);
}

// The statistics block exactly as "sp" prints it (newlines become "\n\r").
std::string block_text(HANDLE_T h, const Stats &s, int indent) {
    std::string in(static_cast<size_t>(indent), ' ');
    char buf[1024];
    // Sizes are cast to int for %d and padded to eight places, so 4096 gets four spaces in front.
    // The title has no indent, and the number in brackets is the block size, 0 for a dynamic
    // partition.
    std::snprintf(buf, sizeof buf,
                  "\n\rMemory Partition Statistics:\n\r"
                  "%sHandle: %d\n\r%sName: %s\n\r%sAllocation Type(%d): %s\n\r"
                  "%sTotal Size:         %8d Bytes\n\r%sTotal Free Size:    %8d Bytes\n\r"
                  "%sBiggest Free Block: %8d Bytes\n\r%sAllocated Blocks: %d\n\r%sFree Blocks: %d\n\r",
                  in.c_str(), static_cast<int>(h), in.c_str(), s.name, in.c_str(), static_cast<int>(s.block),
                  s.block != 0 ? "Fixed" : "Dynamic", in.c_str(), static_cast<int>(s.size), in.c_str(),
                  static_cast<int>(s.total_free), in.c_str(), static_cast<int>(s.biggest), in.c_str(),
                  static_cast<int>(s.alloc_blocks), in.c_str(), static_cast<int>(s.free_blocks));
    return buf;
}

TEST_F(Partition, ShowPartFormat) {
    make("st_show", 0);
    int32_t r = -1;
    std::string out = run("mw.os.sp " + std::to_string(h_), &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, block_text(h_, stats_of(h_), 17));
    out = run("mw.os.spa");
    // "spa" indents by 21 instead of 17 and may print other partitions too, so the block is
    // searched for.
    EXPECT_NE(out.find(block_text(h_, stats_of(h_), 21)), std::string::npos) << out;
}

// A handle that is not a number is refused, not read as the default
// partition; nothing is printed for it.
TEST(MemStatCommands, NonNumericArgumentsAreRefused) {
    // "12x" would pass with a parser that stops at the first bad character, and "-1" is a number
    // but still refused.
    for (const char *line : {"mw.os.sp zz", "mw.os.sp 12x", "mw.os.spd zz", "mw.os.sp -1", "mw.os.mmon soon"}) {
        int32_t r = 0;
        EXPECT_EQ(run(line, &r), "") << line;
        EXPECT_EQ(r, OSR_INV_ARG) << line;
    }
}

// A line of "spd" for the block at user pointer pv, addresses as pointers.
std::string block_line(const char *ps_fmt, void *pv) {
    // The header lies kDynHdr bytes below the user pointer. The size shown runs from the user
    // pointer to the next header, so the block's own header is not counted. The links are read
    // live: call this while the block stands as it was printed.
    const mem::DynHdr *h = mem::layout_at<mem::DynHdr>(static_cast<const char *>(pv) - mem::kDynHdr);
    char buf[256];
    std::snprintf(buf, sizeof buf, ps_fmt, pv,
                  static_cast<int>(reinterpret_cast<char *>(h->pt_next) - static_cast<char *>(pv)),
                  static_cast<void *>(h->pt_prev), static_cast<void *>(h->pt_next));
    return buf;
}

TEST_F(Partition, ShowPartDetailFormat) {
    make("st_detail", 0);
    void *a = x_mem_part_alloc(h_, 40);
    void *b = x_mem_part_alloc(h_, 40);
    // a is now a free block below an allocated one, so one listing shows both line forms. Its
    // header still lies in area_, which is why block_line may read it after the free.
    x_mem_free(a);
    std::string out = run("mw.os.spd " + std::to_string(h_));
    EXPECT_NE(out.find(block_line("-->[0] FREE, Mem %p (%d), ft %p, bk %p\n\r", a)), std::string::npos) << out;
    EXPECT_NE(out.find(block_line("[0] Allocated at %p (%d), ft %p, bk %p; BY ???             \n\r", b)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(block_text(h_, stats_of(h_), 17) + "\n\r"), std::string::npos) << out;
    x_mem_free(b);
}

TEST_F(Partition, BucketListing) {
    make("st_bucket", 0);
    void *a = x_mem_part_alloc(h_, 40);
    // This block keeps the freed one apart from the rest of the area; otherwise the two could join
    // and the size would be another.
    ASSERT_NE(x_mem_part_alloc(h_, 40), nullptr);
    x_mem_free(a);
    CaptureFd cap;
    EXPECT_EQ(os_mem_part_stats(h_), OSR_OK);
    std::string out = text_of(cap);
    EXPECT_EQ(out.rfind("Partition bucket index: min ", 0), 0u) << out;
    const mem::DynHdr *h = mem::layout_at<mem::DynHdr>(static_cast<const char *>(a) - mem::kDynHdr);
    // Header to header, so the block with its header: bucket_of wants this size, while the printed
    // size has kDynHdr taken off. The listing gives the header's address, where "spd" gives the
    // user pointer.
    size_t block = static_cast<size_t>(reinterpret_cast<const char *>(h->pt_next) - reinterpret_cast<const char *>(h));
    char line[256];
    std::snprintf(line, sizeof line, "Bucket[%d]:\n\r  %p/%dB/%p/%p, \n\r", mem::bucket_of(block),
                  static_cast<const void *>(h), static_cast<int>(block - mem::kDynHdr), static_cast<void *>(h->pt_prev),
                  static_cast<void *>(h->pt_next));
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// One row of damage: the two bytes at offset are XORed with value, which must not be 0. The
// offsets are negative because the header lies below the user pointer.
struct Damage {
    const char *name;
    int offset;  // from the user pointer of an allocated block
    uint16_t value;
};

// Each row breaks one thing the scan checks in the header of a block.
const Damage kDamage[] = {
    {"mark", -2, 0x1234},
    {"partition_index", -static_cast<int>(mem::kDynHdr) + static_cast<int>(2 * sizeof(void *)), 0x1F1F},
    {"next_link_misaligned", -static_cast<int>(mem::kDynHdr) + static_cast<int>(sizeof(void *)), 0x0003},
};

class ScanDamage : public Partition, public ::testing::WithParamInterface<Damage> {};

TEST_P(ScanDamage, ReportedBySpAndScan) {
    make("st_damage", 0);
    char *p = static_cast<char *>(x_mem_part_alloc(h_, 64));
    ASSERT_NE(p, nullptr);
    char *at = p + GetParam().offset;
    uint16_t saved;
    std::memcpy(&saved, at, sizeof saved);
    // XOR changes the field whatever it holds: a low half of 0x0010 with 0x0003 becomes 0x0013, no
    // longer an aligned link on a little-endian machine.
    uint16_t bad = static_cast<uint16_t>(saved ^ GetParam().value);
    std::memcpy(at, &bad, sizeof bad);
    EXPECT_EQ(os_mem_scan_mem(h_), OSR_CORRUPT);
    std::string out = run("mw.os.sp " + std::to_string(h_));
    EXPECT_NE(out.find("Memory partition " + std::to_string(h_) + " might have been corrupted\n\r"), std::string::npos)
        << out;
    // The old bytes go back before x_mem_free and the deletion in TearDown, which work on the same
    // partition; the scan answering OSR_OK shows that the damage was the one cause.
    std::memcpy(at, &saved, sizeof saved);
    EXPECT_EQ(os_mem_scan_mem(h_), OSR_OK);
    x_mem_free(p);
}

INSTANTIATE_TEST_SUITE_P(Table, ScanDamage, ::testing::ValuesIn(kDamage),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(OsCli, DebugLevelCommands) {
    int32_t r = 0;
    // The letters have to come as one word: "e i" is two arguments and gets the usage text and
    // result 1, "ei" sets both levels.
    std::string out = run("mw.os.sdl e i", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out, "OS [level]\n\r  [level]: a=api, e=error, i=info, n=none\n\r");
    out = run("mw.os.sdl ei", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(os_get_dbg_level(), DBG_LEVEL_ERROR | DBG_LEVEL_INFO);
    out = run("mw.os.gdl", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "Debug level = ei02\n\r");
    out = run("mw.os.gdl x", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out, "os.gdl\n\r");
    EXPECT_EQ(os_set_dbg_level(0), 1);
    EXPECT_EQ(os_get_dbg_level(), 0);
}

TEST(OsCli, GuestSeesOnlyTheMonitor) {
    // The right is shared by all tests. The checks below are EXPECTs, so a failure still reaches
    // the line that restores it.
    cli_set_access_right(CLI_ACCESS_GUEST);
    int32_t r = 0;
    run("mw.os.spa", &r);
    EXPECT_EQ(r, -10);
    run("mw.os.mmshow", &r);
    EXPECT_EQ(r, -10) << "the directory itself needs supervisor rights";
    cli_set_access_right(CLI_ACCESS_SUPERVISOR);
}

// --- used memory and the monitor ------------------------------------------------

std::string temp_file(const std::string &text) {
    // mkstemp writes the real name over the Xs, so this has to be a writable array. The caller
    // removes the file.
    char path[] = "/tmp/tvmw_meminfo_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
}

// A meminfo of today's size: well over a kilobyte.
std::string long_meminfo() {
    // Used memory from these figures is 1000000 - 30000 - 300000 - 200000 = 470000 kB;
    // MemAvailable and SwapCached play no part in it.
    std::string s =
        "MemTotal:        1000000 kB\nMemFree:          200000 kB\nMemAvailable:     600000 kB\n"
        "Buffers:           30000 kB\nCached:           300000 kB\nSwapCached:          100 kB\n";
    for (int i = 0; s.size() < 3000; ++i) s += "Padding" + std::to_string(i) + ":        12345 kB\n";
    return s;
}

TEST(MemMonitor, ReadsLongMeminfoWhole) {
    std::string path = temp_file(long_meminfo());
    CaptureFd cap;
    EXPECT_EQ(tvmw::os::mon::used_kb(path.c_str()), 1000000 - 30000 - 300000 - 200000);
    EXPECT_EQ(text_of(cap), "");
    unlink(path.c_str());
    EXPECT_GT(tvmw::os::mon::used_kb("/proc/meminfo"), 0);
}

TEST(MemMonitor, UnreadableMeminfoGivesZero) {
    CaptureFd cap;
    EXPECT_EQ(tvmw::os::mon::used_kb("/nonexistent/meminfo"), 0);
    EXPECT_EQ(text_of(cap), "Error: Can not read /proc/meminfo.\n\r");
    std::string empty = temp_file("");
    CaptureFd cap2;
    EXPECT_EQ(tvmw::os::mon::used_kb(empty.c_str()), 0);
    // An empty file opens but yields no bytes, which adds a line of its own before the same error.
    EXPECT_EQ(text_of(cap2), "Buffer is not large enough.\n\rError: Can not read /proc/meminfo.\n\r");
    unlink(empty.c_str());
}

TEST(MemMonitor, ZeroIntervalRefreshesAndStops) {
    std::string path = temp_file(long_meminfo());
    // Set before the monitor starts, so that the first refresh already reads this file.
    tvmw::os::mon::set_meminfo_path(path.c_str());
    CaptureFd cap;
    int32_t r = -1;
    uint32_t before = tvmw::os::mon::refresh_count();
    ASSERT_EQ(x_cli_parser("mw.os.mmon 0"), 0);
    ASSERT_TRUE(tvmw::os::mon::running());
    // Interval 0 means 50 ms: several refreshes follow.
    EXPECT_TRUE(wait_until([&] { return tvmw::os::mon::refresh_count() >= before + 3; }));
    EXPECT_EQ(x_cli_parser("mw.os.mmoff"), 0);
    // The monitor may still run when mmoff returns; after this wait no refresh can fall into the
    // output of mmshow.
    EXPECT_TRUE(wait_until([] { return !tvmw::os::mon::running(); }));
    r = x_cli_parser("mw.os.mmshow");
    std::string out = text_of(cap);
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("{Memory}Current\t:[used]470000 kB, [dfb_video]0 kB, [dfb_system]0 kB, [fbm]0 kB\n\r"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{Memory}MAX\t:[used]0 kB"), std::string::npos) << "mmoff clears the peaks\n" << out;
    tvmw::os::mon::set_meminfo_path(nullptr);
    unlink(path.c_str());
}

TEST(MemMonitor, RefreshReportsNewPeaksOnly) {
    std::string path = temp_file(long_meminfo());
    tvmw::os::mon::set_meminfo_path(path.c_str());
    // Clears peaks left by an earlier test, and runs before the capture opens so that its output
    // is not in the compared text.
    x_cli_parser("mw.os.mmoff");
    CaptureFd cap;
    EXPECT_TRUE(tvmw::os::mon::refresh());
    // 470000 is above the cleared peak of 0 the first time and equal to the peak the second, which
    // is no new one: the text below has one report.
    EXPECT_FALSE(tvmw::os::mon::refresh());
    EXPECT_EQ(text_of(cap),
              "{Memory} system memory peak changed\n\r"
              "{Memory}MAX\t:[used]470000 kB, [dfb_video]0 kB, [dfb_system]0 kB, [fbm]0 kB\n\r");
    tvmw::os::mon::set_meminfo_path(nullptr);
    unlink(path.c_str());
}

}  // namespace
