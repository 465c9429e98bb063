// The data part of a database file object: records converted field by field
// into sections of at most one IO buffer, then the string and blob tables,
// each payload compressed with the database's engine when asked.
#include "data/cdb_file_fmt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "compress/zip_internal.h"
#include "x_cl.h"
#include "x_fm.h"
#include "x_mem_buf.h"
#include "x_util.h"

namespace tvmw::db::file {
namespace {

std::mutex g_cache_mutex;

using ObjKeys = std::unique_ptr<uint64_t[], void (*)(void *)>;

// The engine a data part is compressed with, and its deflate parameters when
// a level was asked of the zip engine. The zip engine's sections go through
// one deflate state, reset between them (the same streams as one call each).
struct Engine {
    HANDLE_T h = NULL_HANDLE;
    CL_PARAM_TYPE_T e_param = CL_PARAM_TYPE_NONE;
    CL_ZIP_PARAM_T t_zip{};
    cl::ZipDeflater *pt_zip = nullptr;
    const void *param() const { return e_param == CL_PARAM_TYPE_NONE ? nullptr : &t_zip; }
};
// The room a compressed payload of len plain bytes may need.
size_t compressed_cap(size_t len) { return len + len / 8 + 128; }
constexpr char kZipEngine[] = "cl_Zip";
// The deflate memory level with an asked level (zlib's default is 8).
constexpr uint8_t kPathMemLevel = 6;

// One record into out (record width bytes, zeroed by the caller).
int32_t convert_record(const DbObj *obj, const uint8_t *rec, DB_CONV_FCT_T pf_union, uint8_t *out) {
    DB_REC_CTX_T ctx{obj, rec};
    for (uint32_t i = 0; i < obj->ui1_field_count; ++i) {
        DB_FIELD_T type = obj->pt_fields[i].e_field_type;
        const KindInfo &k = kind_of(type);
        uint16_t off = obj->pui2_offs[i];
        uint16_t width = obj->pui2_widths[i];
        uint32_t count = k.ui1_width == 0 ? 0 : width / k.ui1_width;
        uint8_t *dst = out + off;
        const uint8_t *src = rec + off;
        switch (k.e_file) {
        case File::kUnion: {
            // Needs its kind-26 tag in front and a conversion: caller input,
            // so a write error rather than a stop.
            if (i == 0 || kind_num(obj->pt_fields[i - 1].e_field_type) != kKindUnionTag || pf_union == nullptr ||
                off < 4) {
                return DBR_FILE_WRITE;
            }
            uint32_t tag = 0;
            std::memcpy(&tag, rec + off - 4, 4);
            pf_union(type, tag, src, width, dst);
            continue;
        }
        case File::kString:
        case File::kBlob:
            std::memcpy(dst, src, width);
            swap_elements(dst, count, 2);
            continue;
        case File::kBig:
            std::memcpy(dst, src, width);
            swap_elements(dst, count, k.ui1_width);
            break;
        default: std::memcpy(dst, src, width); break;
        }
        if (obj->pf_persist != nullptr && obj->pf_persist(&ctx, type, dst, width) == 1 && k.e_file == File::kBig) {
            swap_elements(dst, count, k.ui1_width);
        }
    }
    return DBR_OK;
}

// The header of the section whose payload (stored bytes) follows head; the
// payload joins the ones the CRC covers.
void add_section_header(DataPart *part, size_t head, uint8_t type, uint32_t stored, uint32_t len) {
    Bytes &b = part->bytes;
    b[head] = type;
    put32(&b[head + 1], stored);
    put32(&b[head + 5], len);
    part->ui4_crc = x_crc32_gen(&b[head + kSectHeaderLen], stored, part->ui4_crc);
    part->ui8_crc_len += stored;
}

// Appends one section; compresses the payload when an engine is given.
int32_t add_section(DataPart *part, const Engine &eng, uint8_t type, const uint8_t *payload, uint32_t len) {
    Bytes &b = part->bytes;
    size_t head = b.size();
    uint32_t stored = len;
    if (eng.h != NULL_HANDLE) {
        const size_t cap = compressed_cap(len);
        if (!b.resize_uninit(head + kSectHeaderLen + cap)) return DBR_OUT_OF_MEMORY;
        size_t out_len = cap;
        uint8_t *dst = b.data() + head + kSectHeaderLen;
        const int32_t r = eng.pt_zip != nullptr
                              ? eng.pt_zip->compress(payload, len, dst, &out_len)
                              : x_cl_compress(eng.h, payload, len, eng.e_param, eng.param(), dst, &out_len);
        if (r != CLR_OK || out_len > cap) return r == CLR_OUT_OF_MEM ? DBR_OUT_OF_MEMORY : DBR_FILE_WRITE;
        stored = static_cast<uint32_t>(out_len);
        (void)b.resize_uninit(head + kSectHeaderLen + stored);  // shrinking always succeeds
        type |= kSectCompressed;
    } else {
        if (!b.resize_uninit(head + kSectHeaderLen + len)) return DBR_OUT_OF_MEMORY;
        if (len != 0) std::memcpy(b.data() + head + kSectHeaderLen, payload, len);
    }
    add_section_header(part, head, type, stored, len);
    return DBR_OK;
}

// A table's stored form (A, B, offsets, area) in two pieces: the head (A, B
// and the offset table, with the area behind it when the store has gaps)
// written at z_at of *pt_dst (grown to hold it), and, when the store's area
// is already closed up, that area itself (not copied). Both lengths 0 for an
// empty table.
struct TablePieces {
    uint32_t ui4_head;
    const uint8_t *pui1_area;
    uint32_t ui4_area;
};
int32_t table_pieces(const MEM_BUF_T *pt_buf, bool b_big_endian, Bytes *pt_dst, size_t z_at, TablePieces *pt_out) {
    *pt_out = TablePieces{0, nullptr, 0};
    if (!pt_dst->resize_uninit(z_at)) return DBR_OUT_OF_MEMORY;
    if (pt_buf == nullptr || pt_buf->ui2_ids_used == 0) return DBR_OK;
    // The store is only read (other readers may hold it): its objects are
    // listed in offset order and laid out closed up, as compacting would.
    const uint32_t used = pt_buf->ui2_ids_used, size = pt_buf->ui4_data_sz;
    const uint8_t *area = pt_buf->pui1_data;
    ObjKeys keys(static_cast<uint64_t *>(x_mem_alloc(sizeof(uint64_t) * used)), x_mem_free);
    if (keys == nullptr) return DBR_OUT_OF_MEMORY;
    uint32_t n = 0, high = 0;
    for (uint32_t i = 0; i < pt_buf->ui2_id_tbl_sz; ++i) {
        const uint32_t off = pt_buf->pui4_id_tbl[i];
        if (off == MEM_BUF_FREE_ID) continue;
        // An object must lie inside the area with a length word and a
        // non-zero length (a damaged store writes nothing).
        if (n == used || off >= size || size - off < 2) return DBR_FILE_WRITE;
        const uint32_t len = get16(area + off);
        if (len == 0 || size - off - 2 < len) return DBR_FILE_WRITE;
        keys[n++] = static_cast<uint64_t>(off) << 16 | i;
        high = i + 1;
    }
    if (n != used) return DBR_FILE_WRITE;
    if (!std::is_sorted(keys.get(), keys.get() + n)) std::sort(keys.get(), keys.get() + n);
    uint32_t total = 0, prev_end = 0;
    bool in_place = true;  // no gaps: the area's front is the closed-up form
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t off = static_cast<uint32_t>(keys[k] >> 16);
        if (off < prev_end) return DBR_FILE_WRITE;  // overlapping objects
        in_place = in_place && off == total;
        prev_end = off + 2 + get16(area + off);
        total += prev_end - off;
    }
    if (total != pt_buf->ui4_used) return DBR_FILE_WRITE;
    const uint32_t a = 4 * high;
    const size_t len = 8 + static_cast<size_t>(a) + (in_place ? 0 : total);
    if (!pt_dst->resize_uninit(z_at + len)) return DBR_OUT_OF_MEMORY;
    uint8_t *p = pt_dst->data() + z_at;
    auto put = [b_big_endian](uint8_t *q, uint32_t v) {
        if (b_big_endian) {
            put32(q, v);
        } else {
            store<uint32_t>(q, v);
        }
    };
    put(p, a);
    put(p + 4, total);
    for (uint32_t i = 0; i < high; ++i) put(p + 8 + 4 * i, MEM_BUF_FREE_ID);
    uint8_t *data = p + 8 + a;
    uint32_t at = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t off = static_cast<uint32_t>(keys[k] >> 16);
        const uint32_t sz = 2 + get16(area + off);
        put(p + 8 + 4 * static_cast<uint32_t>(keys[k] & 0xFFFF), at);
        if (!in_place) std::memcpy(data + at, area + off, sz);
        at += sz;
    }
    *pt_out = TablePieces{static_cast<uint32_t>(len), in_place ? area : nullptr, in_place ? total : 0};
    return DBR_OK;
}

// The same in one piece: *pui4_len the whole length.
int32_t table_write(const MEM_BUF_T *pt_buf, bool b_big_endian, Bytes *pt_dst, size_t z_at, uint32_t *pui4_len) {
    *pui4_len = 0;
    TablePieces t{};
    int32_t rc = table_pieces(pt_buf, b_big_endian, pt_dst, z_at, &t);
    if (rc != DBR_OK || t.ui4_head == 0) return rc;
    const size_t len = static_cast<size_t>(t.ui4_head) + t.ui4_area;
    if (!pt_dst->resize_uninit(z_at + len)) return DBR_OUT_OF_MEMORY;
    if (t.ui4_area != 0) std::memcpy(pt_dst->data() + z_at + t.ui4_head, t.pui1_area, t.ui4_area);
    *pui4_len = static_cast<uint32_t>(len);
    return DBR_OK;
}

// The string or blob table in its stored form: written straight into the
// section when stored plain, else into scratch for the compressor.
// The zip engine takes the head and the store's closed-up area as two
// pieces of one stream, so the area is not copied first.
int32_t add_table(DataPart *part, const Engine &eng, uint8_t type, const MEM_BUF_T *buf, Bytes *scratch) {
    if (buf == nullptr || buf->ui2_ids_used == 0) return DBR_OK;
    uint32_t len = 0;
    if (eng.pt_zip != nullptr) {
        TablePieces t{};
        int32_t rc = table_pieces(buf, true, scratch, 0, &t);
        if (rc != DBR_OK || t.ui4_head == 0) return rc;
        const uint32_t plain = t.ui4_head + t.ui4_area;
        Bytes &b = part->bytes;
        const size_t head = b.size();
        const size_t cap = compressed_cap(plain);
        if (!b.resize_uninit(head + kSectHeaderLen + cap)) return DBR_OUT_OF_MEMORY;
        size_t stored = 0;
        int32_t r = eng.pt_zip->begin(b.data() + head + kSectHeaderLen, cap);
        if (r == CLR_OK) r = eng.pt_zip->add(scratch->data(), t.ui4_head, t.ui4_area == 0, &stored);
        if (r == CLR_OK && t.ui4_area != 0) r = eng.pt_zip->add(t.pui1_area, t.ui4_area, true, &stored);
        if (r != CLR_OK || stored > cap) return r == CLR_OUT_OF_MEM ? DBR_OUT_OF_MEMORY : DBR_FILE_WRITE;
        (void)b.resize_uninit(head + kSectHeaderLen + stored);  // shrinking always succeeds
        add_section_header(part, head, type | kSectCompressed, static_cast<uint32_t>(stored), plain);
        return DBR_OK;
    }
    if (eng.h != NULL_HANDLE) {
        int32_t rc = table_write(buf, true, scratch, 0, &len);
        if (rc == DBR_OK && len != 0) rc = add_section(part, eng, type, scratch->data(), len);
        return rc;
    }
    Bytes &b = part->bytes;
    const size_t head = b.size();
    int32_t rc = table_write(buf, true, &b, head + kSectHeaderLen, &len);
    if (rc != DBR_OK || len == 0) {
        (void)b.resize_uninit(head);  // shrinking always succeeds
        return rc;
    }
    add_section_header(part, head, type, len, len);
    return DBR_OK;
}

int32_t build(const DbObj *obj, DB_CONV_FCT_T pf_union, const Engine &eng, DataPart *part) {
    // Room for the whole part at once: growing it section by section would
    // copy it again and again. Only a hint: without that much memory in one
    // block the part grows as it goes.
    (void)part->bytes.reserve_exact(part_room(obj, eng.h != NULL_HANDLE));  // a hint, see above
    if (!part->bytes.resize(kEngineNameLen)) return DBR_OUT_OF_MEMORY;
    if (eng.h != NULL_HANDLE) std::memcpy(part->bytes.data(), part->s_engine, kEngineNameLen);
    uint32_t width = obj->ui2_rec_width;
    if (obj->ui2_rec_count != 0 && obj->pt_mem != nullptr && width != 0) {
        uint32_t cap = width > kIoBufSize ? width : kIoBufSize;
        uint32_t per = cap / width;
        Bytes io;
        if (!io.resize(static_cast<size_t>(per) * width)) return DBR_OUT_OF_MEMORY;
        uint32_t in_buf = 0;
        uint32_t written = 0;
        Cursor cur;
        mem_cursor_start(obj->pt_mem, &cur);
        uint8_t *rec = nullptr;
        while (mem_next_used(obj->pt_mem, &cur, &rec) == DBR_OK) {
            if (in_buf == per) {
                int32_t rc = add_section(part, eng, kSectRecords, io.data(), in_buf * width);
                if (rc != DBR_OK) return rc;
                in_buf = 0;
            }
            uint8_t *out = io.data() + static_cast<size_t>(in_buf) * width;
            std::memset(out, 0, width);
            int32_t rc = convert_record(obj, rec, pf_union, out);
            if (rc != DBR_OK) return rc;
            ++in_buf;
            ++written;
        }
        if (in_buf != 0) {
            int32_t rc = add_section(part, eng, kSectRecords, io.data(), in_buf * width);
            if (rc != DBR_OK) return rc;
        }
        if (written != obj->ui2_rec_count) return DBR_FILE_WRITE;
    }
    Bytes scratch;
    int32_t rc = add_table(part, eng, kSectStrings, obj->pt_str, &scratch);
    if (rc == DBR_OK) rc = add_table(part, eng, kSectBlobs, obj->pt_blob, &scratch);
    return rc;
}

}  // namespace

int32_t table_payload(const MEM_BUF_T *pt_buf, bool b_big_endian, Bytes *pt_payload) {
    uint32_t len = 0;
    return table_write(pt_buf, b_big_endian, pt_payload, 0, &len);
}

TableForm table_form(uint8_t ui1_ver, uint8_t ui1_type) {
    if (ui1_ver == 7) return kForm7;
    if (ui1_ver == 6 || ui1_type == kSectBlobs) return kFormOneByte;
    return kFormShortOffs;
}

bool old_table_len(const uint8_t *p, TableForm t_form, uint64_t *pui8_len) {
    uint32_t a = get32(p);
    uint32_t b = get32(p + 4);
    // Entries of one length byte hold at most 256 bytes each.
    if (a % t_form.esz != 0 || a / t_form.esz > kMaxTableIds || b > (a / t_form.esz) * 256u) return false;
    *pui8_len = 8u + static_cast<uint64_t>(a) + b;
    return true;
}

int32_t load_table(const uint8_t *p, uint32_t ui4_len, TableForm t_form, MEM_BUF_T **ppt_buf) {
    *ppt_buf = nullptr;
    if (ui4_len < 8) return DBR_FILE_READ;
    uint32_t a = get32(p);
    uint32_t b = get32(p + 4);
    if (static_cast<uint64_t>(a) + b + 8 != ui4_len) return DBR_FILE_READ;
    if (a == 0) return DBR_OK;
    const uint32_t esz = t_form.esz;
    if (a % esz != 0 || a / esz > kMaxTableIds) return DBR_FILE_READ;
    const uint32_t ids = a / esz;
    const uint32_t lenw = t_form.lenw;
    Bytes tbl;
    Bytes data;
    // Re-laid, the entries in use take B plus one byte each.
    const size_t relaid = lenw == 2 ? 0 : static_cast<size_t>(b) + ids;
    if (!tbl.resize(static_cast<size_t>(ids) * 4) || !data.resize(relaid + 1)) return DBR_OUT_OF_MEMORY;
    const uint8_t *area = p + 8 + a;
    uint32_t out = 0;
    // The table is a heap block, aligned for any type.
    auto *offs = static_cast<uint32_t *>(static_cast<void *>(tbl.data()));
    for (uint32_t i = 0; i < ids; ++i) {
        uint32_t off = esz == 2 ? get16(p + 8 + 2 * i) : get32(p + 8 + 4 * i);
        if ((esz == 2 && off == 0xFFFFu) || off == 0xFFFFFFFFu) {
            offs[i] = 0xFFFFFFFFu;
            continue;
        }
        if (static_cast<uint64_t>(off) + lenw > b) return DBR_FILE_READ;
        uint32_t n = lenw == 2 ? get16(area + off) : area[off];
        if (static_cast<uint64_t>(off) + lenw + n > b) return DBR_FILE_READ;
        if (lenw == 2) {
            offs[i] = off;
            continue;
        }
        // Identifiers sharing an entry would re-lay past B plus the count.
        if (static_cast<uint64_t>(out) + 2 + n > relaid) return DBR_FILE_READ;
        offs[i] = out;
        put16(data.data() + out, static_cast<uint16_t>(n));
        std::memcpy(data.data() + out + 2, area + off + 1, n);
        out += 2 + n;
    }
    uint32_t lens[2] = {a * 4 / esz, lenw == 2 ? b : out};
    const void *parts[2] = {tbl.data(), lenw == 2 ? static_cast<const void *>(area) : data.data()};
    MEM_BUF_T *buf = x_mem_buf_create_from_byte_stream(lens, parts);
    if (buf == nullptr) return DBR_FILE_READ;
    *ppt_buf = buf;
    return DBR_OK;
}

bool ObjReader::take(uint32_t n, const uint8_t **pp, Bytes *pt_spill, bool *pb_mem) {
    *pb_mem = false;
    if (n > left()) return false;
    uint32_t have = end_ - at_;
    if (have >= n) {
        *pp = buf_.data() + at_;
        at_ += n;
        return true;
    }
    if (n > kCap) {
        // Larger than the buffer: what is buffered, then the rest straight in.
        if (!pt_spill->resize_uninit(n)) {
            *pb_mem = true;
            return false;
        }
        if (have != 0) std::memcpy(pt_spill->data(), buf_.data() + at_, have);
        at_ = end_ = 0;
        uint32_t got = 0;
        const uint32_t rest = n - have;
        left_ -= rest;
        if (x_fm_read(h_, pt_spill->data() + have, rest, &got) != FMR_OK || got != rest) return false;
        *pp = pt_spill->data();
        return true;
    }
    if (buf_.size() == 0) {
        const uint32_t cap = left_ + have < kCap ? static_cast<uint32_t>(left_ + have) : kCap;
        if (!buf_.resize_uninit(cap < n ? n : cap)) {
            *pb_mem = true;
            return false;
        }
    }
    if (have != 0 && at_ != 0) std::memmove(buf_.data(), buf_.data() + at_, have);
    at_ = 0;
    end_ = have;
    const uint32_t room = static_cast<uint32_t>(buf_.size()) - end_;
    const uint32_t want = left_ < room ? static_cast<uint32_t>(left_) : room;
    uint32_t got = 0;
    left_ -= want;
    if (x_fm_read(h_, buf_.data() + end_, want, &got) != FMR_OK || got != want) return false;
    end_ += want;
    if (end_ < n) return false;  // cannot happen: n <= left() and n <= the buffer
    *pp = buf_.data();
    at_ = n;
    return true;
}

bool ObjReader::take_to(uint8_t *p, uint32_t n, bool *pb_mem) {
    const uint8_t *q = nullptr;
    Bytes spill;
    if (!take(n, &q, &spill, pb_mem)) return false;
    if (n != 0) std::memcpy(p, q, n);
    return true;
}

size_t part_room(const DbObj *pt_obj, bool b_compressed) {
    const size_t recs = static_cast<size_t>(pt_obj->ui2_rec_count) * pt_obj->ui2_rec_width;
    const size_t str = table_bound(pt_obj->pt_str), blob = table_bound(pt_obj->pt_blob);
    const size_t sects = recs / kIoBufSize + 3;
    const size_t plain = kEngineNameLen + sects * kSectHeaderLen + recs + str + blob;
    if (!b_compressed) return plain;
    // Compressed: a quarter of the plain bytes (lists compress far better),
    // and the room the largest section asks for while it is compressed.
    size_t largest = pt_obj->ui2_rec_width > kIoBufSize ? pt_obj->ui2_rec_width : kIoBufSize;
    if (str > largest) largest = str;
    if (blob > largest) largest = blob;
    return plain / 4 + compressed_cap(largest) + sects * 128;
}

size_t table_bound(const MEM_BUF_T *pt_buf) {
    if (pt_buf == nullptr || pt_buf->ui2_ids_used == 0) return 0;
    return kSectHeaderLen + 8 + 4 * static_cast<size_t>(pt_buf->ui2_id_tbl_sz) + pt_buf->ui4_used;
}

uint64_t metadata_len(const DbObj *pt_obj) {
    return static_cast<uint64_t>(pt_obj->ui2_common_len) + 4u * pt_obj->ui1_key_count + 10u * pt_obj->ui1_field_count +
           22u;
}

int32_t build_data_part(const DbObj *pt_obj, DB_CONV_FCT_T pf_union, uint8_t ui1_level, DataPart *pt_part) {
    pt_part->b_built = false;
    (void)pt_part->bytes.resize(0);  // shrinking always succeeds
    pt_part->ui4_crc = 0;
    pt_part->ui8_crc_len = 0;
    pt_part->ui1_compressed = 0;
    std::memset(pt_part->s_engine, 0, sizeof pt_part->s_engine);
    Engine eng;
    cl::ZipDeflater zip;
    char name[kEngineNameLen] = {};
    std::memcpy(name, pt_obj->s_engine, kEngineNameLen - 1);  // at most 15 characters
    int32_t rc = DBR_OK;
    if (x_cl_open_eng(name, nullptr, nullptr, &eng.h) == CLR_OK) {
        std::memcpy(pt_part->s_engine, name, kEngineNameLen);
        pt_part->ui1_compressed = 1;
        if (ui1_level != kEngineLevel && std::strcmp(name, kZipEngine) == 0) {
            // The engine's own window; the level, and the memory level that
            // suits it (a larger hash: fewer collisions at the low levels).
            eng.e_param = CL_PARAM_TYPE_ZIP_DEFLATE;
            eng.t_zip.t_deflate = CL_ZIP_DEFLATE_PARAM_T{ui1_level, 15, kPathMemLevel, 0};
        }
        if (cl::is_zip_engine(eng.h)) {
            const int32_t r = zip.init(eng.e_param == CL_PARAM_TYPE_NONE ? nullptr : &eng.t_zip.t_deflate);
            if (r == CLR_OK) eng.pt_zip = &zip;
            if (r == CLR_OUT_OF_MEM) rc = DBR_OUT_OF_MEMORY;
        }
    } else {
        eng.h = NULL_HANDLE;
    }
    if (rc == DBR_OK) rc = build(pt_obj, pf_union, eng, pt_part);
    if (eng.h != NULL_HANDLE) (void)x_cl_close(eng.h);  // an engine handle always closes
    if (rc == DBR_OK && pt_part->bytes.size() > 0xFFFFFFFFu - 64) rc = DBR_FILE_WRITE;
    pt_part->b_built = rc == DBR_OK;
    pt_part->ui1_level = ui1_level;
    pt_part->ui4_version = pt_obj->ui4_version;
    pt_part->pf_union = pf_union;
    pt_part->pf_hook = pt_obj->pf_persist;
    return rc;
}

bool size_cache_get(DbObj *pt_obj, DB_CONV_FCT_T pf_union, uint8_t ui1_level, PartSum *pt_sum) {
    std::lock_guard<std::mutex> g(g_cache_mutex);
    const SizeCache &c = pt_obj->t_size;
    if (c.ui1_valid == 0 || c.ui4_version != pt_obj->ui4_version || c.pf_union != pf_union ||
        c.pf_hook != pt_obj->pf_persist || c.ui1_level != ui1_level || c.ui1_compressed == 0 ||
        std::strncmp(c.s_engine, pt_obj->s_engine, kEngineNameLen - 1) != 0) {
        return false;
    }
    *pt_sum = PartSum{c.ui4_size, c.ui4_crc, c.ui8_crc_len};
    return true;
}

void size_cache_put(DbObj *pt_obj, DB_CONV_FCT_T pf_union, const DataPart &t_part) {
    std::lock_guard<std::mutex> g(g_cache_mutex);
    SizeCache &c = pt_obj->t_size;
    c.ui1_valid = 1;
    c.ui1_compressed = t_part.ui1_compressed;
    c.ui1_level = t_part.ui1_level;
    c.ui4_size = static_cast<uint32_t>(t_part.bytes.size());
    c.ui4_crc = t_part.ui4_crc;
    c.ui8_crc_len = t_part.ui8_crc_len;
    c.ui4_version = pt_obj->ui4_version;
    c.pf_union = pf_union;
    c.pf_hook = pt_obj->pf_persist;
    std::memcpy(c.s_engine, t_part.s_engine, kEngineNameLen);
}

void size_cache_clear(DbObj *pt_obj) {
    std::lock_guard<std::mutex> g(g_cache_mutex);
    std::memset(&pt_obj->t_size, 0, sizeof pt_obj->t_size);
}

// The CRC is linear over GF(2): run from c over n bytes, it is c times
// x^(8n) (the CRC of n zero bytes run from c) plus the CRC of the bytes run
// from 0. Products are taken modulo the polynomial, most significant bit
// first as the CRC runs.
namespace {

constexpr uint32_t kCrcPoly = 0x04C11DB7u;

uint32_t gf2_mul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 31; i >= 0; --i) {
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ kCrcPoly : r << 1;
        if (((a >> i) & 1u) != 0) r ^= b;
    }
    return r;
}

}  // namespace

uint32_t crc32_append(uint32_t ui4_crc, uint32_t ui4_part_crc, uint64_t ui8_part_len) {
    uint32_t shift = 1;      // x^0
    uint32_t power = 0x100;  // x^8: one byte
    for (uint64_t n = ui8_part_len; n != 0; n >>= 1) {
        if ((n & 1u) != 0) shift = gf2_mul(shift, power);
        power = gf2_mul(power, power);
    }
    return gf2_mul(ui4_crc, shift) ^ ui4_part_crc;
}

}  // namespace tvmw::db::file
