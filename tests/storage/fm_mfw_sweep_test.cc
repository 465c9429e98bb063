// The series' writers driven through every fault of a failing stick and
// every power cut (support/fault_sweep.h): creation, growth, the last
// close's trim and the delete, each of both kinds, from each state an
// earlier cut can leave. The outcome is the old series or the new one (for
// the creation: none or the whole series; for the delete: the series still
// found by its descriptor, which a second delete finishes, or nothing), and
// the answer says which. Parts are scaled down to 4 KiB.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "storage/fm_dev_env.h"
#include "storage/fm_env.h"
#include "storage/linux/fm_linux_vol_seam.h"
#include "storage/mfw/fm_mfw_desc.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "support/fault_sweep.h"
#include "x_fm_mfw.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kSweepEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

constexpr uint64_t kPart = 4096;

uint8_t byte_at(uint64_t p) { return static_cast<uint8_t>(p * 3 + p / 241); }

std::string stream(uint64_t from, uint64_t n) {
    std::string s(n, '\0');
    for (uint64_t i = 0; i < n; ++i) s[i] = static_cast<char>(byte_at(from + i));
    return s;
}

std::string part_name(const std::string &dir, uint32_t i) {
    char n[32];
    snprintf(n, sizeof n, "/rec%03u.ts", i);
    return dir + n;
}

// A volume mounted from a device entry at the same path in the test's own
// run and in a cut's fresh run: FAT on the recording mounter (a creation
// needs a FAT or NTFS volume on a device). The mount point's folder is the
// volume: an unmount and a mount again keep what it holds.
class FatSweepVolume {
public:
    explicit FatSweepVolume(const std::string &name) : mp_("/mnt/" + name), dev_("/dev/sw" + name) {
        tvmw::platform::storage_mount_script({});
        int32_t rc = x_fm_create_dir(NULL_HANDLE, mp_.c_str(), 0755);
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_EXIST) << rc;
        rc = x_fm_make_entry(NULL_HANDLE, dev_.c_str(), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                             static_cast<uint16_t>(700 + name.size()));
        EXPECT_TRUE(rc == FMR_OK || rc == FMR_EXIST) << rc;
        if (!sweep::cut_run()) write_real(real(dev_), std::string(4096, '\0'));
        mount();
    }
    ~FatSweepVolume() {
        if (sweep::cut_run()) return;  // the test's own run looks at it yet
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        for (const std::string &f : list()) (void)unlink(real(mp_ + "/" + f).c_str());
        EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp_.c_str()), FMR_OK);
        drop_node(dev_);
    }
    FatSweepVolume(const FatSweepVolume &) = delete;
    FatSweepVolume &operator=(const FatSweepVolume &) = delete;
    const std::string &mp() const { return mp_; }
    void reopen() {
        EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp_.c_str()), FMR_OK);
        mount();
    }
    // Every file of the volume's top folder goes (the next state starts
    // from nothing).
    void clear() {
        for (const std::string &f : list()) (void)unlink(real(mp_ + "/" + f).c_str());
    }
    std::vector<std::string> list() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(real(mp_).c_str()); d != nullptr) {
            while (struct dirent *de = readdir(d))
                if (de->d_name[0] != '.') out.push_back(de->d_name);
            closedir(d);
        }
        return out;
    }

private:
    void mount() { EXPECT_EQ(x_fm_mount(NULL_HANDLE, dev_.c_str(), NULL_HANDLE, mp_.c_str()), FMR_OK) << mp_; }
    std::string mp_, dev_;
};

class MfwSweep : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = tvmw::platform::storage_platform();
        tvmw::platform::StoragePlatform p = saved_;
        p.mfw_part_max = kPart;
        p.fsck_fat = p.ntfsfix = p.ntfs_3g = p.mtpfs = p.mtpfs_alt = storage_root() + "/none";
        p.sleep_ms = [](uint32_t) {};
        tvmw::platform::storage_platform_set(p);
    }
    void TearDown() override { tvmw::platform::storage_platform_set(saved_); }
    tvmw::platform::StoragePlatform saved_;
};

// The series at desc as the service reads it after a restart: its bytes
// (nullopt-like "" with ok false when it is no complete series).
struct Read {
    bool series = false;    // a descriptor is there
    bool complete = false;  // every part it names is there
    uint32_t count = 0;
    std::string bytes;
    bool opened = false;
};

Read read_series(const std::string &desc) {
    Read r;
    uint8_t multi = 0, complete = 0;
    FM_MFW_INFO_T info{};
    if (_fm_mfw_read_desc(NULL_HANDLE, desc.c_str(), &multi, &complete, &info) != FMR_OK || !multi) return r;
    r.series = true;
    r.complete = complete != 0;
    r.count = info.ui4_part_count;
    tvmw::fm::mfw::info_free(&info);
    HANDLE_T h = NULL_HANDLE;
    if (!r.complete || x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_READ, 0, 0, &h) != FMR_OK) return r;
    r.opened = true;
    char buf[997];
    uint32_t got = 0;
    while (x_fm_mfw_read(h, buf, sizeof buf, &got) == FMR_OK && got > 0) r.bytes.append(buf, got);
    (void)x_fm_mfw_close(h);  // read only
    return r;
}

// The service forgets the volume's series, as after a restart.
void forget(const std::string &mp) {
    ASSERT_EQ(tvmw::fm::mfw::post_detach(mp.c_str()), FMR_OK);
    ASSERT_EQ(tvmw::fm::mfw::worker_sync(), FMR_OK);
}

// A series in dir (parts and, for kind 0, "rec.mfw") holding stream(0, ...)
// written directly, as a state's files.
std::string put_series(const std::string &mp, uint32_t kind, const std::vector<uint64_t> &sizes) {
    uint64_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        write_real(real(part_name(mp, static_cast<uint32_t>(i))), stream(at, sizes[i]));
        at += sizes[i];
    }
    const std::string desc = kind == 0 ? mp + "/rec.mfw" : part_name(mp, 0);
    uint8_t d[FM_MFW_DESC_SIZE];
    EXPECT_TRUE(tvmw::fm::mfw::encode(kind, "rec%03d.ts", static_cast<uint32_t>(sizes.size()), d));
    if (kind == 0) {
        write_real(real(desc), std::string(reinterpret_cast<char *>(d), sizeof d));
    } else {
        std::string p0 = read_real(real(desc));
        p0.replace(0, sizeof d, reinterpret_cast<char *>(d), sizeof d);
        write_real(real(desc), p0);
    }
    return desc;
}

// The end of a creation, heard through its callback.
struct CreateEnd {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    int32_t answer = 0;  // 0 made, else the failure reason
    static void nfy(HANDLE_T, void *tag, uint32_t ev, void *data) {
        auto *e = static_cast<CreateEnd *>(tag);
        if (ev != FM_MFW_EV_CREATE_DONE && ev != FM_MFW_EV_CREATE_FAIL) return;
        std::lock_guard<std::mutex> g(e->m);
        e->ended = true;
        e->answer = ev == FM_MFW_EV_CREATE_DONE ? 0 : static_cast<int32_t>(reinterpret_cast<uintptr_t>(data));
        e->cv.notify_all();
    }
};

constexpr uint64_t kCreateSize = 10000;

int32_t create(const std::string &mp, uint32_t kind) {
    CreateEnd e;
    FM_MFW_CREATE_T c{};
    c.ui4_kind = kind;
    c.ui8_size = kCreateSize;
    c.pf_nfy = CreateEnd::nfy;
    c.pv_tag = &e;
    c.ps_dir = mp.c_str();
    c.ps_desc_name = "rec.mfw";
    c.ps_pattern = "rec%03d.ts";
    HANDLE_T h = NULL_HANDLE;
    const int32_t rc = x_fm_mfw_create(&c, &h);
    if (rc != FMR_OK) return rc;
    std::unique_lock<std::mutex> g(e.m);
    if (!e.cv.wait_for(g, std::chrono::seconds(10), [&] { return e.ended; })) {
        ADD_FAILURE() << "the creation did not end within 10 s";
        return -1000;
    }
    return e.answer;
}

// One writer of the table: what it does, the states it starts from, and
// how its outcome reads.
enum class Op : uint8_t { kCreate, kGrow, kTrim, kDelete };

struct SweepRow {
    const char *name;
    Op op;
    uint32_t kind;
    // The volume has no block allocation (ntfs-3g, the FUSE FAT and exFAT
    // drivers): a creation takes its parts' room by writing zeros.
    bool no_fallocate = false;
};

const SweepRow kRows[] = {
    {"create_kind0", Op::kCreate, 0},
    {"create_kind1", Op::kCreate, 1},
    {"create_kind0_no_fallocate", Op::kCreate, 0, true},
    {"create_kind1_no_fallocate", Op::kCreate, 1, true},
    {"grow_kind0", Op::kGrow, 0},
    {"grow_kind1", Op::kGrow, 1},
    {"trim_kind0", Op::kTrim, 0},
    {"trim_kind1", Op::kTrim, 1},
    {"delete_kind0", Op::kDelete, 0},
    {"delete_kind1", Op::kDelete, 1},
};

// Block allocation taken away for a scope (also in a cut's fresh run, where
// the writer sets it).
struct NoFallocate {
    explicit NoFallocate(bool none) : on(none) {
        if (on) tvmw::fm::linux_set_no_fallocate(true);
    }
    ~NoFallocate() {
        if (on) tvmw::fm::linux_set_no_fallocate(false);
    }
    NoFallocate(const NoFallocate &) = delete;
    NoFallocate &operator=(const NoFallocate &) = delete;
    bool on;
};

class MfwSweepRows : public MfwSweep, public ::testing::WithParamInterface<SweepRow> {};

TEST_P(MfwSweepRows, OldOrNewWholeAndTheAnswerSaysWhich) {
    const SweepRow &row = GetParam();
    FatSweepVolume vol(std::string("mfws_") + row.name);
    const std::string mp = vol.mp();
    const uint32_t kind = row.kind;
    const uint64_t head = kind == 1 ? 1024 : 0;
    const std::string desc = kind == 0 ? mp + "/rec.mfw" : part_name(mp, 0);
    // Growth: 200 bytes past a series of 8096 make a third part.
    const std::string old8096 = stream(head, 8096 - head), add = stream(8096, 200);
    // Trim and delete: a series whose last part is empty.
    const std::string data5096 = stream(head, 5096 - head);

    sweep::Writer w;
    w.ps_name = row.name;
    w.reopen = [&vol, mp] {
        forget(mp);
        vol.reopen();
    };
    w.fresh_env = {std::string(kInheritedRoot) + "=" + storage_root()};
    w.s_unsynced_dir = real(mp);
    auto state = [&vol](const char *name, std::function<void()> files) {
        return sweep::State{name, [&vol, files] {
                                vol.clear();
                                files();
                            }};
    };
    switch (row.op) {
    case Op::kCreate:
        // The states a cut leaves a creation (parts without a descriptor, a
        // torn descriptor) make a creation of the same names refuse (its
        // parts are made exclusively): nothing to sweep from there.
        w.states = {state("an empty folder", [] {})};
        w.write = [mp, kind, none = row.no_fallocate] {
            NoFallocate g(none);
            return create(mp, kind);
        };
        w.look = [desc, kind] {
            const Read r = read_series(desc);
            // Parts a failure left form no series; a separate descriptor
            // that is no series (a cut before its bytes reached the stick)
            // would open as a plain file and keep the name from the next
            // creation: neither.
            if (!r.series)
                return kind == 0 && access(real(desc).c_str(), F_OK) == 0 ? sweep::Found::kNeither : sweep::Found::kOld;
            return r.opened && r.bytes.size() == kCreateSize && r.count == 3 ? sweep::Found::kNew
                                                                             : sweep::Found::kNeither;
        };
        break;
    case Op::kGrow:
        w.states = {state("a whole series",
                          [mp, kind] {
                              (void)put_series(mp, kind, {4096, 4000});
                          }),
                    state("a stray part past the count (a cut after a growth)", [mp, kind] {
                        (void)put_series(mp, kind, {4096, 4000});
                        write_real(real(part_name(mp, 2)), "stray");
                    })};
        w.write = [desc, old8096, add] {
            HANDLE_T h = NULL_HANDLE;
            int32_t rc = x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h);
            if (rc != FMR_OK) return rc;
            uint64_t pos = 0;
            uint32_t done = 0;
            rc = x_fm_mfw_lseek(h, static_cast<int64_t>(old8096.size()), FM_SEEK_BGN, &pos);
            if (rc == FMR_OK) rc = x_fm_mfw_write(h, add.data(), static_cast<uint32_t>(add.size()), &done);
            const int32_t crc = x_fm_mfw_close(h);
            return rc != FMR_OK ? rc : crc;
        };
        // A write that fails leaves the bytes it wrote before its failure,
        // as a plain file's write does: the old series and a part of the
        // new bytes is the old one, and the answer says it failed.
        w.look = [desc, old8096, add] {
            const Read r = read_series(desc);
            const std::string grown = old8096 + add;
            if (!r.opened || r.bytes.size() < old8096.size() || r.bytes != grown.substr(0, r.bytes.size()))
                return sweep::Found::kNeither;
            return r.bytes == grown ? sweep::Found::kNew : sweep::Found::kOld;
        };
        break;
    case Op::kTrim:
        w.states = {state("a series ending in an empty part",
                          [mp, kind] {
                              (void)put_series(mp, kind, {4096, 1000, 0});
                          }),
                    state("and a stray part past the count", [mp, kind] {
                        (void)put_series(mp, kind, {4096, 1000, 0});
                        write_real(real(part_name(mp, 3)), "stray");
                    })};
        w.write = [desc] {
            HANDLE_T h = NULL_HANDLE;
            const int32_t rc = x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h);
            return rc != FMR_OK ? rc : x_fm_mfw_close(h);
        };
        // The trim changes no byte: the series reads whole, with its empty
        // part (the old count) or without it (the new one). Its descriptor
        // is rewritten in place: a failed write or sync of it is the close's
        // answer, and either count may be what the stick keeps.
        w.look = [desc, data5096] {
            const Read r = read_series(desc);
            if (!r.opened || r.bytes != data5096) return sweep::Found::kNeither;
            return r.count == 3 ? sweep::Found::kOld : r.count == 2 ? sweep::Found::kNew : sweep::Found::kNeither;
        };
        break;
    case Op::kDelete:
        w.states = {state("a whole series",
                          [mp, kind] {
                              (void)put_series(mp, kind, {4096, 4096, 1000});
                          }),
                    state("what a stopped delete left: the descriptor and part 0", [mp, kind] {
                        (void)put_series(mp, kind, {4096, 4096, 1000});
                        (void)unlink(real(part_name(mp, 2)).c_str());
                        (void)unlink(real(part_name(mp, 1)).c_str());
                    })};
        w.write = [desc] { return x_fm_mfw_delete(NULL_HANDLE, desc.c_str()); };
        // Nothing left is the new whole; the series still found by its
        // descriptor with its first parts (which a delete again finishes)
        // the old; parts without their descriptor neither.
        w.look = [mp, desc] {
            std::vector<bool> here;
            for (uint32_t i = 0; i < 3; ++i) here.push_back(access(real(part_name(mp, i)).c_str(), F_OK) == 0);
            const bool has_desc = access(real(desc).c_str(), F_OK) == 0;
            if (!has_desc) return here[0] || here[1] || here[2] ? sweep::Found::kNeither : sweep::Found::kNew;
            for (uint32_t i = 1; i < 3; ++i)
                if (here[i] && !here[i - 1]) return sweep::Found::kNeither;  // a gap: not a prefix
            return read_series(desc).series ? sweep::Found::kOld : sweep::Found::kNeither;
        };
        break;
    }
    // A growth writes its bytes in place, as a recording does, and a
    // creation and a trim write their descriptor in place: a sync that fails after them
    // is answered (-21, or -4 for a full volume), and what the stick keeps
    // of them is unknown. Here the volume keeps them (the seam fails the
    // sync, not the data); on a stick failing every call from then on, the
    // delete that would take a creation's descriptor back fails too. The
    // answer says the sync failed, and the series reads whole, old or new:
    // the sweep's third outcome (sound, counted apart as "either").
    w.b_in_place = row.op == Op::kGrow || row.op == Op::kCreate || row.op == Op::kTrim;
    const sweep::Figures f = sweep::run(w);
    EXPECT_EQ(f.ui4_states, row.op == Op::kCreate ? 1u : 2u);
    EXPECT_GT(f.ui4_cases, 10u);
}

INSTANTIATE_TEST_SUITE_P(Writers, MfwSweepRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SweepRow> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tvmw::test
