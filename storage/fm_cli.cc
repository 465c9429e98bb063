// The "fm" command table of the command line.
#include <cstdio>

#include "storage/fm_internal.h"
#include "x_cli.h"

namespace tvmw::fm {
namespace {

int32_t cli_getfsinfo(int32_t argc, const char **argv) {
    if (argc < 2) {
        FM_DBG("getfsinfo  [file/dir path]");
        return FMR_BUSY;
    }
    FM_FS_INFO_T info{};
    if (x_fm_get_fs_info(NULL_HANDLE, argv[1], &info) != FMR_OK) return FMR_BUSY;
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

// Reading a block device needs the device layer; until it is there the
// command says how it is used and refuses.
int32_t cli_getblkdev(int32_t argc, const char **) {
    if (argc < 4) FM_DBG("Usage: getblkdev [device_name] [read_offset] [read_count]\n");
    return FMR_BUSY;
}

const CLI_CMD_REC_T kFmCmds[] = {
    {"getfsinfo", nullptr, cli_getfsinfo, nullptr, "Get file system info", CLI_ACCESS_GUEST},
    {"getdirinfo", nullptr, cli_getdirinfo, nullptr, "Get directory info", CLI_ACCESS_GUEST},
    {"getblkdev", nullptr, cli_getblkdev, nullptr, "Get physical data of blkdev", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const CLI_CMD_REC_T kFmDir[] = {
    {"fm", nullptr, nullptr, kFmCmds, "File Manager commands", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace
}  // namespace tvmw::fm

extern "C" int32_t fm_cli_init(void) {
    return x_cli_attach_cmd_tbl(tvmw::fm::kFmDir, CLI_CAT_MW, 0, 0) == 0 ? FMR_OK : FMR_CLI_FAIL;
}
