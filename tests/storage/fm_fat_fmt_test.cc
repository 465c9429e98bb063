// The FAT formatter over image files: the planned layouts, and the volumes
// it writes checked by fsck.fat, mtools and busybox blkid; the MBR test
// against sfdisk's and mkfs.fat's sectors.
#include <linux/fs.h>
#include <sys/wait.h>

#include <array>

#include "storage/fm_dev_env.h"
#include "storage/fm_fat_fmt.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

namespace fat = tvmw::fm::fat;

// Runs a program (no shell) and answers its exit status, output in *out.
int run(const std::vector<std::string> &args, std::string *out = nullptr) {
    // The answer is the child's exit code, 127 when the program could not be started, or -1 when
    // there is no pipe or a signal ended the child, so a test that expects 0 fails in each of
    // these cases.
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Standard output and error share one pipe, so *out holds a tool's complaints as well as
        // its results.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        // Descriptors 1 and 2 now hold the write end; the originals must not leak into the
        // program.
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // Set in the child only, so the test program's own environment stays as it was; it makes
        // mtools skip its sanity checks of the image.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        execvp(argv[0], argv.data());
        // _exit and not exit: the child must not run the test program's exit handlers or flush its
        // copied output buffers.
        _exit(127);
    }
    // The parent's copy of the write end has to go, else read never sees the end of the output and
    // the loop below hangs.
    close(pipefd[1]);
    // The pipe is drained before waitpid, because a child with more output than the pipe holds
    // would block and never exit.
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One request to fat::plan, n sectors of bps bytes, with the expected answer; fat32 and spc
// (sectors per cluster) count only when rc is FMR_OK.
struct PlanCase {
    const char *name;
    uint32_t bps;
    uint64_t n;
    int32_t rc;
    bool fat32;
    uint32_t spc;
};

class FatPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(FatPlan, TypeAndClusterSize) {
    const PlanCase &c = GetParam();
    fat::Layout l;
    ASSERT_EQ(fat::plan(c.bps, c.n, &l), c.rc);
    if (c.rc != FMR_OK) return;
    EXPECT_EQ(l.b_fat32, c.fat32);
    EXPECT_EQ(l.ui4_spc, c.spc);
    // Readers tell FAT16 from FAT32 by the cluster count alone, so a count on the wrong side of
    // 65525 would have the table read with the wrong entry width.
    if (l.b_fat32) {
        EXPECT_GE(l.ui4_clusters, 65525u);
        // A FAT32 entry is 4 bytes, and the first two entries of a table belong to no cluster,
        // hence the 2 on the right.
        EXPECT_GE(static_cast<uint64_t>(l.ui4_fat_size) * l.ui4_bps / 4, l.ui4_clusters + 2ull);
    } else {
        EXPECT_GE(l.ui4_clusters, 4085u);
        EXPECT_LE(l.ui4_clusters, 65524u);
        // The same with 2-byte entries: 32 sectors of 512 bytes hold 8192 entries, enough for 8190
        // clusters.
        EXPECT_GE(static_cast<uint64_t>(l.ui4_fat_size) * l.ui4_bps / 2, l.ui4_clusters + 2ull);
    }
}

// One sector decides at the FAT16 edge: 65525 clusters of 64 sectors take 4193600, which leaves
// 544 of 4194144 sectors for everything else but 545 of 4194145. The first stays FAT16, the second
// becomes FAT32 with 8 sectors a cluster. 4000 sectors cannot give 4085 clusters even at one
// sector each. 2500000 sectors of 2048 bytes are 5120000000 bytes, past 32 bits, while the sector
// count still fits; 2^32 sectors do not fit and are refused.
INSTANTIATE_TEST_SUITE_P(Cases, FatPlan,
                         ::testing::Values(PlanCase{"Small512", 512, 8000, FMR_OK, false, 1},
                                           PlanCase{"Mid512", 512, 100000, FMR_OK, false, 4},
                                           PlanCase{"Fat16Edge", 512, 4194144, FMR_OK, false, 64},
                                           PlanCase{"Fat16TooManyClusters", 512, 4194145, FMR_OK, true, 8},
                                           PlanCase{"Fat16RowEnd", 512, 4194304, FMR_OK, true, 8},
                                           PlanCase{"FourGiB", 512, 8388608, FMR_OK, true, 8},
                                           PlanCase{"Sector2048Fat16", 2048, 1000000, FMR_OK, false, 16},
                                           PlanCase{"Sector2048Fat32", 2048, 2000000, FMR_OK, true, 16},
                                           PlanCase{"Sector2048Past32Bits", 2048, 2500000, FMR_OK, true, 16},
                                           PlanCase{"Sector4096TwoGiB", 4096, 1u << 19, FMR_OK, true, 4},
                                           PlanCase{"TooFewClusters", 512, 4000, FMR_INVAL, false, 0},
                                           PlanCase{"SectorSize300", 300, 100000, FMR_INVAL, false, 0},
                                           PlanCase{"SectorSize8192", 8192, 100000, FMR_INVAL, false, 0},
                                           PlanCase{"SectorSize0", 0, 100000, FMR_INVAL, false, 0},
                                           PlanCase{"TwoTo32Sectors", 512, 1ull << 32, FMR_INVAL, false, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(FatBoot, FieldsOfASmallFat16Volume) {
    fat::Layout l;
    ASSERT_EQ(fat::plan(512, 8000, &l), FMR_OK);
    std::array<uint8_t, 512> s{};
    fat::boot_sector(l, s.data());
    EXPECT_EQ(s[0x0D], 1);
    // Fields are little-endian and unaligned, so they are put together from bytes: the root entry
    // count here, then the sector count, 8000 = 0x1F40, stored as 0x40, 0x1F.
    EXPECT_EQ(s[0x11] | s[0x12] << 8, 512);
    EXPECT_EQ(s[0x13] | s[0x14] << 8, 8000);
    EXPECT_EQ(memcmp(s.data() + 0x36, "FAT16   ", 8), 0);
    EXPECT_EQ(_fm_check_mbr(s.data()), 0);
}

// The sector size sector_ioctl reports; the hook's arguments have no room for it, so a test stores
// it here before it formats.
std::atomic<uint32_t> g_sector{512};
// Answers for an image file the two questions a block device would: the sector size as an int, the
// whole size in bytes as 64 bits. The widths must match what the kernel writes for each request.
int sector_ioctl(int fd, unsigned long req, void *arg) {
    if (req == BLKSSZGET) {
        int v = static_cast<int>(g_sector.load());
        memcpy(arg, &v, sizeof v);
        return 0;
    }
    if (req == BLKGETSIZE64) {
        struct stat st;
        if (fstat(fd, &st) != 0) return -1;
        uint64_t v = static_cast<uint64_t>(st.st_size);
        memcpy(arg, &v, sizeof v);
        return 0;
    }
    // What the kernel answers for a request a device does not know.
    errno = ENOTTY;
    return -1;
}

// A volume of n sectors of bps bytes; type is compared with the first five characters of the boot
// sector's type label.
struct VolCase {
    const char *name;
    uint32_t bps;
    uint64_t n;
    const char *type;  // "FAT16" or "FAT32"
};

class FatVolume : public ::testing::TestWithParam<VolCase> {};

// Formats a sparse image through x_fm_create_fs, then: fsck.fat finds no
// fault, a file goes in and comes back through mtools, blkid says vfat.
TEST_P(FatVolume, FsckMtoolsAndBlkidAccept) {
    const VolCase &c = GetParam();
    std::string name = uniq("sdv");
    std::string path = "/dev/" + name;
    // Shared by all rows, so that each one's device gets a minor of its own.
    static std::atomic<uint16_t> minor{500};
    ASSERT_EQ(x_fm_make_entry(NULL_HANDLE, path.c_str(), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                              minor.fetch_add(1)),
              FMR_OK);
    std::string img = real(path);
    int fd = open(img.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Old bytes in the reserved area must not survive as a backup sector.
    std::vector<uint8_t> junk(64 * 1024, 0xA5);
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
    // Extends the file without writing it, so even the 4 GiB row takes little space; the smallest
    // row, 4150 * 512 bytes, is still longer than the junk.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.n * c.bps)), 0);
    close(fd);
    g_sector = c.bps;
    {
        PlatformScope scope([](tvmw::platform::StoragePlatform &p) { p.dev_ioctl = sector_ioctl; });
        ASSERT_EQ(x_fm_create_fs(NULL_HANDLE, path.c_str()), FMR_OK);
    }
    std::string out;
    // With -n fsck.fat only reports and changes nothing; the second run below checks the tables
    // again after mcopy has allocated clusters in them.
    EXPECT_EQ(run({"fsck.fat", "-n", img}, &out), 0) << out;
    std::string file = storage_root() + "/" + name + ".txt";
    write_real(file, "a file on the new volume\n");
    EXPECT_EQ(run({"mcopy", "-i", img, file, "::/HELLO.TXT"}, &out), 0) << out;
    EXPECT_EQ(run({"mdir", "-i", img, "::/"}, &out), 0) << out;
    EXPECT_NE(out.find("HELLO"), std::string::npos) << out;
    EXPECT_EQ(run({"mtype", "-i", img, "::/HELLO.TXT"}, &out), 0);
    // An exact match, so a warning from mtype would fail it too, run having merged both streams.
    EXPECT_EQ(out, "a file on the new volume\n");
    EXPECT_EQ(run({"fsck.fat", "-n", img}, &out), 0) << out;
    EXPECT_EQ(run({"busybox", "blkid", img}, &out), 0) << out;
    EXPECT_NE(out.find("TYPE=\"vfat\""), std::string::npos) << out;
    std::vector<uint8_t> boot = image_bytes(path, 0, 512);
    // FAT32 has 28 more bytes of fields before the label, which moves it from 0x36 to 0x52.
    EXPECT_EQ(memcmp(boot.data() + (std::string(c.type) == "FAT32" ? 0x52 : 0x36), c.type, 5), 0);
    EXPECT_EQ(_fm_check_mbr(boot.data()), 0);
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, path.c_str(), FM_MODE_TYPE_BLK), FMR_OK);
    unlink(img.c_str());
    unlink(file.c_str());
}

// N4150 is close to the lower limit: 4085 clusters of one sector leave 65 sectors for all that
// comes before the data.
INSTANTIATE_TEST_SUITE_P(
    Matrix, FatVolume,
    ::testing::Values(VolCase{"N8000", 512, 8000, "FAT16"}, VolCase{"N100000", 512, 100000, "FAT16"},
                      VolCase{"N4150", 512, 4150, "FAT16"}, VolCase{"N4194144", 512, 4194144, "FAT16"},
                      VolCase{"N4194145", 512, 4194145, "FAT32"}, VolCase{"N4194304", 512, 4194304, "FAT32"},
                      VolCase{"N8388608", 512, 8388608, "FAT32"}, VolCase{"S2048N1e6", 2048, 1000000, "FAT16"},
                      VolCase{"S2048N2e6", 2048, 2000000, "FAT32"}, VolCase{"S2048N25e5", 2048, 2500000, "FAT32"},
                      VolCase{"S4096N2p19", 4096, 1u << 19, "FAT32"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(FatFormat, RefusalsLeaveTheDeviceAlone) {
    // 4000 sectors are too few for FAT16; the 0x33 filler must survive in the first sector, so the
    // refusal has to come before that sector is written.
    std::string path = make_image_node(uniq("sdr"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 600,
                                       4000 * 512, 0x33);
    EXPECT_EQ(x_fm_create_fs(NULL_HANDLE, path.c_str()), FMR_INVAL);
    EXPECT_EQ(image_bytes(path, 0, 512), std::vector<uint8_t>(512, 0x33));
    drop_node(path);
    // Not a device of kind 0x4000000.
    std::string plain = make_image_node(uniq("sdp"), kNodeBlk, FM_DEV_TYPE_USB, 601, 8000 * 512);
    EXPECT_EQ(x_fm_create_fs(NULL_HANDLE, plain.c_str()), FMR_INVAL);
    drop_node(plain);
    FM_CREATE_FS_ARG_T arg{nullptr, 0};
    EXPECT_EQ(fat::create_fs(nullptr), FMR_ARG);
    EXPECT_EQ(fat::create_fs(&arg), FMR_INVAL);
}

// A character device is formatted at its real size (its image's here), or
// refused when the size cannot be learned; never at a guessed one.
TEST(FatFormat, CharacterDevicesAtTheirRealSize) {
    // 16 MiB are 32768 sectors, which still fit the 16-bit count at 0x13 that is read below.
    const uint64_t bytes = 16ull << 20;
    std::string path =
        make_image_node(uniq("chf"), FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 610, 0);
    std::string img = real(path);
    ASSERT_EQ(truncate(img.c_str(), static_cast<off_t>(bytes)), 0);
    ASSERT_EQ(x_fm_create_fs(NULL_HANDLE, path.c_str()), FMR_OK);
    std::string out;
    EXPECT_EQ(run({"fsck.fat", "-n", img}, &out), 0) << out;
    std::vector<uint8_t> boot = image_bytes(path, 0, 512);
    EXPECT_EQ(boot[0x13] | boot[0x14] << 8, bytes / 512) << "sectors in the boot sector";
    EXPECT_EQ(memcmp(boot.data() + 0x36, "FAT16", 5), 0);
    struct stat st {};
    ASSERT_EQ(stat(img.c_str(), &st), 0);
    // A write past the end would have made the image file longer.
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), bytes) << "nothing written past the end";
    drop_node(path);

    // A stream without a size (a pipe stands in for such a driver).
    std::string stream =
        make_image_node(uniq("chs"), FM_MODE_TYPE_CHR | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 611, 0);
    {
        PlatformScope scope([](tvmw::platform::StoragePlatform &p) {
            p.dev_open = [](const char *, int) {
                // A pipe cannot seek and has no length to report, so nothing tells the formatter a
                // size.
                int fds[2];
                if (pipe(fds) != 0) return -1;
                close(fds[1]);  // the read end alone: nothing can be written
                return fds[0];
            };
        });
        EXPECT_EQ(x_fm_create_fs(NULL_HANDLE, stream.c_str()), FMR_INVAL);
    }
    drop_node(stream);
}

// Takes a real path. A failed open or short read fails the test, and the bytes not read stay zero.
std::vector<uint8_t> first_sector(const std::string &img) {
    std::vector<uint8_t> s(512);
    int fd = open(img.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, s.data(), 512, 0), 512);
    close(fd);
    return s;
}

// A sparse file of zeros under the storage root; its tests do not unlink it, it goes with the root
// in FmEnv::TearDown.
std::string blank_image(const char *tag, uint64_t bytes) {
    std::string img = storage_root() + "/" + uniq(tag) + ".img";
    int fd = open(img.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    close(fd);
    return img;
}

// An empty tool leaves the image blank, and an empty input runs the tool without a script. want is
// 1 for a partition table and 0 for anything else.
struct MbrCase {
    const char *name;
    std::vector<std::string> tool;  // "IMG" stands for the image
    std::string input;              // sfdisk script
    int32_t want;
};

class FatMbr : public ::testing::TestWithParam<MbrCase> {};

TEST_P(FatMbr, PartitionTablesAreToldFromBootSectors) {
    const MbrCase &c = GetParam();
    // 64 MiB are 131072 sectors of 512 bytes, enough for the 65525 clusters the FAT32 row needs at
    // one sector each.
    std::string img = blank_image("mbr", 64ull << 20);
    if (!c.tool.empty()) {
        std::vector<std::string> args;
        for (const auto &a : c.tool) args.push_back(a == "IMG" ? img : a);
        std::string out;
        if (c.input.empty()) {
            ASSERT_EQ(run(args, &out), 0) << out;
        } else {
            std::string script = img + ".sfdisk";
            write_real(script, c.input);
            // Keeps sfdisk from checking whether the disk is in use and having the kernel read the
            // table again, which make no sense for a plain file.
            args.push_back("--no-reread");
            // sfdisk reads its script from stdin: a shell-free redirect.
            pid_t pid = fork();
            if (pid == 0) {
                int in = open(script.c_str(), O_RDONLY);
                dup2(in, 0);
                int nul = open("/dev/null", O_WRONLY);
                dup2(nul, 1);
                dup2(nul, 2);
                std::vector<char *> argv;
                for (auto &a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                execvp(argv[0], argv.data());
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            // Fatal, so that an image sfdisk did not partition is never judged; WEXITSTATUS means
            // something only after WIFEXITED.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    // The temporary vector lives until the end of the full expression, so the pointer is valid
    // during the call.
    EXPECT_EQ(_fm_check_mbr(first_sector(img).data()), c.want);
}

// A GPT disk counts as partitioned because its first sector holds a protective MBR. mkfs.fat ends
// its boot sectors with the same 55 AA signature as an MBR, so those rows fail if the signature
// alone decides.
INSTANTIATE_TEST_SUITE_P(Cases, FatMbr,
                         ::testing::Values(MbrCase{"SfdiskDos", {"sfdisk", "IMG"}, "label: dos\n,,c\n", 1},
                                           MbrCase{"SfdiskGpt", {"sfdisk", "IMG"}, "label: gpt\n,,L\n", 1},
                                           MbrCase{"MkfsFat16", {"mkfs.fat", "-F", "16", "IMG"}, "", 0},
                                           MbrCase{"MkfsFat32", {"mkfs.fat", "-F", "32", "IMG"}, "", 0},
                                           MbrCase{"Empty", {}, "", 0}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tvmw::test
