// Font files as FreeType reads them: through a stream of the engine's own.
//
// FreeType, given a path, maps the whole file. A mapped file that shrinks
// under the set (a stick pulled, a bad flash block, a file rewritten in
// place) turns the next glyph load into SIGBUS. Read with pread instead, a
// byte that is gone is a short read, which FreeType answers with an error
// code. Of the file, the engine keeps a few small windows (32 KB a face),
// FreeType what it copies out (charmaps, glyph locations, hinting
// programs); the glyphs stay on the file, however large the font.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "font/fe_internal.h"
#include "x_mem.h"

namespace tvmw::fe {
namespace {

// A glyph load reads a few small pieces (its metrics, its outline), each of
// which would be a system call of its own, more than the load itself costs.
// Small reads are served from a few windows of the file, refilled the least
// recently used first; a glyph's neighbours in the file, and their metrics,
// mostly come along. Large reads (whole tables at open) go straight through.
constexpr unsigned long kWindow = 4096;
constexpr unsigned long kAlign = kWindow / 2;
constexpr int kWindows = 8;

struct Window {
    unsigned long start;
    unsigned long len;  // bytes held: 0 when empty, short at the end of the file
    uint32_t used;      // the stream's read count at its last use
    unsigned char bytes[kWindow];
};

struct FileStream {
    FT_StreamRec rec;
    int fd;
    uint32_t reads;
    uint32_t faults;  // reads that came up short within the file as it was opened
    Window win[kWindows];
};

FileStream *file_of(FT_Stream s) { return static_cast<FileStream *>(s->descriptor.pointer); }

// The bytes at offset, fewer at the end of the file or on a failing read.
unsigned long read_at(int fd, unsigned long offset, unsigned char *buffer, unsigned long count) {
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<unsigned long>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

bool holds(const Window &w, unsigned long offset, unsigned long count) {
    return offset >= w.start && offset - w.start <= w.len && count <= w.len - (offset - w.start);
}

// A small read, through the windows.
unsigned long read_small(FileStream *f, unsigned long offset, unsigned char *buffer, unsigned long count) {
    ++f->reads;
    Window *w = nullptr;
    for (Window &c : f->win) {
        if (holds(c, offset, count)) {
            w = &c;
            break;
        }
    }
    if (w == nullptr) {
        w = &f->win[0];
        for (Window &c : f->win) {
            if (c.used < w->used) w = &c;
        }
        // From the start of the half-window, for reads that step back a little.
        w->start = offset - offset % kAlign;
        w->len = read_at(f->fd, w->start, w->bytes, std::min(kWindow, f->rec.size - w->start));
    }
    w->used = f->reads;
    const unsigned long at = offset - w->start;
    const unsigned long have = at < w->len ? std::min(count, w->len - at) : 0;
    if (have != 0) std::memcpy(buffer, w->bytes + at, have);
    return have;
}

// FreeType's read call: the bytes read, fewer at the end of the file or on a
// failing read, counted as a fault (FreeType answers an error, or goes on
// without what it could not read). A count of 0 is a seek, answered 0 when
// the position lies within the file as it was opened.
unsigned long stream_read(FT_Stream s, unsigned long offset, unsigned char *buffer, unsigned long count) {
    if (count == 0) return offset > s->size ? 1 : 0;
    if (offset >= s->size) return 0;
    if (count > s->size - offset) count = s->size - offset;
    FileStream *f = file_of(s);
    const unsigned long got =
        count >= kAlign ? read_at(f->fd, offset, buffer, count) : read_small(f, offset, buffer, count);
    if (got < count) ++f->faults;
    return got;
}

// Called by FreeType when the face closes, and when an open fails.
void stream_close(FT_Stream s) {
    FileStream *f = file_of(s);
    (void)close(f->fd);  // read only: nothing is lost whatever close answers
    x_mem_free(f);
}

}  // namespace

uint32_t ft_file_faults(FT_Face pt_face) {
    FT_Stream s = pt_face->stream;
    return s != nullptr && s->read == stream_read ? file_of(s)->faults : 0;
}

FT_Error ft_open_file(const char *ps_path, uint64_t ui8_size, FT_Face *pt_face) {
    *pt_face = nullptr;
    // Without O_NONBLOCK a FIFO under the name would hold the open (and the
    // font lock) until a writer came; it is refused below as not a file.
    const int fd = open(ps_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FT_Err_Cannot_Open_Resource;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > LONG_MAX) {
        (void)close(fd);  // read only, unused
        return FT_Err_Cannot_Open_Stream;
    }
    auto *f = static_cast<FileStream *>(x_mem_calloc(1, sizeof(FileStream)));
    if (f == nullptr) {
        (void)close(fd);  // read only, unused
        return FT_Err_Out_Of_Memory;
    }
    f->fd = fd;
    f->rec.descriptor.pointer = f;
    // A file shorter than registration read it was cut (a stick pulled
    // before the face first opened): read as the file it was, the tables
    // past the cut come up short, and the face does not open without them.
    f->rec.size = static_cast<unsigned long>(std::max<uint64_t>(static_cast<uint64_t>(st.st_size), ui8_size));
    f->rec.read = stream_read;
    f->rec.close = stream_close;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &f->rec;
    // FreeType closes the stream itself when the open fails.
    const uint32_t failed = ft_alloc_failures();
    FT_Error err = FT_Open_Face(g_lib, &args, 0, pt_face);
    // Read from a stream, every table goes through a buffer FreeType
    // allocates, and a table it could not read is dropped or taken for a
    // format error: short of memory the face would open without its kerning
    // or strikes, or the file be refused as no font. Either is out of memory.
    // A table that came up short is dropped the same way (a face without its
    // hinting program draws every glyph otherwise, for as long as it stays
    // open): the file failed under the open.
    const bool no_memory = ft_alloc_failures() != failed;
    if (err == 0 && (no_memory || f->faults != 0)) {
        (void)FT_Done_Face(*pt_face);  // opened just now, read only
        err = no_memory ? FT_Err_Out_Of_Memory : FT_Err_Invalid_Stream_Operation;
    } else if (no_memory) {
        err = FT_Err_Out_Of_Memory;
    }
    if (err != 0) *pt_face = nullptr;
    return err;
}

}  // namespace tvmw::fe
