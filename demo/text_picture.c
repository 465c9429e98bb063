/* The reference host's picture of text, "text.png": DejaVu Sans at three
 * sizes on three kinds of canvas, every glyph effect, underline, fixed cells,
 * tab and skip characters, a subset, a teletext row with DRCS characters and
 * an ISDB caption line. */
#include "text_picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "demo_color.h"
#include "gl_png.h"
#include "x_fe.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"

/* The size of the finished picture. Two further canvases have the same width but 130 rows, and are
   copied into it at y 140 and 280. */
#define PIC_W 1280
#define PIC_H 720

/* A colour for the CLUT8 canvas, naming a palette entry through u3.index; the rest is taken from
   rgba(0, 0, 0, 255). */
static GL_COLOR_T index_of(uint8_t i) {
    GL_COLOR_T c = rgba(0, 0, 0, 255);
    c.u3.index = i;
    return c;
}

/* ASCII into UTF-16; answers the length. */
static uint16_t u16(const char *ps, UTF16_T *pw, uint16_t max) {
    uint16_t n = 0;
    /* One place is kept for the closing zero, so a max of 96 takes up to 95 characters and cuts
       off the rest. As the zero is written even for an empty string, max must be at least 1. */
    while (ps[n] != '\0' && n + 1 < max) {
        pw[n] = (UTF16_T)(unsigned char)ps[n];
        ++n;
    }
    pw[n] = 0;
    return n;
}

/* The description is an uninitialised local, so each field is set by hand. A failure comes back as
   NULL_HANDLE; otherwise the caller owns the surface and frees it. */
static HANDLE_T surface(uint32_t w, uint32_t h, GL_COLORMODE_T m) {
    GL_SURFACE_DESC_T d;
    HANDLE_T hs = NULL_HANDLE;
    d.ui4_width = w;
    d.ui4_height = h;
    d.e_clrmode = m;
    d.h_palette = NULL_HANDLE;
    d.h_clipper = NULL_HANDLE;
    return x_gl_surface_create(&d, &hs) == GLR_OK ? hs : NULL_HANDLE;
}

/* The name must already be registered. The font is made in the regular style first and then given
   another if one is asked for; if that is refused the half-made font is deleted, so the caller
   gets either a complete handle to delete or NULL_HANDLE. */
static HANDLE_T font(const char *ps_name, uint32_t ui4_size, uint32_t ui4_style) {
    HANDLE_T h = NULL_HANDLE;
    if (x_fe_create_font(ps_name, ui4_size, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &h) != FER_OK) return NULL_HANDLE;
    if (ui4_style != FE_STYLE_REGULAR && x_fe_set_style(h, &ui4_style) != FER_OK) {
        (void)x_fe_delete_font(h); /* ours, just made */
        return NULL_HANDLE;
    }
    return h;
}

/* Converts one ASCII text and draws it, cut at 95 characters. Callers pass NULL for a background
   or effect colour they don't need, and a box height of 0 when there is no box. */
static int32_t line(HANDLE_T hs, HANDLE_T hf, int32_t x, int32_t y, const char *ps, const GL_COLOR_T *fg,
                    const GL_COLOR_T *bg, const GL_COLOR_T *eff, uint16_t box_h) {
    UTF16_T w[96];
    const uint16_t n = u16(ps, w, 96);
    return x_gl_surface_draw_ustring_ex(hs, x, y, y, w, n, NULL, 0, hf, fg, bg, eff, 0, 0, 0, box_h, 0,
                                        GL_STR_BLEND_AUTO);
}

/* Sizes, effects and the segmented features on one canvas of any mode. */
static int32_t canvas_text(HANDLE_T hs, const char *ps_name, int palette) {
    static const struct {
        uint32_t style;
        const char *name;
    } k_effects[] = {{FE_STYLE_OUTLINE, "outline"},      {FE_STYLE_SHADOW_RIGHT, "shadow R"},
                     {FE_STYLE_SHADOW_LEFT, "shadow L"}, {FE_STYLE_RAISED, "raised"},
                     {FE_STYLE_DEPRESSED, "depressed"},  {FE_STYLE_UNIFORM, "uniform"},
                     {FE_STYLE_BLURRED, "blurred"}};
    /* On the palette canvas the colours are entries 1 to 3, which demo_text_picture_write() fills
       with the same three values as the rgba() ones here, so all canvases look alike. */
    const GL_COLOR_T fg = palette ? index_of(1) : rgba(255, 255, 255, 255);
    const GL_COLOR_T eff = palette ? index_of(2) : rgba(230, 60, 40, 255);
    const GL_COLOR_T bg = palette ? index_of(3) : rgba(40, 90, 160, 255);
    const uint32_t sizes[3] = {FE_FNT_SIZE_SMALL, FE_FNT_SIZE_MEDIUM, FE_FNT_SIZE_LARGE};
    int32_t r = GLR_OK, x = 8;
    size_t i;
    /* A failed draw ends the loop through its condition, after the font has been deleted. */
    for (i = 0; i < 3 && r == GLR_OK; ++i) {
        HANDLE_T hf = font(ps_name, sizes[i], FE_STYLE_REGULAR);
        static const char *const k_text[3] = {"18 px Menu", "24 px Menu", "36 px Menu"};
        if (hf == NULL_HANDLE) return GLR_INV_HANDLE;
        r = line(hs, hf, x, 4, k_text[i], &fg, NULL, NULL, 0);
        /* The step widens with the size: the texts start at x 8, 158 and 368. */
        x += 150 + (int32_t)i * 60;
        (void)x_fe_delete_font(hf); /* the picture's own handle */
    }
    x = 8;
    /* Seven effects at steps of 150 put the last one at x 908. The effect colour is passed here,
       while the plain sizes above go without. */
    for (i = 0; i < sizeof k_effects / sizeof k_effects[0] && r == GLR_OK; ++i) {
        HANDLE_T hf = font(ps_name, FE_FNT_SIZE_MEDIUM, k_effects[i].style);
        if (hf == NULL_HANDLE) return GLR_INV_HANDLE;
        r = line(hs, hf, x, 52, k_effects[i].name, &fg, NULL, &eff, 0);
        x += 150;
        (void)x_fe_delete_font(hf); /* the picture's own handle */
    }
    if (r == GLR_OK) {
        /* Underline over a background, fixed cells, tab and skip characters
         * (the skip advance moves the pen), a subset. */
        HANDLE_T hu = font(ps_name, FE_FNT_SIZE_SMALL, FE_STYLE_UNDERLINE);
        /* Both handles are made before either is tested; the deletes at the end of the block then
           cover the case where just one of them was made. */
        HANDLE_T hr = font(ps_name, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR);
        UTF16_T w[64];
        const UTF16_T skip[1] = {'|'};
        /* The letters of "s_u_b_s_e_t" stand at the even positions, so these four indices pick s,
           u, b and s and pass over the underscores. */
        const uint16_t subset[4] = {0, 2, 4, 6};
        uint16_t n;
        /* The error goes into r, not into an early return, so that the calls below are skipped but
           the deletes still run. */
        if (hu == NULL_HANDLE || hr == NULL_HANDLE) r = GLR_INV_HANDLE;
        if (r == GLR_OK) r = line(hs, hu, 8, 92, "underlined on a box", &fg, &bg, NULL, 24);
        n = u16("FIXED", w, 64);
        if (r == GLR_OK)
            r = x_gl_surface_draw_ustring_ex(hs, 250, 92, 92, w, n, NULL, 0, hr, &fg, &bg, NULL, 1, 24, 0, 24, 0,
                                             GL_STR_BLEND_AUTO);
        n = u16("tab\tand|skip", w, 64);
        if (r == GLR_OK)
            r = x_gl_surface_draw_ustring_ex(hs, 400, 92, 92, w, n, skip, 1, hr, &fg, NULL, NULL, 0, 0, 30, 0, 0,
                                             GL_STR_BLEND_AUTO);
        n = u16("s_u_b_s_e_t", w, 64);
        if (r == GLR_OK)
            r = x_gl_surface_draw_subset_ustring(hs, 560, 92, w, n, NULL, 0, hr, &fg, 0, 0, 0, 0, 4, subset);
        if (hu != NULL_HANDLE) (void)x_fe_delete_font(hu); /* the picture's own handles */
        if (hr != NULL_HANDLE) (void)x_fe_delete_font(hr);
    }
    return r;
}

/* Registers the teletext font at one size and makes its handle. */
static int32_t ttx_font(const char *ps_ttx, uint8_t ui1_px, HANDLE_T *ph) {
    /* The same size is given three times, so FE_FNT_SIZE_SMALL below yields ui1_px. */
    int32_t r = x_fe_add_file_font("demo_ttx", ps_ttx, ui1_px, ui1_px, ui1_px);
    if (r == FER_OK) r = x_fe_create_font("demo_ttx", FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, ph);
    /* The name must be free again for the caller's next try at another size. On success it stays
       registered, and the caller removes it after deleting the handle. */
    if (r != FER_OK) (void)x_fe_remove_font("demo_ttx", FE_REMOVE_FORCE); /* registered just above, or absent */
    return r;
}

/* Draws a teletext row, its first word again at double size, and four DRCS characters beside it.
   Without a usable teletext font the text is left out and r stays GLR_OK, so the DRCS characters
   are still drawn. */
static int32_t teletext_row(HANDLE_T hs, const char *ps_ttx, int32_t y) {
    static const uint16_t k_chars[12] = {'T', 'E', 'L', 'E', 'T', 'E', 'X', 'T', ' ', '1', '0', '0'};
    GL_COLOR_T fg = rgba(255, 255, 0, 255), bg = rgba(0, 0, 160, 255), fg2 = rgba(0, 255, 255, 255);
    GL_TTX_COLOR_T cols[12];
    GL_DRCS_CHAR_T drcs[4];
    const uint32_t mode = 0;
    HANDLE_T hf = NULL_HANDLE;
    int32_t r = GLR_OK, i, k;
    for (i = 0; i < 12; ++i) {
        /* The entries point at the local colours, which must outlive the draw calls. The eight
           letters of TELETEXT are yellow, the rest cyan. */
        cols[i].pt_fg = i < 8 ? &fg : &fg2;
        cols[i].pt_bg = &bg;
    }
    /* A 10-pixel bitmap font, or else the 12-pixel strike of one (Terminus). */
    if (ps_ttx != NULL && (ttx_font(ps_ttx, 10, &hf) == FER_OK || ttx_font(ps_ttx, 12, &hf) == FER_OK)) {
        r = x_gl_surface_draw_ttx_string(hs, 8, y, k_chars, 12, hf, cols, 0);
        if (r == GLR_OK)
            r = x_gl_surface_draw_ttx_string(hs, 8, y + 24, k_chars, 8, hf, cols,
                                             GL_TTX_DOUBLE_WIDTH | GL_TTX_DOUBLE_HEIGHT);
        (void)x_fe_delete_font(hf);                          /* the picture's own handle */
        (void)x_fe_remove_font("demo_ttx", FE_REMOVE_FORCE); /* registered just above */
    }
    /* DRCS: a frame, a diagonal, a checkerboard and a block. */
    memset(drcs, 0, sizeof drcs);
    /* Each character is 12 pixels wide and 10 rows high, built one row at a time as a 12-bit
       number whose highest bit is the leftmost pixel. */
    for (i = 0; i < 4; ++i) {
        drcs[i].t_fg = rgba(255, 128, 0, 255);
        drcs[i].t_bg = rgba(0, 0, 0, 255);
        for (k = 0; k < 10; ++k) {
            uint32_t bits = 0;
            /* Full top and bottom rows; between them just the first and last pixel, 0x801. */
            if (i == 0) bits = (k == 0 || k == 9) ? 0xFFF : 0x801;
            /* The single bit moves one pixel to the right per row, from 0x800 in row 0 to 0x004 in
               row 9. */
            if (i == 1) bits = 0x800u >> k;
            if (i == 2) bits = (k & 1) ? 0x555 : 0xAAA;
            if (i == 3) bits = 0xFFF;
            /* A row is stored as two bytes of six bits, left half first: 0x801 becomes 0x20 and
               0x01, 0xAAA becomes 0x2A twice. */
            drcs[i].aui1_rows[2 * k] = (uint8_t)(bits >> 6);
            drcs[i].aui1_rows[2 * k + 1] = (uint8_t)(bits & 0x3F);
        }
    }
    /* Starting at x 164 leaves thirteen 12-pixel cells to the left, one more than the row has
       characters. */
    if (r == GLR_OK) r = x_gl_surface_draw_drcs_string(hs, 8 + 12 * 13, y, drcs, 4, 0, 0, &mode);
    return r;
}

/* Loads the whole font file into memory, hands it to the ISDB drawer and sets the text character
   by character: each is drawn into a small cell surface and then composed onto hs at the pen. */
static int32_t caption_line(HANDLE_T hs, const char *ps_font, int32_t x0, int32_t y0) {
    FILE *f = fopen(ps_font, "rb");
    uint8_t *pui1 = NULL;
    long len = 0;
    int32_t r = GLR_OK;
    int b_face = 0; /* the face was given the memory */
    if (f == NULL) return GLR_IO_ERROR;
    /* If seeking or telling fails, or the file is empty, len is not positive, no memory is taken
       and the test below turns that into GLR_IO_ERROR. */
    if (fseek(f, 0, SEEK_END) == 0) len = ftell(f);
    /* Four bytes more than the file, for the length that goes in front of it. */
    if (len > 0 && fseek(f, 0, SEEK_SET) == 0) pui1 = (uint8_t *)malloc((size_t)len + 4);
    if (pui1 == NULL || fread(pui1 + 4, 1, (size_t)len, f) != (size_t)len) r = GLR_IO_ERROR;
    fclose(f);
    if (r == GLR_OK) {
        static const char k_text[] = "Caption line";
        const GL_ISDB_CELL_T cell = {30, 36, 28, 28, 1, 2};
        const GL_COLOR_T fg = rgba(255, 255, 255, 255);
        /* The cell surface has the same 30 x 36 pixels as the first two numbers of the cell
           record; a change to one needs the other. */
        HANDLE_T hc = surface(30, 36, GL_COLORMODE_ARGB8888);
        int32_t x = x0;
        size_t i;
        /* The length is stored highest byte first: 700000 bytes become 00 0A AE 60. */
        pui1[0] = (uint8_t)((unsigned long)len >> 24);
        pui1[1] = (uint8_t)((unsigned long)len >> 16);
        pui1[2] = (uint8_t)((unsigned long)len >> 8);
        pui1[3] = (uint8_t)len;
        /* Set before the init call, so once the memory has been handed over it is kept, whatever
           the call returns. Without a cell surface the init is not reached and the memory is freed
           below. */
        b_face = hc != NULL_HANDLE;
        r = hc == NULL_HANDLE ? GLR_NO_MEMORY : x_gl_isdb_draw_init(pui1, 40, 40);
        for (i = 0; k_text[i] != '\0' && r == GLR_OK; ++i) {
            uint16_t adv = 0;
            r = x_gl_isdb_draw_char(hc, GL_COLORMODE_ARGB8888, (uint16_t)k_text[i], &cell, &fg, 0, &adv);
            /* The advance serves twice: just that many columns of the cell are copied, and the pen
               then moves on by the same amount. */
            if (r == GLR_OK) r = x_gl_surface_compose(hs, hc, x, y0, 0, 0, adv, 36, 255, GL_COMPOSE_SRC_OVER, 0);
            x += adv;
        }
        if (hc != NULL_HANDLE) (void)x_gl_obj_free(hc); /* the picture's own cell */
    }
    /* The face reads the font memory until the next init, so the memory
     * stays with the process (a refused font would release it, but with a
     * failure line that is no failure). */
    if (!b_face) {
        /* Also reached when reading failed, where the pointer may be NULL, which free() accepts. */
        free(pui1);
    } else {
        static uint8_t *s_pui1_caption_font;
        free(s_pui1_caption_font); /* a second picture's init replaced it */
        s_pui1_caption_font = pui1;
    }
    return r;
}

/* Draws the same text on three canvases, gathers them on the first, adds the teletext and caption
   parts and writes the file. Each step runs only while r is still GLR_OK; the clean-up at the end
   runs in any case, so no step may return early. */
int demo_text_picture_write(const char *ps_dir, const char *ps_font, const char *ps_ttx_font) {
    static const char *const k_name = "demo_text";
    char path[512];
    int32_t r;
    HANDLE_T h = surface(PIC_W, PIC_H, GL_COLORMODE_ARGB8888);
    HANDLE_T h4 = surface(PIC_W, 130, GL_COLORMODE_ARGB4444);
    HANDLE_T h8 = surface(PIC_W, 130, GL_COLORMODE_ARGB_CLUT8);
    HANDLE_T hp = NULL_HANDLE;
    GL_COLOR_T pal[4];
    GL_COLOR_T dark = rgba(16, 24, 40, 255), dark4 = rgba(40, 16, 24, 255);
    /* Entry 0 is the palette canvas's background; entries 1 to 3 repeat the text, effect and box
       colours of canvas_text(), so the two must be changed together. */
    pal[0] = rgba(24, 40, 16, 255);
    pal[1] = rgba(255, 255, 255, 255);
    pal[2] = rgba(230, 60, 40, 255);
    pal[3] = rgba(40, 90, 160, 255);
    /* Tested after all three are made, so that those that succeeded are still freed below. */
    r = (h == NULL_HANDLE || h4 == NULL_HANDLE || h8 == NULL_HANDLE) ? GLR_NO_MEMORY : GLR_OK;
    /* Small, medium and large become 18, 24 and 36 pixels, the numbers that canvas_text() writes
       out as labels. */
    if (r == GLR_OK) r = x_fe_add_file_font(k_name, ps_font, 18, 24, 36);
    if (r == GLR_OK) r = x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 4, pal, &hp);
    /* The palette goes on before the surface is filled and drawn, since those calls name colours
       by their index in it. */
    if (r == GLR_OK) r = x_gl_surface_set_palette(h8, hp); /* the surface keeps and frees it */
    if (r == GLR_OK) r = x_gl_surface_fill(h, &dark, GL_SYNC);
    if (r == GLR_OK) r = x_gl_surface_fill(h4, &dark4, GL_SYNC);
    if (r == GLR_OK) {
        GL_COLOR_T zero = index_of(0);
        r = x_gl_surface_fill(h8, &zero, GL_SYNC);
    }
    if (r == GLR_OK) r = canvas_text(h, k_name, 0);
    if (r == GLR_OK) r = canvas_text(h4, k_name, 0);
    if (r == GLR_OK) r = canvas_text(h8, k_name, 1);
    /* Both strips are complete before they are copied, and the blit brings their pixels into
       ARGB8888. They cover rows 140 to 269 and 280 to 409, clear of the text above and the
       teletext at 440. */
    if (r == GLR_OK) r = x_gl_surface_blt(h, h4, 0, 140, 0, 0, PIC_W, 130, 255, 0);
    if (r == GLR_OK) r = x_gl_surface_blt(h, h8, 0, 280, 0, 0, PIC_W, 130, 255, GL_SYNC);
    if (r == GLR_OK) r = teletext_row(h, ps_ttx_font, 440);
    if (r == GLR_OK) r = caption_line(h, ps_font, 8, 560);
    snprintf(path, sizeof path, "%s/text.png", ps_dir);
    if (r == GLR_OK && gl_png_write_surface(h, NULL_HANDLE, path) != GL_PNG_OK) r = GLR_IO_ERROR;
    (void)x_fe_remove_font(k_name, FE_REMOVE_FORCE); /* registered above, or absent */
    if (h != NULL_HANDLE) (void)x_gl_obj_free(h);    /* the picture's own surfaces */
    if (h4 != NULL_HANDLE) (void)x_gl_obj_free(h4);
    if (h8 != NULL_HANDLE) (void)x_gl_obj_free(h8);
    /* Graphics and font error codes are folded into a plain 0 or -1 for the host. */
    return r == GLR_OK ? 0 : -1;
}
