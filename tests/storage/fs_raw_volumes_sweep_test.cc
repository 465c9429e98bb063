// The raw object store's writers driven through every fault of the volume
// (storage/fs_raw_sweep.h) on the volumes a set mounts: exFAT through FUSE
// and NTFS through ntfs-3g (no block allocation: a store's growth writes its
// zeros); each with room to spare and nearly full.
// test-program: volumes_sweep (a mount namespace of its own; a minute of cuts, beside the volumes' rows)
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "storage/fm_env.h"
#include "storage/fs_raw_sweep.h"
#include "storage/real_volume.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kVolSweepEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

using rawsweep::RawWriter;
using vol::Kind;

// The environment entry that hands a cut's run the volume: "path device".
constexpr char kSweepVolume[] = "TVMW_SWEEP_VOLUME";

// Room a nearly full volume keeps: the largest state and its writer's
// control fit (a store of 22 KB and a target of 31 KB), little more.
constexpr uint32_t kNearlyFullRoom = 80 * 1024;

// A volume of vol::Volume seen as the raw sweep needs it. The test's own run
// owns the volume; a cut's run attaches the same mount where the parent had
// it (its mount namespace is a copy of the parent's).
class RealSweepVolume {
public:
    RealSweepVolume(std::string path, std::string dev) : path_(std::move(path)), dev_(std::move(dev)) {
        if (!sweep::cut_run()) return;
        // The mount point and the device entry are the parent's, on the
        // inherited root: this run's file manager learns them again.
        int32_t rc = x_fm_create_dir(NULL_HANDLE, path_.c_str(), 0755);
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_EXIST) << rc;
        rc = make_dev(dev_);
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_EXIST) << rc;
        attach();
    }
    std::string path(const std::string &name) const { return path_ + "/" + name; }
    std::string real_path(const std::string &name) const { return real(path(name)); }
    void reopen() {
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, path_.c_str()), FMR_OK);
        attach();
    }
    std::vector<std::string> fresh_env() const {
        return {std::string(kInheritedRoot) + "=" + storage_root(),
                std::string(kSweepVolume) + "=" + path_ + " " + dev_};
    }

private:
    void attach() {
        EXPECT_EQ(x_fm_attach_file_system(NULL_HANDLE, ("/dev/" + dev_).c_str(), NULL_HANDLE, path_.c_str()), FMR_OK)
            << path_;
    }
    std::string path_, dev_;
};

// Fills the volume's free room but `room` bytes with a file of its own
// (real blocks: zeros written, never a hole); false when it cannot.
bool fill_but(const std::string &real_dir, uint64_t room) {
    const std::string filler = real_dir + "/filler";
    const int fd = open(filler.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const char kZeros[0x10000] = {};
    uint64_t len = 0;
    for (;;) {
        const ssize_t n = write(fd, kZeros, sizeof kZeros);
        if (n <= 0) break;  // the volume is full
        len += static_cast<uint64_t>(n);
    }
    const bool ok = len > room && ftruncate(fd, static_cast<off_t>(len - room)) == 0 && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

struct Row {
    Kind kind;
    bool nearly_full;
    const RawWriter *writer;
};

std::string row_name(const ::testing::TestParamInfo<Row> &i) {
    return std::string(vol::info(i.param.kind).name) + (i.param.nearly_full ? "_nearly_full_" : "_") +
           i.param.writer->name;
}

// Every writer on exFAT and NTFS; nearly full, the writers that take room.
// (tmpfs is the file manager's own volume of fs_raw_sweep_test.cc; its rows
// here, nearly full too, were as sound and cost 20 s.)
std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Kind k : {Kind::kExfat, Kind::kNtfs}) {
        for (const RawWriter &w : rawsweep::kRawWriters) {
            out.push_back({k, false, &w});
            if (w.op != RawWriter::kDelete && std::string(w.name) != "growth_beside_another" && !w.over_store)
                out.push_back({k, true, &w});
        }
    }
    return out;
}

class RawSweepOnVolumes : public ::testing::TestWithParam<Row> {
protected:
    // One volume per kind and fill for the suite, made on the main thread
    // (its FUSE driver ends with that thread) and gone with the suite.
    static std::map<std::pair<Kind, bool>, std::unique_ptr<vol::Volume>> &volumes() {
        static std::map<std::pair<Kind, bool>, std::unique_ptr<vol::Volume>> m;
        return m;
    }
    static void TearDownTestSuite() { volumes().clear(); }
};

TEST_P(RawSweepOnVolumes, OldWholeOrNewWholeAndTheAnswerSaysWhich) {
    const Row &row = GetParam();
    std::string path, dev;
    if (sweep::cut_run()) {
        const char *ps = std::getenv(kSweepVolume);
        ASSERT_NE(ps, nullptr);
        const std::string v = ps;
        path = v.substr(0, v.find(' '));
        dev = v.substr(v.find(' ') + 1);
    } else {
        std::unique_ptr<vol::Volume> &v = volumes()[{row.kind, row.nearly_full}];
        if (v == nullptr) {
            v = std::make_unique<vol::Volume>(row.kind, 8);
            if (v->ok() && row.nearly_full) {
                ASSERT_TRUE(fill_but(v->real(), kNearlyFullRoom));
            }
        }
        if (!v->ok()) GTEST_SKIP() << v->kind_info().name << ": " << v->why();
        path = v->path();
        dev = v->dev();
    }
    RealSweepVolume vol(path, dev);
    sweep::Figures f;
    // Nearly full, the order of a writer's writes is the same as with room:
    // only the copy's is tried again there. Under the sanitizers and qemu
    // the cuts that lose one write (a fresh run per write) are left to the
    // file manager's own volume (fs_raw_sweep_test.cc, every writer, the
    // same tree): they run the same library code there, and what these
    // volumes add to them (zeros written where a growth cannot allocate,
    // files renumbered) the native run checks on every row.
    const bool reordered = !row.nearly_full || row.writer->op == RawWriter::kCopy;
    rawsweep::sweep_raw_store(*row.writer, vol, &f, reordered && loop_count(10) == 10);
    if (row.writer->over_store) {
        EXPECT_GT(f.unsound.size(), 0u) << "the store the target held survived every cut";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, RawSweepOnVolumes, ::testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace tvmw::test
