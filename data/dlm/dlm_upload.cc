// Writing a code file with one plain block from a client's data, and the
// block list of a file.
#include <cstring>

#include "data/dlm/dlm_internal.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_mem.h"

using namespace tvmw::dlm;

namespace {

constexpr uint32_t kFixed = kHdr + kApp;  // 204 bytes before the data

// One pass over the client's data: it is asked for pieces of its registered
// size until a piece comes back shorter. Each piece goes to on_piece.
template <typename F>
int32_t client_pass(DLM_APPEND_DATA_T *node, uint8_t *buf, uint64_t *len, Md5 *blk, F on_piece) {
    *len = 0;
    for (;;) {
        int32_t n = static_cast<int32_t>(node->ui4_size > kMaxBlockLen ? kMaxBlockLen : node->ui4_size);
        const int32_t want = n;
        int32_t r = node->pf_nfy != nullptr ? node->pf_nfy(DLM_MODE_UPLOAD, buf, &n)
                                            : node->pf_nfy2(node, DLM_MODE_UPLOAD, buf, &n);
        // A count outside the buffer, data past what a code file holds, or
        // a client that unregistered itself, is a client failure.
        if (r != 0 || n < 0 || n > want || retired(node)) return DLMR_CLIENT_FAIL;
        *len += static_cast<uint32_t>(n);
        if (*len > kMaxBlockLen - kFixed) return DLMR_CLIENT_FAIL;
        blk->update(buf, static_cast<size_t>(n));
        int32_t w = on_piece(static_cast<uint32_t>(n));
        if (w != DLMR_OK) return w;
        if (n != want) return DLMR_OK;
    }
}

void report(uint64_t written, uint64_t total) {
    if (state().pf_progress != nullptr) {
        state().pf_progress(static_cast<uint32_t>(written * 100 / total));
    } else {
        x_dbg_stmt(".");
    }
}

// One upload's image (its header, digest and block header, built from
// the client's data) and what its passes share.
struct Upload {
    const char *pc_tag;
    DLM_APPEND_DATA_T *node;
    uint8_t *buf;  // the upload's own buffer
    const char *ps_path;
    const char *name;  // for messages
    const DLM_IO_FCT_TBL_T *pt_io;
    uint64_t len = 0;    // the client's data
    uint32_t total = 0;  // the image
    uint8_t blk_digest[kDigestField] = {};
    uint8_t hdr[kHdr] = {};
    uint8_t digest[kDigestField] = {};
    uint8_t app[kApp] = {};
    File *out = nullptr;  // opened after the two counting passes
    // The answer of a failed upload: the output closed first.
    int32_t fail(int32_t r) {
        x_dbg_stmt("Upload failed, free buffer = %d\n", static_cast<int>(node->ui4_size));
        if (out != nullptr) (void)out->close();  // the failure being reported is the one that counts
        return r;
    }
};

// The counting passes: the client's data measured and digested, the
// header and the block header built, and the file's digest taken over a
// second pass that must give the same data.
int32_t build_image(Upload &u) {
    x_dbg_stmt("Count append data size\n");
    Md5 blk1;
    int32_t r = client_pass(u.node, u.buf, &u.len, &blk1, [](uint32_t) { return DLMR_OK; });
    if (r != DLMR_OK) return r;
    if (!blk1.final32(u.blk_digest)) return DLMR_OUT_OF_MEMORY;
    u.total = static_cast<uint32_t>(kFixed + u.len);

    x_dbg_stmt("\nBuild header\n");
    std::memcpy(u.hdr, state().templ, kHdr);
    std::memcpy(u.hdr + kOffMagic, kHdrMagic, sizeof kHdrMagic);
    put_le32(u.hdr + kOffTotal, u.total);
    uint8_t hkey[16], iv[16] = {};
    header_key_bytes(hkey);
    (void)dlm_aes(u.hdr, nullptr, kHdrPlain, hkey, iv, 1);  // valid arguments: cannot fail

    std::memcpy(u.app, Tag(u.pc_tag).b, DLM_TAG_SIZE);
    put_le32(u.app + kOffAppLen, static_cast<uint32_t>(u.len));
    std::memcpy(u.app + kOffAppMagic, kAppMagic, sizeof kAppMagic);
    std::memcpy(u.app + kOffAppDigest, u.blk_digest, kDigestField);
    uint8_t akey[16];
    append_key_bytes(akey);
    std::memset(iv, 0, sizeof iv);
    (void)dlm_aes(u.app + kOffAppMagic, nullptr, 16 + kDigestField, akey, iv, 1);  // valid arguments

    Md5 file_md;
    static const uint8_t kZeros[kDigestField] = {};
    file_md.update(u.hdr, kHdrPlain);
    file_md.update(kZeros, kDigestField);
    file_md.update(u.app, kApp);
    x_dbg_stmt("Calculate append data digest\n");
    // The client must give the same data in every pass, or the digests would
    // not describe what is written.
    Md5 blk2;
    uint64_t len2 = 0;
    r = client_pass(u.node, u.buf, &len2, &blk2, [&](uint32_t n) {
        file_md.update(u.buf, n);
        return DLMR_OK;
    });
    if (r != DLMR_OK) return r;
    uint8_t again[kDigestField];
    if (len2 != u.len || !blk2.final32(again) || std::memcmp(again, u.blk_digest, kDigestField) != 0) {
        return DLMR_CLIENT_FAIL;
    }
    x_dbg_stmt("\ndigest\n");
    if (!file_md.final32(u.digest)) return DLMR_OUT_OF_MEMORY;
    dlm_dump_buffer("Digest", u.digest, kDigestField);
    std::memset(iv, 0, sizeof iv);
    (void)dlm_aes(u.digest, nullptr, kDigestField, hkey, iv, 1);  // valid arguments
    return DLMR_OK;
}

// The recovery, under the side names' turns: a cut earlier upload takes its
// place first, then the side names are cleared (one that cannot be: the
// path is written in place).
int32_t recover_sides(const Upload &u, SidePaths *side, const PathTurn &part_turn, const PathTurn &new_turn) {
    if (!side->used()) return DLMR_OK;
    if (part_turn.busy() || new_turn.busy()) {
        x_dbg_stmt("Upload of %s is busy\n", u.name);
        return DLMR_WRITE_FAIL;
    }
    if (!part_turn.ok() || !new_turn.ok()) return DLMR_OUT_OF_MEMORY;
    const int32_t r = settle_side(*side, u.ps_path);
    if (r != DLMR_OK) {
        x_dbg_stmt("A cut upload of %s could not be completed\n", u.name);
        return r;
    }
    const int32_t rc = clear_side(side, u.ps_path);
    if (rc == FMR_EXIST) side->give_up();
    return rc != FMR_OK && rc != FMR_EXIST ? DLMR_OPEN_FAIL : DLMR_OK;
}

// Opens the side file; without room for both images, or for the side
// file's name, the path is written in place as the table would.
int32_t open_side_file(const Upload &u, SidePaths *side, int64_t *ph_open) {
    if (!side->used()) return DLMR_OK;
    const int32_t rc = open_side(*side, u.total, ph_open);
    if (rc == FMR_NO_SPACE || rc == FMR_NAME_TOO_LONG) {
        x_dbg_stmt("No room for a side file of %s: written in place\n", u.name);
        side->give_up();
    } else if (rc != FMR_OK) {
        x_dbg_stmt("Generate output file %s failed\n", u.name);
        return DLMR_OPEN_FAIL;
    }
    return DLMR_OK;
}

// Opens the path to be written in place through the file manager, under
// the file's own turn: only where the new image fits in the volume's free
// room and the old image's place.
int32_t open_in_place_file(const Upload &u, const PathTurn &file_turn, int64_t *ph_open, uint64_t *pold_size) {
    if (file_turn.busy()) {
        x_dbg_stmt("Upload of %s is busy\n", u.name);
        return DLMR_WRITE_FAIL;
    }
    if (!file_turn.ok()) return DLMR_OUT_OF_MEMORY;
    const int32_t rc = open_in_place(u.ps_path, u.total, ph_open, pold_size);
    if (rc == FMR_NO_SPACE) {
        x_dbg_stmt("No room for %s: the old image stays\n", u.name);
        return DLMR_WRITE_FAIL;
    }
    if (rc != FMR_OK) {
        x_dbg_stmt("Generate output file %s failed\n", u.name);
        return DLMR_OPEN_FAIL;
    }
    return DLMR_OK;
}

// The writing pass: the headers and the client's data once more (the same
// data, checked by its digest). A failure leaves the path as it was; the
// unfinished side file goes (at the close, while "<path>.part" still names
// it).
int32_t write_pass(Upload &u, File &f, const SidePaths &side, bool in_place_fm, uint64_t old_size) {
    auto fail_side = [&](int32_t code) {
        if (side.used()) drop_own(side.part(), f.handle());
        return code;
    };
    const struct {
        const uint8_t *p;
        uint32_t n;
    } parts[] = {{u.hdr, kHdrPlain}, {u.digest, kDigestField}, {u.app, kApp}};
    // Written in place, the headers go in one write: a failure of it (the
    // file manager's memory) then changes no byte of the old image, which
    // takes its length back; a second write failing would leave it torn.
    uint8_t heads[kHdrPlain + kDigestField + kApp];
    if (in_place_fm) {
        uint32_t at = 0;
        for (const auto &part : parts) {
            std::memcpy(heads + at, part.p, part.n);
            at += part.n;
        }
        if (!f.write(heads, at)) {
            x_dbg_stmt("write header to file %s failed\n", u.name);
            (void)trim_file(f.handle(), old_size);  // failing that, zeros past the old image's end
            return DLMR_WRITE_FAIL;
        }
    }
    uint64_t written = 0;
    for (const auto &part : parts) {
        if (!in_place_fm && !f.write(part.p, part.n)) {
            x_dbg_stmt("write header to file %s failed\n", u.name);
            return fail_side(DLMR_WRITE_FAIL);
        }
        written += part.n;
        report(written, u.total);
    }
    Md5 blk3;
    uint64_t len3 = 0;
    const int32_t r = client_pass(u.node, u.buf, &len3, &blk3, [&](uint32_t n) {
        if (n == 0) return DLMR_OK;
        if (!f.write(u.buf, n)) {
            x_dbg_stmt("write data to file %s failed\n", u.name);
            return DLMR_WRITE_FAIL;
        }
        written += n;
        report(written, u.total);
        return DLMR_OK;
    });
    if (r != DLMR_OK) return fail_side(r);
    uint8_t again[kDigestField];
    if (len3 != u.len || !blk3.final32(again) || std::memcmp(again, u.blk_digest, kDigestField) != 0) {
        return fail_side(DLMR_CLIENT_FAIL);
    }
    return DLMR_OK;
}

// The renames: the side file, synced, takes the path's place. They go by
// name: "<path>.part" must still hold this upload's file, in the path's
// folder (a user may have moved the folder, made a new one under its name
// that another upload writes in, or put a file of theirs at the side
// name). The file is held open from here to the last rename, so that the
// volume's answer for the name is compared with the file itself.
// Otherwise nothing at the path is touched; the side file goes from where
// the file manager saw its folder take it.
int32_t put_side_in_place(const Upload &u, File &f, const SidePaths &side) {
    if (!sync_file(f.handle())) {
        drop_own(side.part(), f.handle());
        return DLMR_WRITE_FAIL;
    }
    tvmw::fm::HeldFile mine;
    HANDLE_T h_written = NULL_HANDLE;
    if (f.handle() > 0 && f.handle() <= static_cast<int64_t>(UINT32_MAX)) h_written = static_cast<HANDLE_T>(f.handle());
    if (!mine.open_same(NULL_HANDLE, side.part(), h_written)) {
        x_dbg_stmt("The folder of %s moved while it was written\n", u.name);
        drop_moved(side, f.handle());
        return DLMR_WRITE_FAIL;
    }
    // What the volume holds is checked, not what was written: another
    // program may have cut or changed the side file meanwhile (from the
    // progress callback, say), and a torn image must never take the path.
    if (!image_whole(side.part())) {
        x_dbg_stmt("The side file of %s does not hold the image written\n", u.name);
        drop_own(side.part(), f.handle());
        return DLMR_WRITE_FAIL;
    }
    if (!f.close()) {
        drop_own(side.part(), static_cast<int64_t>(mine.h()));
        return DLMR_WRITE_FAIL;
    }
    if (!replace_with_side(u.ps_path, side, mine)) {
        x_dbg_stmt("write data to file %s failed\n", u.name);
        return DLMR_WRITE_FAIL;
    }
    return DLMR_OK;
}

// The end of a write in place: the image is in the file wherever it went,
// but the answer is for the path. A user who moved the file, or its
// folder, or deleted it (it goes at this close), meanwhile has not the
// image at the path: the upload failed (the old image went with the
// writing; a moved file holds the new one whole). What the path holds is
// compared with the file while it is open. Where the file manager cannot
// tell (out of memory), nothing was seen to move: the image is at the path.
int32_t finish_in_place(const Upload &u, File &f, bool in_place_fm) {
    if (in_place_fm && !trim_file(f.handle(), u.total)) return DLMR_WRITE_FAIL;
    const bool went = in_place_fm && gone_from(u.ps_path, f.handle());
    if (!f.close()) return DLMR_WRITE_FAIL;
    if (went || (in_place_fm && gone_from(u.ps_path))) {
        x_dbg_stmt("%s was moved while it was written in place\n", u.name);
        return DLMR_WRITE_FAIL;
    }
    return DLMR_OK;
}

}  // namespace

extern "C" {

// The passes in order: counting, the path's turn and the recovery of a cut
// earlier upload, the output opened (beside the path, else in place), the
// writing pass, and the renames (or the end of a write in place).
int32_t x_dlm_upload(const char *pc_tag, const DLM_IO_FCT_TBL_T *pt_io, const char *ps_path) {
    const Operation op(Operation::kUpload);
    if (!op.ok()) return DLMR_BUSY;
    if (!ready()) return DLMR_OUT_OF_MEMORY;
    DLM_APPEND_DATA_T *node = dlm_find_append_node(pc_tag);
    if (node == nullptr) {
        x_dbg_stmt("dlm: no such data exist.\n");
        return DLMR_NOT_REGISTERED;
    }
    // The upload's buffer is its own, also beside another upload of the tag
    // (nested, or in another thread), and goes however the upload ends (a
    // client's thread may end inside its callback).
    NodeBuffer buffer(false);
    if (!buffer.alloc(node)) {
        x_dbg_stmt("Allocate buffer for upload data failed\n");
        return DLMR_OUT_OF_MEMORY;
    }
    Upload u{pc_tag, node, buffer.data(), ps_path, ps_path != nullptr ? ps_path : "", pt_io};
    int32_t r = build_image(u);
    if (r != DLMR_OK) return u.fail(r);

    // A new file: an existing one is replaced, never appended to. A regular
    // file is replaced whole through a side file, so that a power cut at any
    // moment leaves the old image or the new one; a device node is written
    // in place. Uploads of one file take turns; one the calling thread
    // writes already, or one it would wait for while holding another, is
    // busy.
    PathTurn turn(ps_path);
    if (turn.busy()) {
        x_dbg_stmt("Upload of %s is busy\n", u.name);
        return u.fail(DLMR_WRITE_FAIL);
    }
    if (ps_path != nullptr && !turn.ok()) return u.fail(DLMR_OUT_OF_MEMORY);
    SidePaths side(pt_io, ps_path);
    if (side.oom()) return u.fail(DLMR_OUT_OF_MEMORY);
    if (side.unknown()) {
        x_dbg_stmt("What %s is cannot be told\n", u.name);
        return u.fail(DLMR_OPEN_FAIL);
    }
    // The side names are this upload's while it runs: an upload (or a
    // read) of "<path>.part" or "<path>.new" itself waits, or is busy, as one
    // of the path would; each would take the other's files away.
    PathTurn part_turn(side.used() ? side.part() : nullptr);
    PathTurn new_turn(side.used() ? side.whole() : nullptr);
    r = recover_sides(u, &side, part_turn, new_turn);
    if (r != DLMR_OK) return u.fail(r);
    int64_t h_open = -1;
    r = open_side_file(u, &side, &h_open);
    if (r != DLMR_OK) return u.fail(r);
    const bool in_place_fm = !side.used() && side.in_place_fm();
    uint64_t old_size = 0;
    // Another name of the file (a hard link) written in place at once would
    // tear it: the file itself takes a turn too.
    PathTurn file_turn(in_place_fm ? ps_path : nullptr, PathTurn::kFile);
    if (in_place_fm) {
        r = open_in_place_file(u, file_turn, &h_open, &old_size);
        if (r != DLMR_OK) return u.fail(r);
    }
    File f = h_open >= 0 ? File(io_or_default(pt_io), h_open) : File(io_or_default(pt_io), ps_path, 1);
    u.out = &f;
    x_dbg_stmt("Output file = %s\n", u.name);
    if (!f.ok()) {
        x_dbg_stmt("Generate output file %s failed\n", u.name);
        return u.fail(DLMR_OPEN_FAIL);
    }
    r = write_pass(u, f, side, in_place_fm, old_size);
    if (r == DLMR_OK) r = side.used() ? put_side_in_place(u, f, side) : finish_in_place(u, f, in_place_fm);
    if (r != DLMR_OK) return u.fail(r);
    x_dbg_stmt("Upload done, free buffer = %d\n", static_cast<int>(node->ui4_size));
    return DLMR_OK;
}

DLM_TAG_LIST_T *x_dlm_get_codefile_tag_list_io(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io) {
    const Operation op;
    if (!op.ok()) return nullptr;
    (void)keep_tag_list(nullptr);
    if (!ready()) return nullptr;
    if (locate_header(ps_path, pt_io) != DLMR_OK) {
        x_dbg_stmt("Locate codefile header failed - %s\n", ps_path != nullptr ? ps_path : "");
        return nullptr;
    }
    File f(io_or_default(pt_io), ps_path, 0);
    if (!f.ok()) {
        x_dbg_stmt("Open download file %s failed\n", ps_path != nullptr ? ps_path : "");
        return nullptr;
    }
    uint32_t total = 0;
    if (open_and_read_header(f, &total, nullptr, nullptr, false) != DLMR_OK) return nullptr;
    // The list is built aside and kept only once whole: a host's file table
    // runs inside and may release the manager (which frees the kept list),
    // and a thread that ends inside it leaves nothing behind.
    struct Building {
        DLM_TAG_LIST_T *head = nullptr;
        ~Building() { free_tag_list(&head); }
    } list;
    uint64_t remaining = total - uint64_t{kHdr};
    while (remaining != 0) {
        int32_t e = f.eof();
        if (e < 0) return nullptr;
        if (e != 0) break;
        uint8_t raw[kApp];
        if (!f.read_full(raw, kApp)) return nullptr;
        const uint32_t len = get_le32(raw + kOffAppLen);
        if (remaining < kApp || len > kMaxBlockLen || len > remaining - kApp) return nullptr;
        auto *ent = static_cast<DLM_TAG_LIST_T *>(x_mem_calloc(1, sizeof(DLM_TAG_LIST_T)));
        if (ent != nullptr) {
            std::memcpy(ent->ac_tag, raw, DLM_TAG_SIZE);
            ent->ui1_encrypted = raw[kOffAppFlag];
            ent->ui4_length = len;
            ent->pt_next = list.head;
            list.head = ent;
        }
        if (!f.skip(len)) return nullptr;
        remaining -= uint64_t{kApp} + len;
    }
    DLM_TAG_LIST_T *kept = list.head;
    list.head = nullptr;
    return keep_tag_list(kept) ? kept : nullptr;
}

DLM_TAG_LIST_T *x_dlm_get_codefile_tag_list(const char *ps_path) {
    return x_dlm_get_codefile_tag_list_io(ps_path, nullptr);
}

}  // extern "C"
