// Re-creating a record database from a file object (metadata versions 1 and
// 3 to 7): every stored size is checked before it is used, records are converted
// field by field into the caller's definition, and any rejection deletes the
// half-built database.
#include <cstdio>
#include <cstring>

#include "compress/zip_internal.h"
#include "data/cdb_file_fmt.h"
#include "x_cl.h"
#include "x_fm.h"
#include "x_util.h"

namespace tvmw::db::file {
namespace {

constexpr uint32_t kMaxPlain = 1u << 20;   // largest plain section
constexpr uint32_t kMaxStored = 2u << 20;  // largest stored section

bool read_exact(HANDLE_T h_file, uint8_t *p, uint32_t n, uint32_t *pui4_crc) {
    if (n == 0) return true;
    uint32_t got = 0;
    if (x_fm_read(h_file, p, n, &got) != FMR_OK || got != n) return false;
    if (pui4_crc != nullptr) *pui4_crc = x_crc32_gen(p, n, *pui4_crc);
    return true;
}

struct FileField {
    DB_FIELD_T e_type;
    uint16_t ui2_count;
    uint16_t ui2_off;
    uint16_t ui2_width;
};

// The parsed metadata of versions 3 to 7 (all alike).
struct Meta {
    uint32_t ui4_version;
    uint8_t ui1_keys;
    uint8_t ui1_fields;
    FileField at_fields[255];
    uint16_t ui2_max;
    uint16_t ui2_count;
    uint16_t ui2_width;
    uint32_t ui4_policy;
    uint16_t ui2_common_len;
    const uint8_t *pui1_common;
    uint32_t ui4_data_size;
};

bool width_ok(const FileField &f) {
    const KindInfo &k = kind_of(f.e_type);
    if (k.ui1_width == 0) return false;
    uint32_t kind = kind_num(f.e_type);
    if (k.b_array || kind == kKindUnion) return f.ui2_width == static_cast<uint32_t>(k.ui1_width) * f.ui2_count;
    return f.ui2_width == k.ui1_width;
}

// Version 1 has no database version in front of the key count.
int32_t parse_meta(const uint8_t *m, uint32_t len, uint8_t ver, Meta *pt) {
    uint32_t at = 0;
    auto need = [&](uint32_t n) { return static_cast<uint64_t>(at) + n <= len; };
    if (!need(6)) return DBR_FILE_READ;
    pt->ui4_version = ver == 1 ? 0 : get32(m);
    at = ver == 1 ? 0 : 4;
    pt->ui1_keys = m[at++];
    if (pt->ui1_keys < 1 || pt->ui1_keys > kMaxKeys || !need(4u * pt->ui1_keys + 1)) return DBR_FILE_READ;
    for (uint32_t i = 0; i < pt->ui1_keys; ++i) {
        if (!kind_valid(get32(m + at + 4 * i))) return DBR_FILE_READ;
    }
    at += 4u * pt->ui1_keys;
    pt->ui1_fields = m[at++];
    const uint32_t f = pt->ui1_fields;
    if (f < 1 || !need(10 * f + 12)) return DBR_FILE_READ;
    for (uint32_t i = 0; i < f; ++i) {
        FileField &x = pt->at_fields[i];
        x.e_type = get32(m + at + 4 * i);
        x.ui2_count = get16(m + at + 4 * f + 2 * i);
        x.ui2_off = get16(m + at + 6 * f + 2 * i);
        x.ui2_width = get16(m + at + 8 * f + 2 * i);
    }
    at += 10 * f;
    pt->ui2_max = get16(m + at);
    pt->ui2_count = get16(m + at + 2);
    pt->ui2_width = get16(m + at + 4);
    pt->ui4_policy = get32(m + at + 6);
    pt->ui2_common_len = get16(m + at + 10);
    at += 12;
    if (!need(static_cast<uint32_t>(pt->ui2_common_len) + 4)) return DBR_FILE_READ;
    pt->pui1_common = m + at;
    at += pt->ui2_common_len;
    pt->ui4_data_size = get32(m + at);
    at += 4;
    if (at != len) return DBR_FILE_READ;  // the fields must add up to L
    // A growable database chains on blocks of the maximum count: its count
    // may lie above that (the records must still all be in the data part).
    if (pt->ui2_max == 0 || pt->ui2_width == 0 || pt->ui4_policy > DB_MEM_POLICY_GROW ||
        (pt->ui2_count > pt->ui2_max && pt->ui4_policy != DB_MEM_POLICY_GROW)) {
        return DBR_FILE_READ;
    }
    for (uint32_t i = 0; i < f; ++i) {
        const FileField &x = pt->at_fields[i];
        if (!width_ok(x) || static_cast<uint32_t>(x.ui2_off) + x.ui2_width > pt->ui2_width) return DBR_FILE_READ;
        // A union field needs its kind-26 tag right in front.
        if (kind_num(x.e_type) == kKindUnion &&
            (i == 0 || kind_num(pt->at_fields[i - 1].e_type) != kKindUnionTag || x.ui2_off < 4)) {
            return DBR_FILE_READ;
        }
    }
    return DBR_OK;
}

// How each field of the database is filled from a stored record, worked
// out once per load: from the first stored field of the same type (a field
// the file lacks stays zero), converted by kind with the file's width.
struct FieldMove {
    DB_FIELD_T e_type;
    uint16_t ui2_src;
    uint16_t ui2_dst;
    uint16_t ui2_len;
    uint8_t ui1_swap;  // element width to turn around, 0 or 1 for none
    bool b_union;
};
struct Plan {
    int32_t i4_rc;  // a definition that cannot take the stored records
    // The stored record has the database's layout: its fields, each at the
    // same place, cover the whole record, so it is copied whole and only
    // turned around where a kind says so.
    bool b_whole;
    uint32_t ui4_moves;
    FieldMove at_moves[255];
};

// Whether the moves fill [0, width) exactly, each in place (no gap, no
// overlap, no union).
bool covers_in_place(const Plan &plan, uint16_t ui2_file_width, uint16_t ui2_width) {
    if (ui2_file_width != ui2_width) return false;
    uint8_t seen[65536 / 8] = {};
    uint32_t total = 0;
    for (uint32_t i = 0; i < plan.ui4_moves; ++i) {
        const FieldMove &m = plan.at_moves[i];
        if (m.b_union || m.ui2_src != m.ui2_dst || static_cast<uint32_t>(m.ui2_dst) + m.ui2_len > ui2_width) {
            return false;
        }
        for (uint32_t b = m.ui2_dst; b < static_cast<uint32_t>(m.ui2_dst) + m.ui2_len; ++b) {
            if ((seen[b / 8] & (1u << (b % 8))) != 0) return false;
            seen[b / 8] = static_cast<uint8_t>(seen[b / 8] | (1u << (b % 8)));
        }
        total += m.ui2_len;
    }
    return total == ui2_width;
}

void make_plan(const DbObj *obj, const Meta &mt, DB_CONV_FCT_T pf_union, Plan *pt) {
    pt->i4_rc = DBR_OK;
    pt->b_whole = false;
    pt->ui4_moves = 0;
    for (uint32_t i = 0; i < obj->ui1_field_count; ++i) {
        DB_FIELD_T type = obj->pt_fields[i].e_field_type;
        int32_t j = -1;
        for (int32_t k = 0; k < mt.ui1_fields && j < 0; ++k) {
            if (mt.at_fields[k].e_type == type) j = k;
        }
        if (j < 0) continue;
        const FileField &ff = mt.at_fields[j];
        if (obj->pui2_widths[i] < ff.ui2_width) {
            pt->i4_rc = DBR_FILE_READ;
            return;
        }
        const KindInfo &k = kind_of(type);
        FieldMove &m = pt->at_moves[pt->ui4_moves++];
        m = FieldMove{type, ff.ui2_off, obj->pui2_offs[i], ff.ui2_width, 0, false};
        if (k.e_file == File::kUnion) {
            if (i == 0 || j == 0 || kind_num(obj->pt_fields[i - 1].e_field_type) != kKindUnionTag ||
                kind_num(mt.at_fields[j - 1].e_type) != kKindUnionTag || pf_union == nullptr || ff.ui2_off < 4) {
                pt->i4_rc = DBR_FILE_READ;
                return;
            }
            m.b_union = true;
        } else if (k.e_file == File::kBig || k.e_file == File::kString || k.e_file == File::kBlob) {
            m.ui1_swap = k.e_file == File::kBig ? k.ui1_width : 2;
        }
    }
    pt->b_whole = covers_in_place(*pt, mt.ui2_width, obj->ui2_rec_width);
}

// A plan on the heap (it is a few KB), freed with the scope.
class HeapPlan {
public:
    HeapPlan() : p_(static_cast<Plan *>(x_mem_alloc(sizeof(Plan)))) {}
    ~HeapPlan() { x_mem_free(p_); }
    HeapPlan(const HeapPlan &) = delete;
    HeapPlan &operator=(const HeapPlan &) = delete;
    // false without memory.
    bool make(const DbObj *obj, const Meta &mt, DB_CONV_FCT_T pf_union) {
        if (p_ == nullptr) return false;
        make_plan(obj, mt, pf_union, p_);
        return true;
    }
    const Plan &get() const { return *p_; }

private:
    Plan *p_;
};

// Turns the elements of a field around (width 2, 4 or 8; others stay).
inline void swap_field(uint8_t *p, uint32_t len, uint8_t w) {
    if (w == 2) {
        for (uint32_t i = 0; i + 1 < len; i += 2) {
            const uint8_t t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    } else if (w == 4) {
        for (uint32_t i = 0; i + 3 < len; i += 4) {
            const uint8_t a = p[i], b = p[i + 1];
            p[i] = p[i + 3];
            p[i + 1] = p[i + 2];
            p[i + 2] = b;
            p[i + 3] = a;
        }
    } else if (w > 2) {
        swap_elements(p, len / w, w);
    }
}

// The fields of a stored record one by one into a zeroed slot.
void add_fields(uint8_t *slot, const Plan &plan, const uint8_t *src, DB_CONV_FCT_T pf_union, uint16_t ui2_width) {
    std::memset(slot, 0, ui2_width);
    for (uint32_t i = 0; i < plan.ui4_moves; ++i) {
        const FieldMove &m = plan.at_moves[i];
        const uint8_t *from = src + m.ui2_src;
        uint8_t *dst = slot + m.ui2_dst;
        if (m.b_union) {
            pf_union(m.e_type, get32(from - 4), from, m.ui2_len, dst);
            continue;
        }
        std::memcpy(dst, from, m.ui2_len);
        swap_field(dst, m.ui2_len, m.ui1_swap);
    }
}

// One stored record into a free slot of the database.
int32_t add_record(DbObj *obj, const Plan &plan, const uint8_t *src, DB_CONV_FCT_T pf_union) {
    uint8_t *slot = nullptr;
    if (obj->pt_mem == nullptr || mem_get_free_slot(obj->pt_mem, &slot) != DBR_OK || slot == nullptr) {
        return DBR_OUT_OF_MEMORY;
    }
    if (plan.b_whole) {
        std::memcpy(slot, src, obj->ui2_rec_width);
        for (uint32_t i = 0; i < plan.ui4_moves; ++i) {
            const FieldMove &m = plan.at_moves[i];
            swap_field(slot + m.ui2_dst, m.ui2_len, m.ui1_swap);
        }
    } else {
        add_fields(slot, plan, src, pf_union, obj->ui2_rec_width);
    }
    ++obj->ui2_added;
    ++obj->ui2_rec_count;
    version_advance(obj);
    return DBR_OK;
}

// A loaded table replaces the database's; when the caller's definition holds
// no such field, the table goes.
void store_table(DbObj *obj, uint8_t type, MEM_BUF_T *pt_new) {
    if (pt_new == nullptr) return;
    MEM_BUF_T **slot = type == kSectStrings ? &obj->pt_str : &obj->pt_blob;
    if (*slot == nullptr) {
        (void)x_mem_buf_free(pt_new);  // always 0
        return;
    }
    (void)x_mem_buf_free(*slot);  // always 0
    *slot = pt_new;
}

int32_t load_records(DbObj *obj, const Plan &plan, const Meta &mt, const uint8_t *body, uint32_t n,
                     DB_CONV_FCT_T pf_union);

// The sections of versions 5 to 7, into the write-locked new database,
// read through rd (the data part and the trailer).
int32_t load_sections(DbObj *obj, ObjReader *rd, const Meta &mt, uint8_t ver, DB_CONV_FCT_T pf_union,
                      uint32_t *pui4_crc) {
    if (mt.ui4_data_size < kEngineNameLen) return DBR_FILE_READ;
    bool mem = false;
    uint8_t name[kEngineNameLen + 1] = {};
    if (!rd->take_to(name, kEngineNameLen, &mem)) return mem ? DBR_OUT_OF_MEMORY : DBR_FILE_READ;
    HANDLE_T h_eng = NULL_HANDLE;
    if (name[0] != 0 && x_cl_open_eng(reinterpret_cast<const char *>(name), nullptr, nullptr, &h_eng) != CLR_OK) {
        return DBR_FILE_READ;
    }
    struct EngGuard {
        HANDLE_T h;
        ~EngGuard() {
            if (h != NULL_HANDLE) (void)x_cl_close(h);  // an engine handle always closes
        }
    } guard{h_eng};
    // The zip engine's sections go through one inflate state.
    cl::ZipInflater zip;
    const bool own_zip = h_eng != NULL_HANDLE && cl::is_zip_engine(h_eng) && zip.init() == CLR_OK;
    HeapPlan plan;
    if (!plan.make(obj, mt, pf_union)) return DBR_OUT_OF_MEMORY;
    uint64_t left = mt.ui4_data_size - kEngineNameLen;
    uint32_t loaded = 0;
    bool seen_str = false;
    bool seen_blob = false;
    Bytes spill;
    Bytes plain;
    while (left != 0) {
        uint8_t head[kSectHeaderLen];
        if (left < kSectHeaderLen || !rd->take_to(head, kSectHeaderLen, &mem)) {
            return mem ? DBR_OUT_OF_MEMORY : DBR_FILE_READ;
        }
        left -= kSectHeaderLen;
        uint8_t type = head[0];
        uint32_t s = get32(head + 1);
        uint32_t p = get32(head + 5);
        bool comp = (type & kSectCompressed) != 0;
        type &= static_cast<uint8_t>(~kSectCompressed);
        if (s > left || p > kMaxPlain || s > kMaxStored || (!comp && s != p) ||
            (type != kSectRecords && type != kSectStrings && type != kSectBlobs)) {
            return DBR_FILE_READ;
        }
        left -= s;
        const uint8_t *body = nullptr;
        if (!rd->take(s, &body, &spill, &mem)) return mem ? DBR_OUT_OF_MEMORY : DBR_FILE_READ;
        *pui4_crc = x_crc32_gen(body, s, *pui4_crc);
        if (comp) {
            if (h_eng == NULL_HANDLE) return DBR_FILE_READ;
            if (!plain.resize_uninit(p)) return DBR_OUT_OF_MEMORY;
            size_t out = p;
            if (p != 0) {
                const int32_t r = own_zip ? zip.expand(body, s, plain.data(), p)
                                          : x_cl_decompress(h_eng, body, s, 0, CL_PARAM_TYPE_NONE, nullptr,
                                                            plain.data(), &out, nullptr);
                if (r != CLR_OK || out != p) return DBR_FILE_READ;
            }
            body = plain.data();
        }
        if (type == kSectRecords) {
            uint32_t n = p / mt.ui2_width;
            if (p % mt.ui2_width != 0 || n > static_cast<uint32_t>(mt.ui2_count - loaded)) return DBR_FILE_READ;
            int32_t rc = load_records(obj, plan.get(), mt, body, n, pf_union);
            if (rc != DBR_OK) return rc;
            loaded += n;
            continue;
        }
        bool &seen = type == kSectStrings ? seen_str : seen_blob;
        if (seen) return DBR_FILE_READ;
        seen = true;
        MEM_BUF_T *buf = nullptr;
        int32_t rc = load_table(body, p, table_form(ver, type), &buf);
        if (rc != DBR_OK) return rc;
        store_table(obj, type, buf);
    }
    return loaded == mt.ui2_count ? DBR_OK : DBR_FILE_READ;
}

// Converts and adds every record of a run of stored records.
int32_t load_records(DbObj *obj, const Plan &plan, const Meta &mt, const uint8_t *body, uint32_t n,
                     DB_CONV_FCT_T pf_union) {
    if (n != 0 && plan.i4_rc != DBR_OK) return plan.i4_rc;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t rc = add_record(obj, plan, body + static_cast<size_t>(i) * mt.ui2_width, pf_union);
        if (rc != DBR_OK) return rc;
    }
    return DBR_OK;
}

// The data part of versions 1, 3 and 4: the records as they are, then (with
// records) the string table and, in version 4, the blob table, both with
// one-byte entry lengths. The part must fill D exactly; the CRC runs over
// the records only.
int32_t load_old_data(DbObj *obj, HANDLE_T h_file, const Meta &mt, uint8_t ver, DB_CONV_FCT_T pf_union,
                      uint32_t *pui4_crc) {
    uint64_t left = mt.ui4_data_size;
    if (mt.ui2_count == 0) return left == 0 ? DBR_OK : DBR_FILE_READ;
    const uint64_t rec_bytes = static_cast<uint64_t>(mt.ui2_count) * mt.ui2_width;
    if (rec_bytes > left) return DBR_FILE_READ;
    left -= rec_bytes;
    const uint32_t per = mt.ui2_width >= kIoBufSize ? 1 : kIoBufSize / mt.ui2_width;
    Bytes io;
    HeapPlan plan;
    if (!plan.make(obj, mt, pf_union)) return DBR_OUT_OF_MEMORY;
    if (!io.resize(static_cast<size_t>(per) * mt.ui2_width)) return DBR_OUT_OF_MEMORY;
    for (uint32_t done = 0; done < mt.ui2_count;) {
        uint32_t n = mt.ui2_count - done < per ? mt.ui2_count - done : per;
        if (!read_exact(h_file, io.data(), n * static_cast<uint32_t>(mt.ui2_width), pui4_crc)) return DBR_FILE_READ;
        int32_t rc = load_records(obj, plan.get(), mt, io.data(), n, pf_union);
        if (rc != DBR_OK) return rc;
        done += n;
    }
    const uint8_t types[2] = {kSectStrings, kSectBlobs};
    for (uint32_t t = 0; t < (ver == 4 ? 2u : 1u); ++t) {
        uint8_t head[8];
        if (left < 8 || !read_exact(h_file, head, 8, nullptr)) return DBR_FILE_READ;
        uint64_t len = 0;
        TableForm form = table_form(ver, types[t]);
        if (!old_table_len(head, form, &len) || len > left) return DBR_FILE_READ;
        left -= len;
        if (!io.resize(static_cast<size_t>(len))) return DBR_OUT_OF_MEMORY;
        std::memcpy(io.data(), head, 8);
        if (!read_exact(h_file, io.data() + 8, static_cast<uint32_t>(len - 8), nullptr)) return DBR_FILE_READ;
        MEM_BUF_T *buf = nullptr;
        int32_t rc = load_table(io.data(), static_cast<uint32_t>(len), form, &buf);
        if (rc != DBR_OK) return rc;
        store_table(obj, types[t], buf);
    }
    return left == 0 ? DBR_OK : DBR_FILE_READ;
}

int32_t create_from_file(const char *ps_name, uint8_t ui1_fields, const DB_FIELD_INFO_T *pt_fields, uint8_t ui1_keys,
                         const DB_FIELD_T *pe_keys, HANDLE_T h_file, DB_CONV_FCT_T pf_union,
                         DB_COMMON_CONV_FCT_T pf_common, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    uint8_t rd = 0;
    uint8_t wr = 0;
    if ((x_fm_grabbed(h_file, FM_LOCK_READ, &rd) != FMR_OK || rd == 0) &&
        (x_fm_grabbed(h_file, FM_LOCK_WRITE, &wr) != FMR_OK || wr == 0)) {
        return DBR_FILE_READ;
    }
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t head[kHeaderLen];
    if (!read_exact(h_file, head, kHeaderLen, &crc)) return DBR_FILE_READ;
    uint32_t magic = get32(head);
    uint8_t ver = head[4];
    uint16_t len = get16(head + 5);
    if ((magic != kMagicA && magic != kMagicB) || ver == 0 || ver == 2 || ver > 7) return DBR_FILE_READ;
    Bytes meta;
    if (!meta.resize(len)) return DBR_OUT_OF_MEMORY;
    if (!read_exact(h_file, meta.data(), len, &crc)) return DBR_FILE_READ;
    Meta *mt = static_cast<Meta *>(x_mem_alloc(sizeof(Meta)));
    if (mt == nullptr) return DBR_OUT_OF_MEMORY;
    struct MetaGuard {
        Meta *p;
        ~MetaGuard() { x_mem_free(p); }
    } mguard{mt};
    if (parse_meta(meta.data(), len, ver, mt) != DBR_OK) return DBR_FILE_READ;
    // The common data as the caller keeps it.
    Bytes common;
    if (!common.resize(mt->ui2_common_len)) return DBR_OUT_OF_MEMORY;
    if (mt->ui2_common_len != 0) {
        if (pf_common != nullptr) {
            pf_common(mt->pui1_common, mt->ui2_common_len, common.data());
        } else {
            std::memcpy(common.data(), mt->pui1_common, mt->ui2_common_len);
        }
    }
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = db_create(mt->ui2_max, static_cast<uint8_t>(mt->ui4_policy), ps_name, ui1_fields, pt_fields, ui1_keys,
                           pe_keys, pv_tag, pf_nfy, &h);
    if (rc != DBR_OK) return rc;
    rc = db_write_lock(h);
    if (rc != DBR_OK) {
        (void)db_delete(h, ps_name);  // the new database goes with the failure
        return rc;
    }
    // A union converter may end the thread (pthread_exit): the half-built
    // database goes all the same, its write lock and name with it.
    struct Unfinished {
        HANDLE_T h;
        const char *ps_name;
        bool b_done;
        ~Unfinished() {
            if (b_done) return;
            (void)db_write_unlock(h);  // ours, taken above
            (void)db_delete(h, ps_name);
        }
        Unfinished(const Unfinished &) = delete;
        Unfinished &operator=(const Unfinished &) = delete;
    } unfinished{h, ps_name, false};
    void *pv = nullptr;
    (void)db_get_database_obj(h, &pv);  // a fresh handle of ours
    auto *obj = static_cast<DbObj *>(pv);
    // The caller's descriptors must be the database's (normalised) ones.
    for (uint32_t i = 0; i < ui1_fields && rc == DBR_OK; ++i) {
        if (obj->pt_fields[i].e_field_type != pt_fields[i].e_field_type ||
            obj->pt_fields[i].ui2_num_element != pt_fields[i].ui2_num_element) {
            rc = mt->ui2_count != 0 ? DBR_FILE_READ : DBR_OK;
        }
    }
    // The data part and the trailer of versions 5 to 7 come through one
    // reader that stops at the object's end.
    ObjReader body(h_file, static_cast<uint64_t>(mt->ui4_data_size) + kTrailerLen);
    if (rc == DBR_OK) {
        rc = ver >= 5 ? load_sections(obj, &body, *mt, ver, pf_union, &crc)
                      : load_old_data(obj, h_file, *mt, ver, pf_union, &crc);
    }
    if (rc == DBR_OK && mt->ui2_common_len != 0) rc = db_write_common(h, common.data(), mt->ui2_common_len);
    if (rc == DBR_OK) {
        uint8_t tail[kTrailerLen];
        bool mem = false;
        const bool got =
            ver >= 5 ? body.take_to(tail, kTrailerLen, &mem) : read_exact(h_file, tail, kTrailerLen, nullptr);
        if (!got || get32(tail + 4) != ~magic) rc = mem ? DBR_OUT_OF_MEMORY : DBR_FILE_READ;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        // Fuzzing builds leave the CRC out, so that the checks before it are reached.
        // Version 1 objects carry no CRC worth testing.
        if (rc == DBR_OK && ver != 1 && x_crc32_gen(tail, 4, crc) != 0) rc = DBR_FILE_READ;
#endif
    }
    // A version-1 object keeps the version its load produced.
    if (rc == DBR_OK && ver != 1) rc = db_set_db_ver_num(h, mt->ui4_version);
    unfinished.b_done = true;
    (void)db_write_unlock(h);  // ours, taken above
    if (rc != DBR_OK) {
        (void)db_delete(h, ps_name);  // no half-built database stays
        return rc;
    }
    *ph_client = h;
    return DBR_OK;
}

}  // namespace
}  // namespace tvmw::db::file

extern "C" int32_t db_load_from_file(const char *ps_name, uint8_t ui1_field_count, const DB_FIELD_INFO_T *pt_fields,
                                     uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types, HANDLE_T h_file,
                                     DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common, void *pv_tag,
                                     DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    if (ps_name == nullptr || ps_name[0] == '\0' || ui1_field_count == 0 || ui1_key_count == 0 ||
        pt_fields == nullptr || pe_key_types == nullptr || ph_client == nullptr) {
        return DBR_INV_ARG;
    }
    *ph_client = NULL_HANDLE;
    return tvmw::db::file::create_from_file(ps_name, ui1_field_count, pt_fields, ui1_key_count, pe_key_types, h_file,
                                            pf_union, pf_common, pv_tag, pf_nfy, ph_client);
}

extern "C" int32_t db_sync_data_with_file(HANDLE_T h_client, uint8_t ui1_field_count, const DB_FIELD_INFO_T *pt_fields,
                                          uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types, HANDLE_T h_file,
                                          DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common) {
    if (ui1_field_count == 0 || pt_fields == nullptr || ui1_key_count == 0 || pe_key_types == nullptr) {
        return DBR_INV_ARG;
    }
    // A temporary database under the first free name of sixteen; creating
    // it claims the name, so two reloads never share one.
    // A name found taken is known only after the object's header was read:
    // the next try starts at the object again.
    char name[32];
    HANDLE_T h_tmp = NULL_HANDLE;
    uint64_t pos = 0;
    if (x_fm_lseek(h_file, 0, FM_SEEK_CUR, &pos) != FMR_OK) return DBR_FILE_READ;
    int32_t rc = DBR_NAME_EXISTS;
    for (int i = 0; i < 16 && rc == DBR_NAME_EXISTS; ++i) {
        uint64_t at = 0;
        if (x_fm_lseek(h_file, static_cast<int64_t>(pos), FM_SEEK_BGN, &at) != FMR_OK) return DBR_FILE_READ;
        (void)std::snprintf(name, sizeof name, "_from_file_%d", i);  // always fits
        rc = tvmw::db::file::create_from_file(name, ui1_field_count, pt_fields, ui1_key_count, pe_key_types, h_file,
                                              pf_union, pf_common, nullptr, nullptr, &h_tmp);
    }
    if (rc != DBR_OK) return rc;
    void *pv_src = nullptr;
    void *pv_dst = nullptr;
    rc = db_get_database_obj(h_tmp, &pv_src);
    if (rc == DBR_OK) rc = db_get_database_obj(h_client, &pv_dst);
    if (rc == DBR_OK) rc = db_read_lock(h_tmp);
    if (rc == DBR_OK) {
        rc = db_write_lock(h_client);
        if (rc == DBR_OK) {
            rc = db_copy_data(pv_src, pv_dst);
            (void)db_write_unlock(h_client);  // taken above
        }
        (void)db_read_unlock(h_tmp);  // taken above
    }
    (void)db_delete(h_tmp, name);  // the temporary database goes in every case
    return rc;
}
