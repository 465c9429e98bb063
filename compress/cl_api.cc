// Engine registry, engine handles and the dispatch of the compression calls.
#include <atomic>
#include <cstring>

#include "compress/zip_internal.h"
#include "os/handle_record.h"
#include "os/os_internal.h"
#include "x_cl.h"
#include "x_handle.h"
#include "x_mem.h"

namespace {

// Newest first. Nodes are never removed, so a node pointer held by an open
// engine handle stays good for the life of the process.
struct EngNode {
    EngNode *pt_next;
    EngNode *pt_prev;
    char s_name[CL_ENG_NAME_LEN];  // not NUL-terminated when 16 long
    CL_ENG_FCT_T t_fct;
};

// Object of an HT_CL_ENG handle.
struct EngHandleObj {
    const EngNode *pt_eng;
    CL_NFY_FCT_T pf_nfy;
    void *pv_tag;
};
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(EngHandleObj) == 12, "engine handle object of the 32-bit set");
#endif

EngNode *g_pt_eng_head = nullptr;  // inside the critical section
bool g_b_autofree_set = false;     // inside the critical section
std::atomic<uint16_t> g_ui2_dbg_level{0};

const EngNode *find_eng(const char *ps_name) {
    for (const EngNode *n = g_pt_eng_head; n != nullptr; n = n->pt_next) {
        if (std::strncmp(n->s_name, ps_name, CL_ENG_NAME_LEN) == 0) return n;
    }
    return nullptr;
}

int32_t eng_handle_free(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t) {
    if (pv_obj == nullptr || !tvmw::handle_record_detach(h)) return 0;  // else a close on another thread frees it
    x_mem_free(pv_obj);
    return 1;
}

// Closes an engine or stream handle; CLR_OK when it is gone.
int32_t close_handle(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type) {
    // Gone, or another close of this handle under way: answered as gone.
    tvmw::HandleFreeClaim claim(h_handle, HT_CL_ENG, HT_CL_ZIP_STREAM);
    if (!claim.taken()) return CLR_INV_HANDLE;
    void *pv_obj = nullptr;
    if (tvmw::os::handle_lookup_range(h_handle, HT_CL_ENG, HT_CL_ZIP_STREAM, &pv_obj, pe_type) != OSR_OK) {
        return CLR_INV_HANDLE;
    }
    if (*pe_type == HT_CL_ENG) {
        const EngHandleObj *pt_obj = static_cast<const EngHandleObj *>(pv_obj);
        if (pt_obj->pf_nfy != nullptr) pt_obj->pf_nfy(h_handle, pt_obj->pv_tag, 0);
    } else if (*pe_type != HT_CL_ZIP_STREAM) {
        return CLR_INV_HANDLE;
    }
    return claim.free(0) == HR_OK ? CLR_OK : CLR_INV_HANDLE;
}

// One entry serves the whole group. Closing a stream is a success here even
// though x_cl_close answers CLR_INV_ARG for it: otherwise every stream left
// by an application would be reported as a failed auto-free.
int32_t cl_autofree(HANDLE_T h_handle, HANDLE_TYPE_T e_type) {
    if (e_type < HT_GROUP_CL || e_type > HT_CL_ZIP_STREAM) return CLR_INV_HANDLE_TYPE;
    HANDLE_TYPE_T e_found = 0;
    return close_handle(h_handle, &e_found) == CLR_OK ? 0 : -2;
}

constexpr HANDLE_AUTOFREE_FCT_T kAutofreeTbl[HT_CL_ZIP_STREAM - HT_GROUP_CL + 1] = {cl_autofree, cl_autofree,
                                                                                    cl_autofree, cl_autofree};

// Resolves an open engine handle to its engine.
int32_t eng_of(HANDLE_T h_eng, const CL_ENG_FCT_T **ppt_fct) {
    EngHandleObj *pt_obj = nullptr;
    if (tvmw::os::handle_lookup(h_eng, HT_CL_ENG, &pt_obj) != OSR_OK || pt_obj->pt_eng == nullptr) {
        return CLR_INV_HANDLE;
    }
    *ppt_fct = &pt_obj->pt_eng->t_fct;
    return CLR_OK;
}

// The checks every call makes before it reaches the engine: -5 for a missing
// source, destination (when the call has one) or out length, or a parameter
// type without its record; -7 unless the handle is an open engine.
int32_t checked_eng(HANDLE_T h_eng, const void *pv_src, bool b_dest_ok, const size_t *pz_len,
                    CL_PARAM_TYPE_T e_param_type, const void *pv_param, const CL_ENG_FCT_T **ppt_fct) {
    if (pv_src == nullptr || !b_dest_ok || pz_len == nullptr ||
        (e_param_type != CL_PARAM_TYPE_NONE && pv_param == nullptr)) {
        return CLR_INV_ARG;
    }
    return eng_of(h_eng, ppt_fct);
}

// The two query calls differ only in the query they pass.
int32_t get_len(uint32_t ui4_query, HANDLE_T h_eng, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                const void *pv_param, size_t *pz_len) {
    const CL_ENG_FCT_T *pt_fct = nullptr;
    if (int32_t r = checked_eng(h_eng, pv_src, true, pz_len, e_param_type, pv_param, &pt_fct); r != CLR_OK) {
        return r;
    }
    if (pt_fct->pf_get_len == nullptr) return CLR_NOT_SUPPORT;
    return pt_fct->pf_get_len(ui4_query, pv_src, z_src_len, e_param_type, pv_param, nullptr, 0, pz_len);
}

}  // namespace

namespace tvmw::cl {

const CL_ENG_FCT_T *eng_table_of(HANDLE_T h_eng) {
    const CL_ENG_FCT_T *pt_fct = nullptr;
    return eng_of(h_eng, &pt_fct) == CLR_OK ? pt_fct : nullptr;
}

}  // namespace tvmw::cl

extern "C" {

int32_t cl_register_eng(const char *ps_name, const CL_ENG_FCT_T *pt_fct) {
    if (ps_name == nullptr || pt_fct == nullptr) return CLR_INV_ARG;
    EngNode *pt_node = static_cast<EngNode *>(x_mem_alloc(sizeof(EngNode)));
    if (pt_node == nullptr) return CLR_OUT_OF_MEM;
    *pt_node = EngNode{};
    std::memcpy(pt_node->s_name, ps_name, strnlen(ps_name, CL_ENG_NAME_LEN));
    pt_node->t_fct = *pt_fct;

    bool b_install = false;
    {
        tvmw::os::CritSection guard;
        if (find_eng(ps_name) != nullptr) {
            guard.leave();
            x_mem_free(pt_node);
            return CLR_ENG_EXISTS;
        }
        pt_node->pt_next = g_pt_eng_head;
        if (g_pt_eng_head != nullptr) g_pt_eng_head->pt_prev = pt_node;
        g_pt_eng_head = pt_node;
        b_install = !g_b_autofree_set;
    }
    if (!b_install) return CLR_OK;
    // The handle library is called outside the critical section; a second
    // registration racing here installs the same table again, which is harmless.
    if (handle_set_autofree_tbl(HT_GROUP_CL, kAutofreeTbl) != HR_OK) return CLR_AUTOFREE_FAILED;
    tvmw::os::CritSection guard;
    g_b_autofree_set = true;
    return CLR_OK;
}

int32_t x_cl_open_eng(const char *ps_name, CL_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_eng) {
    if (ps_name == nullptr || ph_eng == nullptr) return CLR_INV_ARG;
    const EngNode *pt_eng = nullptr;
    {
        tvmw::os::CritSection guard;
        pt_eng = find_eng(ps_name);
    }
    if (pt_eng == nullptr) return CLR_ENG_NOT_FOUND;
    EngHandleObj *pt_obj = static_cast<EngHandleObj *>(x_mem_alloc(sizeof(EngHandleObj)));
    if (pt_obj == nullptr) return CLR_OUT_OF_MEM;
    *pt_obj = EngHandleObj{pt_eng, pf_nfy, pv_tag};
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(HT_CL_ENG, pt_obj, nullptr, eng_handle_free, &h) != HR_OK) {
        x_mem_free(pt_obj);
        return CLR_OUT_OF_HANDLE;
    }
    *ph_eng = h;
    return CLR_OK;
}

int32_t x_cl_close(HANDLE_T h_handle) {
    HANDLE_TYPE_T e_type = 0;
    int32_t r = close_handle(h_handle, &e_type);
    if (r != CLR_OK) return r;
    return e_type == HT_CL_ZIP_STREAM ? CLR_INV_ARG : CLR_OK;
}

int32_t x_cl_compress(HANDLE_T h_eng, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                      const void *pv_param, void *pv_dest, size_t *pz_dest_len) {
    const CL_ENG_FCT_T *pt_fct = nullptr;
    if (int32_t r = checked_eng(h_eng, pv_src, pv_dest != nullptr, pz_dest_len, e_param_type, pv_param, &pt_fct);
        r != CLR_OK) {
        return r;
    }
    if (pt_fct->pf_compress == nullptr) return CLR_NOT_SUPPORT;
    return pt_fct->pf_compress(0, pv_src, z_src_len, e_param_type, pv_param, pv_dest, pz_dest_len);
}

int32_t x_cl_decompress(HANDLE_T h_eng, const void *pv_src, size_t z_src_len, size_t z_skip_len,
                        CL_PARAM_TYPE_T e_param_type, const void *pv_param, void *pv_dest, size_t *pz_dest_len,
                        HANDLE_T *ph_stream) {
    const CL_ENG_FCT_T *pt_fct = nullptr;
    if (int32_t r = checked_eng(h_eng, pv_src, pv_dest != nullptr, pz_dest_len, e_param_type, pv_param, &pt_fct);
        r != CLR_OK) {
        return r;
    }
    if (pt_fct->pf_decompress == nullptr) return CLR_NOT_SUPPORT;
    return pt_fct->pf_decompress(0, pv_src, z_src_len, e_param_type, pv_param, pv_dest, z_skip_len, pz_dest_len,
                                 ph_stream);
}

int32_t x_cl_get_compress_len(HANDLE_T h_eng, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                              const void *pv_param, size_t *pz_len) {
    return get_len(0, h_eng, pv_src, z_src_len, e_param_type, pv_param, pz_len);
}

int32_t x_cl_get_decompress_len(HANDLE_T h_eng, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T e_param_type,
                                const void *pv_param, size_t *pz_len) {
    return get_len(1, h_eng, pv_src, z_src_len, e_param_type, pv_param, pz_len);
}

int32_t x_cl_open_archive(const char *, const void *, size_t, CL_NFY_FCT_T, void *, HANDLE_T *) {
    return CLR_NOT_SUPPORT;
}
int32_t x_cl_open_entry_by_name(HANDLE_T, const char *, HANDLE_T *) { return CLR_NOT_SUPPORT; }
int32_t x_cl_open_entry_by_index(HANDLE_T, uint32_t, HANDLE_T *) { return CLR_NOT_SUPPORT; }
int32_t x_cl_decompress_entry(HANDLE_T, size_t, void *, size_t *) { return CLR_NOT_SUPPORT; }
int32_t x_cl_get_decompress_entry_len(HANDLE_T, size_t *) { return CLR_NOT_SUPPORT; }
int32_t x_cl_query_info(HANDLE_T, uint32_t, void *, size_t *) { return CLR_NOT_SUPPORT; }
int32_t x_cl_get_query_info_len(HANDLE_T, uint32_t, size_t *) { return CLR_NOT_SUPPORT; }
int32_t x_cl_get_num_entries(HANDLE_T, uint32_t *) { return CLR_NOT_SUPPORT; }

uint16_t cl_get_dbg_level(void) { return g_ui2_dbg_level.load(std::memory_order_relaxed); }

BOOL_T cl_set_dbg_level(uint16_t ui2_level) {
    g_ui2_dbg_level.store(ui2_level, std::memory_order_relaxed);
    return TRUE;
}

int32_t cl_cli_init(void) { return CLR_INV_HANDLE_TYPE; }

}  // extern "C"
