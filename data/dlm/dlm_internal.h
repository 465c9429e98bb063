// Process-wide state of the download manager and the helpers its
// operations share: file access over the caller's table, reads that cannot
// spin, the record layout of code files, and delivery to clients.
#ifndef TVMW_DATA_DLM_DLM_INTERNAL_H
#define TVMW_DATA_DLM_DLM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "data/dlm/dlm_crypto.h"
#include "storage/fm_held.h"
#include "x_dlm.h"

namespace tvmw::dlm {

// A caller's tag as the four bytes it is compared and stored as: read up to
// its terminator only, so a shorter text is zero-padded, never read past.
struct Tag {
    explicit Tag(const char *tag) { std::memcpy(b, tag, strnlen(tag, DLM_TAG_SIZE)); }
    uint8_t b[DLM_TAG_SIZE] = {};
};

constexpr uint32_t kHdr = DLM_CODEFILE_HDR_SIZE;
constexpr uint32_t kApp = DLM_APPEND_HDR_SIZE;
constexpr uint32_t kPrefix = DLM_PREFIX_SIZE;
constexpr uint32_t kChunk = 4096;
constexpr uint32_t kSearchRead = kPrefix + kHdr;  // 272
// Enciphered parts of the header.
constexpr uint32_t kHdrPlain = 112;
// Field offsets of the code-file header and of an append-block header.
constexpr uint32_t kOffMagic = 4, kOffVersion = 12, kOffTotal = 72, kOffFlags = 76, kOffModel = 80, kOffDigest = 112;
constexpr uint32_t kModelLen = 32;
constexpr uint32_t kOffAppFlag = 4, kOffAppLen = 8, kOffAppMagic = 12, kOffAppDigest = 28;
// Block lengths past this are no code file: signed seeks and 32-bit sums stay safe.
constexpr uint32_t kMaxBlockLen = 0x7FFFFFFFu;
// Empty reads in a row before a file counts as broken.
constexpr int kMaxEmptyReads = 100;

static_assert(kOffDigest + kDigestField == kHdr, "header is 144 bytes");
static_assert(kOffAppDigest + kDigestField == kApp, "append header is 60 bytes");
static_assert(kHdrPlain % kAesBlock == 0 && kSearchRead == 272);

constexpr char kHdrMagic[8] = {'#', 'D', 'H', '@', 'F', 'i', 'R', 'm'};
constexpr char kAppMagic[16] = {'r', 'e', 's', 'e', 'r', 'v', 'e', 'd', ' ', 'q', 'o', 'r', ' ', 'i', 'n', 'c'};

inline uint32_t get_le32(const uint8_t *p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct State {
    uint8_t *saved_hdr = nullptr;
    DLM_PROGRESS_FCT_T pf_progress = nullptr;
    DLM_PROGRESS_FCT_T pf_tag_progress = nullptr;
    DLM_HDR_CHECK_FCT_T pf_hdr_check = nullptr;
    uint8_t ignore_mask = 0;
    DLM_VER_CMP_FCT_T pf_ver_cmp = nullptr;
    DLM_APPEND_DATA_T *registry = nullptr;
    uint8_t *templ = nullptr;  // 144 bytes
    uint8_t *work = nullptr;
    uint32_t work_size = 0;
};
State &state();

// True when the manager can run an operation (template and work buffer).
inline bool ready() { return state().templ != nullptr && state().work != nullptr && state().work_size >= kChunk; }

// One operation of the manager (a transfer, a check, a block list, a header
// read) in the calling thread, for its scope. Clients and a host's file
// table run inside it and may call back in: while it runs, the work buffer,
// the template and every registry node it may use stay where they are.
// Another operation from the same thread is answered DLMR_BUSY (ok() false
// for the nested operation), and so are a new buffer and a new init while an
// operation runs in any thread; an unregistration or a release, from any
// thread, unlinks at once, and what it frees goes when the last operation
// running in any thread ends, even when a client's thread ends inside it.
// An upload inside an upload is left to the upload's own rules (kUpload).
// The work buffer, the header offset and the saved header are one for the
// process: an operation that reads a code file through them (kOther) while
// another thread's does is answered DLMR_BUSY too, rather than fill the
// buffer under it. An upload and a division download read no code file
// (kUpload, kNoFile) and run beside them.
class Operation {
public:
    enum Kind { kOther, kUpload, kNoFile };
    explicit Operation(Kind kind = kOther);
    ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};
// True while the calling thread runs an operation.
bool in_operation();
// Frees a block list and empties its head.
void free_tag_list(DLM_TAG_LIST_T **list);
// Keeps list as the calling thread's block list answered (nullptr: none),
// freeing the one it kept before. False, with list freed and the old one
// kept, when the thread's end cannot be arranged to free it (no memory).
bool keep_tag_list(DLM_TAG_LIST_T *list);
// True for a node unregistered (or released) while operations run, in
// this thread or another: no more data goes to its client.
bool retired(const DLM_APPEND_DATA_T *node);
// Frees a node's data buffer.
void free_node_buffer(DLM_APPEND_DATA_T *node);

// The data buffer of one transfer for one node, the transfer's own and
// freed on every exit: transfers of one tag in several threads (or nested
// in one) never share one. The node shows it (pui1_buf) while it shows no
// other transfer's buffer. b_report: the release is reported as a
// download's.
class NodeBuffer {
public:
    explicit NodeBuffer(bool b_report) : b_report_(b_report) {}
    ~NodeBuffer() { release(); }
    NodeBuffer(const NodeBuffer &) = delete;
    NodeBuffer &operator=(const NodeBuffer &) = delete;
    bool alloc(DLM_APPEND_DATA_T *node);
    void release();
    uint8_t *data() const { return buf_; }

private:
    DLM_APPEND_DATA_T *node_ = nullptr;
    uint8_t *buf_ = nullptr;
    bool b_report_;
};

void header_key_bytes(uint8_t key[16]);
void append_key_bytes(uint8_t key[16]);

// A file opened through a table; closed when it goes out of scope.
class File {
public:
    // Mode 0 also completes a cut replacement of a missing path (unless
    // b_recover is false).
    File(const DLM_IO_FCT_TBL_T *io, const char *path, int32_t mode, bool b_recover = true);
    // A handle the table opened already.
    File(const DLM_IO_FCT_TBL_T *io, int64_t h) : io_(io), h_(h < 0 ? -1 : h) {}
    ~File() { close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool ok() const { return h_ >= 0; }
    // Reads up to n bytes once: the count, 0, or -1.
    int32_t read_some(uint8_t *buf, uint32_t n);
    // Reads exactly n bytes: empty reads are retried while the end flag is
    // clear, a bounded number of times. false on failure or early end.
    bool read_full(uint8_t *buf, uint32_t n);
    bool write(const uint8_t *buf, uint32_t n);
    // End flag: 1, 0 or -1.
    int32_t eof();
    bool skip(uint32_t n);
    // Moves by n bytes from the current position, back when negative, in
    // steps the table's signed 32-bit seek can carry.
    bool seek(int64_t n);
    bool close();
    int64_t handle() const { return h_; }

private:
    const DLM_IO_FCT_TBL_T *io_;
    int64_t h_ = -1;
};

// The table for a call: the caller's, or the default one over the file
// manager.
const DLM_IO_FCT_TBL_T *io_or_default(const DLM_IO_FCT_TBL_T *io);

// Through the default table (or a copy of it): whether the path names a
// device node (a raw flash partition), where a file's end is the device's.
bool is_device_node(const DLM_IO_FCT_TBL_T *io, const char *ps_path);

// Replacing a code file so that a power cut leaves the old file or the new
// one whole: the new one is written to "<path>.part" and synced, renamed to
// "<path>.new" once whole, the old one moved aside to "<path>.part" (the
// file manager renames onto no existing name; a handle still open on the old
// file keeps it until its last close), "<path>.new" renamed to the path and
// the old file deleted. Only a regular file (or a missing one) through the
// default table is replaced this way: a device node is written in place, and
// a host's own table offers no rename. A last name too long for its volume
// with a suffix gets side names cut to fit with a mark of the whole name;
// where none fits, where a side name holds what cannot be removed, or where
// the volume has no room for both images, the file is written in place.
// used() tells whether the side files apply; oom() that they could not be
// made; unknown() that the file manager could not tell what the path is (the
// upload must not guess); in_place_fm() that the path is a regular file (or missing) through
// the default table, written in place (see open_in_place) when the side
// files are given up.
class SidePaths {
public:
    SidePaths(const DLM_IO_FCT_TBL_T *io, const char *ps_path);
    ~SidePaths();
    SidePaths(const SidePaths &) = delete;
    SidePaths &operator=(const SidePaths &) = delete;
    bool used() const { return ps_part_ != nullptr && ps_new_ != nullptr; }
    bool oom() const { return b_oom_; }
    bool unknown() const { return b_unknown_; }
    bool in_place_fm() const { return b_fm_file_; }
    const char *part() const { return ps_part_; }
    const char *whole() const { return ps_new_; }
    // The k-th name the old image moves aside to ("<path>~old", then
    // "<path>~old1".."<path>~old9" where a reader holds the ones before):
    // never the side file's, so a reader of an old image never closes the
    // side route. The answer lives until the next call.
    static constexpr int kOldNames = 10;
    const char *old(int k) const;
    // Writes in place after all.
    void give_up();
    // The new image goes under "<path>.new" and "<path>.part" is the name
    // put aside: "<path>.part" is the path's file under a second name (a
    // rename a cut left half done), which is never written nor deleted.
    void swap_names() {
        std::swap(ps_part_, ps_new_);
        b_swapped_ = !b_swapped_;
    }
    // part() is "<path>.new" (swap_names).
    bool swapped() const { return b_swapped_; }

private:
    char *ps_part_ = nullptr;
    char *ps_new_ = nullptr;
    char *ps_old_ = nullptr;
    size_t old_at_ = 0;  // where the digit of old(k) goes
    bool b_oom_ = false;
    bool b_unknown_ = false;
    bool b_fm_file_ = false;
    bool b_swapped_ = false;
};

// One replacement of a file at a time, however its path is spelled: a
// second upload of the file (or the completion of a cut one by a read)
// waits for its turn. A turn is known by keys that do not change while it
// is held: the path as the file manager walks it, in lower case (a FAT or
// exFAT volume does not tell `A.BIN` from `a.bin`), and where the volume
// keeps its numbers, its folder's inode, so that a second mount point of
// the folder meets it too. A turn waits while any of its keys is held.
// Nothing is compared with a key later: a folder's number on a FAT or
// exFAT volume changes once the kernel forgets the folder. A thread never
// waits for a turn while it holds one: a
// client's callback that uploads or reads the file its own upload writes,
// or another file whose turn another thread holds, gets busy() at once, so
// no cycle of waits can form. A turn is released by its guard, also when a
// client's thread ends inside its callback, and its holder is known by a
// serial no later thread is given. ok(): the turn is held; neither: no
// memory.
// By kFile, the turn of the file itself, for a write in place (a file
// written in place keeps its inode, so each of its hard links writes the
// same bytes): ok() also where the path names no file yet.
class PathTurn {
public:
    enum By { kName, kFile };
    explicit PathTurn(const char *ps_path, By by = kName);
    ~PathTurn();
    PathTurn(const PathTurn &) = delete;
    PathTurn &operator=(const PathTurn &) = delete;
    bool ok() const { return p_ != nullptr || b_none_; }
    bool busy() const { return b_busy_; }
    struct Holder;

private:
    Holder *p_ = nullptr;
    bool b_busy_ = false;
    bool b_none_ = false;
};

// A cut replacement left the path missing: the whole image beside it takes
// its place (settle_side). True when the path is there afterwards. The
// caller holds the path's turn.
bool finish_replace(const DLM_IO_FCT_TBL_T *io, const char *ps_path);
// The same for a reader of a missing path, in the path's turn.
bool recover_path(const DLM_IO_FCT_TBL_T *io, const char *ps_path);
// For a reader whose path holds no whole image, in the path's turn: true
// when a whole image beside it was put in place (read it again).
bool settle_path(const DLM_IO_FCT_TBL_T *io, const char *ps_path);
// Before an upload clears its side names: where the path holds no whole
// image, the newest whole one beside it ("<path>.new", a whole "<path>.part",
// the old image moved aside) is copied to the other side name, synced,
// checked and renamed onto the path; the whole one keeps its name
// throughout. Where the path holds a whole image, whole old images moved
// aside go. DLMR_OK when the side names may be cleared; otherwise an
// error, and every side file is left as it was (the recovery could not
// finish, so they may hold the only whole images). *pb_put: a copy took
// the path's place.
int32_t settle_side(const SidePaths &side, const char *ps_path, bool *pb_put = nullptr);
// Makes the side names free for this upload: a regular file left by an
// earlier upload is deleted, and so are a link (never what it points to), a
// FIFO or an empty folder planted there. The path's file under a side name
// stays: as "<path>.part" the names swap (SidePaths::swap_names), the new
// image written under "<path>.new". FMR_OK, FMR_EXIST when one cannot be
// removed (the upload writes in place), or FMR_CORE when the file manager
// could not tell or do it (the upload fails, nothing written).
int32_t clear_side(SidePaths *side, const char *ps_path);
// Creates "<path>.part" for writing with room for size bytes, its blocks
// taken: a handle of the default table, or the file manager's failure
// (FMR_NO_SPACE when the volume cannot hold it beside the old file), the
// side file removed again.
int32_t open_side(const SidePaths &side, uint64_t size, int64_t *ph_file);
// Opens a regular (or missing) file for writing in place through the
// default table, the room for size bytes taken before a byte of the old
// image changes: FMR_NO_SPACE, the old image as it was, when the volume
// cannot hold the new one even in the old one's place. The caller cuts the
// file to its new length once written (trim_file).
// *pold_size: the old file's length (0 for a new one).
int32_t open_in_place(const char *ps_path, uint64_t size, int64_t *ph_file, uint64_t *pold_size);
bool trim_file(int64_t h_file, uint64_t size);
// The last steps of the replacement, once "<path>.part" is whole and held
// (t_new): each rename and the delete of the old file act on a name only
// while it holds the file expected there. False where the old image is
// still the path's (the new one deleted where it can be); true once the new
// one is the path's, or whole as "<path>.new" beside a missing path (the
// next read puts it in place).
bool replace_with_side(const char *ps_path, const SidePaths &side, const fm::HeldFile &t_new);
// Whether ps_path names the regular file open as h_file (the default
// table's handle; see storage/fm_held.h): a file of another program put at
// the name, in a folder put in place of the path's, does not pass for it.
bool names_file(const char *ps_path, int64_t h_file);
// Deletes ps_path while it names the file open as h_file (it goes at that
// file's last close).
void drop_own(const char *ps_path, int64_t h_file);
// The side file open as h_file, which is no longer at "<path>.part", is
// deleted where the file manager saw it go (its folder moved through it),
// while it holds that very file under the side name: one the user gave a
// name of their own is theirs, and one moved by another program is left
// where it went (nothing else is known of it).
void drop_moved(const SidePaths &side, int64_t h_file);
// Whether ps_path is known to name something else than the file open as
// h_file, or that file was deleted while open (its name goes at its last
// close, perhaps another program's); false where the file manager cannot
// tell.
bool gone_from(const char *ps_path, int64_t h_file);
// Whether ps_path is known to name nothing (false where the file manager
// cannot tell).
bool gone_from(const char *ps_path);
// Syncs a file opened through the default table.
bool sync_file(int64_t h_file);
// Whether a code file written by an upload is whole: its digest matches and
// its blocks fill its total length. Reads through the default table without
// completing a cut replacement; uses a buffer of its own.
bool image_whole(const char *ps_path);
// The same, telling a file that is no whole image (kNo) from one that could
// not be read (kUnknown: an open, a read or the memory failed).
enum class Whole : uint8_t { kNo, kYes, kUnknown };
Whole image_state(const char *ps_path);

// Takes a block of len data bytes from what the header's total leaves
// after the blocks before it; false when the block cannot fit there.
inline bool take_block(uint64_t *remaining, uint32_t len) {
    if (*remaining < kApp || len > kMaxBlockLen || len > *remaining - kApp) return false;
    *remaining -= uint64_t{kApp} + len;
    return true;
}

// Header search into the work buffer; sets the exported header offset.
int32_t locate_header(const char *path, const DLM_IO_FCT_TBL_T *io);
// Reads offset + 144 bytes of an open file into the work buffer, deciphers
// the header's first 112 bytes and checks its magic and total length; the
// file stays positioned after the header. With file_md, the header as stored
// (digest field as zeros) starts the file digest and stored receives the
// deciphered stored digest. save: keep the header for x_dlm_get_download_hdr.
int32_t open_and_read_header(File &f, uint32_t *total, Md5 *file_md, uint8_t *stored, bool save);

// An append block's 60-byte header, opened: magic and digest deciphered,
// the chain value after the digest kept for the data.
struct BlockHdr {
    uint8_t tag[4];
    uint8_t flag;
    uint32_t len;
    uint8_t digest[kDigestField];
    uint8_t iv[16];
    bool magic_ok;
};
void open_block(const uint8_t raw[kApp], BlockHdr *b);

// Calls a node's client with mode 2; the non-zero result, if any.
int32_t deliver(DLM_APPEND_DATA_T *node, uint8_t *buf, uint32_t n);
// Bytes per piece of a node for a block: whole cipher blocks when flagged;
// 0 when the node cannot carry the block.
uint32_t piece_size(const DLM_APPEND_DATA_T *node, bool flagged);
// The built-in version rule: numbers split at "_\n,." compared in order.
// file_version points to the header's 60-byte field (no terminator needed).
bool version_newer(const char *current, const char *file_version);
// Percent as the progress functions expect it.
uint32_t percent(uint64_t done, uint64_t total);

}  // namespace tvmw::dlm

#endif
