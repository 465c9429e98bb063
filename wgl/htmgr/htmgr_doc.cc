// Creation, emptying, recovery and destruction of a formatted-text
// document. Every path that fails gives back what it took, and emptying
// takes its records and buffer room before it frees anything, so that each
// exit leaves a document the owner can read, edit and destroy.
#include <cstring>

#include "wgl/htmgr/htmgr_internal.h"
#include "wgl/htmgr/wgl_tbm.h"
#include "x_mem.h"

using namespace tvmw::wgl::htmgr;

namespace {

// One line feed, the unit that stands in the buffer for a paragraph mark.
const UTF16_T kMark[] = {0x000A};

// Sets both ends to the null index and drops the links, which makes the range one without text and
// outside the buffer's list.
void reset_range(WGL_TBM_TEXT_RANGE_T *r) {
    r->ui2_start = r->ui2_end = WGL_TBM_NULL_IDX;
    r->pt_next = r->pt_prev = nullptr;
}

// A paragraph mark carrying the document's current layout.
void set_mark(const WGL_HTMGR_T *d, WGL_HTMGR_SEC_T *s) {
    s->e_type = WGL_HTMGR_SEC_TYPE_PARAG_MARK;
    s->u.t_mark.h_font = d->t_pen_attr.h_font;
    s->u.t_mark.h_eff_font = d->h_eff_font;
    s->u.t_mark.ui4_justif = d->ui4_justif;
    s->u.t_mark.ui2_indent = d->ui2_indent;
    s->u.t_mark.t_gap = d->t_gap;
}

// Makes a paragraph of a single row. It clears pt_next, so lay_empty links the head to the first
// paragraph after this call and not before.
void set_parag(const WGL_HTMGR_T *d, WGL_HTMGR_PARAG_T *p, WGL_HTMGR_ROW_T *row, WGL_HTMGR_PARAG_T *prev) {
    p->ui2_indent = d->ui2_indent;
    p->ui4_justif = d->ui4_justif;
    p->t_gap = d->t_gap;
    p->pt_first_row = p->pt_last_row = row;
    p->pt_prev = prev;
    p->pt_next = nullptr;
}

// The single row of an empty document, on its mark.
void set_first_row(WGL_HTMGR_T *d, WGL_HTMGR_ROW_T *row, WGL_HTMGR_SEC_T *mark, WGL_HTMGR_PARAG_T *parag) {
    // The zeroed offsets make row_first and row_last both equal the start of the mark, as a row of
    // one unit needs.
    std::memset(row, 0, sizeof *row);
    row->pt_first_sec = row->pt_last_sec = mark;
    row->ui2_height = _htmgr_font_height(d->h_eff_font, TRUE);
    row->pv_tallest = font_ptr(d->h_eff_font);
    row->ui1_repaint1 = row->ui1_repaint2 = 1;
    row->pt_parag = parag;
    row->pt_prev = &d->t_row_head;
}

// Gives the x at which an empty row starts. With a width of 700 and an indent of 40, left gives
// 40, right gives 700 and centre gives 40 + 660 / 2 = 370.
int32_t first_row_x(const WGL_HTMGR_T *d, uint32_t ui4_justif) {
    int32_t indent = d->ui2_indent;
    switch (ui4_justif) {
    case WGL_HTMGR_JUSTIF_LEFT:
    case 3: return indent;
    case WGL_HTMGR_JUSTIF_RIGHT: return d->i4_vp_width;
    case WGL_HTMGR_JUSTIF_CENTER:
        // The subtraction is done in 64 bits, so an extreme width cannot overflow it.
        return static_cast<int32_t>(indent + ((static_cast<int64_t>(d->i4_vp_width) - indent) >> 1));
    default: return 0;
    }
}

// Frees every record of a list after r.
template <class Rec>
void free_after(Rec *r) {
    // Keeps r itself and cuts its link before freeing, so r does not point at released records.
    // The next pointer is read before each record goes.
    Rec *n = r->pt_next;
    r->pt_next = nullptr;
    while (n != nullptr) {
        Rec *next = n->pt_next;
        x_mem_free(n);
        n = next;
    }
}

// Leaves empty lists and no pen, the state that live() refuses. It frees nothing, so the records
// must be released before this or not exist yet.
void reset_heads(WGL_HTMGR_T *d) {
    std::memset(&d->t_parag_head, 0, sizeof d->t_parag_head);
    std::memset(&d->t_row_head, 0, sizeof d->t_row_head);
    std::memset(&d->t_sec_head, 0, sizeof d->t_sec_head);
    // Has to follow the memset, which would overwrite the null index.
    reset_range(&d->t_sec_head.t_range);
    d->ui2_row_num = 0;
    d->pt_pen_parag = nullptr;
    d->pt_pen_row = nullptr;
    d->pt_pen_sec = nullptr;
    d->ui2_pen_off = 0;
}

// The three records of an empty document, each either the one the document
// has or a new one.
struct FirstRecs {
    WGL_HTMGR_SEC_T *sec = nullptr;
    WGL_HTMGR_ROW_T *row = nullptr;
    WGL_HTMGR_PARAG_T *parag = nullptr;
    bool new_sec = false, new_row = false, new_parag = false;

    // Reuses the first record of each list and allocates just the missing ones, so emptying a
    // document that has its records needs no memory. The document itself is not changed here,
    // which is what lets a failure be undone by give_back.
    int32_t take(WGL_HTMGR_T *d) {
        sec = d->t_sec_head.pt_next;
        row = d->t_row_head.pt_next;
        parag = d->t_parag_head.pt_next;
        void *pv = nullptr;
        if (sec == nullptr) {
            if (_htmgr_alloc_rec(rowsec_part(), sizeof(WGL_HTMGR_SEC_T), &pv) != HTMGRR_OK) return give_back();
            // Zeroed because _htmgr_alloc_rec does not clear the block, and lay_empty follows
            // pt_next of this record when it frees the rest of the list.
            sec = static_cast<WGL_HTMGR_SEC_T *>(std::memset(pv, 0, sizeof(WGL_HTMGR_SEC_T)));
            new_sec = true;
        }
        if (row == nullptr) {
            if (_htmgr_alloc_rec(rowsec_part(), sizeof(WGL_HTMGR_ROW_T), &pv) != HTMGRR_OK) return give_back();
            row = static_cast<WGL_HTMGR_ROW_T *>(std::memset(pv, 0, sizeof(WGL_HTMGR_ROW_T)));
            new_row = true;
        }
        if (parag == nullptr) {
            if (_htmgr_alloc_rec(parag_part(), sizeof(WGL_HTMGR_PARAG_T), &pv) != HTMGRR_OK) return give_back();
            parag = static_cast<WGL_HTMGR_PARAG_T *>(std::memset(pv, 0, sizeof(WGL_HTMGR_PARAG_T)));
            new_parag = true;
        }
        return HTMGRR_OK;
    }
    // Frees what take() allocated and leaves the records borrowed from the document. The fixed
    // result lets take() return through it.
    int32_t give_back() {
        if (new_sec) x_mem_free(sec);
        if (new_row) x_mem_free(row);
        if (new_parag) x_mem_free(parag);
        return HTMGRR_OUT_OF_MEM;
    }
};

// The document becomes one empty paragraph on the records given; the buffer
// holds at least two units of room, so nothing here can fail.
void lay_empty(WGL_HTMGR_T *d, const FirstRecs &f) {
    // The surplus records are freed first, while the kept ones still link to them. A new record
    // has a null link, so nothing is freed behind it.
    free_after(f.sec);
    free_after(f.row);
    free_after(f.parag);
    set_mark(d, &d->t_sec_head);
    d->t_sec_head.pt_prev = nullptr;
    d->t_sec_head.pt_next = f.sec;
    set_mark(d, f.sec);
    f.sec->pt_prev = &d->t_sec_head;
    f.sec->pt_next = nullptr;
    reset_range(&f.sec->t_range);
    // The buffer ends up with two marks: the head section's at position 0 and the first
    // paragraph's at 1. This is why text positions start at 1 and why the code before the first
    // paragraph can treat the head as an ordinary mark.
    wgl_tbm_clear_all_and_write_first_text_range(&d->t_tbm, &d->t_sec_head.t_range, kMark, 1);
    wgl_tbm_append_new_text_range_and_override_text(&d->t_tbm, &d->t_sec_head.t_range, kMark, 1, WGL_TBM_NO_INS_IDX,
                                                    &f.sec->t_range, nullptr);

    // The head paragraph gets the head row as its last row, so a deletion in the first paragraph
    // can step back to it like to any other.
    set_parag(d, &d->t_parag_head, &d->t_row_head, nullptr);
    d->t_parag_head.pt_next = f.parag;
    set_parag(d, f.parag, f.row, &d->t_parag_head);

    set_first_row(d, f.row, f.sec, f.parag);
    // Placed as the layout places it, so that a relayout changes nothing.
    f.row->i4_x = first_row_x(d, (d->ui4_flags & WGL_HTMGR_FLAG_JUSTIF_OVRD) != 0 ? d->ui4_ovrd_justif : d->ui4_justif);
    WGL_HTMGR_ROW_T &h = d->t_row_head;
    std::memset(&h, 0, sizeof h);
    h.pt_first_sec = h.pt_last_sec = &d->t_sec_head;
    h.ui2_height = f.row->ui2_height;
    h.pv_tallest = font_ptr(d->h_eff_font);
    h.pt_parag = &d->t_parag_head;
    h.pt_next = f.row;
    d->ui2_row_num = 1;

    d->pt_pen_parag = f.parag;
    d->pt_pen_row = f.row;
    d->pt_pen_sec = f.sec;
    d->ui2_pen_off = 0;
}

}  // namespace

extern "C" {

// Takes pt_doc as raw memory: the memset drops old links without freeing them, so a document in
// use must be destroyed first. On failure the pen stays null, and calls that check live() refuse
// the document.
int32_t wgl_htmgr_init(WGL_HTMGR_T *pt_doc, WGL_FRLM_T *pt_frlm, const WGL_HTMGR_DEF_ATTRS_T *pt_def) {
    if (pt_doc == nullptr || pt_def == nullptr) return HTMGRR_INV_ARG;
    WGL_HTMGR_T *d = pt_doc;
    std::memset(d, 0, sizeof *d);
    reset_heads(d);
    reset_range(&d->t_tbm.t_head);
    d->ui4_flags = (pt_def->b_word_wrap == 0 ? WGL_HTMGR_FLAG_NO_WRAP : 0u) |
                   (pt_def->b_keep_secs != 0 ? WGL_HTMGR_FLAG_KEEP_SECS : 0u);
    d->i2_tab_size = pt_def->i2_tab_size;
    d->i4_vp_width = pt_def->i4_vp_width;
    d->e_clr_mode = pt_def->e_clr_mode;
    d->ui4_justif = pt_def->ui4_justif;
    d->ui2_indent_spaces = pt_def->ui2_indent_spaces;
    // The indent is counted in spaces of the default font and saturates at 65535. Four spaces with
    // the fallback width of 24 give 96. Zero spaces skip the font engine.
    d->ui2_indent = pt_def->ui2_indent_spaces == 0 ? 0
                                                   : sat16(static_cast<int64_t>(pt_def->ui2_indent_spaces) *
                                                           wgl_htmgr_tool_get_std_space_w(pt_frlm, pt_def->h_font));
    d->t_pen_attr.h_font = pt_def->h_font;
    d->t_pen_attr.ui1_font_attr = pt_def->ui1_font_attr;
    d->t_pen_attr.t_clr_text = pt_def->t_clr_text;
    d->t_pen_attr.t_clr_bk = pt_def->t_clr_bk;
    d->t_pen_attr.t_clr_edge = pt_def->t_clr_edge;
    d->t_pen_attr.ui1_clr_flag1 = pt_def->ui1_clr_flag1;
    d->t_pen_attr.ui1_clr_flag2 = pt_def->ui1_clr_flag2;
    d->h_eff_font = pt_def->h_font;
    // The defaults are kept whole beside the working copies, so later changes to the pen or layout
    // do not alter them.
    d->t_def_attrs = *pt_def;
    d->pt_frlm = pt_frlm;

    int32_t i4 = wgl_tbm_init(&d->t_tbm);
    if (i4 != HTMGRR_OK) return i4;
    FirstRecs f;
    i4 = f.take(d);
    if (i4 != HTMGRR_OK) {
        // take() has already returned its own records, so the text buffer is what remains to
        // release.
        wgl_tbm_destroy(&d->t_tbm);
        return i4;
    }
    lay_empty(d, f);
    return HTMGRR_OK;
}

// The lists are freed from their heads, which are part of the document and stay. Clearing the
// heads and the pen afterwards makes live() refuse the document; the memory of pt_doc itself
// belongs to the caller.
void wgl_htmgr_destroy(WGL_HTMGR_T *pt_doc) {
    if (pt_doc == nullptr) return;
    free_after(&pt_doc->t_sec_head);
    free_after(&pt_doc->t_row_head);
    free_after(&pt_doc->t_parag_head);
    wgl_tbm_destroy(&pt_doc->t_tbm);
    reset_heads(pt_doc);
}

// Both steps that can fail come before lay_empty, so an error return leaves the old records and
// text in place. The buffer is created anew when the document has none.
int32_t _htmgr_empty_doc(WGL_HTMGR_T *pt_doc) {
    FirstRecs f;
    int32_t i4 = f.take(pt_doc);
    if (i4 != HTMGRR_OK) return i4;
    if (pt_doc->t_tbm.pw2s_buf == nullptr && wgl_tbm_init(&pt_doc->t_tbm) != HTMGRR_OK) {
        f.give_back();
        return HTMGRR_NO_ROOM;
    }
    lay_empty(pt_doc, f);
    return HTMGRR_OK;
}

// Makes up to three attempts with 100 ms before the second and third, so a caller can be held for
// 200 ms in waits. HTMGRR_OK means the document is now one empty paragraph; otherwise the last
// error is returned.
int32_t _htmgr_recover(WGL_HTMGR_T *pt_doc) {
    int32_t i4 = HTMGRR_OK;
    for (int run = 0; run < 3; ++run) {
        if (run > 0) recover_delay(100);
        i4 = _htmgr_empty_doc(pt_doc);
        if (i4 == HTMGRR_OK) break;
    }
    return i4;
}

// Asks for a non-null document and not for a live one, since _htmgr_empty_doc can supply missing
// records and a missing buffer. After a failed first try, recovery tries again at once, before its
// first wait.
int32_t wgl_htmgr_del_all(WGL_HTMGR_T *pt_doc) {
    if (pt_doc == nullptr) return HTMGRR_INV_ARG;
    return _htmgr_empty_doc(pt_doc) == HTMGRR_OK ? HTMGRR_OK : _htmgr_recover(pt_doc);
}

void wgl_htmgr_get_def_attrs(const WGL_HTMGR_T *pt_doc, WGL_HTMGR_DEF_ATTRS_T *pt_def) {
    if (pt_doc != nullptr && pt_def != nullptr) *pt_def = pt_doc->t_def_attrs;
}

// Changes the stored defaults and leaves d->i4_vp_width, which places the rows, as it is. The new
// width shows up in wgl_htmgr_get_def_attrs.
void wgl_htmgr_set_def_vp_width(WGL_HTMGR_T *pt_doc, int32_t i4_width) {
    if (pt_doc != nullptr) pt_doc->t_def_attrs.i4_vp_width = i4_width;
}

}  // extern "C"
