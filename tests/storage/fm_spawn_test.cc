// External programs and volume labels: the runner's time-out, argument
// vectors, output files, the blkid line parser and real blkid output on
// FAT and NTFS images.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "storage/fm_env.h"
#include "storage/fm_vol_label.h"
#include "support/loop_count.h"

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::real;
using tvmw::test::storage_root;
using tvmw::test::uniq;

std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int32_t run(std::initializer_list<const char *> args, const std::string &out, uint32_t secs) {
    std::vector<std::string> keep(args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &k : keep) argv.push_back(k.data());
    argv.push_back(nullptr);
    return fm_spawn_with_time_out(argv.data(), out.empty() ? nullptr : out.c_str(), secs);
}

bool no_children_left() {
    // Nothing of ours is left to reap: neither running nor a zombie.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(Spawn, OutputGoesToAFreshFile) {
    std::string out = storage_root() + "/" + uniq("out");
    {
        std::ofstream f(out);
        f << std::string(100, 'X');  // an older, longer output
    }
    ASSERT_EQ(run({"/bin/echo", "short"}, out, 5), 0);
    EXPECT_EQ(slurp(out), "short\n");
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    std::string fresh = out + "n";
    ASSERT_EQ(run({"/bin/echo", "x"}, fresh, 5), 0);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(no_children_left());
}

TEST(Spawn, OutputFileIsNeverALink) {
    std::string victim = storage_root() + "/" + uniq("victim");
    {
        std::ofstream f(victim);
        f << "keep";
    }
    std::string out = storage_root() + "/" + uniq("out");
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
    EXPECT_EQ(run({"/bin/echo", "overwrite"}, out, 5), 0);  // the child could not redirect: it ends at once
    EXPECT_EQ(slurp(victim), "keep");
}

TEST(Spawn, ArgumentsAreNeverAShellCommand) {
    std::string mark = storage_root() + "/" + uniq("mark");
    std::string out = storage_root() + "/" + uniq("out");
    std::string arg = "x; touch " + mark;
    ASSERT_EQ(run({"/bin/echo", arg.c_str()}, out, 5), 0);
    EXPECT_EQ(slurp(out), arg + "\n");
    struct stat st;
    EXPECT_NE(stat(mark.c_str(), &st), 0);
}

TEST(Spawn, MissingProgramEndsTheChildQuietly) {
    EXPECT_EQ(run({"/nonexistent/program"}, "", 5), 0);
    EXPECT_TRUE(no_children_left());
}

TEST(Spawn, TimeOutKillsAndReaps) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"/bin/sleep", "30"}, "", 1), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(no_children_left());
}

TEST(Spawn, AChildIgnoringTermIsKilled) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"}, "", 1), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(no_children_left());
}

TEST(Spawn, BadArguments) {
    EXPECT_EQ(fm_spawn_with_time_out(nullptr, nullptr, 1), 1);
    char *empty[] = {nullptr};
    EXPECT_EQ(fm_spawn_with_time_out(empty, nullptr, 1), 1);
    EXPECT_EQ(redirect_stdout(nullptr), 0);
}

TEST(BlkidLabel, Lines) {
    struct Case {
        const char *what;
        const char *text;
        const char *label;
    } cases[] = {
        {"label and uuid", "/dev/sda1: LABEL=\"MYDISK\" UUID=\"1234-ABCD\" TYPE=\"vfat\"\n", "MYDISK"},
        {"no uuid (serial 0)", "/dev/sda1: LABEL=\"ZERO\" TYPE=\"vfat\"\n", "ZERO"},
        {"no label", "/dev/sda1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n", ""},
        {"label last", "/dev/sda1: LABEL=\"END\"", "END"},
        {"cut line", "/dev/sda1: LABEL=\"CUT", "CUT"},
        {"other device first", "/dev/sda10: LABEL=\"TEN\"\n/dev/sda1: LABEL=\"ONE\"\n", "ONE"},
        {"only a longer name", "/dev/sda10: LABEL=\"TEN\"\n", ""},
        {"no colon", "/dev/sda1 LABEL=\"X\"\n", ""},
        {"word too short", "/dev/sda1: LABE\n", ""},
        {"LABEL without quote", "/dev/sda1: LABELX=\"no\"\n", ""},
        {"spaces in label", "/dev/sda1: LABEL=\"MY DISK\" UUID=\"1\"\n", "MY DISK"},
        {"empty output", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tvmw::fm::blkid_label(c.text, std::strlen(c.text), "/dev/sda1"), c.label) << c.what;
    }
    std::string overlong = "/dev/sda1: LABEL=\"" + std::string(5000, 'L') + "\"\n";
    EXPECT_EQ(tvmw::fm::blkid_label(overlong.data(), overlong.size(), "/dev/sda1").size(), 5000u);
}

bool have(const char *prog) { return access(prog, X_OK) == 0; }

// A file-system image as the device node /dev/<name> of the root file system.
std::string image(const std::string &name, const std::string &mkfs) {
    std::string dev = "/dev/" + name;
    EXPECT_EQ(x_fm_make_entry(NULL_HANDLE, dev.c_str(), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, 101, 0), FMR_OK);
    std::string path = real(dev);
    EXPECT_EQ(std::system(("truncate -s 8M " + path + " && " + mkfs + " " + path + " >/dev/null 2>&1").c_str()), 0);
    return dev;
}

TEST(VolumeLabel, RealBlkidOnImages) {
    const auto &plat = tvmw::platform::storage_platform();
    ASSERT_TRUE(have(plat.busybox.c_str())) << "busybox is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(have("/usr/sbin/mkfs.fat")) << "dosfstools is missing";
    ASSERT_TRUE(have("/usr/sbin/mkntfs")) << "ntfs-3g is missing";
    std::string fat = image(uniq("fat"), "/usr/sbin/mkfs.fat -n TVLABEL");
    std::string ntfs = image(uniq("ntfs"), "/usr/sbin/mkntfs -F -Q -L NtfsName");
    std::string bare = image(uniq("bare"), "/usr/sbin/mkfs.fat");
    struct Case {
        std::string dev;
        uint32_t type;
        const char *label;
    } cases[] = {{fat, FM_TYPE_FAT, "TVLABEL"}, {ntfs, FM_TYPE_NTFS, "NtfsName"}, {bare, FM_TYPE_FAT, ""}};
    for (const Case &c : cases) {
        char buf[32];
        uint32_t size = sizeof buf;
        ASSERT_EQ(fm_get_volume_label_by_dev(c.dev.c_str(), c.type, buf, &size), FMR_OK) << c.dev;
        EXPECT_STREQ(buf, c.label) << c.dev;
    }
    // A label of 7 characters with room for 7 answers -23 and the room it needs.
    char buf[8];
    uint32_t size = 7;
    EXPECT_EQ(fm_get_volume_label_by_dev(fat.c_str(), FM_TYPE_FAT, buf, &size), FMR_BUF_TOO_SMALL);
    EXPECT_EQ(size, 8u);
    size = 8;
    EXPECT_EQ(fm_get_volume_label_by_dev(fat.c_str(), FM_TYPE_FAT, buf, &size), FMR_OK);
    EXPECT_STREQ(buf, "TVLABEL");
    // No output file is left behind.
    EXPECT_EQ(std::system(("ls " + storage_root() + " | grep -q '^blkid-'").c_str()) != 0, true);
    for (const Case &c : cases) EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, c.dev.c_str(), FM_MODE_TYPE_BLK), FMR_OK);
}

// A stand-in for busybox that prints one blkid line per call, labelled after
// the device's name (its second argument), a little later than at once.
class FakeBlkid : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = tvmw::platform::storage_platform();
        std::string script = storage_root() + "/" + uniq("fakeblkid");
        std::ofstream f(script);
        f << "#!/bin/sh\nsleep 0.05\nn=$(basename \"$2\")\necho \"$2: LABEL=\\\"${LABEL_PREFIX}$n\\\" "
             "TYPE=\\\"vfat\\\"\"\n";
        f.close();
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        tvmw::platform::StoragePlatform p = saved_;
        p.busybox = script;
        tvmw::platform::storage_platform_set(p);
    }
    void TearDown() override { tvmw::platform::storage_platform_set(saved_); }
    tvmw::platform::StoragePlatform saved_;
};

TEST_F(FakeBlkid, ConcurrentCallersEachReadTheirOwnOutput) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            std::string dev = "/dev/d" + std::to_string(t);
            for (int i = 0; i < 3; ++i) {
                char buf[32];
                uint32_t size = sizeof buf;
                if (fm_get_volume_label_by_dev(dev.c_str(), FM_TYPE_NTFS, buf, &size) != FMR_OK ||
                    std::string(buf) != "d" + std::to_string(t)) {
                    ++wrong;
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FakeBlkid, FatLabelOfTwelveOrMoreUnitsStaysTerminated) {
    // Twelve units fill the conversion buffer: the text must still end.
    ASSERT_EQ(setenv("LABEL_PREFIX", "ABCDEFGHIJK", 1), 0);
    char buf[32];
    uint32_t size = sizeof buf;
    EXPECT_EQ(fm_get_volume_label_by_dev("/dev/xyz", FM_TYPE_FAT, buf, &size), FMR_OK);
    EXPECT_STREQ(buf, "ABCDEFGHIJKx");
    size = sizeof buf;
    EXPECT_EQ(fm_get_volume_label_by_dev("/dev/xyz", FM_TYPE_NTFS, buf, &size), FMR_OK);
    EXPECT_STREQ(buf, "ABCDEFGHIJKxyz");
    ASSERT_EQ(unsetenv("LABEL_PREFIX"), 0);
}

constexpr bool kSlowSpawn = tvmw::test::loop_count(10) < 10;

// A stand-in for busybox that prints one blkid line: the label in
// $LABEL_TEXT, the kind in $TYPE_TEXT ("vfat" when unset). The platform and
// the default encoding are put back, and the variables unset, at its end.
class RawBlkid {
public:
    RawBlkid() : saved_(tvmw::platform::storage_platform()) {
        const std::string script = storage_root() + "/" + uniq("rawblkid");
        {
            std::ofstream f(script);
            f << "#!/bin/sh\nprintf '%s: LABEL=\"%s\" UUID=\"2A1F-09CD\" TYPE=\"%s\"\\n' \"$2\" \"$LABEL_TEXT\" "
                 "\"${TYPE_TEXT:-vfat}\"\n";
        }
        EXPECT_EQ(chmod(script.c_str(), 0755), 0);
        EXPECT_EQ(fm_get_default_encoding_type(&encoding_), FMR_OK);
        tvmw::platform::StoragePlatform p = saved_;
        p.busybox = script;
        p.sleep_ms = [](uint32_t) { (void)usleep(500); };  // the runner's polls: the script ends at once
        tvmw::platform::storage_platform_set(p);
    }
    ~RawBlkid() {
        tvmw::platform::storage_platform_set(saved_);
        (void)fm_set_default_encoding_type(encoding_);
        (void)unsetenv("LABEL_TEXT");
        (void)unsetenv("TYPE_TEXT");
    }
    RawBlkid(const RawBlkid &) = delete;
    RawBlkid &operator=(const RawBlkid &) = delete;

private:
    const tvmw::platform::StoragePlatform saved_;
    int32_t encoding_ = -1;
};

// A FAT label converted from the set's encoding fits a buffer of any size:
// the buffer ends inside its size and holds whole UTF-8 characters; one too
// small answers -23 with the size needed. Each buffer is exactly its size,
// so that a read or write beyond it shows under the address sanitizer.
TEST(VolumeLabel, ConvertedFatLabelIntoEverySize) {
    RawBlkid blkid;
    ASSERT_EQ(fm_set_default_encoding_type(0), FMR_OK);
    struct Label {
        const char *raw;   // as the volume stores it (GB2312 for the first)
        const char *utf8;  // as the caller receives it
        uint32_t char_bytes;
    };
    const Label labels[] = {
        {"\xD6\xD0\xCE\xC4\xB1\xEA\xC7\xA9\xBE\xED", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE7\xAD\xBE\xE5\x8D\xB7", 3},
        {"WINTERSTICK", "WINTERSTICK", 1},
    };
    for (const Label &l : labels) {
        ASSERT_EQ(setenv("LABEL_TEXT", l.raw, 1), 0);
        const auto need = static_cast<uint32_t>(std::strlen(l.utf8) + 1);
        for (uint32_t room = 1; room <= 32; ++room) {
            // Each call runs a program, which costs ten times as much under
            // the sanitizers and qemu: there the sizes past the first that
            // fits, which differ in nothing, are left out but the last.
            if (kSlowSpawn && room > need + 1 && room < 32) continue;
            SCOPED_TRACE(std::string(l.utf8) + " into " + std::to_string(room));
            std::vector<char> buf(room, '\x7F');
            uint32_t size = room;
            const int32_t rc = fm_get_volume_label_by_dev("/dev/rawlabel", FM_TYPE_FAT, buf.data(), &size);
            ASSERT_NE(std::memchr(buf.data(), '\0', room), nullptr) << "no terminator inside the buffer";
            const std::string got(buf.data());
            if (room >= need) {
                EXPECT_EQ(rc, FMR_OK);
                EXPECT_EQ(got, l.utf8);
            } else {
                EXPECT_EQ(rc, FMR_BUF_TOO_SMALL);
                EXPECT_EQ(size, need);
                // As many whole characters as fit before the terminator.
                EXPECT_EQ(got, std::string(l.utf8, (room - 1) / l.char_bytes * l.char_bytes));
            }
        }
    }
    // An encoding the converter does not know: an empty label, answered 0.
    ASSERT_EQ(fm_set_default_encoding_type(9), FMR_OK);
    char buf[16] = "stale";
    uint32_t size = sizeof buf;
    EXPECT_EQ(fm_get_volume_label_by_dev("/dev/rawlabel", FM_TYPE_FAT, buf, &size), FMR_OK);
    EXPECT_STREQ(buf, "");
}

// exFAT shares FAT's type code, but its label is Unicode on the volume and
// blkid prints it in UTF-8: it is delivered as it is, whatever the set's
// default encoding; a FAT label is still converted. The kind is blkid's last
// TYPE field, never one a label spells out. A Unicode label (exFAT, NTFS)
// reaches the host as valid UTF-8.
TEST(VolumeLabel, AnExfatLabelIsNotConvertedFromTheDefaultEncoding) {
    RawBlkid blkid;
    ASSERT_EQ(fm_set_default_encoding_type(0), FMR_OK);  // GB2312
    struct Row {
        const char *type;
        const char *raw;
        uint32_t fs_type;
        const char *label;
    };
    const Row rows[] = {
        {"exfat",
         "B\xC3\xBC"
         "cher\xE2\x82\xAC",
         FM_TYPE_FAT,
         "B\xC3\xBC"
         "cher\xE2\x82\xAC"},
        {"exfat", "\xE4\xB8\xAD\xE6\x96\x87", FM_TYPE_FAT, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"vfat", "\xD6\xD0\xCE\xC4", FM_TYPE_FAT, "\xE4\xB8\xAD\xE6\x96\x87"},
        // A FAT label that spells out an exFAT kind is still FAT's.
        {"vfat", "\xD6\xD0\" TYPE=\"exfat", FM_TYPE_FAT, "\xE4\xB8\xAD"},
        {"exfat", "Stick", FM_TYPE_NTFS, "Stick"},
        // blkid writes a character beyond the basic plane as two surrogates
        // of three bytes each: delivered as its four bytes; a byte that
        // starts no character (a lone surrogate's included) as U+FFFD.
        {"exfat", "\xED\xA0\xBD\xED\xB8\x80ok", FM_TYPE_FAT, "\xF0\x9F\x98\x80ok"},
        {"ntfs", "\xED\xA0\xBD\xED\xB8\x80", FM_TYPE_NTFS, "\xF0\x9F\x98\x80"},
        {"exfat",
         "a\xFF"
         "b\xED\xA0\xBD",
         FM_TYPE_FAT,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ntfs", "\xC3\xA9t\xC3", FM_TYPE_NTFS, "\xC3\xA9t\xEF\xBF\xBD"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.raw);
        ASSERT_EQ(setenv("LABEL_TEXT", r.raw, 1), 0);
        ASSERT_EQ(setenv("TYPE_TEXT", r.type, 1), 0);
        char buf[32] = "stale";
        uint32_t size = sizeof buf;
        EXPECT_EQ(fm_get_volume_label_by_dev("/dev/typedlabel", r.fs_type, buf, &size), FMR_OK);
        EXPECT_STREQ(buf, r.label);
    }
}

TEST(VolumeLabel, ThroughTheMountedPath) {
    // The label of the volume a path lies in, from its device entry.
    std::string mp = tvmw::test::attach_volume(uniq("lv"));
    char buf[16];
    uint32_t size = sizeof buf;
    EXPECT_EQ(x_fm_get_volume_label(NULL_HANDLE, mp.c_str(), buf, &size), FMR_OK);
    EXPECT_STREQ(buf, "");  // the device node is no image: blkid knows nothing
    EXPECT_EQ(x_fm_get_volume_label(NULL_HANDLE, "/mnt", buf, &size), FMR_CORE);  // rootfs has no device
    tvmw::test::detach_volume(mp);
}

}  // namespace
