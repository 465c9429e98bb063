// Entry operations of device nodes: the block-device set (blkdev_*) and the
// character-device set (chrdev_*). Transfers are positioned (pread/pwrite),
// so entries sharing one descriptor never move each other's position.
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/storage.h"
#include "storage/fm_aio.h"
#include "storage/fm_dev_priv.h"

namespace tvmw::fm::dev {
namespace {

// The EEPROM driver's size request.
constexpr unsigned long kIoctlEepromSize = 512;
constexpr uint64_t kFlashPosLimit = 0x100000000ull;
constexpr uint32_t kChrBlkWord = 512;

enum class Map { kRw, kChrRead };

int32_t map_errno(Map map, int err) {
    if (err == EIO) return FMR_DEVICE_ERROR;
    if (err == EFAULT) return map == Map::kRw ? FMR_EOF : FMR_CORE;
    if (err == EINVAL && map == Map::kChrRead) return FMR_EOF;
    return FMR_CORE;
}

uint64_t two_words(uint32_t w) { return (static_cast<uint64_t>(w) << 32) | w; }

int32_t open_record(FM_XENTRY_T *e, FM_DEV_REC_T **out) {
    uint32_t word = rootfs_node_word(e);
    int32_t rc = fm_dev_open(e, static_cast<uint16_t>(word & 0xFFFF), static_cast<uint16_t>(word >> 16), out);
    if (rc == FMR_EXIST) {
        e->pt_dev = *out;
        return FMR_EXIST;
    }
    return rc;
}

// Bytes of the good blocks: where a flash device's data end.
uint64_t good_bytes(const FM_FLASH_REGION_TBL_T *t) {
    uint64_t n = 0;
    for (int32_t i = 0; t != nullptr && i < t->i4_count; ++i) {
        const FM_FLASH_REGION_T &reg = t->pt_regions[i];
        for (uint32_t b = 0; b < reg.ui4_num_blks; ++b) n += reg.pui1_marks[b] == 0 ? reg.ui4_erase_size : 0;
    }
    return n;
}

void common_geometry(FM_DEV_REC_T *r) {
    r->ui4_blks_per_xfer = 1;
    r->ui4_xfer_word = 1;
    r->ui4_mem_align = 32;
    r->ui8_end_pos = r->ui8_size;
    // Flash holds data in its good blocks only: positions beyond them are
    // past the end, not a failure of every transfer that reaches them.
    if (is_flash_type(r->ui2_dev_type) && r->pt_region_tbl != nullptr) r->ui8_end_pos = good_bytes(r->pt_region_tbl);
}

// Size, erase size and region table of a flash record.
int32_t flash_geometry(FM_DEV_REC_T *r, uint32_t *erase) {
    FM_FLASH_REGION_TBL_T *tbl = nullptr;
    FM_FLASH_INFO_T info{FM_FLASH_INFO_SIZE | FM_FLASH_INFO_ERASE_SIZE | FM_FLASH_INFO_REGIONS, 0, 0, &tbl};
    int32_t rc = fm_flash_get_info(r, &info);
    if (rc != FMR_OK) return rc;
    r->pt_region_tbl = tbl;
    r->ui8_size = info.ui4_size;
    *erase = info.ui4_erase_size;
    return info.ui4_size == 0 || info.ui4_erase_size == 0 ? FMR_DEVICE_ERROR : FMR_OK;
}

// A USB disk's geometry: the driver's ioctls, else the block layer's, else
// the size of an image file.
bool usb_geometry(FM_DEV_REC_T *r) {
    return tvmw::platform::storage_usb_disk_geometry(r->i4_fd, &r->ui8_size, &r->ui4_blk_size, &r->ui8_blk_cnt);
}

uint64_t eeprom_size(FM_DEV_REC_T *r) {
    int size = 0;
    if (tvmw::platform::storage_platform().dev_ioctl(r->i4_fd, kIoctlEepromSize, &size) == 0 && size > 0) {
        FM_DBG("EEPROM size is 0x%x.\n", static_cast<unsigned>(size));
        return static_cast<uint64_t>(size);
    }
    FM_DBG("[FakeDM]Error to ioctl get eeprom size.\n");
    // Without the driver's answer the device's own end is the size; a
    // device without one cannot be used.
    off_t end = lseek(r->i4_fd, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// A character device of another type: the block layer's size request, the
// size of an image file, else its end as a seek finds it (as for EEPROM);
// kChrSizeUnknown when none answers.
uint64_t chr_size(FM_DEV_REC_T *r) {
    uint64_t bytes = 0;
    uint32_t sector = 0;
    if (tvmw::platform::storage_dev_geometry(r->i4_fd, &bytes, &sector) && bytes > 0) return bytes;
    off_t end = lseek(r->i4_fd, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) : kChrSizeUnknown;
}

int32_t fail_open(FM_XENTRY_T *e, FM_DEV_REC_T *r, int32_t rc) {
    (void)dev_release(r);  // the record was made by this open
    e->pt_dev = nullptr;
    return rc;
}

// Opens the entry's record. A new one gets the flash geometry (flash
// types) and then its node kind's geometry from fill; any failure closes it
// again. A shared record is used as it is.
template <class F>
int32_t open_with(FM_XENTRY_T *e, F fill) {
    if (e == nullptr) return FMR_ARG;
    FM_DEV_REC_T *r = nullptr;
    int32_t rc = open_record(e, &r);
    if (rc == FMR_EXIST) return FMR_OK;
    if (rc != FMR_OK) return rc;
    uint32_t erase = 0;
    if (is_flash_type(r->ui2_dev_type)) rc = flash_geometry(r, &erase);
    if (rc == FMR_OK) rc = fill(r, erase);
    if (rc != FMR_OK) return fail_open(e, r, rc);
    common_geometry(r);
    if (r->ui8_size == 0) return fail_open(e, r, FMR_DEVICE_ERROR);
    e->pt_dev = r;
    return FMR_OK;
}

int32_t blk_open(FM_XENTRY_T *e) {
    return open_with(e, [](FM_DEV_REC_T *r, uint32_t erase) {
        if (is_flash_type(r->ui2_dev_type)) {
            r->ui4_blk_size = erase;
            r->ui8_blk_cnt = r->ui8_size / erase;
        } else if (!usb_geometry(r)) {
            FM_DBG("[FakeDM]Error to ioctl SCSI_IOCTL_GET_DEV_SIZE\n");
            return FMR_DEVICE_ERROR;
        }
        return FMR_OK;
    });
}

int32_t chr_open(FM_XENTRY_T *e) {
    return open_with(e, [](FM_DEV_REC_T *r, uint32_t erase) {
        if (is_flash_type(r->ui2_dev_type)) {
            r->ui8_blk_cnt = two_words(erase);
        } else if (r->ui2_dev_type == FM_DEV_TYPE_EEPROM) {
            r->ui8_size = eeprom_size(r);
            r->ui8_blk_cnt = two_words(kChrBlkWord);
        } else {
            r->ui8_size = chr_size(r);
            r->ui8_blk_cnt = two_words(kChrBlkWord);
        }
        return FMR_OK;
    });
}

// Checks common to every transfer: 0 to go on, else the answer.
int32_t check_req(FM_RW_REQ_T *req, bool *done) {
    *done = true;
    if (req == nullptr) return FMR_ARG;
    if (req->pt_xent == nullptr || req->pt_xent->pt_dev == nullptr) return FMR_INVAL;
    if (req->ui4_count == 0) {
        req->ui4_done = 0;
        return FMR_OK;
    }
    *done = false;
    return FMR_OK;
}

int32_t flash_rw(FM_RW_REQ_T *req, bool read) {
    FM_DEV_REC_T *r = req->pt_xent->pt_dev;
    // Flash offsets are 32-bit words: nothing lies at 4 GiB or beyond.
    if (req->ui8_offset >= kFlashPosLimit) return FMR_OUT_OF_RANGE;
    uint32_t off = static_cast<uint32_t>(req->ui8_offset);
    uint32_t done = 0;
    int32_t rc = read ? fm_flash_read(r, off, req->pv_data, req->ui4_count, &done)
                      : fm_flash_write(r, off, req->pv_data, req->ui4_count, &done);
    req->ui4_done = done;
    if (!read && done > 0 && !(req->ui2_flags & kRwFlagFromCache)) {
        buf_update_direct(req->pt_xent, req->ui8_offset, req->pv_data, done);
    }
    return rc;
}

int32_t plain_rw(FM_RW_REQ_T *req, bool read, Map map) {
    const auto &plat = tvmw::platform::storage_platform();
    FM_DEV_REC_T *r = req->pt_xent->pt_dev;
    ssize_t n = read ? plat.dev_pread(r->i4_fd, req->pv_data, req->ui4_count, req->ui8_offset)
                     : plat.dev_pwrite(r->i4_fd, req->pv_data, req->ui4_count, req->ui8_offset);
    if (n < 0) return !read && errno == ENOSPC ? FMR_NO_SPACE : map_errno(map, errno);  // a write past the end
    req->ui4_done = static_cast<uint32_t>(n);
    return n == 0 ? FMR_EOF : FMR_OK;
}

int32_t blk_rw(FM_RW_REQ_T *req, bool read) {
    bool done = false;
    int32_t rc = check_req(req, &done);
    if (done) return rc;
    if (is_flash_type(req->pt_xent->pt_dev->ui2_dev_type)) {
        if (req->ui2_flags & FM_RW_FLAG_DIRECT) return flash_rw(req, read);
        return fm_buf_read_write(req, read ? 1 : 0, 0, 0);
    }
    return plain_rw(req, read, Map::kRw);
}

int32_t chr_rw(FM_RW_REQ_T *req, bool read) {
    bool done = false;
    int32_t rc = check_req(req, &done);
    if (done) return rc;
    if (is_flash_type(req->pt_xent->pt_dev->ui2_dev_type)) return flash_rw(req, read);
    return plain_rw(req, read, read ? Map::kChrRead : Map::kRw);
}

// One asynchronous transfer: the job, a copy of the request and the record
// whose descriptor it uses.
struct AioCtx {
    AioJob job;
    FM_RW_REQ_T req;
    FM_DEV_REC_T *rec;
    bool read;
};

void aio_callback(AioJob *job, int err, ssize_t n) {
    auto *ctx = reinterpret_cast<AioCtx *>(job);
    int32_t cond = FM_ASYNC_COND_FAIL;
    uint32_t bytes = 0;
    if (err == ECANCELED) {
        cond = FM_ASYNC_COND_ABORT;
    } else if (err == 0) {
        cond = ctx->read ? FM_ASYNC_COND_READ_OK : FM_ASYNC_COND_WRITE_OK;
        bytes = static_cast<uint32_t>(n);
    }
    {
        // The descriptor is no longer needed: the record's end waits for the
        // transfer up to here only, never for the callback, which may close
        // the device's last handle itself.
        DevPriv *p = priv_of(ctx->rec);
        std::lock_guard<std::mutex> guard(p->aio_mtx);
        --p->aio_inflight;
        p->aio_cv.notify_all();
    }
    // The context goes before the report: a close returns once the callback
    // has returned, and after that this thread frees nothing of the
    // library's.
    const FM_RW_REQ_T req = ctx->req;
    ctx->~AioCtx();
    x_mem_free(ctx);
    if (req.pf_nfy != nullptr) req.pf_nfy(req.h_rw_req, req.pv_tag, cond, bytes);
}

static_assert(offsetof(AioCtx, job) == 0, "the job is the context's first member");

int32_t async_rw(FM_RW_REQ_T *req, bool read) {
    bool done = false;
    int32_t rc = check_req(req, &done);
    if (done) return rc;
    FM_DEV_REC_T *r = req->pt_xent->pt_dev;
    if (is_flash_type(r->ui2_dev_type)) return FMR_ASYNC_NOT_SUPPORTED;
    void *mem = x_mem_calloc(1, sizeof(AioCtx));
    if (mem == nullptr) return FMR_CORE;
    auto *ctx = new (mem) AioCtx();
    ctx->req = *req;
    ctx->rec = r;
    ctx->read = read;
    ctx->job.pf_done = aio_callback;
    ctx->job.cb.aio_fildes = r->i4_fd;
    ctx->job.cb.aio_buf = req->pv_data;
    ctx->job.cb.aio_nbytes = req->ui4_count;
    ctx->job.cb.aio_offset = static_cast<off_t>(req->ui8_offset);
    DevPriv *p = priv_of(r);
    {
        std::lock_guard<std::mutex> guard(p->aio_mtx);
        ++p->aio_inflight;
    }
    if (!aio_start(&ctx->job, read)) {
        ctx->~AioCtx();
        x_mem_free(ctx);
        std::lock_guard<std::mutex> guard(p->aio_mtx);
        --p->aio_inflight;
        p->aio_cv.notify_all();
        return FMR_CORE;
    }
    return FMR_OK;
}

int32_t seek(FM_LSEEK_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    if (arg->pt_xent == nullptr || arg->pt_xent->pt_dev == nullptr) return FMR_INVAL;
    uint64_t end = arg->pt_xent->pt_dev->ui8_end_pos;
    int64_t off = arg->i8_offset;
    uint64_t base = arg->ui1_whence == FM_SEEK_BGN ? 0 : arg->ui1_whence == FM_SEEK_CUR ? arg->ui8_cur_pos : end;
    uint64_t pos;
    if (off < 0) {
        uint64_t back = static_cast<uint64_t>(-(off + 1)) + 1;
        pos = back > base ? 0 : base - back;
    } else {
        uint64_t fwd = static_cast<uint64_t>(off);
        pos = fwd > end || base > end - fwd ? end : base + fwd;
    }
    arg->ui8_cur_pos = pos > end ? end : pos;
    return FMR_OK;
}

// Releases the entry's use of its record; the entry forgets the record
// when nobody else uses the entry.
int32_t release(FM_XENTRY_T *e) {
    FM_DEV_REC_T *r = e->pt_dev;
    if (r == nullptr || r->i4_fd < 0) return FMR_INVAL;
    bool last_user = refs_of(e) <= 1;
    bool gone = dev_release(r);
    if (gone || last_user) e->pt_dev = nullptr;
    return FMR_OK;
}

int32_t blk_close(FM_XENTRY_T *e) {
    if (e == nullptr) return FMR_ARG;
    if (e->pt_dev == nullptr) return FMR_INVAL;
    int32_t rc = fm_buf_flush(e, 1, 1);
    // The entry's cached blocks go with its last user.
    if (refs_of(e) <= 1) (void)fm_buf_recycle(e);  // everything was written or dropped above
    int32_t rc2 = release(e);
    return rc != FMR_OK ? rc : rc2;
}

int32_t chr_close(FM_XENTRY_T *e) {
    if (e == nullptr) return FMR_ARG;
    return release(e);
}

FM_XENT_OPS_T g_blk_ops;
FM_XENT_OPS_T g_chr_ops;

}  // namespace

void install_dev_ops() {
    g_blk_ops = *rootfs_xent_ops();
    g_blk_ops.pf_read = blkdev_read;
    g_blk_ops.pf_write = blkdev_write;
    g_blk_ops.pf_aread = blkdev_aread;
    g_blk_ops.pf_awrite = blkdev_awrite;
    g_blk_ops.pf_lseek = blkdev_lseek;
    g_blk_ops.pf_close = blkdev_close;
    g_blk_ops.pf_sync = blkdev_sync;
    // A device node is no directory: reading a directory-seek record as a
    // seek record would move nothing sensible.
    g_blk_ops.pf_seek_dir = nullptr;
    g_chr_ops = g_blk_ops;
    g_chr_ops.pf_read = chrdev_read;
    g_chr_ops.pf_write = chrdev_write;
    g_chr_ops.pf_aread = chrdev_aread;
    g_chr_ops.pf_awrite = chrdev_awrite;
    g_chr_ops.pf_lseek = chrdev_lseek;
    g_chr_ops.pf_close = chrdev_close;
    g_chr_ops.pf_sync = chrdev_sync;
    DevHooks &h = dev_hooks();
    h.pf_blk_open = blkdev_open;
    h.pf_blk_close = blkdev_close;
    h.pf_chr_open = chrdev_open;
    h.pf_chr_close = chrdev_close;
    h.pt_blk_ops = &g_blk_ops;
    h.pt_chr_ops = &g_chr_ops;
}

}  // namespace tvmw::fm::dev

using namespace tvmw::fm;
using namespace tvmw::fm::dev;

extern "C" int32_t blkdev_open(FM_XENTRY_T *pt_xent) { return blk_open(pt_xent); }
extern "C" int32_t blkdev_read(FM_RW_REQ_T *pt_req) { return blk_rw(pt_req, true); }
extern "C" int32_t blkdev_write(FM_RW_REQ_T *pt_req) { return blk_rw(pt_req, false); }
extern "C" int32_t blkdev_aread(FM_RW_REQ_T *pt_req) { return async_rw(pt_req, true); }
extern "C" int32_t blkdev_awrite(FM_RW_REQ_T *pt_req) { return async_rw(pt_req, false); }
extern "C" int32_t blkdev_lseek(FM_LSEEK_ARG_T *pt_arg) { return seek(pt_arg); }
extern "C" int32_t blkdev_sync(FM_XENTRY_T *pt_xent) {
    if (pt_xent == nullptr) return FMR_ARG;
    return fm_buf_flush(pt_xent, 1, 0);
}
extern "C" int32_t blkdev_close(FM_XENTRY_T *pt_xent) { return blk_close(pt_xent); }

extern "C" int32_t chrdev_open(FM_XENTRY_T *pt_xent) { return chr_open(pt_xent); }
extern "C" int32_t chrdev_read(FM_RW_REQ_T *pt_req) { return chr_rw(pt_req, true); }
extern "C" int32_t chrdev_write(FM_RW_REQ_T *pt_req) { return chr_rw(pt_req, false); }
extern "C" int32_t chrdev_aread(FM_RW_REQ_T *pt_req) { return async_rw(pt_req, true); }
extern "C" int32_t chrdev_awrite(FM_RW_REQ_T *pt_req) { return async_rw(pt_req, false); }
extern "C" int32_t chrdev_lseek(FM_LSEEK_ARG_T *pt_arg) { return seek(pt_arg); }
extern "C" int32_t chrdev_sync(FM_XENTRY_T *) { return FMR_OK; }
extern "C" int32_t chrdev_close(FM_XENTRY_T *pt_xent) { return chr_close(pt_xent); }
