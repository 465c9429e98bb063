// Set-up of the download manager: init variants, work buffer, the registry
// of append-data clients, the setters and the small shared helpers.
#include <cinttypes>
#include <cstring>
#include <mutex>

#include "data/dlm/dlm_internal.h"
#include "util/thread_end.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_sys_info.h"

using namespace tvmw::dlm;

extern "C" {
int32_t i4_codefile_header_offset = 0;
}

namespace tvmw::dlm {

State &state() {
    static State s;
    return s;
}

void header_key_bytes(uint8_t key[16]) { header_key(key); }

void append_key_bytes(uint8_t key[16]) { append_key(state().templ, key); }

namespace {

// The calling thread's operations: how deep they nest and the outermost's
// kind.
struct OpState {
    int depth = 0;
    Operation::Kind outer = Operation::kOther;
};
OpState &op_state() {
    thread_local OpState t;
    return t;
}

// What operations of every thread share with the registry calls of every
// thread: the registry's links, the nodes' shown buffers, the operations
// running, and what their end puts off (nodes unlinked meanwhile, chained
// through their next pointers, and a release). A node or the template goes
// only once no operation runs in any thread: one thread's unregistration
// or release never frees what another thread's operation holds.
struct Shared {
    std::mutex m;
    int live = 0;
    bool b_work_used = false;  // a thread's kOther operation runs
    DLM_APPEND_DATA_T *retired = nullptr;
    bool release = false;
};
Shared &shared() {
    static Shared s;
    return s;
}

void free_node(DLM_APPEND_DATA_T *n) {
    x_mem_free(n->pui1_buf);
    x_mem_free(n);
}

// A node leaving the registry (the caller holds the shared lock): freed
// now, or once no operation runs.
void drop_node(DLM_APPEND_DATA_T *n) {
    Shared &sh = shared();
    if (sh.live == 0) {
        free_node(n);
        return;
    }
    n->pt_next = sh.retired;
    sh.retired = n;
}

DLM_APPEND_DATA_T *find_node(const char *pc_tag) {
    if (pc_tag == nullptr) return nullptr;
    for (DLM_APPEND_DATA_T *n = state().registry; n != nullptr; n = n->pt_next) {
        if (std::memcmp(n->ac_tag, Tag(pc_tag).b, DLM_TAG_SIZE) == 0) return n;
    }
    return nullptr;
}

void free_template_and_header() {
    State &s = state();
    x_mem_free(s.templ);
    s.templ = nullptr;
    x_mem_free(s.saved_hdr);
    s.saved_hdr = nullptr;
}

// The host's digest: one context for the process, as the calls promise;
// each call runs whole under its lock, so that calls of two threads at once
// never run inside the cipher library's context together.
struct SharedMd5 {
    std::mutex m;
    Md5 md5;
};
SharedMd5 &shared_md5() {
    static SharedMd5 s;
    return s;
}

// A new work buffer and template, put in place while no operation runs in
// any thread (else DLMR_BUSY, nothing changed).
int32_t alloc_work_and_template(const uint8_t *hdr) {
    auto *work = static_cast<uint8_t *>(x_mem_alloc(kChunk));
    auto *templ = static_cast<uint8_t *>(x_mem_alloc(kHdr));
    if (work == nullptr || templ == nullptr) {
        x_mem_free(work);
        x_mem_free(templ);
        return DLMR_OUT_OF_MEMORY;
    }
    std::memcpy(templ, hdr, kHdr);
    bool b_busy = true;
    {
        const std::lock_guard<std::mutex> g(shared().m);
        if (shared().live == 0) {
            State &s = state();
            std::swap(s.work, work);  // the old ones go below
            std::swap(s.templ, templ);
            s.work_size = kChunk;
            b_busy = false;
        }
    }
    x_mem_free(work);
    x_mem_free(templ);
    return b_busy ? DLMR_BUSY : DLMR_OK;
}

void copy_text(uint8_t *dst, const char *src, size_t room) {
    if (src == nullptr) return;
    size_t n = std::strlen(src);
    if (n > room - 1) n = room - 1;
    std::memcpy(dst, src, n);
}

int32_t reg(const char *tag, uint32_t size, DLM_APPEND_NFY_FCT_T fn, DLM_APPEND_NFY_FCT2_T fn2) {
    if (tag == nullptr || (fn == nullptr && fn2 == nullptr)) return DLMR_INV_ARG;
    // A node of size 0 could never move through a block.
    if (size == 0) return DLMR_INV_ARG;
    DLM_APPEND_DATA_T *n = dlm_new_append_node();
    if (n == nullptr) {
        x_dbg_stmt("Allocate memory failed\n");
        return DLMR_OUT_OF_MEMORY;
    }
    std::memcpy(n->ac_tag, Tag(tag).b, DLM_TAG_SIZE);
    n->ui4_size = size;
    n->pf_nfy = fn;
    n->pf_nfy2 = fn2;
    {
        const std::lock_guard<std::mutex> g(shared().m);
        if (find_node(tag) == nullptr) {
            n->pt_next = state().registry;
            state().registry = n;
            return DLMR_OK;
        }
    }
    x_mem_free(n);
    return DLMR_EXIST;
}

// The setters: each keeps its argument and answers 0.
template <typename T>
int32_t store(T &field, T value) {
    field = value;
    return DLMR_OK;
}

}  // namespace

Operation::Operation(Kind kind) {
    OpState &t = op_state();
    ok_ = t.depth == 0 || (kind == kUpload && t.outer == kUpload);
    if (!ok_) return;
    if (t.depth == 0) {
        const std::lock_guard<std::mutex> g(shared().m);
        Shared &sh = shared();
        if (kind == kOther) {
            ok_ = !sh.b_work_used;
            if (!ok_) return;
            sh.b_work_used = true;
        }
        t.outer = kind;
        ++sh.live;
    }
    ++t.depth;
}

Operation::~Operation() {
    if (!ok_) return;
    OpState &t = op_state();
    if (--t.depth != 0) return;
    // The last operation of every thread frees what they put off.
    const std::lock_guard<std::mutex> g(shared().m);
    Shared &sh = shared();
    if (t.outer == kOther) sh.b_work_used = false;
    if (--sh.live != 0) return;
    while (sh.retired != nullptr) {
        DLM_APPEND_DATA_T *n = sh.retired;
        sh.retired = n->pt_next;
        free_node(n);
    }
    if (sh.release) free_template_and_header();
    sh.release = false;
}

bool in_operation() { return op_state().depth != 0; }

void free_tag_list(DLM_TAG_LIST_T **list) {
    while (*list != nullptr) {
        DLM_TAG_LIST_T *e = *list;
        *list = e->pt_next;
        x_mem_free(e);
    }
}

namespace {
// The calling thread's kept list: another thread's next list or release
// never frees it under the thread that reads it. A plain pointer, given back
// through a key of the library's: a host may call in from a pthread key's
// destructor after the thread's C++ thread-locals are gone
// (util/thread_end.h).
thread_local DLM_TAG_LIST_T *t_kept_tags = nullptr;

void kept_tags_end(void *) { free_tag_list(&t_kept_tags); }
}  // namespace

bool keep_tag_list(DLM_TAG_LIST_T *list) {
    static const util::ThreadEndKey s_end(kept_tags_end);
    if (list != nullptr && !s_end.arm(&t_kept_tags)) {
        free_tag_list(&list);
        return false;
    }
    DLM_TAG_LIST_T *old = t_kept_tags;
    t_kept_tags = list;
    free_tag_list(&old);
    return true;
}

bool retired(const DLM_APPEND_DATA_T *node) {
    const std::lock_guard<std::mutex> g(shared().m);
    for (const DLM_APPEND_DATA_T *n = shared().retired; n != nullptr; n = n->pt_next) {
        if (n == node) return true;
    }
    return false;
}

bool NodeBuffer::alloc(DLM_APPEND_DATA_T *node) {
    release();
    buf_ = static_cast<uint8_t *>(x_mem_alloc(node->ui4_size));
    if (buf_ == nullptr) return false;
    node_ = node;
    const std::lock_guard<std::mutex> g(shared().m);
    if (node_->pui1_buf == nullptr) node_->pui1_buf = buf_;
    return true;
}

void NodeBuffer::release() {
    if (buf_ == nullptr) return;
    if (b_report_) {
        x_dbg_stmt("    free tag \"%c%c%c%c\" memory size = %d\n\n", node_->ac_tag[0], node_->ac_tag[1],
                   node_->ac_tag[2], node_->ac_tag[3], static_cast<int>(node_->ui4_size));
    }
    {
        // The node lives on: a node unlinked meanwhile goes after the
        // operation that holds this buffer.
        const std::lock_guard<std::mutex> g(shared().m);
        if (node_->pui1_buf == buf_) node_->pui1_buf = nullptr;
    }
    x_mem_free(buf_);
    buf_ = nullptr;
    node_ = nullptr;
}

void free_node_buffer(DLM_APPEND_DATA_T *node) {
    if (node->pui1_buf == nullptr) return;
    x_dbg_stmt("    free tag \"%c%c%c%c\" memory size = %d\n\n", node->ac_tag[0], node->ac_tag[1], node->ac_tag[2],
               node->ac_tag[3], static_cast<int>(node->ui4_size));
    x_mem_free(node->pui1_buf);
    node->pui1_buf = nullptr;
}

File::File(const DLM_IO_FCT_TBL_T *io, const char *path, int32_t mode, bool b_recover) : io_(io) {
    if (io_ != nullptr && io_->pf_fopen != nullptr && path != nullptr) h_ = io_->pf_fopen(path, mode);
    // A code file whose replacement was cut after the old one went is read
    // from its new one, put in place first.
    if (h_ < 0 && mode == 0 && b_recover && path != nullptr && recover_path(io_, path)) {
        h_ = io_->pf_fopen(path, mode);
    }
    if (h_ < 0) h_ = -1;
}

int32_t File::read_some(uint8_t *buf, uint32_t n) {
    if (h_ < 0 || io_->pf_fread == nullptr) return -1;
    int32_t r = io_->pf_fread(h_, buf, n);
    return r < 0 || static_cast<uint32_t>(r) > n ? -1 : r;
}

bool File::read_full(uint8_t *buf, uint32_t n) {
    uint32_t got = 0;
    int empty = 0;
    while (got < n) {
        int32_t r = read_some(buf + got, n - got);
        if (r < 0) return false;
        if (r == 0) {
            if (eof() != 0 || ++empty >= kMaxEmptyReads) return false;
            continue;
        }
        empty = 0;
        got += static_cast<uint32_t>(r);
    }
    return true;
}

bool File::write(const uint8_t *buf, uint32_t n) {
    if (h_ < 0 || io_->pf_fwrite == nullptr) return false;
    return n == 0 || io_->pf_fwrite(h_, buf, n) == static_cast<int32_t>(n);
}

int32_t File::eof() {
    if (h_ < 0 || io_->pf_feof == nullptr) return -1;
    int32_t r = io_->pf_feof(h_);
    return r < 0 ? -1 : (r != 0 ? 1 : 0);
}

bool File::skip(uint32_t n) {
    if (h_ < 0 || io_->pf_fseek == nullptr) return false;
    // Lengths are checked below 2^31 before a skip: the seek stays forward.
    if (n > kMaxBlockLen) return false;
    return n == 0 || io_->pf_fseek(h_, static_cast<int32_t>(n)) == 0;
}

bool File::seek(int64_t n) {
    if (h_ < 0 || io_->pf_fseek == nullptr) return false;
    while (n != 0) {
        const int64_t step = n > INT32_MAX ? INT32_MAX : (n < -INT32_MAX ? -INT32_MAX : n);
        if (io_->pf_fseek(h_, static_cast<int32_t>(step)) != 0) return false;
        n -= step;
    }
    return true;
}

bool File::close() {
    if (h_ < 0) return true;
    int64_t h = h_;
    h_ = -1;
    return io_->pf_fclose == nullptr || io_->pf_fclose(h) == 0;
}

void open_block(const uint8_t raw[kApp], BlockHdr *b) {
    std::memcpy(b->tag, raw, 4);
    b->flag = raw[kOffAppFlag];
    b->len = get_le32(raw + kOffAppLen);
    uint8_t key[16];
    append_key_bytes(key);
    uint8_t magic[16];
    std::memset(b->iv, 0, sizeof b->iv);
    (void)dlm_aes(raw + kOffAppMagic, magic, 16, key, b->iv, 0);  // arguments are valid: cannot fail
    b->magic_ok = std::memcmp(magic, kAppMagic, 16) == 0;
    (void)dlm_aes(raw + kOffAppDigest, b->digest, kDigestField, key, b->iv, 0);  // as above
}

int32_t deliver(DLM_APPEND_DATA_T *node, uint8_t *buf, uint32_t n) {
    if (retired(node)) return 0;  // its client unregistered itself: no more data goes to it
    int32_t len = static_cast<int32_t>(n);
    int32_t res = 0;
    if (node->pf_nfy != nullptr) {
        int32_t r = node->pf_nfy(DLM_MODE_DOWNLOAD, buf, &len);
        if (r != 0) res = r;
    }
    len = static_cast<int32_t>(n);
    if (node->pf_nfy2 != nullptr && !retired(node)) {
        int32_t r = node->pf_nfy2(node, DLM_MODE_DOWNLOAD, buf, &len);
        if (r != 0) res = r;
    }
    if (res != 0) x_dbg_stmt("Call back return %d\n", static_cast<int>(res));
    return res;
}

uint32_t piece_size(const DLM_APPEND_DATA_T *node, bool flagged) {
    uint32_t size = node->ui4_size;
    if (size > kMaxBlockLen) size = kMaxBlockLen;
    // Pieces of a flagged block must be whole cipher blocks, or the tail rule
    // would fall inside the block.
    if (flagged) size -= size % kAesBlock;
    return size;
}

uint32_t percent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    float f = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
    return f <= 0.0f ? 0u : static_cast<uint32_t>(f);
}

}  // namespace tvmw::dlm

extern "C" {

int32_t x_dlm_init(void) {
    if (in_operation()) return DLMR_BUSY;
    uint8_t t[kHdr] = {};
    const char *cust = x_sys_get_customer();
    if (cust != nullptr) {
        size_t n = std::strlen(cust);
        std::memcpy(t, cust, n > 3 ? 4 : n + 1);
    }
    std::memcpy(t + kOffMagic, kHdrMagic, sizeof kHdrMagic);
    copy_text(t + kOffVersion, x_sys_get_version(), DLM_VERSION_SIZE);
    copy_text(t + kOffModel, x_sys_get_model_name(), kModelLen);
    return alloc_work_and_template(t);
}

int32_t x_dlm_boot_init(const uint8_t *pui1_hdr) {
    if (pui1_hdr == nullptr) return DLMR_INV_ARG;
    if (in_operation()) return DLMR_BUSY;
    return alloc_work_and_template(pui1_hdr);
}

int32_t x_dlm_set_buffer(uint32_t ui4_kb) {
    // Readers fill up to 4096 bytes at once: a smaller buffer is refused.
    if (ui4_kb < kChunk / 1024 || ui4_kb > UINT32_MAX / 1024) return DLMR_OUT_OF_MEMORY;
    // A running operation, in this thread or another, reads into the buffer
    // it started with.
    if (in_operation()) return DLMR_BUSY;
    auto *work = static_cast<uint8_t *>(x_mem_alloc(size_t{ui4_kb} * 1024));
    const bool b_oom = work == nullptr;
    {
        const std::lock_guard<std::mutex> g(shared().m);
        if (shared().live != 0) {
            x_mem_free(work);
            return DLMR_BUSY;
        }
        // Without memory for the new one the old one goes all the same.
        State &s = state();
        std::swap(s.work, work);
        s.work_size = b_oom ? 0 : ui4_kb * 1024;
    }
    x_mem_free(work);
    if (b_oom) {
        x_dbg_stmt("Allocate DLM internal buffer failed\n");
        return DLMR_OUT_OF_MEMORY;
    }
    return DLMR_OK;
}

DLM_APPEND_DATA_T *dlm_new_append_node(void) {
    return static_cast<DLM_APPEND_DATA_T *>(x_mem_calloc(1, sizeof(DLM_APPEND_DATA_T)));
}

int32_t x_dlm_reg_append_callback(const char *pc_tag, uint32_t ui4_size, DLM_APPEND_NFY_FCT_T pf_nfy) {
    return reg(pc_tag, ui4_size, pf_nfy, nullptr);
}

int32_t x_dlm_reg_append_callback2(const char *pc_tag, uint32_t ui4_size, DLM_APPEND_NFY_FCT2_T pf_nfy) {
    return reg(pc_tag, ui4_size, nullptr, pf_nfy);
}

int32_t x_dlm_unreg_append_callback(const char *pc_tag) {
    if (pc_tag == nullptr) return DLMR_NOT_REGISTERED;
    const std::lock_guard<std::mutex> g(shared().m);
    for (DLM_APPEND_DATA_T **pp = &state().registry; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (std::memcmp((*pp)->ac_tag, Tag(pc_tag).b, DLM_TAG_SIZE) == 0) {
            DLM_APPEND_DATA_T *n = *pp;
            *pp = n->pt_next;
            drop_node(n);
            return DLMR_OK;
        }
    }
    return DLMR_NOT_REGISTERED;
}

void x_dlm_release(void) {
    (void)keep_tag_list(nullptr);
    State &s = state();
    const std::lock_guard<std::mutex> g(shared().m);
    while (s.registry != nullptr) {
        DLM_APPEND_DATA_T *n = s.registry;
        s.registry = n->pt_next;
        drop_node(n);
    }
    // A running operation, in this thread or another, still deciphers with
    // the template.
    if (shared().live != 0) {
        shared().release = true;
    } else {
        free_template_and_header();
    }
}

int32_t x_dlm_register_progress_notify(DLM_PROGRESS_FCT_T pf_fct) { return store(state().pf_progress, pf_fct); }

int32_t x_dlm_register_tag_progress_notify(DLM_PROGRESS_FCT_T pf_fct) { return store(state().pf_tag_progress, pf_fct); }

int32_t x_dlm_reg_hdr_callback(DLM_HDR_CHECK_FCT_T pf_fct) { return store(state().pf_hdr_check, pf_fct); }

int32_t x_dlm_set_ignore_check_item(uint8_t ui1_mask) { return store(state().ignore_mask, ui1_mask); }

int32_t x_dlm_reg_version_compare_callback(DLM_VER_CMP_FCT_T pf_fct) { return store(state().pf_ver_cmp, pf_fct); }

const uint8_t *x_dlm_get_download_hdr(void) { return state().saved_hdr; }

void dlm_save_download_hdr(void) {
    State &s = state();
    if (s.work == nullptr) return;
    if (s.saved_hdr == nullptr) s.saved_hdr = static_cast<uint8_t *>(x_mem_alloc(kHdr));
    if (s.saved_hdr == nullptr) return;
    std::memcpy(s.saved_hdr, s.work + (i4_codefile_header_offset == 0 ? 0 : kPrefix), kHdr);
}

DLM_APPEND_DATA_T *dlm_find_append_node(const char *pc_tag) {
    const std::lock_guard<std::mutex> g(shared().m);
    return find_node(pc_tag);
}

void dlm_free_append_buffer(DLM_APPEND_DATA_T *pt_node) {
    // A buffer a running operation fills is freed by it, at its end.
    if (pt_node == nullptr) return;
    const std::lock_guard<std::mutex> g(shared().m);
    if (shared().live == 0) free_node_buffer(pt_node);
}

void dlm_digest_init(void) {
    SharedMd5 &s = shared_md5();
    const std::lock_guard<std::mutex> g(s.m);
    (void)s.md5.reset();  // a failure shows at the final call
}

void dlm_digest_update(const uint8_t *pui1_data, uint32_t ui4_len) {
    if (pui1_data == nullptr) return;
    SharedMd5 &s = shared_md5();
    const std::lock_guard<std::mutex> g(s.m);
    s.md5.update(pui1_data, ui4_len);
}

void dlm_digest_final(uint8_t *pui1_out) {
    if (pui1_out == nullptr) return;
    SharedMd5 &s = shared_md5();
    const std::lock_guard<std::mutex> g(s.m);
    // A broken stream gives 32 zero bytes, which match no stored digest.
    (void)s.md5.final32(pui1_out);
}

char *dlm_strtok(char *ps_str, const char *ps_delims) {
    // The position is the calling thread's: a text split on one thread (the
    // version check of an upload, a host's own) is never continued inside
    // another thread's text, which may be gone by then.
    thread_local char *s_pos = nullptr;
    if (ps_delims == nullptr) return nullptr;
    char *p = ps_str != nullptr ? ps_str : s_pos;
    if (p == nullptr) return nullptr;
    p += std::strspn(p, ps_delims);
    if (*p == '\0') {
        s_pos = nullptr;
        return nullptr;
    }
    char *end = p + std::strcspn(p, ps_delims);
    if (*end != '\0') {
        *end = '\0';
        s_pos = end + 1;
    } else {
        s_pos = nullptr;
    }
    return p;
}

void dlm_dump_buffer(const char *ps_title, const uint8_t *pui1_data, uint32_t ui4_len) {
    if (pui1_data == nullptr) return;
    x_dbg_stmt("%s\n", ps_title != nullptr ? ps_title : "");
    for (uint32_t i = 0; i < ui4_len; ++i) {
        x_dbg_stmt("%02x ", pui1_data[i]);
        if (i % 16 == 15) {
            char line[17];
            for (int k = 0; k < 16; ++k) {
                uint8_t c = pui1_data[i - 15 + k];
                line[k] = c >= 0x21 && c <= 0x7E ? static_cast<char>(c) : '.';
            }
            line[16] = '\0';
            x_dbg_stmt("   %s\n", line);
        }
    }
    x_dbg_stmt("\n");
}

void dlm_dump_register_append_data(void) {
    const std::lock_guard<std::mutex> g(shared().m);
    if (state().registry == nullptr) return;
    x_dbg_stmt("[DLM] supported data tag\n\n");
    for (DLM_APPEND_DATA_T *n = state().registry; n != nullptr; n = n->pt_next) {
        x_dbg_stmt("%c%c%c%c buffer = %p, size = %u\n", n->ac_tag[0], n->ac_tag[1], n->ac_tag[2], n->ac_tag[3],
                   static_cast<void *>(n->pui1_buf), static_cast<unsigned>(n->ui4_size));
    }
}

}  // extern "C"
