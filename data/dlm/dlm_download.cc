// Downloads: the whole file streamed to the clients of its tags, one tag's
// block, a block read into a caller's buffer, and a block held in memory.
// A block that is checked against its digest is read twice: once for the
// digest alone, then again for the client, so that no piece of a block that
// fails reaches it. A streamed file is checked against the file digest (and
// its total length) before its last piece reaches the client.
#include <cstring>

#include "data/dlm/dlm_internal.h"
#include "x_dbg.h"
#include "x_mem.h"

using namespace tvmw::dlm;

namespace {

const char *name_of(const char *path) { return path != nullptr ? path : ""; }

// The file read chunk by chunk into the work buffer; every byte read goes
// into the file digest once and moves the progress.
class Stream {
public:
    Stream(File &f, Md5 &md, uint64_t total, DLM_PROGRESS_FCT_T pf)
        : f_(f), md_(md), total_(total), count_(kHdr), pf_(pf) {}
    // 1: a byte is waiting; 0: end of the file; -1: read failure.
    int fill() {
        int empty = 0;
        while (pos_ == len_) {
            int32_t e = f_.eof();
            if (e != 0) return e < 0 ? -1 : 0;
            int32_t n = f_.read_some(state().work, kChunk);
            if (n < 0) return -1;
            if (n == 0) {
                if (++empty >= kMaxEmptyReads) return -1;
                continue;
            }
            pos_ = 0;
            len_ = static_cast<uint32_t>(n);
            md_.update(state().work, len_);
            count_ += len_;
            if (pf_ != nullptr) pf_(percent(count_, total_));
        }
        return 1;
    }
    // Bytes read from the file but not yet taken.
    uint32_t buffered() const { return len_ - pos_; }
    bool read(uint8_t *dst, uint32_t n) {
        while (n != 0) {
            if (fill() != 1) return false;
            uint32_t k = len_ - pos_ < n ? len_ - pos_ : n;
            if (dst != nullptr) {
                std::memcpy(dst, state().work + pos_, k);
                dst += k;
            }
            pos_ += k;
            n -= k;
        }
        return true;
    }

private:
    File &f_;
    Md5 &md_;
    uint64_t total_;
    uint64_t count_;
    DLM_PROGRESS_FCT_T pf_;
    uint32_t pos_ = 0, len_ = 0;
};

int32_t check_block_digest(Md5 &md, const uint8_t want[kDigestField]) {
    uint8_t got[kDigestField];
    if (!md.final32(got)) return DLMR_OUT_OF_MEMORY;
    return std::memcmp(got, want, kDigestField) == 0 ? DLMR_OK : DLMR_DIGEST_DIFF;
}

void report_tag_progress(const char *tag, uint64_t done, uint64_t total) {
    uint32_t p = percent(done, total);
    if (state().pf_tag_progress != nullptr) {
        state().pf_tag_progress(p);
    } else {
        x_dbg_stmt("download %c%c%c%c percentage = %d\n", tag[0], tag[1], tag[2], tag[3], static_cast<int>(p));
    }
}

// Opens a block header of a single-block transfer; a wrong append magic is
// reported and answered.
int32_t open_checked(const uint8_t raw[kApp], BlockHdr *b) {
    open_block(raw, b);
    if (b->magic_ok) return DLMR_OK;
    x_dbg_stmt("Append Magic check failed\n");
    return DLMR_MAGIC_DIFF;
}

// One block's data in pieces of the transfer's buffer buf: fetch(dst, n) fills it
// with the next n bytes, a flagged block is deciphered with the chain
// carried from piece to piece, and with check the running digest is compared
// at the last piece before use(n, done) sees that piece. The first failing
// answer ends the walk. A block of length 0 reaches no use. A walk that
// delivers after a digest-only walk checks again: a file that changed in
// between still keeps its last piece from the client.
template <typename Fetch, typename Use>
int32_t walk_pieces(uint8_t *buf, const BlockHdr &b, uint32_t piece, bool check, Fetch fetch, Use use) {
    uint8_t key[16];
    append_key_bytes(key);
    uint8_t iv[16];
    std::memcpy(iv, b.iv, sizeof iv);
    Md5 md;
    int32_t r = DLMR_OK;
    for (uint32_t done = 0; done < b.len;) {
        const uint32_t n = b.len - done < piece ? b.len - done : piece;
        if ((r = fetch(buf, n)) != DLMR_OK) return r;
        if (b.flag != 0) (void)dlm_aes(buf, nullptr, n, key, iv, 0);  // valid arguments
        if (check) md.update(buf, n);
        done += n;
        if (done == b.len && check && (r = check_block_digest(md, b.digest)) != DLMR_OK) return r;
        if ((r = use(n, done)) != 0) return r;
    }
    if (b.len == 0 && check) return check_block_digest(md, b.digest);
    return DLMR_OK;
}

int32_t no_use(uint32_t, uint32_t) { return DLMR_OK; }

}  // namespace

extern "C" {

int32_t x_dlm_download(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io, int32_t i4_verify) {
    const Operation op;
    if (!op.ok()) return DLMR_BUSY;
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    int32_t r = locate_header(ps_path, pt_io);
    if (r != DLMR_OK) {
        x_dbg_stmt("Locate codefile header failed - %s\n", name_of(ps_path));
        return r;
    }
    File f(io_or_default(pt_io), ps_path, 0);
    if (!f.ok()) {
        x_dbg_stmt("Open download file %s failed\n", name_of(ps_path));
        return DLMR_OPEN_FAIL;
    }
    Md5 file_md;
    uint8_t stored[kDigestField];
    uint32_t total = 0;
    r = open_and_read_header(f, &total, &file_md, stored, true);
    if (r != DLMR_OK) return r;

    Stream st(f, file_md, total, state().pf_progress);
    uint64_t remaining = total - uint64_t{kHdr};
    NodeBuffer nb(true);
    bool file_checked = false;
    // At the end of the file: its digest, and blocks that used up its total.
    auto check_file = [&]() -> int32_t {
        file_checked = true;
        int32_t fr = check_block_digest(file_md, stored);
        if (fr == DLMR_OK && remaining != 0) fr = DLMR_READ_FAIL;
        return fr;
    };
    auto from_stream = [&](uint8_t *dst, uint32_t n) { return st.read(dst, n) ? DLMR_OK : DLMR_READ_FAIL; };
    for (;;) {
        int more = st.fill();
        if (more < 0) return DLMR_READ_FAIL;
        if (more == 0) break;
        uint8_t raw[kApp];
        if (!st.read(raw, kApp)) return DLMR_READ_FAIL;
        BlockHdr b;
        open_block(raw, &b);
        if (!b.magic_ok) return DLMR_MAGIC_DIFF;
        dlm_dump_buffer("Append", b.digest, kDigestField);
        if (!take_block(&remaining, b.len)) return DLMR_READ_FAIL;
        nb.release();
        DLM_APPEND_DATA_T *node = dlm_find_append_node(reinterpret_cast<const char *>(b.tag));
        if (node == nullptr) {
            if (!st.read(nullptr, b.len)) return DLMR_READ_FAIL;
            continue;
        }
        const uint32_t piece = piece_size(node, b.flag != 0);
        if (piece == 0) return DLMR_INV_ARG;
        if (!nb.alloc(node)) {
            x_dbg_stmt("Allocate buffer for append data failed\n");
            return DLMR_OUT_OF_MEMORY;
        }
        if (i4_verify != 0) {
            // The digest alone first, reading on through the stream (every
            // byte goes into the file digest once); then back over the block
            // for the client. The file's last block is also held back until
            // the file digest matched.
            if ((r = walk_pieces(nb.data(), b, piece, true, from_stream, no_use)) != DLMR_OK) return r;
            if (b.len == 0) continue;
            const int end = st.fill();
            if (end < 0) return DLMR_READ_FAIL;
            if (end == 0 && (r = check_file()) != DLMR_OK) return r;
            const uint32_t ahead = st.buffered();
            if (!f.seek(-(int64_t{b.len} + ahead))) return DLMR_READ_FAIL;
            r = walk_pieces(
                nb.data(), b, piece, true,
                [&](uint8_t *dst, uint32_t n) { return f.read_full(dst, n) ? DLMR_OK : DLMR_READ_FAIL; },
                [&](uint32_t n, uint32_t) { return deliver(node, nb.data(), n); });
            if (r != DLMR_OK) return r;
            if (!f.seek(ahead)) return DLMR_READ_FAIL;
            continue;
        }
        r = walk_pieces(nb.data(), b, piece, false, from_stream, [&](uint32_t n, uint32_t done) {
            if (done == b.len) {
                // The file's last piece waits for the file digest.
                int end = st.fill();
                if (end < 0) return DLMR_READ_FAIL;
                int32_t fr = end == 0 ? check_file() : DLMR_OK;
                if (fr != DLMR_OK) return fr;
            }
            return deliver(node, nb.data(), n);
        });
        if (r != DLMR_OK) return r;
    }
    if (!file_checked && (r = check_file()) != DLMR_OK) return r;
    return DLMR_OK;
}

int32_t x_dlm_download_by_tag(const char *ps_path, const char *pc_tag, const DLM_IO_FCT_TBL_T *pt_io) {
    const Operation op;
    if (!op.ok()) return DLMR_BUSY;
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    int32_t r = locate_header(ps_path, pt_io);
    if (r != DLMR_OK) {
        x_dbg_stmt("Locate codefile header failed - %s\n", name_of(ps_path));
        return r;
    }
    DLM_APPEND_DATA_T *node = dlm_find_append_node(pc_tag);
    if (node == nullptr) return DLMR_TAG_UNKNOWN;
    NodeBuffer nb(true);
    if (!nb.alloc(node)) return DLMR_OUT_OF_MEMORY;
    File f(io_or_default(pt_io), ps_path, 0);
    if (!f.ok()) return DLMR_OPEN_FAIL;
    uint32_t total = 0;
    r = open_and_read_header(f, &total, nullptr, nullptr, true);
    if (r != DLMR_OK) return r;
    uint64_t remaining = total - uint64_t{kHdr};
    uint8_t raw[kApp];
    for (;;) {
        if (!f.read_full(raw, kApp)) {
            x_dbg_stmt("locate tag failed\n");
            return DLMR_READ_FAIL;
        }
        const uint32_t len = get_le32(raw + kOffAppLen);
        x_dbg_stmt("Append file length = %d\n", static_cast<int>(len));
        if (!take_block(&remaining, len)) {
            x_dbg_stmt("locate tag failed\n");
            return DLMR_READ_FAIL;
        }
        if (std::memcmp(raw, Tag(pc_tag).b, DLM_TAG_SIZE) == 0) break;
        if (!f.skip(len)) {
            x_dbg_stmt("Seek tag failed\n");
            return DLMR_READ_FAIL;
        }
    }
    BlockHdr b;
    if ((r = open_checked(raw, &b)) != DLMR_OK) return r;
    const uint32_t piece = piece_size(node, b.flag != 0);
    if (piece == 0) return DLMR_INV_ARG;
    auto fetch = [&](uint8_t *dst, uint32_t n) { return f.read_full(dst, n) ? DLMR_OK : DLMR_READ_FAIL; };
    // The digest alone first; then back to the block's start for the client.
    if ((r = walk_pieces(nb.data(), b, piece, true, fetch, no_use)) != DLMR_OK) return r;
    if (!f.seek(-int64_t{b.len})) {
        x_dbg_stmt("Seek tag failed\n");
        return DLMR_READ_FAIL;
    }
    r = walk_pieces(nb.data(), b, piece, true, fetch, [&](uint32_t n, uint32_t done) {
        int32_t dr = deliver(node, nb.data(), n);
        if (dr == 0) report_tag_progress(pc_tag, done, b.len);
        return dr;
    });
    if (r != DLMR_OK) return r;
    x_dbg_stmt("\nfree memory size = %d\n", static_cast<int>(node->ui4_size));
    return DLMR_OK;
}

int32_t x_dlm_tag_test(const char *ps_path, const char *pc_tag, const DLM_IO_FCT_TBL_T *pt_io, uint8_t *pui1_buf,
                       uint32_t ui4_size) {
    const Operation op;
    if (!op.ok()) return DLMR_BUSY;
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    if (pc_tag == nullptr || (pui1_buf == nullptr && ui4_size != 0)) return DLMR_INV_ARG;
    int32_t r = locate_header(ps_path, pt_io);
    if (r != DLMR_OK) {
        x_dbg_stmt("Locate codefile header failed - %s\n", name_of(ps_path));
        return r;
    }
    File f(io_or_default(pt_io), ps_path, 0);
    if (!f.ok()) return DLMR_OPEN_FAIL;
    uint32_t total = 0;
    r = open_and_read_header(f, &total, nullptr, nullptr, true);
    if (r != DLMR_OK) return r;
    uint64_t remaining = total - uint64_t{kHdr};
    uint8_t head[12];
    for (;;) {
        if (!f.read_full(head, sizeof head)) {
            x_dbg_stmt("locate tag failed\n");
            return DLMR_READ_FAIL;
        }
        const uint32_t len = get_le32(head + kOffAppLen);
        x_dbg_stmt("[DLM]Append tag %c%c%c%c length = %d\n", head[0], head[1], head[2], head[3], static_cast<int>(len));
        if (!take_block(&remaining, len)) {
            x_dbg_stmt("locate tag failed\n");
            return DLMR_READ_FAIL;
        }
        if (std::memcmp(head, Tag(pc_tag).b, DLM_TAG_SIZE) == 0) break;
        if (!f.skip(kApp - sizeof head) || !f.skip(len)) {
            x_dbg_stmt("Seek tag failed\n");
            return DLMR_READ_FAIL;
        }
    }
    uint8_t raw[kApp];
    std::memcpy(raw, head, sizeof head);
    if (!f.read_full(raw + sizeof head, kApp - sizeof head)) return DLMR_READ_FAIL;
    BlockHdr b;
    open_block(raw, &b);
    if (!b.magic_ok) {
        x_dbg_stmt("Compare Append magic failed\n");
        return DLMR_READ_FAIL;
    }
    // The whole block and nothing more: a shorter read would leave the
    // digest unchecked and put the tail rule inside the block, a longer one
    // would read the next block's header.
    if (ui4_size != b.len) {
        x_dbg_stmt("[DLM]Buffer size %u is not the block length %u\n", static_cast<unsigned>(ui4_size),
                   static_cast<unsigned>(b.len));
        return DLMR_LENGTH_DIFF;
    }
    if (!f.read_full(pui1_buf, ui4_size)) return DLMR_READ_FAIL;
    Md5 md;
    if (ui4_size != 0) {
        if (b.flag != 0) {
            uint8_t key[16];
            append_key_bytes(key);
            (void)dlm_aes(pui1_buf, nullptr, ui4_size, key, b.iv, 0);  // valid arguments
        }
        md.update(pui1_buf, ui4_size);
    }
    if ((r = check_block_digest(md, b.digest)) != DLMR_OK) {
        // The caller keeps no byte that failed the check.
        if (ui4_size != 0) std::memset(pui1_buf, 0, ui4_size);
        return r;
    }
    return DLMR_OK;
}

int32_t x_dlm_download_by_division(uint32_t ui4_len, const uint8_t *pui1_buf, const char *pc_tag) {
    if (pui1_buf == nullptr || pc_tag == nullptr || ui4_len <= kApp) return DLMR_INV_ARG;
    const Operation op;
    if (!op.ok()) return DLMR_BUSY;
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    if (std::memcmp(pui1_buf, Tag(pc_tag).b, DLM_TAG_SIZE) != 0) {
        x_dbg_stmt("Seek tag failed\n");
        return DLMR_TAG_UNKNOWN;
    }
    const uint32_t len = get_le32(pui1_buf + kOffAppLen);
    if (uint64_t{len} + kApp != ui4_len) {
        x_dbg_stmt("Seek tag failed\n");
        return DLMR_LENGTH_DIFF;
    }
    BlockHdr b;
    int32_t r = open_checked(pui1_buf, &b);
    if (r != DLMR_OK) return r;
    dlm_dump_buffer("[DLM]Append digest:", pui1_buf + kOffAppDigest, kDigestField);
    dlm_dump_buffer("[DLM]Append Decrypt digest:", b.digest, kDigestField);
    DLM_APPEND_DATA_T *node = dlm_find_append_node(pc_tag);
    if (node == nullptr) return DLMR_TAG_UNKNOWN;
    const uint32_t piece = piece_size(node, b.flag != 0);
    if (piece == 0) return DLMR_INV_ARG;
    NodeBuffer nb(true);
    if (!nb.alloc(node)) return DLMR_OUT_OF_MEMORY;
    const uint8_t *data = pui1_buf + kApp;
    uint32_t at = 0;
    auto fetch = [&](uint8_t *dst, uint32_t n) {
        std::memcpy(dst, data + at, n);
        at += n;
        return DLMR_OK;
    };
    // First pass: the digest only; nothing is delivered from a block that fails it.
    r = walk_pieces(nb.data(), b, piece, true, fetch, [&](uint32_t, uint32_t done) {
        x_dbg_stmt("digest check %c%c%c%c percentage = %d\n", pui1_buf[0], pui1_buf[1], pui1_buf[2], pui1_buf[3],
                   static_cast<int>((uint64_t{kApp} + done) * 100 / ui4_len));
        return DLMR_OK;
    });
    if (r != DLMR_OK) {
        if (r == DLMR_DIGEST_DIFF) x_dbg_stmt("[DLM]Append digest not match");
        return r;
    }
    at = 0;
    r = walk_pieces(nb.data(), b, piece, false, fetch, [&](uint32_t n, uint32_t done) {
        int32_t dr = deliver(node, nb.data(), n);
        if (dr == 0) report_tag_progress(pc_tag, done, ui4_len);
        return dr;
    });
    if (r != DLMR_OK) return r;
    x_dbg_stmt("\nfree memory size = %d\n", static_cast<int>(node->ui4_size));
    return DLMR_OK;
}

}  // extern "C"
