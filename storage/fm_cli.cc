// The "fm" command table of the command line.
#include <cstdint>
#include <cstdio>

#include "storage/fm_internal.h"
#include "x_cli.h"

namespace tvmw::fm {
namespace {

// Reads the path from argv[1], so argc must be at least 2. A missing argument and a failed query
// both return FMR_BUSY, so the caller can't tell them apart by the code.
int32_t cli_getfsinfo(int32_t argc, const char **argv) {
    if (argc < 2) {
        FM_DBG("getfsinfo  [file/dir path]");
        return FMR_BUSY;
    }
    FM_FS_INFO_T info{};
    if (x_fm_get_fs_info(NULL_HANDLE, argv[1], &info) != FMR_OK) return FMR_BUSY;
    // A type outside these four prints no name line; the size and block lines below still follow.
    switch (info.ui4_fs_type) {
    case FM_TYPE_INVAL: FM_DBG("Invalid File system\n"); break;
    case FM_TYPE_FAT16: FM_DBG("FAT16\n"); break;
    case FM_TYPE_FAT32: FM_DBG("FAT32\n"); break;
    case FM_TYPE_NTFS: FM_DBG("NTFS\n"); break;
    default: break;
    }
    FM_DBG("align: %d, min_blk_size: %d\n", static_cast<int>(info.ui4_alignment),
           static_cast<int>(info.ui4_min_blk_size));
    FM_DBG("total blk #: %lld, free blk #: %lld\n", static_cast<long long>(info.ui8_total_blk),
           static_cast<long long>(info.ui8_free_blk));
    return FMR_OK;
}

// Unlike getfsinfo, prints the underlying error code before folding it into FMR_BUSY.
int32_t cli_getdirinfo(int32_t argc, const char **argv) {
    if (argc < 2) {
        FM_DBG("getdirinfo  [dir path]");
        return FMR_BUSY;
    }
    FM_DIR_INFO_T info{};
    int32_t rc = x_fm_get_dir_info(NULL_HANDLE, argv[1], &info);
    if (rc != FMR_OK) {
        FM_DBG("Get directory info fail: %d\n", static_cast<int>(rc));
        return FMR_BUSY;
    }
    FM_DBG("Dir number:%d\n", static_cast<int>(info.ui4_dir_num));
    FM_DBG("File number:%d\n", static_cast<int>(info.ui4_file_num));
    return FMR_OK;
}

// A decimal count or offset: digits only, at most max; false otherwise.
bool parse_dec(const char *s, uint64_t max, uint64_t *out) {
    // Without this check an empty string would skip the loop and parse as 0.
    if (s == nullptr || *s == '\0') return false;
    uint64_t v = 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        // For a count, max is 1048576: "1048577" stands at 104857 after six digits, passes max on
        // the seventh and is refused. *out is written on success only.
        if (v > max) return false;
    }
    *out = v;
    return true;
}

// 1048576 bytes. Staying this small also lets the count fit the request's 32-bit field unchanged.
constexpr uint64_t kBlkdevMaxCount = 1u << 20;

// Does one synchronous read and dumps it in hex. Bad arguments return FMR_BUSY; a failed look-up,
// open, allocation or read prints nothing and returns FMR_OK.
int32_t cli_getblkdev(int32_t argc, const char **argv) {
    uint64_t off = 0, count = 0;
    // The count sizes a buffer: a negative or huge one would make it tiny
    // or exhaust memory, so it is bounded before anything is allocated.
    if (argc < 4 || !parse_dec(argv[2], INT64_MAX, &off) || !parse_dec(argv[3], kBlkdevMaxCount, &count) ||
        count == 0) {
        FM_DBG("Usage: getblkdev [device_name] [read_offset] [read_count]\n");
        return FMR_BUSY;
    }
    char name[FM_NAME_BUF_LEN];
    FM_LOOKUP_T lk{nullptr, nullptr, name, 0, 0};
    // The entry comes back locked, so each path after this one must unlock it.
    if (fm_ufs_lookup(NULL_HANDLE, argv[1], FM_UFS_EXIST, FM_UFS_LOCK_LEAF, &lk) != FMR_OK || lk.pt_xent == nullptr)
        return FMR_OK;
    FM_XENTRY_T *e = lk.pt_xent;
    if (blkdev_open(e) != FMR_OK) {
        (void)fm_xentry_unlock(e);  // locked by the look-up
        return FMR_OK;
    }
    // The fallback of 1 keeps the modulo below defined and adds no padding.
    uint32_t align = e->pt_dev != nullptr && e->pt_dev->ui4_mem_align > 0 ? e->pt_dev->ui4_mem_align : 1;
    // The align - 1 spare bytes leave room to move the start up to a boundary: 512 bytes at
    // alignment 64 take 575.
    uint8_t *raw = static_cast<uint8_t *>(x_mem_alloc(static_cast<size_t>(count) + align - 1));
    HANDLE_T sema = NULL_HANDLE;
    if (raw != nullptr && x_sema_create(&sema, SEMA_TYPE_BINARY, X_SEMA_STATE_LOCK) == OSR_OK) {
        uintptr_t at = reinterpret_cast<uintptr_t>(raw);
        // With align 64 and at % 64 == 16 this skips 48 bytes. The outer modulo turns a skip of 64
        // into 0 when raw is already aligned; otherwise the buffer would overrun the 63 spare
        // bytes.
        uint8_t *buf = raw + (align - at % align) % align;
        FM_RW_REQ_T req{};
        req.pt_xent = e;
        req.pv_data = buf;
        req.ui4_count = static_cast<uint32_t>(count);
        req.ui8_offset = off;
        req.ui2_flags = FM_RW_FLAG_SYNC | FM_RW_FLAG_DIRECT;
        req.h_sync_sema = sema;
        req.ui4_kind = FM_RW_KIND_READ;
        if (blkdev_read(&req) == FMR_OK) {
            // Bounded by the bytes delivered, not those asked for: the rest of the buffer was
            // never filled.
            for (uint32_t i = 0; i < req.ui4_done; ++i) {
                FM_DBG("%02X\t", buf[i]);
                if (i % 16 == 15) FM_DBG("\n");
            }
        }
        (void)x_sema_delete(sema);  // never waited on
    }
    (void)blkdev_close(e);  // read-only use
    (void)fm_xentry_unlock(e);
    // Frees raw, the allocation's start, since buf may point past it.
    x_mem_free(raw);
    return FMR_OK;
}

const CLI_CMD_REC_T kFmCmds[] = {
    {"getfsinfo", nullptr, cli_getfsinfo, nullptr, "Get file system info", CLI_ACCESS_GUEST},
    {"getdirinfo", nullptr, cli_getdirinfo, nullptr, "Get directory info", CLI_ACCESS_GUEST},
    {"getblkdev", nullptr, cli_getblkdev, nullptr, "Get physical data of blkdev", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The fourth field nests kFmCmds under "fm", which has no handler of its own.
const CLI_CMD_REC_T kFmDir[] = {
    {"fm", nullptr, nullptr, kFmCmds, "File Manager commands", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace
}  // namespace tvmw::fm

// The handlers have internal linkage; these C wrappers let other files call them.
extern "C" int32_t fm_cli_getfsinfo(int32_t argc, const char **argv) { return tvmw::fm::cli_getfsinfo(argc, argv); }
extern "C" int32_t fm_cli_getdirinfo(int32_t argc, const char **argv) { return tvmw::fm::cli_getdirinfo(argc, argv); }
extern "C" int32_t fm_cli_getblkdev(int32_t argc, const char **argv) { return tvmw::fm::cli_getblkdev(argc, argv); }

extern "C" int32_t fm_cli_init(void) {
    return x_cli_attach_cmd_tbl(tvmw::fm::kFmDir, CLI_CAT_MW, 0, 0) == 0 ? FMR_OK : FMR_CLI_FAIL;
}
