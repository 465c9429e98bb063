// The "cl_Zip" engine: raw deflate and raw inflate (no zlib header) through
// zlib, one-shot or as a decompression stream kept behind a handle.
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "compress/zip_internal.h"
#include "os/handle_record.h"
#include "os/os_internal.h"
#include "x_cl.h"
#include "x_handle.h"
#include "x_mem.h"

namespace {

constexpr int kDefLevel = 9;
constexpr int kDefWindowBits = 15;
constexpr int kDefMemLevel = 8;
constexpr int kDefStrategy = Z_DEFAULT_STRATEGY;
constexpr size_t kSkipChunk = 1024;

constexpr uint32_t kQueryCompressLen = 0;
constexpr uint32_t kQueryDecompressLen = 1;

struct DeflateArgs {
    int i4_level = kDefLevel;
    int i4_window_bits = kDefWindowBits;
    int i4_mem_level = kDefMemLevel;
    int i4_strategy = kDefStrategy;
};

// zlib counts in uInt; on a 64-bit host a size_t may not fit.
bool fits_uint(size_t z) { return z <= UINT_MAX; }
uInt clamp_uint(size_t z) { return static_cast<uInt>(std::min<size_t>(z, UINT_MAX)); }

// zlib's own blocks come from the library's allocator as well.
voidpf zalloc_mem(voidpf, uInt ui_items, uInt ui_size) {
    if (ui_size != 0 && ui_items > SIZE_MAX / ui_size) return Z_NULL;
    return x_mem_alloc(static_cast<size_t>(ui_items) * ui_size);
}
void zfree_mem(voidpf, voidpf pv) { x_mem_free(pv); }

void zinit(z_stream *pt_z, const void *pv_src, size_t z_src_len) {
    *pt_z = z_stream{};
    pt_z->zalloc = zalloc_mem;
    pt_z->zfree = zfree_mem;
    pt_z->next_in = static_cast<Bytef *>(const_cast<void *>(pv_src));
    pt_z->avail_in = static_cast<uInt>(z_src_len);
}

int32_t map_compress(int i4_z) {
    return i4_z == Z_OK ? CLR_OK : i4_z == Z_MEM_ERROR ? CLR_OUT_OF_MEM : CLR_COMPRESS_FAILED;
}
int32_t map_decompress(int i4_z) {
    return i4_z == Z_OK ? CLR_OK : i4_z == Z_MEM_ERROR ? CLR_OUT_OF_MEM : CLR_DECOMPRESS_FAILED;
}

// Ends a deflate or inflate state whatever happens to the caller.
class DeflateGuard {
public:
    explicit DeflateGuard(z_stream *pt_z) : z_(pt_z) {}
    ~DeflateGuard() { deflateEnd(z_); }
    DeflateGuard(const DeflateGuard &) = delete;
    DeflateGuard &operator=(const DeflateGuard &) = delete;

private:
    z_stream *z_;
};
class InflateGuard {
public:
    explicit InflateGuard(z_stream *pt_z) : z_(pt_z) {}
    ~InflateGuard() {
        if (z_ != nullptr) inflateEnd(z_);
    }
    InflateGuard(const InflateGuard &) = delete;
    InflateGuard &operator=(const InflateGuard &) = delete;

private:
    z_stream *z_;
};

bool deflate_args(CL_PARAM_TYPE_T e_type, const void *pv_param, DeflateArgs *pt_args) {
    if (e_type != CL_PARAM_TYPE_ZIP_DEFLATE) return true;
    const CL_ZIP_DEFLATE_PARAM_T &p = static_cast<const CL_ZIP_PARAM_T *>(pv_param)->t_deflate;
    if (p.ui1_level > 9 || p.ui1_window_bits < 8 || p.ui1_window_bits > 15 || p.ui1_mem_level < 1 ||
        p.ui1_mem_level > 9 || p.ui4_strategy > 3) {
        return false;
    }
    *pt_args = DeflateArgs{p.ui1_level, p.ui1_window_bits, p.ui1_mem_level, static_cast<int>(p.ui4_strategy)};
    return true;
}

bool inflate_window_bits(CL_PARAM_TYPE_T e_type, const void *pv_param, int *pi4_bits) {
    if (e_type != CL_PARAM_TYPE_ZIP_INFLATE) return true;
    uint8_t ui1_bits = static_cast<const CL_ZIP_PARAM_T *>(pv_param)->t_inflate.ui1_window_bits;
    if (ui1_bits < 8 || ui1_bits > 15) return false;
    *pi4_bits = ui1_bits;
    return true;
}

// A record is accepted only with the types this engine knows, and must be
// given with them.
bool record_ok(CL_PARAM_TYPE_T e_type, const void *pv_param, CL_PARAM_TYPE_T e_allowed_a, CL_PARAM_TYPE_T e_allowed_b) {
    if (e_type == CL_PARAM_TYPE_NONE) return pv_param == nullptr;
    return (e_type == e_allowed_a || e_type == e_allowed_b) && pv_param != nullptr;
}

int deflate_init(z_stream *pt_z, const DeflateArgs &a) {
    return deflateInit2(pt_z, a.i4_level, Z_DEFLATED, -a.i4_window_bits, a.i4_mem_level, a.i4_strategy);
}

// ---------------------------------------------------------------------------
// Decompression streams (HT_CL_ZIP_STREAM): the object is the inflate state.

int32_t stream_free(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    if (pv_obj != nullptr) {
        if (!tvmw::handle_record_detach(h)) return 0;  // a close on another thread frees it
        z_stream *pt_z = static_cast<z_stream *>(pv_obj);
        inflateEnd(pt_z);
        x_mem_free(pt_z);
    }
    return 1;
}

// Inflates into [pui1_out, +z_len). The whole input is in place from the
// start, so a call that stops with room left and the stream not at its end
// has run out of input: the data is cut short or corrupt. A one-shot call
// passes Z_FINISH: zlib then keeps no window copy of the output when the
// stream ends in the call (a stream kept for later calls needs Z_SYNC_FLUSH).
int32_t inflate_into(z_stream *pt_z, uint8_t *pui1_out, size_t z_len, size_t *pz_produced, int i4_flush) {
    pt_z->next_out = pui1_out;
    pt_z->avail_out = clamp_uint(z_len);
    uInt ui_room = pt_z->avail_out;
    int i4_z = inflate(pt_z, i4_flush);
    *pz_produced = ui_room - pt_z->avail_out;
    if (i4_z == Z_STREAM_END) return CLR_OK;
    if (i4_z == Z_OK || i4_z == Z_BUF_ERROR) {
        return pt_z->avail_out == 0 ? CLR_OK : CLR_DECOMPRESS_FAILED;
    }
    return map_decompress(i4_z);
}

// Drops z_skip output bytes, then fills the destination. Skipped bytes are
// taken off the stream's output total, which then counts only what callers
// received since the stream began.
int32_t skip_and_inflate(z_stream *pt_z, size_t z_skip, void *pv_dest, size_t *pz_dest_len, int i4_flush) {
    uint8_t aui1_scratch[kSkipChunk];
    while (z_skip > 0) {
        size_t z_produced = 0;
        int32_t r = inflate_into(pt_z, aui1_scratch, std::min(z_skip, kSkipChunk), &z_produced, i4_flush);
        if (r != CLR_OK) return r;
        z_skip -= z_produced;
        pt_z->total_out -= z_produced;
        // The stream ended before the skip was used up: there is nothing
        // left to skip over, and asking again would never progress.
        if (z_produced == 0) return CLR_DECOMPRESS_FAILED;
    }
    size_t z_produced = 0;
    int32_t r = inflate_into(pt_z, static_cast<uint8_t *>(pv_dest), *pz_dest_len, &z_produced, i4_flush);
    if (r != CLR_OK) return r;
    *pz_dest_len = pt_z->total_out;
    return CLR_OK;
}

// A live stream behind *ph_stream, or a new one over the source stored there.
int32_t stream_of(HANDLE_T *ph_stream, const void *pv_src, size_t z_src_len, int i4_window_bits, z_stream **ppt_z) {
    z_stream *pt_z = nullptr;
    if (tvmw::os::handle_lookup(*ph_stream, HT_CL_ZIP_STREAM, &pt_z) == OSR_OK) {
        *ppt_z = pt_z;
        return CLR_OK;
    }
    pt_z = static_cast<z_stream *>(x_mem_alloc(sizeof(z_stream)));
    if (pt_z == nullptr) return CLR_OUT_OF_MEM;
    zinit(pt_z, pv_src, z_src_len);
    int i4_z = inflateInit2(pt_z, -i4_window_bits);
    if (i4_z != Z_OK) {
        x_mem_free(pt_z);
        return map_decompress(i4_z);
    }
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(HT_CL_ZIP_STREAM, pt_z, nullptr, stream_free, &h) != HR_OK) {
        inflateEnd(pt_z);
        x_mem_free(pt_z);
        return CLR_OUT_OF_HANDLE;
    }
    *ph_stream = h;
    *ppt_z = pt_z;
    return CLR_OK;
}

// ---------------------------------------------------------------------------
// Entry points.

int32_t zip_compress(uint32_t ui4_query, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                     const void *pv_param, void *pv_dest, size_t *pz_dest_len) {
    DeflateArgs t_args;
    if (ui4_query != 0 || pv_src == nullptr || z_src_len == 0 || !fits_uint(z_src_len) || pv_dest == nullptr ||
        pz_dest_len == nullptr ||
        !record_ok(e_param_type, pv_param, CL_PARAM_TYPE_ZIP_DEFLATE, CL_PARAM_TYPE_ZIP_DEFLATE) ||
        !deflate_args(e_param_type, pv_param, &t_args)) {
        return CLR_INV_ARG;
    }
    z_stream t_z;
    zinit(&t_z, pv_src, z_src_len);
    int i4_z = deflate_init(&t_z, t_args);
    if (i4_z != Z_OK) return map_compress(i4_z);
    t_z.next_out = static_cast<Bytef *>(pv_dest);
    t_z.avail_out = clamp_uint(*pz_dest_len);
    i4_z = deflate(&t_z, Z_FINISH);
    if (i4_z == Z_OK && t_z.avail_out == 0) {
        // zlib cannot report the end in the call that fills the destination
        // to the last byte; one more call shows whether anything was left.
        Bytef ui1_probe = 0;
        t_z.next_out = &ui1_probe;
        t_z.avail_out = 1;
        i4_z = deflate(&t_z, Z_FINISH);
        if (t_z.avail_out == 0) i4_z = Z_BUF_ERROR;
    }
    // Anything short of the stream's end means the destination was too small.
    if (i4_z != Z_STREAM_END) {
        deflateEnd(&t_z);
        return i4_z == Z_MEM_ERROR ? CLR_OUT_OF_MEM : CLR_COMPRESS_FAILED;
    }
    *pz_dest_len = t_z.total_out;
    return map_compress(deflateEnd(&t_z));
}

int32_t zip_decompress(uint32_t ui4_query, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                       const void *pv_param, void *pv_dest, size_t z_skip_len, size_t *pz_dest_len,
                       HANDLE_T *ph_stream) {
    int i4_window_bits = kDefWindowBits;
    if (ui4_query != 0 || pv_src == nullptr || z_src_len == 0 || !fits_uint(z_src_len) || pv_dest == nullptr ||
        pz_dest_len == nullptr ||
        !record_ok(e_param_type, pv_param, CL_PARAM_TYPE_ZIP_INFLATE, CL_PARAM_TYPE_ZIP_INFLATE) ||
        !inflate_window_bits(e_param_type, pv_param, &i4_window_bits)) {
        return CLR_INV_ARG;
    }
    if (ph_stream != nullptr) {
        z_stream *pt_z = nullptr;
        if (int32_t r = stream_of(ph_stream, pv_src, z_src_len, i4_window_bits, &pt_z); r != CLR_OK) {
            return r;
        }
        return skip_and_inflate(pt_z, z_skip_len, pv_dest, pz_dest_len, Z_SYNC_FLUSH);
    }
    z_stream t_z;
    zinit(&t_z, pv_src, z_src_len);
    int i4_z = inflateInit2(&t_z, -i4_window_bits);
    if (i4_z != Z_OK) return map_decompress(i4_z);
    InflateGuard guard(&t_z);
    return skip_and_inflate(&t_z, z_skip_len, pv_dest, pz_dest_len, Z_FINISH);
}

// Runs the whole source through deflate or inflate into a scratch area of the
// source's length, reused for every round, and counts the output. A round that
// moves nothing means the input ended before the stream did.
int32_t measure(z_stream *pt_z, bool b_deflate, uint8_t *pui1_scratch, size_t z_scratch_len, size_t *pz_len) {
    int32_t i4_fail = b_deflate ? CLR_COMPRESS_FAILED : CLR_DECOMPRESS_FAILED;
    for (;;) {
        pt_z->next_out = pui1_scratch;
        pt_z->avail_out = clamp_uint(z_scratch_len);
        uInt ui_in = pt_z->avail_in;
        int i4_z = b_deflate ? deflate(pt_z, Z_FINISH) : inflate(pt_z, Z_BLOCK);
        if (i4_z == Z_STREAM_END) break;
        if (i4_z == Z_MEM_ERROR) return CLR_OUT_OF_MEM;
        if (i4_z != Z_OK) return i4_fail;
        if (pt_z->avail_in == ui_in && pt_z->avail_out == z_scratch_len) return i4_fail;
    }
    *pz_len = pt_z->total_out;
    return CLR_OK;
}

int32_t zip_get_len(uint32_t ui4_query, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                    const void *pv_param, void *, size_t, size_t *pz_len) {
    DeflateArgs t_deflate;
    int i4_window_bits = kDefWindowBits;
    if ((ui4_query != kQueryCompressLen && ui4_query != kQueryDecompressLen) || pv_src == nullptr || z_src_len == 0 ||
        !fits_uint(z_src_len) || pz_len == nullptr ||
        !record_ok(e_param_type, pv_param, CL_PARAM_TYPE_ZIP_DEFLATE, CL_PARAM_TYPE_ZIP_INFLATE) ||
        !deflate_args(e_param_type, pv_param, &t_deflate) ||
        !inflate_window_bits(e_param_type, pv_param, &i4_window_bits)) {
        return CLR_INV_ARG;
    }
    uint8_t *pui1_scratch = static_cast<uint8_t *>(x_mem_alloc(z_src_len));
    if (pui1_scratch == nullptr) {
        *pz_len = 0;
        return CLR_OUT_OF_MEM;
    }
    z_stream t_z;
    zinit(&t_z, pv_src, z_src_len);
    int32_t r;
    if (ui4_query == kQueryCompressLen) {
        int i4_z = deflate_init(&t_z, t_deflate);
        if (i4_z != Z_OK) {
            r = map_compress(i4_z);
        } else {
            DeflateGuard guard(&t_z);
            r = measure(&t_z, true, pui1_scratch, z_src_len, pz_len);
        }
    } else {
        int i4_z = inflateInit2(&t_z, -i4_window_bits);
        if (i4_z != Z_OK) {
            r = map_decompress(i4_z);
        } else {
            InflateGuard guard(&t_z);
            r = measure(&t_z, false, pui1_scratch, z_src_len, pz_len);
        }
    }
    x_mem_free(pui1_scratch);
    return r;
}

constexpr CL_ENG_FCT_T kZipEng = {zip_get_len, zip_compress, zip_decompress, nullptr, nullptr};

}  // namespace

namespace tvmw::cl {

bool is_zip_engine(HANDLE_T h_eng) {
    // The registry keeps its own copy of the table: compare the entry points.
    const CL_ENG_FCT_T *pt_fct = eng_table_of(h_eng);
    return pt_fct != nullptr && pt_fct->pf_compress == kZipEng.pf_compress &&
           pt_fct->pf_decompress == kZipEng.pf_decompress;
}

ZipDeflater::~ZipDeflater() {
    if (pv_z_ == nullptr) return;
    deflateEnd(static_cast<z_stream *>(pv_z_));
    x_mem_free(pv_z_);
}

int32_t ZipDeflater::init(const CL_ZIP_DEFLATE_PARAM_T *pt_param) {
    if (pv_z_ != nullptr) return CLR_INV_ARG;
    DeflateArgs t_args;
    if (pt_param != nullptr) {
        CL_ZIP_PARAM_T t_rec{};
        t_rec.t_deflate = *pt_param;
        if (!deflate_args(CL_PARAM_TYPE_ZIP_DEFLATE, &t_rec, &t_args)) return CLR_INV_ARG;
    }
    auto *pt_z = static_cast<z_stream *>(x_mem_alloc(sizeof(z_stream)));
    if (pt_z == nullptr) return CLR_OUT_OF_MEM;
    zinit(pt_z, nullptr, 0);
    int i4_z = deflate_init(pt_z, t_args);
    if (i4_z != Z_OK) {
        x_mem_free(pt_z);
        return map_compress(i4_z);
    }
    pv_z_ = pt_z;
    return CLR_OK;
}

int32_t ZipDeflater::begin(void *pv_dest, size_t z_cap) {
    auto *pt_z = static_cast<z_stream *>(pv_z_);
    if (pt_z == nullptr || pv_dest == nullptr || !fits_uint(z_cap)) return CLR_INV_ARG;
    // A fresh state needs no reset; a used one starts a new stream.
    if (b_live_ && deflateReset(pt_z) != Z_OK) return CLR_COMPRESS_FAILED;
    b_live_ = true;
    pt_z->next_out = static_cast<Bytef *>(pv_dest);
    pt_z->avail_out = static_cast<uInt>(z_cap);
    return CLR_OK;
}

int32_t ZipDeflater::add(const void *pv_src, size_t z_len, bool b_last, size_t *pz_out) {
    auto *pt_z = static_cast<z_stream *>(pv_z_);
    if (pt_z == nullptr || !b_live_ || (pv_src == nullptr && z_len != 0) || !fits_uint(z_len)) return CLR_INV_ARG;
    pt_z->next_in = static_cast<Bytef *>(const_cast<void *>(pv_src));
    pt_z->avail_in = static_cast<uInt>(z_len);
    if (!b_last) {
        // Without a flush deflate takes all input while it has room to write.
        while (pt_z->avail_in != 0) {
            uInt ui_in = pt_z->avail_in;
            int i4_z = deflate(pt_z, Z_NO_FLUSH);
            if (i4_z == Z_MEM_ERROR) return CLR_OUT_OF_MEM;
            if ((i4_z != Z_OK && i4_z != Z_BUF_ERROR) || (pt_z->avail_in == ui_in && pt_z->avail_out == 0)) {
                return CLR_COMPRESS_FAILED;
            }
        }
        return CLR_OK;
    }
    int i4_z = deflate(pt_z, Z_FINISH);
    if (i4_z == Z_OK && pt_z->avail_out == 0) {
        // As in the one-shot call: a destination filled to the last byte may
        // still hold the end; one more byte of room shows it.
        Bytef ui1_probe = 0;
        pt_z->next_out = &ui1_probe;
        pt_z->avail_out = 1;
        i4_z = deflate(pt_z, Z_FINISH);
        if (pt_z->avail_out == 0) i4_z = Z_BUF_ERROR;
    }
    if (i4_z != Z_STREAM_END) return i4_z == Z_MEM_ERROR ? CLR_OUT_OF_MEM : CLR_COMPRESS_FAILED;
    if (pz_out != nullptr) *pz_out = pt_z->total_out;
    return CLR_OK;
}

int32_t ZipDeflater::compress(const void *pv_src, size_t z_len, void *pv_dest, size_t *pz_dest_len) {
    if (pz_dest_len == nullptr) return CLR_INV_ARG;
    int32_t r = begin(pv_dest, *pz_dest_len);
    return r == CLR_OK ? add(pv_src, z_len, true, pz_dest_len) : r;
}

ZipInflater::~ZipInflater() {
    if (pv_z_ == nullptr) return;
    inflateEnd(static_cast<z_stream *>(pv_z_));
    x_mem_free(pv_z_);
}

int32_t ZipInflater::init() {
    if (pv_z_ != nullptr) return CLR_INV_ARG;
    auto *pt_z = static_cast<z_stream *>(x_mem_alloc(sizeof(z_stream)));
    if (pt_z == nullptr) return CLR_OUT_OF_MEM;
    zinit(pt_z, nullptr, 0);
    int i4_z = inflateInit2(pt_z, -kDefWindowBits);
    if (i4_z != Z_OK) {
        x_mem_free(pt_z);
        return map_decompress(i4_z);
    }
    pv_z_ = pt_z;
    return CLR_OK;
}

int32_t ZipInflater::expand(const void *pv_src, size_t z_src_len, void *pv_dest, size_t z_dest_len) {
    auto *pt_z = static_cast<z_stream *>(pv_z_);
    if (pt_z == nullptr || pv_src == nullptr || z_src_len == 0 || !fits_uint(z_src_len) ||
        (pv_dest == nullptr && z_dest_len != 0) || !fits_uint(z_dest_len)) {
        return CLR_INV_ARG;
    }
    if (b_live_ && inflateReset(pt_z) != Z_OK) return CLR_DECOMPRESS_FAILED;
    b_live_ = true;
    Bytef ui1_none = 0;
    pt_z->next_in = static_cast<Bytef *>(const_cast<void *>(pv_src));
    pt_z->avail_in = static_cast<uInt>(z_src_len);
    pt_z->next_out = z_dest_len != 0 ? static_cast<Bytef *>(pv_dest) : &ui1_none;
    pt_z->avail_out = static_cast<uInt>(z_dest_len);
    // One call with Z_FINISH: no window copy of the output is kept.
    int i4_z = inflate(pt_z, Z_FINISH);
    if (i4_z == Z_MEM_ERROR) return CLR_OUT_OF_MEM;
    return i4_z == Z_STREAM_END && pt_z->avail_out == 0 ? CLR_OK : CLR_DECOMPRESS_FAILED;
}

}  // namespace tvmw::cl

extern "C" int32_t x_cl_zip_init(void) { return cl_register_eng("cl_Zip", &kZipEng) == CLR_OK ? 1 : 0; }
