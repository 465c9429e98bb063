// Locating a code file's header and the integrity check: identity checks
// chosen by the header's flags, the version rule and the file digest.
#include <cstring>

#include "data/dlm/dlm_internal.h"
#include "x_clib.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_sys_info.h"

using namespace tvmw::dlm;

namespace tvmw::dlm {

namespace {

// True when the 112 enciphered bytes at p decipher to a header magic.
bool magic_at(const uint8_t *p) {
    uint8_t key[16], iv[16] = {}, plain[kHdrPlain];
    header_key_bytes(key);
    (void)dlm_aes(p, plain, kHdrPlain, key, iv, 0);  // valid arguments: cannot fail
    return std::memcmp(plain + kOffMagic, kHdrMagic, sizeof kHdrMagic) == 0;
}

void decipher_header(uint8_t *hdr) {
    uint8_t key[16], iv[16] = {};
    header_key_bytes(key);
    (void)dlm_aes(hdr, nullptr, kHdrPlain, key, iv, 0);  // valid arguments: cannot fail
}

uint32_t hdr_offset() { return i4_codefile_header_offset == 0 ? 0 : kPrefix; }

// The blocks after the header, walked as the downloads walk them while the
// file digest reads the bytes: each block's length must fit what the
// header's total leaves, and the file must end where the last block and the
// total end.
class BlockWalk {
public:
    explicit BlockWalk(uint32_t total) : remaining_(total - uint64_t{kHdr}) {}
    void feed(const uint8_t *p, size_t n) {
        while (n != 0 && !bad_) {
            if (data_left_ != 0) {
                const size_t k = data_left_ < n ? static_cast<size_t>(data_left_) : n;
                data_left_ -= k;
                p += k;
                n -= k;
                continue;
            }
            if (hdr_at_ >= kOffAppLen && hdr_at_ < kOffAppLen + 4) len_[hdr_at_ - kOffAppLen] = *p;
            ++p;
            --n;
            if (++hdr_at_ == kApp) {
                hdr_at_ = 0;
                const uint32_t len = get_le32(len_);
                bad_ = !take_block(&remaining_, len);
                data_left_ = len;
            }
        }
    }
    // True when the file ended between blocks with the total used up.
    bool whole() const { return !bad_ && hdr_at_ == 0 && data_left_ == 0 && remaining_ == 0; }

private:
    uint64_t remaining_;
    uint64_t data_left_ = 0;
    uint32_t hdr_at_ = 0;  // bytes of the current block header seen
    uint8_t len_[4] = {};
    bool bad_ = false;
};

// The file digest of a header read as stored at hdr (its digest field is
// zeroed here) and of the rest of f, read into buf (kChunk bytes), with the
// blocks walked: 0 when it matches and the blocks fill the total exactly.
// A device node's image ends with its recorded total length.
int32_t check_digest(File &f, uint8_t *hdr, uint32_t total, uint8_t *buf, bool device) {
    uint8_t key[16], iv[16] = {}, stored[kDigestField];
    header_key_bytes(key);
    dlm_dump_buffer("Encrypted digest:", hdr + kOffDigest, kDigestField);
    (void)dlm_aes(hdr + kOffDigest, stored, kDigestField, key, iv, 0);  // valid arguments: cannot fail
    dlm_dump_buffer("Download digest", stored, kDigestField);
    std::memset(hdr + kOffDigest, 0, kDigestField);
    Md5 md;
    md.update(hdr, kHdr);
    BlockWalk walk(total >= kHdr ? total : kHdr);
    // A file ends with its image. A device node (a raw flash partition) ends
    // with the device: there the digest covers the image's own length, as its
    // header records it, and a device that ends before it is a failed read.
    uint64_t left = device ? (total >= kHdr ? total - uint64_t{kHdr} : 0) : UINT64_MAX;
    int empty = 0;
    while (left != 0 && f.eof() == 0) {
        int32_t n = f.read_some(buf, left < kChunk ? static_cast<uint32_t>(left) : kChunk);
        if (n < 0) return DLMR_READ_FAIL;
        if (n == 0) {
            if (++empty >= kMaxEmptyReads) return DLMR_READ_FAIL;
            continue;
        }
        empty = 0;
        if (device) left -= static_cast<uint32_t>(n);
        md.update(buf, static_cast<size_t>(n));
        walk.feed(buf, static_cast<size_t>(n));
    }
    if (f.eof() < 0 || (device && left != 0)) return DLMR_READ_FAIL;
    uint8_t got[kDigestField];
    if (!md.final32(got)) return DLMR_OUT_OF_MEMORY;
    dlm_dump_buffer("New HMAC", got, kDigestField);
    if (std::memcmp(got, stored, kDigestField) != 0) {
        x_dbg_stmt("HMAC not matched\n");
        return DLMR_DIGEST_DIFF;
    }
    x_dbg_stmt("Signature matched\n");
    // A signed file the downloads would still refuse: a total below the
    // header's own size is no code file, and blocks that do not fill the
    // total exactly end in a failed read.
    if (total < kHdr) {
        x_dbg_stmt("Total length %u below the header\n", static_cast<unsigned>(total));
        return DLMR_DIGEST_DIFF;
    }
    if (!walk.whole()) {
        x_dbg_stmt("Blocks do not fill the total length %u\n", static_cast<unsigned>(total));
        return DLMR_READ_FAIL;
    }
    return DLMR_OK;
}

// Numbers of a version text split at "_\n,.", as a bounded list.
struct VersionList {
    int32_t v[DLM_VERSION_SIZE];
    int n = 0;
};

void split_version(const char *text, VersionList *out) {
    // A private copy: the tokeniser writes terminators into what it splits.
    char copy[DLM_VERSION_SIZE + 1];
    std::memcpy(copy, text, DLM_VERSION_SIZE);
    copy[DLM_VERSION_SIZE] = '\0';
    for (char *tok = dlm_strtok(copy, "_\n,."); tok != nullptr && out->n < DLM_VERSION_SIZE;
         tok = dlm_strtok(nullptr, "_\n,.")) {
        out->v[out->n++] = static_cast<int32_t>(static_cast<uint32_t>(x_strtoll(tok, nullptr, 10)));
    }
}

}  // namespace

bool version_newer(const char *current, const char *file_version) {
    char running[DLM_VERSION_SIZE + 1] = {};
    if (current != nullptr) std::strncpy(running, current, DLM_VERSION_SIZE);
    char file[DLM_VERSION_SIZE + 1];
    std::memcpy(file, file_version, DLM_VERSION_SIZE);
    file[DLM_VERSION_SIZE] = '\0';
    x_dbg_stmt("Current  firmware version - %s\n", running);
    x_dbg_stmt("Download firmware version - %s\n", file);
    VersionList a, b;
    split_version(running, &a);
    split_version(file, &b);
    bool newer = false;
    int small = 0;
    if (b.n == 0) {
        newer = false;
    } else if (a.n == 0) {
        newer = true;
    } else {
        int i = 0;
        bool decided = false;
        for (; i < a.n && i < b.n; ++i) {
            x_dbg_stmt("my %d, downlaod %d, small = %d, upgrade = %d\n", static_cast<int>(a.v[i]),
                       static_cast<int>(b.v[i]), small, 0);
            if (b.v[i] > a.v[i]) {
                newer = true;
                decided = true;
                break;
            }
            if (b.v[i] < a.v[i]) {
                small = 1;
                decided = true;
                break;
            }
        }
        if (!decided) newer = b.n > a.n;
    }
    x_dbg_stmt(newer ? "Validate firmware version - ok\n" : "Only accept more newer version firmware\n");
    x_dbg_stmt("small = %d, upgrade = %d\n", small, newer ? 1 : 0);
    return newer;
}

namespace {

int32_t read_header(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io, uint32_t ui4_n) {
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    if (ui4_n > state().work_size) return DLMR_READ_FAIL;
    File f(io_or_default(pt_io), ps_path, 0);
    if (!f.ok()) {
        x_dbg_stmt("Open file %s for integrity check failed\n", ps_path != nullptr ? ps_path : "");
        return DLMR_OPEN_FAIL;
    }
    if (!f.read_full(state().work, ui4_n)) {
        x_dbg_stmt("Read file %s header failed\n", ps_path != nullptr ? ps_path : "");
        return DLMR_READ_FAIL;
    }
    return DLMR_OK;
}

}  // namespace

int32_t locate_header(const char *path, const DLM_IO_FCT_TBL_T *io) {
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    x_dbg_stmt("Header encrypt by AES\n");
    int32_t r = read_header(path, io, kHdr);
    if (r != DLMR_OK) return r;
    if (magic_at(state().work)) {
        i4_codefile_header_offset = 0;
        return DLMR_OK;
    }
    x_dbg_stmt("File Header Magic check failed \n");
    r = read_header(path, io, kSearchRead);
    if (r != DLMR_OK) return r;
    if (magic_at(state().work + kPrefix)) {
        i4_codefile_header_offset = static_cast<int32_t>(kPrefix);
        return DLMR_OK;
    }
    return DLMR_DIGEST_DIFF;
}

int32_t open_and_read_header(File &f, uint32_t *total, Md5 *file_md, uint8_t *stored, bool save) {
    const uint32_t off = hdr_offset();
    if (!f.read_full(state().work, off + kHdr)) return DLMR_READ_FAIL;
    uint8_t *hdr = state().work + off;
    if (file_md != nullptr) {
        static const uint8_t kZeros[kDigestField] = {};
        file_md->update(hdr, kHdrPlain);
        file_md->update(kZeros, kDigestField);
        uint8_t key[16], iv[16] = {};
        header_key_bytes(key);
        (void)dlm_aes(hdr + kOffDigest, stored, kDigestField, key, iv, 0);  // valid arguments: cannot fail
    }
    decipher_header(hdr);
    if (std::memcmp(hdr + kOffMagic, kHdrMagic, sizeof kHdrMagic) != 0) return DLMR_MAGIC_DIFF;
    *total = get_le32(hdr + kOffTotal);
    // A total below the header's own size is no code file.
    if (*total < kHdr) return DLMR_DIGEST_DIFF;
    if (save) dlm_save_download_hdr();
    return DLMR_OK;
}

Whole image_state(const char *ps_path) {
    File f(io_or_default(nullptr), ps_path, 0, false);
    auto *buf = static_cast<uint8_t *>(x_mem_alloc(kChunk));
    Whole r = Whole::kUnknown;  // an open, a read or the memory failed
    if (f.ok() && buf != nullptr) {
        // An upload writes no prefix: its header is at the start.
        uint8_t hdr[kHdr], plain[kHdrPlain];
        FM_FILE_INFO_T info{};
        if (f.read_full(hdr, kHdr)) {
            std::memcpy(plain, hdr, kHdrPlain);
            decipher_header(plain);
            const int32_t c = std::memcmp(plain + kOffMagic, kHdrMagic, sizeof kHdrMagic) != 0
                                  ? DLMR_MAGIC_DIFF
                                  : check_digest(f, hdr, get_le32(plain + kOffTotal), buf, false);
            r = c == DLMR_OK                                     ? Whole::kYes
                : c == DLMR_OUT_OF_MEMORY || c == DLMR_READ_FAIL ? Whole::kUnknown
                                                                 : Whole::kNo;
        } else if (x_fm_get_info_by_name(NULL_HANDLE, ps_path, &info) == FMR_OK && info.ui8_size < kHdr) {
            r = Whole::kNo;
        }
    }
    x_mem_free(buf);
    return r;
}

bool image_whole(const char *ps_path) { return image_state(ps_path) == Whole::kYes; }

}  // namespace tvmw::dlm

namespace tvmw::dlm {
namespace {

// The built-in check of the image at the path.
int32_t check_image(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io) {
    State &s = state();
    const char *name = ps_path != nullptr ? ps_path : "";
    x_dbg_stmt("Use internal integrity check API\n");
    int32_t r = locate_header(ps_path, pt_io);
    if (r != DLMR_OK) {
        x_dbg_stmt("Locate codefile header failed - %s\n", name);
        return r;
    }
    const DLM_IO_FCT_TBL_T *io = io_or_default(pt_io);
    const uint32_t off = hdr_offset();
    {
        File f(io, ps_path, 0);
        if (!f.ok()) {
            x_dbg_stmt("Open file %s for integrity check failed\n", name);
            return DLMR_OPEN_FAIL;
        }
        if (!f.read_full(s.work, off + kHdr)) {
            x_dbg_stmt("Read file %s header failed\n", name);
            return DLMR_READ_FAIL;
        }
    }
    uint8_t *hdr = s.work + off;
    dlm_dump_buffer("Encrypted header:", hdr, kHdrPlain);
    decipher_header(hdr);
    dlm_dump_buffer("Header:", hdr, kHdrPlain);
    dlm_save_download_hdr();
    const uint32_t total = get_le32(hdr + kOffTotal);

    const uint8_t flags = hdr[kOffFlags] & static_cast<uint8_t>(~s.ignore_mask);
    if ((flags & DLM_CHECK_CUSTOMER) != 0) {
        x_dbg_stmt("Validate ID ");
        if (std::memcmp(hdr, s.templ, 4) != 0) {
            x_dbg_stmt("- failed\n");
            return DLMR_CUSTOMER_DIFF;
        }
        x_dbg_stmt("- ok\n");
    }
    if ((flags & DLM_CHECK_MODEL) != 0) {
        x_dbg_stmt("Validate model name ");
        if (std::memcmp(hdr + kOffModel, s.templ + kOffModel, kModelLen) != 0) {
            x_dbg_stmt("- failed\n");
            return DLMR_MODEL_DIFF;
        }
        x_dbg_stmt("- ok\n");
    }
    if ((flags & DLM_CHECK_VERSION) != 0) {
        // The field may lack its terminator: callers get a terminated copy.
        char ver[DLM_VERSION_SIZE + 1];
        std::memcpy(ver, hdr + kOffVersion, DLM_VERSION_SIZE);
        ver[DLM_VERSION_SIZE] = '\0';
        if (s.pf_ver_cmp != nullptr) {
            if (s.pf_ver_cmp(ver) != 0) return DLMR_VERSION_REJECTED;
        } else if (!version_newer(x_sys_get_version(), ver)) {
            return DLMR_VERSION_REJECTED;
        }
    }

    r = locate_header(ps_path, pt_io);
    if (r != DLMR_OK) {
        x_dbg_stmt("Locate codefile header failed - %s\n", name);
        return r;
    }
    x_dbg_stmt("Validate codefile HMAC\n");
    File f(io, ps_path, 0);
    if (!f.ok()) {
        x_dbg_stmt("open %s failed\n", name);
        return DLMR_OPEN_FAIL;
    }
    const uint32_t off2 = hdr_offset();
    if (!f.read_full(s.work, off2 + kHdr)) {
        x_dbg_stmt("Error: read %s header failed\n", name);
        return DLMR_READ_FAIL;
    }
    return check_digest(f, s.work + off2, total, s.work, is_device_node(pt_io, ps_path));
}

}  // namespace
}  // namespace tvmw::dlm

extern "C" {

int32_t dlm_read_codefile_header(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io, uint32_t ui4_n) {
    const Operation op;
    return op.ok() ? read_header(ps_path, pt_io, ui4_n) : DLMR_BUSY;
}

int32_t dlm_locate_codefile_header(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io) {
    const Operation op;
    return op.ok() ? locate_header(ps_path, pt_io) : DLMR_BUSY;
}

int32_t x_dlm_integrity_check(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io) {
    State &s = state();
    // A host's header check may run the built-in check beside its own: a
    // call from inside it is the built-in check, not the host's again.
    thread_local bool tb_in_host_check = false;
    if (s.pf_hdr_check != nullptr && !tb_in_host_check) {
        x_dbg_stmt("Vendor has define its own integrity check API\n");
        // Cleared however the host's function ends, its thread's end included.
        struct InHostCheck {
            InHostCheck() { tb_in_host_check = true; }
            ~InHostCheck() { tb_in_host_check = false; }
            InHostCheck(const InHostCheck &) = delete;
            InHostCheck &operator=(const InHostCheck &) = delete;
        } in_host;
        return s.pf_hdr_check(ps_path);
    }
    const Operation op;
    if (!op.ok()) return DLMR_BUSY;
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    const int32_t r = check_image(ps_path, pt_io);
    // A path that holds no whole image beside a whole one (a replacement a
    // cut left torn) is read again once that one is in place.
    if (r != DLMR_OK && !is_device_node(pt_io, ps_path) && settle_path(pt_io, ps_path))
        return check_image(ps_path, pt_io);
    return r;
}

}  // extern "C"
