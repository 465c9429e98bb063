// Filling a flash partition with a repeated byte pattern, block after block,
// the pattern running on without a seam across buffers.
#include <cstring>

#include "storage/fm_dev_priv.h"

namespace tvmw::fm {
namespace {

struct Fill {
    HANDLE_T h = NULL_HANDLE;
    void *mem = nullptr;
    ~Fill() {
        x_mem_free(mem);
        if (h != NULL_HANDLE) (void)x_fm_close(h);  // a flash write error was answered already
    }
};

int32_t fill(const char *ps_path, const uint8_t *pat, uint32_t len) {
    Fill f;
    int32_t rc = x_fm_open(NULL_HANDLE, ps_path, FM_OPEN_RDWR, 0666, 0, &f.h);
    if (rc != FMR_OK) return rc;
    uint64_t size;
    uint32_t chunk, align;
    {
        DescRef d(f.h);
        if (d.rc() != FMR_OK) return d.rc();
        FM_XENTRY_T *e = d.get()->pt_xent;
        if (e == nullptr) return FMR_INVAL;
        // Someone else has the partition open.
        if (refs_of(e) > 1) return FMR_BUSY;
        uint16_t type = static_cast<uint16_t>(rootfs_node_word(e) & 0xFFFF);
        FM_DEV_REC_T *r = e->pt_dev;
        if (!dev::is_flash_type(type) || r == nullptr) return FMR_INVAL;
        if (r->ui4_blk_size < len) return FMR_INVAL;
        // One erase block per write: whole blocks are what flash rewrites.
        uint64_t blocks = r->ui8_blk_cnt < r->ui4_blks_per_xfer ? r->ui8_blk_cnt : r->ui4_blks_per_xfer;
        if (blocks == 0) blocks = 1;
        chunk = static_cast<uint32_t>(r->ui4_blk_size * blocks);
        align = r->ui4_mem_align != 0 ? r->ui4_mem_align : 1;
        size = r->ui8_end_pos;
    }
    f.mem = x_mem_calloc(1, static_cast<size_t>(chunk) + align);
    if (f.mem == nullptr) return FMR_CORE;
    uintptr_t p = reinterpret_cast<uintptr_t>(f.mem);
    auto *buf = reinterpret_cast<uint8_t *>((p + align - 1) / align * align);
    uint32_t phase = 0;
    // The fill ends at the partition's end: a device that would take more
    // (an image that grows) is never written past it.
    for (uint64_t done = 0; done < size;) {
        uint32_t n = size - done < chunk ? static_cast<uint32_t>(size - done) : chunk;
        for (uint32_t i = 0; i < n; ++i) {
            buf[i] = pat[phase];
            if (++phase == len) phase = 0;
        }
        uint32_t wrote = 0;
        rc = x_fm_write(f.h, buf, n, &wrote);
        if (rc == FMR_EOF) return FMR_OK;
        if (rc != FMR_OK) return rc;
        if (wrote == 0) return FMR_OK;
        done += wrote;
    }
    return FMR_OK;
}

}  // namespace
}  // namespace tvmw::fm

extern "C" int32_t x_fm_erase_flash_part(const char *ps_path, const void *pv_pattern, uint32_t ui4_len) {
    if (ps_path == nullptr || pv_pattern == nullptr || ui4_len == 0) return FMR_ARG;
    return tvmw::fm::fill(ps_path, static_cast<const uint8_t *>(pv_pattern), ui4_len);
}
