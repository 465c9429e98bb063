// Raw object store: the header written at set-up, allocation (gaps, the
// tail, compaction, growth), the header checks against damaged or hostile
// storage, device storage, copy and the report.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/os_seams.h"
#include "storage/fixture_fs.h"
#include "storage/fm_bounded.h"
#include "storage/linux/fm_linux_fault.h"
#include "storage/fm_dev_env.h"
#include "support/loop_count.h"
#include "x_fs_raw.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

uint32_t be32_at(const std::string &b, size_t off) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[off])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[off + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[off + 2])) << 8 | static_cast<uint8_t>(b[off + 3]);
}

void put_be32(std::string *b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[off + i] = static_cast<char>(v >> (24 - 8 * i));
}

void put_be16(std::string *b, size_t off, uint16_t v) {
    (*b)[off] = static_cast<char>(v >> 8);
    (*b)[off + 1] = static_cast<char>(v);
}

class Raw : public ::testing::Test {
protected:
    void SetUp() override {
        mp_ = attach_volume(uniq("rv"));
        path_ = mp_ + "/" + uniq("store");
    }
    void TearDown() override {
        close_store();
        detach_volume(mp_);
    }
    // Opens the store and takes its write lock.
    void open_store() {
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_RDWR, 0644, 0, &h_), FMR_OK);
        ASSERT_EQ(fs_raw_write_lock(h_), FS_RAWR_OK);
    }
    // A store of size bytes at path_ holding object 1 of obj bytes of 's'.
    void make_store(uint32_t size, uint32_t obj) {
        ASSERT_EQ(fm_put(path_, std::string(size, '\0')), FMR_OK);
        ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
        open_store();
        put(alloc(1, obj), std::string(obj, 's'));
        close_store();
    }
    // A copy of the store at path_ to target with room bytes left on the
    // volume (the seam's room, as a nearly full stick has).
    int32_t copy_with_room(const std::string &target, int64_t room) {
        namespace seam = tvmw::os::seam;
        seam::set_value(seam::Value::kVolumeRoom, room);
        const int32_t rc = fs_raw_copy(NULL_HANDLE, path_.c_str(), NULL_HANDLE, target.c_str());
        seam::clear_value(seam::Value::kVolumeRoom);
        return rc;
    }
    // Whether a file stands at the path (the file manager's).
    static bool is_there(const std::string &path) {
        struct stat st {};
        return stat(real(path).c_str(), &st) == 0;
    }
    void close_store() {
        if (h_ == NULL_HANDLE) return;
        EXPECT_EQ(fs_raw_unlock(h_), FS_RAWR_OK);
        EXPECT_EQ(x_fm_close(h_), FMR_OK);
        h_ = NULL_HANDLE;
    }
    uint32_t alloc(uint32_t id, uint32_t size, int32_t want = FS_RAWR_OK) {
        uint32_t pos = 0;
        EXPECT_EQ(fs_raw_realloc(h_, id, size, &hdr_, &pos), want) << "id " << id;
        return pos;
    }
    void put(uint32_t pos, const std::string &data) {
        uint64_t at = 0;
        ASSERT_EQ(x_fm_lseek(h_, pos, FM_SEEK_BGN, &at), FMR_OK);
        uint32_t done = 0;
        ASSERT_EQ(x_fm_write(h_, data.data(), static_cast<uint32_t>(data.size()), &done), FMR_OK);
    }
    std::string mp_, path_;
    HANDLE_T h_ = NULL_HANDLE;
    FS_RAW_HDR_T hdr_{};
};

TEST_F(Raw, InitWritesAZeroFilledStoreWithItsHeader) {
    ASSERT_EQ(fs_raw_is_inited(NULL_HANDLE, path_.c_str()), 0);
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    std::string b = read_real(real(path_));
    ASSERT_EQ(b.size(), 2048u);
    std::string want(2048, '\0');
    put_be32(&want, 0, FS_RAW_MAGIC_A);
    put_be32(&want, 4, 2048);
    put_be32(&want, 8, FS_RAW_KIND_FILE << 24);
    put_be16(&want, 12, 1024);
    put_be16(&want, 14, 80);
    put_be32(&want, 1016, 777);
    put_be32(&want, 1020, FS_RAW_MAGIC_A);
    EXPECT_EQ(b, want);
    EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, path_.c_str()), 1);
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(fs_raw_is_inited_ex(NULL_HANDLE, path_.c_str(), FM_OPEN_READ, &h), 1);
    EXPECT_EQ(x_fm_close(h), FMR_OK);

    open_store();
    alloc(1, 10);
    close_store();
    b = read_real(real(path_));
    EXPECT_EQ(be32_at(b, 0), FS_RAW_MAGIC_B) << "each write flips the magic";
    EXPECT_EQ(be32_at(b, 1020), FS_RAW_MAGIC_B);
}

TEST_F(Raw, AllocationPlacesFreesAndResizes) {
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    open_store();
    EXPECT_EQ(alloc(1, 100), 1024u);
    EXPECT_EQ(alloc(2, 100), 1124u);
    EXPECT_EQ(alloc(3, 100), 1224u);
    ASSERT_EQ(fs_raw_del_obj(h_, &hdr_, 2), FS_RAWR_OK);
    EXPECT_EQ(fs_raw_del_obj(h_, &hdr_, 2), FS_RAWR_NOT_FOUND);
    EXPECT_EQ(alloc(4, 50), 1124u) << "the first gap that holds it";
    EXPECT_EQ(alloc(1, 60), 1024u) << "smaller: kept where it is";
    uint32_t pos = 0, size = 0, id = 0;
    ASSERT_EQ(fs_raw_seek_obj(h_, &hdr_, 1, &pos, &size), FS_RAWR_OK);
    EXPECT_EQ(pos, 1024u);
    EXPECT_EQ(size, 60u);
    EXPECT_EQ(fs_raw_seek_obj(h_, &hdr_, 9, &pos, &size), FS_RAWR_NOT_FOUND);
    ASSERT_EQ(fs_raw_seek_obj_by_idx(h_, &hdr_, 2, &id, &pos, &size), FS_RAWR_OK);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(fs_raw_seek_obj_by_idx(h_, &hdr_, 3, &id, &pos, &size), FS_RAWR_NOT_FOUND);
    uint32_t free_b = 0, used = 0;
    ASSERT_EQ(fs_raw_get_space_info(&hdr_, &free_b, &used), FS_RAWR_OK);
    EXPECT_EQ(used, 210u);
    EXPECT_EQ(free_b, 2048u - 1024 - 210);
    EXPECT_EQ(alloc(5, FS_RAW_SIZE_MASK + 1, FS_RAWR_ARG), UINT32_MAX) << "would set the in-use bit";

    // Magics of an object, and the begin magic at a position.
    pos = alloc(6, 16);
    put(pos, std::string("\x11\x22\x33\x44........\x55\x66\x77\x88", 16));
    uint64_t at = 0;
    ASSERT_EQ(x_fm_lseek(h_, pos, FM_SEEK_BGN, &at), FMR_OK);
    uint32_t b = 0, e = 0;
    ASSERT_EQ(fs_raw_get_obj_beg_end_magic_num(h_, 16, &b, &e), FS_RAWR_OK);
    EXPECT_EQ(b, 0x11223344u);
    EXPECT_EQ(e, 0x55667788u);
    EXPECT_EQ(fs_raw_get_obj_beg_end_magic_num(h_, 3, &b, &e), FS_RAWR_READ);
    ASSERT_EQ(fs_raw_seek_beg_magic_for_write_ops(h_, pos, &b), FS_RAWR_OK);
    EXPECT_EQ(b, 0x11223344u);
    ASSERT_EQ(fs_raw_seek_beg_magic_for_write_ops(h_, 2048, &b), FS_RAWR_OK);
    EXPECT_EQ(b, 0u) << "end of the storage";
}

TEST_F(Raw, CompactionGrowthAndAFullTable) {
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    open_store();
    EXPECT_EQ(alloc(1, 300), 1024u);
    EXPECT_EQ(alloc(2, 300), 1324u);
    uint32_t c = alloc(3, 300);
    EXPECT_EQ(c, 1624u);
    const std::string data(300, 'c');
    put(c, data);
    ASSERT_EQ(fs_raw_del_obj(h_, &hdr_, 2), FS_RAWR_OK);
    // 300 free between 1 and 3, 124 at the end: only together they hold 400.
    EXPECT_EQ(alloc(4, 400), 1024u + 600);
    uint32_t pos = 0, size = 0;
    ASSERT_EQ(fs_raw_seek_obj(h_, &hdr_, 3, &pos, &size), FS_RAWR_OK);
    EXPECT_EQ(pos, 1324u) << "moved down";
    EXPECT_EQ(read_real(real(path_)).substr(1324, 300), data);

    // Past the free space (24 bytes at the end) a file grows by what is
    // missing.
    EXPECT_EQ(alloc(5, 1000), 1024u + 1000);
    EXPECT_EQ(read_real(real(path_)).size(), 3024u);
    EXPECT_EQ(hdr_.ui4_total, 3024u);
    for (uint32_t id = 10; id < 10 + 76; ++id) alloc(id, 1);
    EXPECT_EQ(hdr_.ui2_count, 80u);
    alloc(99, 1, FS_RAWR_NO_SPACE);
}

// A store file grown on a volume with little room left (one that keeps
// sparse files, as tmpfs and ext4 do): the growth takes its blocks, so a
// reallocation that answers 0 leaves room for the object's bytes; without
// the room it answers FS_RAWR_NO_SPACE and the store is unchanged. Rows:
// the only object resized, and another one resized beside it (whose
// bytes stay whole either way); the control rows have the room.
TEST_F(Raw, GrowthOnANearlyFullVolumeTakesItsRoomOrIsRefused) {
    namespace seam = tvmw::os::seam;
    for (const bool room : {true, false}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(room ? "room" : "no room") + (move ? ", beside another" : ", alone"));
            (void)x_fm_delete_file(NULL_HANDLE, path_.c_str());  // the last row's store
            ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
            open_store();
            const std::string data(500, 'k');
            put(alloc(1, 500), data);
            if (move) put(alloc(2, 400), std::string(400, 'm'));  // 124 bytes left at the end
            const std::string before = read_real(real(path_));
            seam::set_value(seam::Value::kVolumeRoom, room ? 64 * 1024 : 0);
            uint32_t pos = 0;
            const int32_t rc = fs_raw_realloc(h_, move ? 2 : 1, move ? 6000 : 8000, &hdr_, &pos);
            int32_t wrote = FMR_OK;
            if (rc == FS_RAWR_OK) {
                uint64_t at = 0;
                uint32_t done = 0;
                const std::string fill(move ? 6000 : 8000, 'n');
                ASSERT_EQ(x_fm_lseek(h_, pos, FM_SEEK_BGN, &at), FMR_OK);
                wrote = x_fm_write(h_, fill.data(), static_cast<uint32_t>(fill.size()), &done);
            }
            seam::clear_value(seam::Value::kVolumeRoom);
            if (room) {
                EXPECT_EQ(rc, FS_RAWR_OK);
                EXPECT_EQ(wrote, FMR_OK);
            } else {
                EXPECT_EQ(rc, FS_RAWR_NO_SPACE) << "the write after it answered " << wrote;
                EXPECT_TRUE(read_real(real(path_)).substr(0, before.size()) == before) << "the store changed";
            }
            uint32_t at = 0, size = 0;
            ASSERT_EQ(fs_raw_seek_obj(h_, &hdr_, 1, &at, &size), FS_RAWR_OK);
            if (!room || move) {
                EXPECT_EQ(size, 500u);
                EXPECT_TRUE(read_real(real(path_)).substr(at, 500) == data) << "object 1's bytes changed";
            }
            close_store();
        }
    }
}

// A compaction cut short after any number of bytes written: after the
// restart the header is whole and every object it names holds its own
// bytes, or the header is torn and every call says so (-4). Objects move
// down by less than their size here, so each goes through free space.
TEST(RawCut, CompactionCutAnywhereLeavesNoObjectCorrupt) {
    namespace fx = tvmw::test::fixture;
    fx::register_once();
    fx::power_plan(-1, -1);
    const std::string dev = uniq("fixraw");
    const std::string mp = "/mnt/" + dev;
    ASSERT_EQ(make_dev(dev), FMR_OK);
    ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, mp.c_str(), 0755), FMR_OK);
    ASSERT_EQ(x_fm_mount(NULL_HANDLE, ("/dev/" + dev).c_str(), NULL_HANDLE, mp.c_str()), FMR_OK);
    const std::string path = mp + "/store";
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path.c_str()), FS_RAWR_OK);

    struct Obj {
        uint32_t id, size;
        std::string data;
    };
    std::vector<Obj> objs = {{1, 100, {}}, {2, 200, {}}, {3, 100, {}}};
    HANDLE_T h = NULL_HANDLE;
    FS_RAW_HDR_T hdr{};
    uint32_t pos = 0;
    auto open_locked = [&] {
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
        ASSERT_EQ(fs_raw_write_lock(h), FS_RAWR_OK);
    };
    auto close_store = [&] {
        (void)fs_raw_unlock(h);  // fails after a cut
        (void)x_fm_close(h);
        h = NULL_HANDLE;
    };
    open_locked();
    // 1 at 0, a 50-byte gap, 2 at 150, 3 at 350: the tail holds 574.
    ASSERT_EQ(fs_raw_realloc(h, 1, 100, &hdr, &pos), FS_RAWR_OK);
    ASSERT_EQ(fs_raw_realloc(h, 8, 50, &hdr, &pos), FS_RAWR_OK);
    for (size_t k = 1; k < objs.size(); ++k) ASSERT_EQ(fs_raw_realloc(h, objs[k].id, objs[k].size, &hdr, &pos), 0);
    ASSERT_EQ(fs_raw_del_obj(h, &hdr, 8), FS_RAWR_OK);
    for (Obj &o : objs) {
        uint32_t size = 0;
        ASSERT_EQ(fs_raw_seek_obj(h, &hdr, o.id, &pos, &size), FS_RAWR_OK);
        for (uint32_t i = 0; i < o.size; ++i) o.data.push_back(static_cast<char>(o.id * 37 + i * 11));
        uint32_t done = 0;
        ASSERT_EQ(x_fm_write(h, o.data.data(), o.size, &done), FMR_OK);
    }
    close_store();
    const std::string before = fm_get(path);
    ASSERT_EQ(before.size(), 2048u);

    // Every byte natively; under the sanitizers and qemu, where each cut
    // costs ten times as much, every seventh (a stride prime to the record
    // fields' widths, so cuts still land at every offset within a field).
    const int64_t stride = loop_count(10) == 10 ? 1 : 7;
    uint32_t torn = 0, whole = 0;
    for (int64_t n = 0;; n += stride) {
        ASSERT_EQ(fm_put(path, before), FMR_OK);
        open_locked();
        fx::power_plan(n, -1);
        uint32_t new_pos = 0;
        const int32_t rc = fs_raw_realloc(h, 9, 600, &hdr, &new_pos);  // only the gaps together hold it
        const bool cut = fx::power_was_cut();
        fx::power_plan(-1, -1);  // the restart
        close_store();
        open_locked();
        uint32_t size = 0;
        if (fs_raw_seek_obj(h, &hdr, objs[0].id, &pos, &size) == FS_RAWR_INV_HDR) {
            ++torn;
        } else {
            ++whole;
            for (const Obj &o : objs) {
                ASSERT_EQ(fs_raw_seek_obj(h, &hdr, o.id, &pos, &size), FS_RAWR_OK) << "cut after " << n;
                std::string got(o.size, '\0');
                uint32_t done = 0;
                ASSERT_EQ(x_fm_read(h, got.data(), o.size, &done), FMR_OK);
                ASSERT_EQ(got, o.data) << "object " << o.id << ", cut after " << n;
            }
        }
        close_store();
        if (!cut) {
            EXPECT_EQ(rc, FS_RAWR_OK);
            EXPECT_EQ(new_pos, 1024u + 400) << "after the compacted objects";
            break;
        }
    }
    EXPECT_GT(torn, 0u);
    EXPECT_GT(whole, 0u);
    EXPECT_EQ(x_fm_umount(NULL_HANDLE, mp.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_dir(NULL_HANDLE, mp.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, ("/dev/" + dev).c_str(), FM_MODE_TYPE_CHR), FMR_OK);
}

// An object that moves down by less than its size with no free space
// beside it to pass through: a file store grows for it; a device store,
// which cannot, refuses the allocation and keeps the object whole.
TEST_F(Raw, AMoveWithNoFreeSpaceBesideGrowsAFileOrIsRefused) {
    const std::string dev =
        make_image_node(uniq("eepm"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 961, 4096, 0x5A);
    for (const std::string &store : {path_, dev}) {
        const bool file = store == path_;
        SCOPED_TRACE(file ? "file" : "device");
        ASSERT_EQ(fs_raw_init(NULL_HANDLE, store.c_str()), FS_RAWR_OK);
        path_ = store;
        open_store();
        const uint32_t room = file ? 1024 : 3072, big = room - 200;
        alloc(1, 100);
        alloc(8, 50);
        const std::string data(big, 'B');
        put(alloc(2, big), data);
        ASSERT_EQ(fs_raw_del_obj(h_, &hdr_, 8), FS_RAWR_OK);
        // 50 free after 1 and 50 at the end: together they hold 100.
        uint32_t pos = 0, size = 0;
        EXPECT_EQ(fs_raw_realloc(h_, 9, 100, &hdr_, &pos), file ? FS_RAWR_OK : FS_RAWR_NO_SPACE);
        ASSERT_EQ(fs_raw_seek_obj(h_, &hdr_, 2, &pos, &size), FS_RAWR_OK);
        EXPECT_EQ(pos, file ? 1124u : 1174u);
        EXPECT_EQ(read_real(real(store)).substr(pos, big), data);
        if (file) {
            EXPECT_EQ(hdr_.ui4_total, 2048u + big) << "grown by the object's size";
        }
        close_store();
    }
    path_ = "";
    drop_node(dev);
}

struct BadHeader {
    const char *name;
    void (*damage)(std::string *);
};

TEST_F(Raw, DamagedHeadersAreRefused) {
    const BadHeader cases[] = {
        {"mixed magics", [](std::string *b) { put_be32(b, 1020, FS_RAW_MAGIC_B); }},
        {"unknown magic", [](std::string *b) { put_be32(b, 0, 1), put_be32(b, 1020, 1); }},
        {"capacity 81", [](std::string *b) { put_be16(b, 14, 81); }},
        {"count above capacity", [](std::string *b) { put_be16(b, 16, 81); }},
        {"count not the entries in use", [](std::string *b) { put_be16(b, 16, 3); }},
        {"header size", [](std::string *b) { put_be16(b, 12, 1000); }},
        {"storage kind", [](std::string *b) { put_be32(b, 8, 12u << 24); }},
        {"total below header", [](std::string *b) { put_be32(b, 4, 100); }},
        {"overlap", [](std::string *b) { put_be32(b, 18 + 12, 50); }},
        {"past the end", [](std::string *b) { put_be32(b, 18 + 12, 1000); }},
        {"size bits 25-31", [](std::string *b) { put_be32(b, 18 + 4, 0x03000064); }},
    };
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    open_store();
    alloc(1, 100);
    alloc(2, 100);
    close_store();
    const std::string good = read_real(real(path_));
    for (const BadHeader &c : cases) {
        std::string b = good;
        c.damage(&b);
        write_real(real(path_), b);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, path_.c_str(), FM_OPEN_RDWR, 0644, 0, &h_), FMR_OK);
        ASSERT_EQ(fs_raw_write_lock(h_), FS_RAWR_OK);
        uint32_t pos = 0, size = 0;
        EXPECT_EQ(fs_raw_seek_obj(h_, &hdr_, 1, &pos, &size), FS_RAWR_INV_HDR) << c.name;
        EXPECT_EQ(fs_raw_realloc(h_, 3, 10, &hdr_, &pos), FS_RAWR_INV_HDR) << c.name;
        EXPECT_EQ(fs_raw_del_obj(h_, &hdr_, 1), FS_RAWR_INV_HDR) << c.name;
        close_store();
        EXPECT_EQ(fs_raw_get_finfo(NULL_HANDLE, path_.c_str()), FS_RAWR_FM) << c.name;
        EXPECT_EQ(read_real(real(path_)), b) << c.name << ": nothing written";
    }
}

TEST_F(Raw, DeviceStorageNeverGrows) {
    std::string dev =
        make_image_node(uniq("eep"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB, 960, 4096, 0x5A);
    uint32_t cls = 0, kind = 0, size = 0;
    ASSERT_EQ(fs_raw_qry_fpath(NULL_HANDLE, dev.c_str(), &cls, &kind, &size), FS_RAWR_OK);
    EXPECT_EQ(cls, FS_RAW_CLASS_DEVICE);
    EXPECT_EQ(kind, FS_RAW_KIND_DEVICE);
    EXPECT_EQ(size, 4096u);
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, dev.c_str()), FS_RAWR_OK);
    std::string b = read_real(real(dev));
    EXPECT_EQ(b.substr(1024), std::string(3072, '\xFF')) << "a device is filled with 0xFF";
    path_ = dev;
    open_store();
    EXPECT_EQ(alloc(1, 3000), 1024u);
    alloc(2, 100, FS_RAWR_NO_SPACE);
    close_store();
    drop_node(dev);
}

TEST_F(Raw, CopyReportAndQueries) {
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    open_store();
    put(alloc(7, 20), "twenty bytes of data");
    close_store();
    std::string copy = mp_ + "/" + uniq("copy");
    ASSERT_EQ(fs_raw_copy(NULL_HANDLE, path_.c_str(), NULL_HANDLE, copy.c_str()), FS_RAWR_OK);
    EXPECT_EQ(read_real(real(copy)), read_real(real(path_)));
    EXPECT_EQ(fs_raw_copy(NULL_HANDLE, (mp_ + "/none").c_str(), NULL_HANDLE, copy.c_str()), FS_RAWR_PATH);
    EXPECT_EQ(fs_raw_get_finfo(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    EXPECT_EQ(fs_raw_get_finfo(NULL_HANDLE, (mp_ + "/none").c_str()), FS_RAWR_PATH);
    uint32_t cls = 9, kind = 9, size = 9;
    EXPECT_EQ(fs_raw_qry_fpath(NULL_HANDLE, (mp_ + "/none").c_str(), &cls, &kind, &size), FS_RAWR_NOT_FOUND);
    EXPECT_EQ(cls + kind + size, 0u);
    EXPECT_EQ(fs_raw_qry_fpath(NULL_HANDLE, mp_.c_str(), &cls, &kind, &size), FS_RAWR_PATH) << "a directory";
    EXPECT_EQ(fs_raw_init(NULL_HANDLE, nullptr), FS_RAWR_ARG);
}

// A copy onto a volume without the room for it (the source's 20000 bytes
// over a target of 2048) answers FS_RAWR_NO_SPACE and leaves the target as
// it was: a store keeps its bytes, no file is left where there was none,
// and a store torn short (which no reader takes) is taken for none, not
// filled out into one. The control has the room.
TEST_F(Raw, ACopyWithoutRoomAnswersNoSpaceAndKeepsTheTarget) {
    enum Target { kStore, kNone, kTornShort };
    struct Case {
        const char *what;
        Target target;
        bool room;
        int32_t rc;
    };
    const Case cases[] = {
        {"control: onto a store, with room", kStore, true, FS_RAWR_OK},
        {"onto a store", kStore, false, FS_RAWR_NO_SPACE},
        {"onto no file", kNone, false, FS_RAWR_NO_SPACE},
        {"onto a store torn short", kTornShort, false, FS_RAWR_NO_SPACE},
    };
    make_store(20000, 15000);
    const std::string source = read_real(real(path_));
    ASSERT_EQ(source.size(), 20000u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = mp_ + "/" + uniq("target");
        if (c.target == kStore) {
            ASSERT_EQ(fs_raw_init(NULL_HANDLE, target.c_str()), FS_RAWR_OK);
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_open(NULL_HANDLE, target.c_str(), FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
            ASSERT_EQ(fs_raw_write_lock(h), FS_RAWR_OK);
            uint32_t pos = 0, done = 0;
            ASSERT_EQ(fs_raw_realloc(h, 2, 100, &hdr_, &pos), FS_RAWR_OK);
            ASSERT_EQ(x_fm_write(h, std::string(100, 't').data(), 100, &done), FMR_OK);
            EXPECT_EQ(fs_raw_unlock(h), FS_RAWR_OK);
            ASSERT_EQ(x_fm_close(h), FMR_OK);
        } else if (c.target == kTornShort) {
            write_real(real(target), source.substr(0, 1500));
        }
        const std::string before = c.target == kNone ? "" : read_real(real(target));
        EXPECT_EQ(copy_with_room(target, c.room ? 64 * 1024 : 0), c.rc);
        if (c.room) {
            EXPECT_EQ(read_real(real(target)), source);
        } else if (c.target == kNone) {
            EXPECT_FALSE(is_there(target)) << "a target the copy made goes again";
        } else if (c.target == kStore) {
            EXPECT_TRUE(read_real(real(target)) == before) << "the store the target held changed";
            EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, target.c_str()), 1);
        } else {
            EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, target.c_str()), 0) << "a store torn short stays none";
        }
    }
}

// A copy onto a store, and onto no file, at each room of the volume from
// none to more than the copy needs: the copy answers 0 with the source's
// bytes in the target, or FS_RAWR_NO_SPACE with the target as it was.
TEST_F(Raw, ACopyAtEachRoomIsWholeOrRefusedWithTheTargetKept) {
    make_store(12000, 9000);
    const std::string source = read_real(real(path_));
    const std::string target = mp_ + "/" + uniq("target");
    ASSERT_EQ(fm_put(target, std::string(2048, '\0')), FMR_OK);
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, target.c_str()), FS_RAWR_OK);
    const std::string store = read_real(real(target));
    bool copied = false;
    for (int64_t room = 0; room <= 16 * 1024 && !copied; room += 512) {
        for (const bool onto_store : {false, true}) {
            SCOPED_TRACE(std::to_string(room) + (onto_store ? " onto a store" : " onto no file"));
            const std::string to = onto_store ? target : mp_ + "/" + uniq("none");
            const int32_t rc = copy_with_room(to, room);
            if (rc == FS_RAWR_OK) {
                EXPECT_TRUE(read_real(real(to)) == source);
                copied = copied || onto_store;
            } else {
                EXPECT_EQ(rc, FS_RAWR_NO_SPACE);
                if (onto_store) {
                    EXPECT_TRUE(read_real(real(to)) == store) << "the store the copy was refused over";
                } else {
                    EXPECT_FALSE(is_there(to)) << "a target the copy made goes again";
                }
            }
        }
    }
    EXPECT_TRUE(copied) << "no room was enough";
}

// A store copied onto itself, by its own name and by another spelling of
// it: the copy answers in time (0 or a refusal) and the store keeps its
// object.
TEST_F(Raw, ACopyOntoItselfAnswersAndKeepsTheStore) {
    make_store(8192, 3000);
    const std::string before = read_real(real(path_));
    const size_t slash = path_.rfind('/');
    const std::string spellings[] = {path_, path_.substr(0, slash) + "/." + path_.substr(slash),
                                     path_.substr(0, slash) + "/" + path_.substr(slash)};
    for (const std::string &target : spellings) {
        SCOPED_TRACE(target);
        const int32_t rc = tvmw::test::fm_bounded::bounded(
            [&] { return fs_raw_copy(NULL_HANDLE, path_.c_str(), NULL_HANDLE, target.c_str()); });
        ASSERT_NE(rc, tvmw::test::fm_bounded::kHung);
        EXPECT_TRUE(read_real(real(path_)) == before) << "answered " << rc;
        EXPECT_EQ(fs_raw_is_inited(NULL_HANDLE, path_.c_str()), 1);
    }
}

// The target's sync at its close fails (a failing stick): the copy answers
// the failure instead of 0; the control row's sync succeeds. The copy
// syncs three times: the spoiled header, the body, and the header at the
// close.
TEST_F(Raw, CopyAnswersTheTargetsFailedSync) {
    namespace fault = tvmw::fm::fault;
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path_.c_str()), FS_RAWR_OK);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "sync fails" : "control");
        fault::Plan p;
        p.e_act = fails ? fault::Act::kFail : fault::Act::kNone;
        p.ui4_kinds = fault::bit(fault::Kind::kSync);
        p.ui4_nth = 3;
        fault::arm(p);
        const std::string copy = mp_ + "/" + uniq("copy");
        EXPECT_EQ(fs_raw_copy(NULL_HANDLE, path_.c_str(), NULL_HANDLE, copy.c_str()), fails ? FS_RAWR_FM : FS_RAWR_OK);
        fault::disarm();
        EXPECT_EQ(fault::calls(fault::Kind::kSync), 3u);
    }
}

}  // namespace
}  // namespace tvmw::test
