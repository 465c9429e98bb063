// The default file access of the download manager: the table's seven
// functions over the file manager, every path taken from the root, and the
// rename and delete helpers the host may call.
#include <cstring>
#include <utility>

#include "data/dlm/dlm_internal.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_mem.h"

namespace {

// Files the manager writes are firmware images and lists: readable by all,
// writable by the owner only.
constexpr uint32_t kCreateMode = 0644;

struct OpenMode {
    uint32_t ui4_flags;
    uint8_t b_direct;
};

OpenMode open_mode(int32_t mode) {
    switch (mode) {
    case 1: return {FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_TRUNC, 1};
    case 2: return {FM_OPEN_WRITE | FM_OPEN_CREATE | FM_OPEN_APPEND, 0};
    default: return {FM_OPEN_READ, 0};
    }
}

// A table handle is a file-manager handle widened to 64 bits; anything else
// (a negative value, or wider than a handle) names no file.
bool fm_handle(int64_t h, HANDLE_T *out) {
    if (h <= 0 || h > static_cast<int64_t>(UINT32_MAX)) return false;
    *out = static_cast<HANDLE_T>(h);
    return true;
}

}  // namespace

extern "C" {

int64_t dlm_fopen(const char *ps_path, int32_t i4_mode) {
    if (ps_path == nullptr) return -1;
    x_dbg_stmt("open File = %s\n", ps_path);
    const OpenMode m = open_mode(i4_mode);
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, ps_path, m.ui4_flags, kCreateMode, m.b_direct, &h);
    if (rc != FMR_OK) {
        x_dbg_stmt("Open %s error[%d]!\n", ps_path, static_cast<int>(rc));
        return -1;
    }
    return static_cast<int64_t>(h);
}

int32_t dlm_fclose(int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    if (!fm_handle(h_file, &h) || x_fm_close(h) != FMR_OK) {
        x_dbg_stmt("Close file failed\n");
        return -1;
    }
    return 0;
}

int32_t dlm_fread(int64_t h_file, uint8_t *pui1_buf, uint32_t ui4_count) {
    HANDLE_T h = NULL_HANDLE;
    if (!fm_handle(h_file, &h) || pui1_buf == nullptr || ui4_count > static_cast<uint32_t>(INT32_MAX)) {
        x_dbg_stmt("Read data from file failed(%d)\n", static_cast<int>(FMR_ARG));
        return -1;
    }
    // The file manager refuses a count of 0; nothing to read is no failure.
    if (ui4_count == 0) return 0;
    uint32_t got = 0;
    int32_t rc = x_fm_read(h, pui1_buf, ui4_count, &got);
    // The end of the file is a read of 0 bytes, as the table's readers expect.
    if (rc == FMR_EOF) return 0;
    if (rc != FMR_OK || got > ui4_count) {
        x_dbg_stmt("Read data from file failed(%d)\n", static_cast<int>(rc));
        return -1;
    }
    return static_cast<int32_t>(got);
}

int32_t dlm_fwrite(int64_t h_file, const uint8_t *pui1_buf, uint32_t ui4_count) {
    HANDLE_T h = NULL_HANDLE;
    if (!fm_handle(h_file, &h) || pui1_buf == nullptr || ui4_count > static_cast<uint32_t>(INT32_MAX)) {
        x_dbg_stmt("Write data into file failed\n");
        return -1;
    }
    if (ui4_count == 0) return 0;
    uint32_t done = 0;
    // A short write is a failure: the caller's count is all or nothing.
    if (x_fm_write(h, pui1_buf, ui4_count, &done) != FMR_OK || done != ui4_count) {
        x_dbg_stmt("Write data into file failed\n");
        return -1;
    }
    return static_cast<int32_t>(ui4_count);
}

int32_t dlm_feof(int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    uint8_t eof = 0;
    if (!fm_handle(h_file, &h) || x_fm_feof(h, &eof) != FMR_OK) {
        x_dbg_stmt("Error in x_fm_feof\n");
        return -1;
    }
    return eof != 0 ? 1 : 0;
}

uint64_t dlm_file_size(const char *ps_path) {
    if (ps_path == nullptr) return 0;
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, ps_path, FM_OPEN_READ, 0, 0, &h);
    if (rc != FMR_OK) {
        x_dbg_stmt("Open %s error[%d]!\n", ps_path, static_cast<int>(rc));
        return 0;
    }
    FM_FILE_INFO_T info{};
    rc = x_fm_get_info_by_handle(h, &info);
    (void)x_fm_close(h);  // opened for reading only: nothing is lost
    if (rc != FMR_OK) {
        x_dbg_stmt("Get information %s error[%d]!\n", ps_path, static_cast<int>(rc));
        return 0;
    }
    x_dbg_stmt("file %s size = %d\n", ps_path, static_cast<int>(info.ui8_size));
    return info.ui8_size;
}

int32_t dlm_fseek(int64_t h_file, int32_t i4_offset) {
    HANDLE_T h = NULL_HANDLE;
    uint64_t pos = 0;
    int32_t rc = FMR_HANDLE;
    if (fm_handle(h_file, &h)) rc = x_fm_lseek(h, i4_offset, FM_SEEK_CUR, &pos);
    if (rc != FMR_OK) {
        x_dbg_stmt("Seek file Error[%d].\n", static_cast<int>(rc));
        return -1;
    }
    return 0;
}

int32_t dlm_rename_file(const char *ps_from, const char *ps_to) {
    if (ps_from == nullptr || ps_to == nullptr) return -1;
    x_dbg_stmt("Rename %s to %s\n", ps_from, ps_to);
    int32_t rc = x_fm_rename(NULL_HANDLE, ps_from, NULL_HANDLE, ps_to);
    if (rc != FMR_OK) {
        x_dbg_stmt("Rename Error[%d].\n", static_cast<int>(rc));
        return -1;
    }
    return 0;
}

int32_t dlm_delete_file(const char *ps_path) {
    if (ps_path == nullptr) return -1;
    x_dbg_stmt("Remove File = %s\n", ps_path);
    int32_t rc = x_fm_delete_file(NULL_HANDLE, ps_path);
    if (rc != FMR_OK) {
        x_dbg_stmt("Deletion Error[%d].\n", static_cast<int>(rc));
        return -1;
    }
    return 0;
}

}  // extern "C"

namespace {
constexpr DLM_IO_FCT_TBL_T kDefaultIo = {dlm_fopen, dlm_fclose,    dlm_fread, dlm_fwrite,
                                         dlm_feof,  dlm_file_size, dlm_fseek};
}  // namespace

namespace tvmw::dlm {
namespace {

// The default table, also as a copy the host took (x_dlm_get_default_io).
bool over_file_manager(const DLM_IO_FCT_TBL_T *io) {
    const DLM_IO_FCT_TBL_T &d = kDefaultIo;
    return io == nullptr || (io->pf_fopen == d.pf_fopen && io->pf_fclose == d.pf_fclose && io->pf_fread == d.pf_fread &&
                             io->pf_fwrite == d.pf_fwrite && io->pf_feof == d.pf_feof &&
                             io->pf_file_size == d.pf_file_size && io->pf_fseek == d.pf_fseek);
}

enum class Kind { kMissing, kFile, kDevice, kOther };

Kind kind_of(const char *ps_path) {
    FM_FILE_INFO_T info{};
    const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info);
    if (rc == FMR_NO_ENTRY) return Kind::kMissing;
    if (rc != FMR_OK) return Kind::kOther;
    const uint32_t type = info.ui4_mode & FM_MODE_TYPE_MASK;
    if (type == FM_MODE_TYPE_FILE) return Kind::kFile;
    return type == FM_MODE_TYPE_CHR || type == FM_MODE_TYPE_BLK ? Kind::kDevice : Kind::kOther;
}

}  // namespace

const DLM_IO_FCT_TBL_T *io_or_default(const DLM_IO_FCT_TBL_T *io) { return io != nullptr ? io : &kDefaultIo; }

bool is_device_node(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    return ps_path != nullptr && over_file_manager(io) && kind_of(ps_path) == Kind::kDevice;
}

SidePaths::SidePaths(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    if (ps_path == nullptr || !over_file_manager(io)) return;
    const Kind k = kind_of(ps_path);
    if (k != Kind::kFile && k != Kind::kMissing) return;
    const size_t n = std::strlen(ps_path);
    for (auto [pp, suffix] : {std::pair<char **, const char *>{&ps_part_, ".part"}, {&ps_new_, ".new"}}) {
        const size_t z = std::strlen(suffix) + 1;
        *pp = static_cast<char *>(x_mem_alloc(n + z));
        if (*pp == nullptr) continue;
        std::memcpy(*pp, ps_path, n);
        std::memcpy(*pp + n, suffix, z);
    }
    b_oom_ = ps_part_ == nullptr || ps_new_ == nullptr;
}

SidePaths::~SidePaths() {
    x_mem_free(ps_part_);
    x_mem_free(ps_new_);
}

bool finish_replace(const DLM_IO_FCT_TBL_T *io, const char *ps_path) {
    SidePaths side(io, ps_path);
    if (!side.used() || kind_of(ps_path) != Kind::kMissing || kind_of(side.whole()) != Kind::kFile) return false;
    return x_fm_rename(NULL_HANDLE, side.whole(), NULL_HANDLE, ps_path) == FMR_OK;
}

bool replace_with_side(const char *ps_path, const SidePaths &side) {
    if (x_fm_rename(NULL_HANDLE, side.part(), NULL_HANDLE, side.whole()) != FMR_OK) return false;
    const int32_t del = x_fm_delete_file(NULL_HANDLE, ps_path);
    if (del != FMR_OK && del != FMR_NO_ENTRY) return false;
    return x_fm_rename(NULL_HANDLE, side.whole(), NULL_HANDLE, ps_path) == FMR_OK;
}

void drop_side(const SidePaths &side, bool b_whole_too) {
    for (const char *p : {side.part(), b_whole_too ? side.whole() : nullptr}) {
        if (p != nullptr && kind_of(p) == Kind::kFile) (void)x_fm_delete_file(NULL_HANDLE, p);  // of no use; may stay
    }
}

bool sync_file(int64_t h_file) {
    HANDLE_T h = NULL_HANDLE;
    return fm_handle(h_file, &h) && x_fm_sync_file(h) == FMR_OK;
}

}  // namespace tvmw::dlm

extern "C" DLM_IO_FCT_TBL_T *x_dlm_get_default_io(void) {
    // Filled at every call: a host that changed the table gets it whole again.
    static DLM_IO_FCT_TBL_T t_tbl;
    t_tbl = kDefaultIo;
    return &t_tbl;
}
