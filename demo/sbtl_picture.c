/* The subtitle widget's pictures (sbtl_picture.h). The host keeps its
 * decoded pages in a store of its own and hands them to the widget by
 * reference; "sbtl_thread" locks a page, reads its regions, scales them
 * onto the widget and hands the page it replaces back. The canvas is
 * written as the widget left it: transparent where no region is, as on an
 * on-screen-display plane over the video. */
#include "demo/sbtl_picture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <string.h>

#include "demo/demo_app.h"
#include "gl_png.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_wgl.h"
#include "x_wgl_sbtl.h"

#define SBTL_WAIT_MS 5000
#define SBTL_LW      720
#define SBTL_LH      576
#define SBTL_PW      1280
#define SBTL_PH      720
#define SBTL_REGIONS 4
#define SBTL_MAX_PX  (640 * 48) /* the largest region's bytes: a line of 8-bit pixels */
#define SBTL_RECTS   16
#define SBTL_EDGE    3 /* the outline's radius, in display pixels */
#define SBTL_PAGES   3

#define SBTL_PAL_FIRST 16 /* the first of the widget's 64 shared palette entries */
/* The rim and ink colours of an 8-bit region on the palette canvas: a
 * page's colours share the widget's 64 palette entries, and a 65th colour
 * and every later one would stand on the 64th. Page 3 has 4 + 12 + 2 x 15
 * (the 4-bit line's half tone is the 2-bit line's). */
#define SBTL_PAL_STEPS 8

typedef struct {
    WGL_SBTL_RGN_T t;
    uint8_t aui1_px[SBTL_MAX_PX];
    GL_COLOR_T at_clut[256];
} SBTL_REGION_T;

/* The host's page store: page 1, page 2 (the next lines, region 2 moved)
 * and page 3 (page 1 for a palette display). */
static SBTL_REGION_T g_at_pages[SBTL_PAGES][SBTL_REGIONS];
static uint32_t g_ui4_locked = 0, g_ui4_unlocked = 0;
static HANDLE_T g_h_canvas = NULL_HANDLE;
static HANDLE_T g_h_widget = NULL_HANDLE;
static GL_RECT_T g_at_rects[SBTL_RECTS];
static uint32_t g_ui4_rects = 0;

/* The text and outline coverage of a region, before it is quantised. */
static uint8_t g_aui1_ink[SBTL_MAX_PX], g_aui1_edge[SBTL_MAX_PX];

static GL_COLOR_T sbtl_mix(uint32_t ui4_from, uint32_t ui4_to, uint32_t ui4_t, uint32_t ui4_of, uint8_t ui1_alpha) {
    GL_COLOR_T c;
    const uint32_t u = ui4_of - ui4_t;
    c.a = ui1_alpha;
    c.u1.r = (uint8_t)((((ui4_from >> 16) & 0xFF) * u + ((ui4_to >> 16) & 0xFF) * ui4_t) / ui4_of);
    c.u2.g = (uint8_t)((((ui4_from >> 8) & 0xFF) * u + ((ui4_to >> 8) & 0xFF) * ui4_t) / ui4_of);
    c.u3.b = (uint8_t)(((ui4_from & 0xFF) * u + (ui4_to & 0xFF) * ui4_t) / ui4_of);
    return c;
}

/* The line's glyphs, anti-aliased by FreeType, centred in a w x h
 * coverage map; then the outline: the coverage grown by a disc of radius
 * SBTL_EDGE. */
static int sbtl_rasterise(FT_Face face, const char *ps_text, uint32_t w, uint32_t h) {
    const uint32_t px = h * 3 / 5;
    int32_t pen = 0, base, x0, yy, xx, dy, dx;
    const char *c;
    memset(g_aui1_ink, 0, (size_t)w * h);
    memset(g_aui1_edge, 0, (size_t)w * h);
    if (FT_Set_Pixel_Sizes(face, 0, px) != 0) return -1;
    for (c = ps_text; *c != '\0'; ++c) {
        if (FT_Load_Char(face, (unsigned char)*c, FT_LOAD_DEFAULT) != 0) return -1;
        pen += (int32_t)(face->glyph->advance.x >> 6);
    }
    x0 = ((int32_t)w - pen) / 2;
    base =
        ((int32_t)h + (int32_t)(face->size->metrics.ascender >> 6) + (int32_t)(face->size->metrics.descender >> 6)) / 2;
    for (c = ps_text; *c != '\0'; ++c) {
        const FT_Bitmap *b;
        uint32_t r, k;
        if (FT_Load_Char(face, (unsigned char)*c, FT_LOAD_RENDER) != 0) return -1;
        b = &face->glyph->bitmap;
        for (r = 0; r < b->rows; ++r) {
            for (k = 0; k < b->width; ++k) {
                const int32_t x = x0 + face->glyph->bitmap_left + (int32_t)k,
                              y = base - face->glyph->bitmap_top + (int32_t)r;
                const uint8_t v = b->buffer[r * (uint32_t)b->pitch + k];
                if (x >= 0 && y >= 0 && x < (int32_t)w && y < (int32_t)h && v > g_aui1_ink[y * w + x])
                    g_aui1_ink[y * w + x] = v;
            }
        }
        x0 += (int32_t)(face->glyph->advance.x >> 6);
    }
    for (yy = 0; yy < (int32_t)h; ++yy) {
        for (xx = 0; xx < (int32_t)w; ++xx) {
            uint8_t m = 0;
            for (dy = -SBTL_EDGE; dy <= SBTL_EDGE; ++dy) {
                for (dx = -SBTL_EDGE; dx <= SBTL_EDGE; ++dx) {
                    const int32_t x = xx + dx, y = yy + dy;
                    if (dx * dx + dy * dy > SBTL_EDGE * SBTL_EDGE + 1 || x < 0 || y < 0 || x >= (int32_t)w ||
                        y >= (int32_t)h)
                        continue;
                    if (g_aui1_ink[y * (int32_t)w + x] > m) m = g_aui1_ink[y * (int32_t)w + x];
                }
            }
            g_aui1_edge[yy * (int32_t)w + xx] = m;
        }
    }
    return 0;
}

/* A region holding one line of text in ui4_ink with a ui4_edge outline, as
 * a broadcaster's encoder draws it in the region's depth: 2 bits (clear,
 * outline, the half tone between, ink), 4 bits (clear, then 15 steps from
 * outline to ink) or 8 bits (the outline's soft outer rim in 127 alpha
 * steps, then 128 steps from outline to ink). For a palette display the
 * 8-bit table holds ui4_steps rim and ui4_steps ink colours (0: all of
 * them), each over a run of entries: the pixels stay as they are. */
static int sbtl_region(FT_Face face, SBTL_REGION_T *g, uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h,
                       uint32_t depth, const char *ps_text, uint32_t ui4_ink, uint32_t ui4_edge, uint32_t ui4_steps) {
    const uint32_t ppb = depth == 0 ? 4 : depth == 1 ? 2 : 1, bits = 8 / ppb;
    const uint32_t pitch = (w + ppb - 1) / ppb;
    uint32_t i, xx, yy;
    if ((size_t)w * h > SBTL_MAX_PX || sbtl_rasterise(face, ps_text, w, h) != 0) return -1;
    memset(g->at_clut, 0, sizeof g->at_clut);
    if (depth == 0) {
        g->at_clut[1] = sbtl_mix(ui4_edge, ui4_ink, 0, 2, 0xFF);
        g->at_clut[2] = sbtl_mix(ui4_edge, ui4_ink, 1, 2, 0xFF);
        g->at_clut[3] = sbtl_mix(ui4_edge, ui4_ink, 2, 2, 0xFF);
    } else if (depth == 1) {
        for (i = 1; i < 16; ++i) g->at_clut[i] = sbtl_mix(ui4_edge, ui4_ink, i - 1, 14, 0xFF);
    } else {
        const uint32_t n = ui4_steps == 0 ? 128 : ui4_steps;
        for (i = 1; i < 128; ++i) {
            const uint32_t a = ui4_steps == 0 ? i * 2 + 1 : (i * n / 128 + 1) * 255 / n;
            g->at_clut[i] = sbtl_mix(ui4_edge, ui4_edge, 0, 1, (uint8_t)a);
        }
        for (i = 128; i < 256; ++i) g->at_clut[i] = sbtl_mix(ui4_edge, ui4_ink, (i - 128) * n / 128, n - 1, 0xFF);
    }
    memset(g->aui1_px, 0, sizeof g->aui1_px);
    for (yy = 0; yy < h; ++yy) {
        for (xx = 0; xx < w; ++xx) {
            const uint32_t ink = g_aui1_ink[yy * w + xx], edge = g_aui1_edge[yy * w + xx];
            uint32_t k;
            if (depth == 0) {
                k = ink >= 170 ? 3 : ink >= 85 ? 2 : edge >= 96 ? 1 : 0;
            } else if (depth == 1) {
                k = ink >= 9 ? 1 + (ink * 14 + 127) / 255 : edge >= 96 ? 1 : 0;
            } else {
                k = ink != 0 ? 128 + ink * 127 / 255 : edge / 2;
            }
            g->aui1_px[yy * pitch + xx / ppb] |= (uint8_t)(k << (8 - bits * (xx % ppb + 1)));
        }
    }
    memset(&g->t, 0, sizeof g->t);
    g->t.ui4_rgn_id = id;
    g->t.i4_x = x;
    g->t.i4_y = y;
    g->t.ui4_width = w;
    g->t.ui4_height = h;
    g->t.ui4_depth = depth;
    g->t.pui1_pixels = g->aui1_px;
    g->t.pt_clut = g->at_clut;
    return 0;
}

/* Two pages of a film's subtitles on the 720 x 576 display: a sound
 * caption at the top in yellow (8 bits), a speaker's tag of kind 1 whose
 * bitmap is wider than the part shown, and two dialogue lines at the
 * bottom (2 and 4 bits). The next page brings the next lines, the second
 * moved. The third is the first with the fewer colours of a palette
 * display. */
static int sbtl_make_pages(void) {
    static const char *const k_lines[2][2] = {{"Where were you last night?", "I waited at the station until ten."},
                                              {"The last train never came.", "So I walked home in the rain."}};
    FT_Library lib = NULL;
    FT_Face face = NULL;
    int p, rc = -1;
    if (FT_Init_FreeType(&lib) != 0) return -1;
    if (FT_New_Face(lib, TVMW_FONT_DEJAVU, 0, &face) == 0) {
        rc = 0;
        for (p = 0; p < SBTL_PAGES && rc == 0; ++p) {
            const int32_t move = p == 1 ? 40 : 0;
            const char *const *lines = k_lines[p == 1 ? 1 : 0];
            const uint32_t steps = p == 2 ? SBTL_PAL_STEPS : 0;
            SBTL_REGION_T *r = g_at_pages[p];
            rc = sbtl_region(face, &r[0], 1, 110, 470, 500, 40, 0, lines[0], 0xFFFFFFFFu, 0xFF000000u, 0);
            if (rc == 0)
                rc = sbtl_region(face, &r[1], 2, 60 + move, 514 - move / 4, 600, 40, 1, lines[1], 0xFFFFFFFFu,
                                 0xFF000000u, 0);
            if (rc == 0)
                rc = sbtl_region(face, &r[2], 3, 200, 48, 320, 40, 2, "[ thunder rumbling ]", 0xFFFFE040u, 0xFF101010u,
                                 steps);
            if (rc == 0)
                rc = sbtl_region(face, &r[3], 4, 60, 420, 300, 36, 2, "ANNA:", 0xFF60E0FFu, 0xFF002030u, steps);
            r[3].t.ui1_kind = WGL_SBTL_RGN_KIND_VISIBLE; /* the tag's part of its bitmap */
            r[3].t.i4_vis_left = 100;
            r[3].t.i4_vis_top = 0;
            r[3].t.i4_vis_right = 200;
            r[3].t.i4_vis_bottom = 36;
        }
        (void)FT_Done_Face(face);
    }
    (void)FT_Done_FreeType(lib);
    return rc;
}

/* The store's callbacks, called from "sbtl_thread". */
static int32_t sbtl_lock(uintptr_t z_page, void *pv_tag) {
    (void)pv_tag;
    if (z_page < 1 || z_page > SBTL_PAGES) return WGL_SBTL_LOCK_NOTHING;
    ++g_ui4_locked;
    return 0;
}

static void sbtl_unlock(uintptr_t z_page, void *pv_tag) {
    (void)z_page;
    (void)pv_tag;
    ++g_ui4_unlocked;
}

static int32_t sbtl_get(uintptr_t z_page, void *pv_tag, uint16_t ui2_idx, WGL_SBTL_RGN_T *pt_rgn) {
    (void)pv_tag;
    if (z_page < 1 || z_page > SBTL_PAGES || ui2_idx >= SBTL_REGIONS) return 1;
    *pt_rgn = g_at_pages[z_page - 1][ui2_idx].t;
    return 0;
}

static void sbtl_observe(void *pv_tag, HANDLE_T h_canvas, const GL_RECT_T *pt_region, BOOL_T b_direct) {
    (void)pv_tag;
    (void)b_direct;
    if (h_canvas == g_h_canvas && g_ui4_rects < SBTL_RECTS) g_at_rects[g_ui4_rects++] = *pt_region;
}

/* The app's thread: the widget over the whole canvas, shown. */
static int32_t sbtl_setup(void) {
    static WGL_SBTL_CREATE_INFO_T ci;
    const GL_RECT_T rc = {0, 0, SBTL_PW, SBTL_PH};
    int32_t r;
    ci.ui4_logi_width = SBTL_LW;
    ci.ui4_logi_height = SBTL_LH;
    ci.pf_lock_page = sbtl_lock;
    ci.pv_lock_tag = NULL;
    ci.pf_unlock_page = sbtl_unlock;
    ci.pv_unlock_tag = NULL;
    ci.pf_get_rgn = sbtl_get;
    ci.pv_get_rgn_tag = NULL;
    r = x_wgl_create_widget(g_h_canvas, WGL_WIDGET_TYPE_SBTL, WGL_CONTENT_TYPE_SBTL, 0, &rc, NULL, 255, (uintptr_t)&ci,
                            NULL, &g_h_widget);
    if (r == WGLR_OK) r = x_wgl_show(g_h_widget, 0);
    return r;
}

/* Shows a page and waits until the widget has drawn it. */
static int sbtl_show(uintptr_t z_page) {
    if (x_wgl_do_cmd(g_h_widget, WGL_CMD_SBTL_SHOW_PAGE, (void *)z_page, NULL) != WGLR_OK) return -1;
    if (wgl_sbtl_core_sync(SBTL_WAIT_MS) != 0 || wgl_wm_sync(SBTL_WAIT_MS) != WGLR_OK) return -1;
    return 0;
}

static int sbtl_write(HANDLE_T h_surf, HANDLE_T h_pal, const char *ps_dir, const char *ps_name) {
    char path[512];
    (void)snprintf(path, sizeof path, "%s/%s.png", ps_dir, ps_name);
    return gl_png_write_surface(h_surf, h_pal, path) == GL_PNG_OK ? 0 : -1;
}

/* A copy of the canvas with the rectangles the widget repainted outlined. */
static int sbtl_write_rects(HANDLE_T h_surf, const char *ps_dir) {
    GL_SURFACE_DESC_T d = {SBTL_PW, SBTL_PH, GL_COLORMODE_ARGB8888, NULL_HANDLE, NULL_HANDLE};
    HANDLE_T h_copy = NULL_HANDLE, h_gc = NULL_HANDLE;
    GL_COLOR_T red = {0xFF, {0xFF}, {0}, {0}};
    uint32_t i;
    int rc = -1;
    if (x_gl_surface_create(&d, &h_copy) == GLR_OK &&
        x_gl_surface_blt(h_copy, h_surf, 0, 0, 0, 0, SBTL_PW, SBTL_PH, 255, GL_SYNC) == GLR_OK &&
        x_gl_create_graphics(h_copy, NULL, NULL, &h_gc) == GLR_OK && x_gl_set_color(h_gc, &red) == GLR_OK) {
        rc = 0;
        for (i = 0; i < g_ui4_rects && rc == 0; ++i) {
            if (x_gl_draw_rect(h_gc, &g_at_rects[i]) != GLR_OK) rc = -1;
        }
        if (rc == 0) rc = sbtl_write(h_copy, NULL_HANDLE, ps_dir, "sbtl-page-2-rects");
    }
    if (h_gc != NULL_HANDLE) (void)x_gl_obj_free(h_gc); /* ours */
    if (h_copy != NULL_HANDLE) (void)x_gl_obj_free(h_copy);
    return rc;
}

/* Pages 1 and 2 on the ARGB8888 canvas of plane 1. */
static int sbtl_argb8888(HANDLE_T h_screen, const char *ps_dir) {
    static const WGL_SBTL_INIT_T init = {0, GL_COLORMODE_ARGB8888, 0, 0};
    HANDLE_T h_plane = NULL_HANDLE, h_surf = NULL_HANDLE;
    int rc;
    if (x_wgl_sbtl_init(&init) != 0 || x_gl_plane_open(h_screen, 1, &h_plane) != GLR_OK ||
        x_wgl_get_canvas(h_plane, &g_h_canvas) != WGLR_OK || wgl_canvas_shown_surface(g_h_canvas, &h_surf) != WGLR_OK)
        return -1; /* the plane stays open: the canvas lives on for the process */
    if (demo_app_start(sbtl_setup) != WGLR_OK) {
        demo_app_stop();
        return -1;
    }
    rc = sbtl_show(1);
    if (rc == 0) rc = sbtl_write(h_surf, NULL_HANDLE, ps_dir, "sbtl-page-1");
    g_ui4_rects = 0;
    wgl_set_paint_observer(sbtl_observe, NULL);
    if (rc == 0) rc = sbtl_show(2);
    wgl_set_paint_observer(NULL, NULL);
    if (rc == 0) rc = sbtl_write(h_surf, NULL_HANDLE, ps_dir, "sbtl-page-2");
    if (rc == 0) rc = sbtl_write_rects(h_surf, ps_dir);
    demo_app_stop(); /* the widget goes: page 2 is handed back */
    (void)wgl_sbtl_core_sync(SBTL_WAIT_MS);
    (void)wgl_wm_sync(SBTL_WAIT_MS);
    if (rc == 0 && (g_ui4_locked != 2 || g_ui4_unlocked != 2)) rc = -1; /* every page back, once */
    return rc;
}

/* The palette canvas shows the page: the canvas colour (index 0) where no
 * region is, the page's colours (the shared entries past the all-zero
 * first one) in its regions, and no other index. A canvas without the page,
 * one flat colour say, is a failure rather than a picture. */
static int sbtl_clut8_shows_page(HANDLE_T h_surf) {
    GL_LOCK_INFO_T li;
    uint32_t x, y, clear = 0, page = 0, other = 0;
    if (x_gl_surface_lock(h_surf, NULL, 0, &li) != GLR_OK) return -1;
    for (y = 0; y < li.at_subplane[0].ui4_height; ++y) {
        const uint8_t *row = (const uint8_t *)li.at_subplane[0].pv_bits + (size_t)y * li.at_subplane[0].ui4_pitch;
        for (x = 0; x < li.at_subplane[0].ui4_width; ++x) {
            if (row[x] == 0)
                ++clear;
            else if (row[x] > SBTL_PAL_FIRST && row[x] < SBTL_PAL_FIRST + 64)
                ++page;
            else if (row[x] != SBTL_PAL_FIRST)
                ++other;
        }
    }
    (void)x_gl_surface_unlock(h_surf, NULL); /* our own lock of a moment ago */
    return clear != 0 && page != 0 && other == 0 ? 0 : -1;
}

/* Page 1 for a palette display (page 3 of the store) on the palette canvas
 * of plane 0, the widget's 64 shared entries from index 16 and a grey ramp
 * below and above them. */
static int sbtl_clut8(HANDLE_T h_screen, const char *ps_dir) {
    static const WGL_SBTL_INIT_T shared = {WGL_SBTL_INIT_FLAG_SHARED_PALETTE, GL_COLORMODE_ARGB_CLUT8, SBTL_PAL_FIRST,
                                           SBTL_PAL_FIRST + 63};
    static const WGL_SBTL_INIT_T plain = {0, GL_COLORMODE_ARGB8888, 0, 0};
    const GL_COLOR_T clear = {0, {0}, {0}, {0}}; /* index 0, the transparent entry */
    GL_COLOR_T entries[256];
    HANDLE_T h_pal = NULL_HANDLE, h_surf = NULL_HANDLE, h_shown_pal = NULL_HANDLE;
    uint32_t i;
    int rc = -1;
    for (i = 0; i < 256; ++i) {
        entries[i].a = (uint8_t)(i == 0 ? 0 : 0xFF);
        entries[i].u1.r = entries[i].u2.g = entries[i].u3.b = (uint8_t)i;
    }
    if (x_wgl_sbtl_init(&shared) != 0) return -1;
    g_ui4_locked = g_ui4_unlocked = 0;
    if (x_gl_palette_create(GL_COLORMODE_ARGB_CLUT8, 256, entries, &h_pal) == GLR_OK &&
        demo_app_palette_canvas(h_screen, h_pal, clear, &g_h_canvas) == WGLR_OK &&
        wgl_canvas_shown_surface(g_h_canvas, &h_surf) == WGLR_OK) {
        if (demo_app_start(sbtl_setup) == WGLR_OK) {
            rc = sbtl_show(3);
            if (rc == 0 && x_wgl_get_canvas_palette(g_h_canvas, NULL_HANDLE, &h_shown_pal) != WGLR_OK) rc = -1;
            if (rc == 0) rc = sbtl_write(h_surf, h_shown_pal, ps_dir, "sbtl-clut8");
            if (rc == 0) rc = sbtl_clut8_shows_page(h_surf);
            if (h_shown_pal != NULL_HANDLE) (void)x_gl_obj_free(h_shown_pal); /* ours */
        }
        demo_app_stop();
        (void)wgl_sbtl_core_sync(SBTL_WAIT_MS);
        (void)wgl_wm_sync(SBTL_WAIT_MS);
    }
    if (h_pal != NULL_HANDLE) (void)x_gl_obj_free(h_pal); /* the canvas keeps its own */
    (void)x_wgl_sbtl_init(&plain);
    if (rc == 0 && (g_ui4_locked != 1 || g_ui4_unlocked != 1)) rc = -1; /* the page back, once */
    return rc;
}

/* One region of page 1 in ARGB4444, stretched by the exported bilinear
 * routine to its place on the widget, written over the surface's pixels
 * (a region of kind 1: its visible part only). */
static void sbtl_region_4444(const WGL_SBTL_RGN_T *g, uint16_t *pui2_canvas) {
    static uint16_t src[SBTL_MAX_PX], dst[SBTL_MAX_PX * 4];
    const uint32_t ppb = g->ui4_depth == 0 ? 4 : g->ui4_depth == 1 ? 2 : 1, bits = 8 / ppb;
    const uint32_t pitch = (g->ui4_width + ppb - 1) / ppb;
    const int b_vis = g->ui1_kind == WGL_SBTL_RGN_KIND_VISIBLE;
    const uint32_t sl = b_vis ? (uint32_t)g->i4_vis_left : 0, st = b_vis ? (uint32_t)g->i4_vis_top : 0;
    const uint32_t sr = b_vis ? (uint32_t)g->i4_vis_right : g->ui4_width;
    const uint32_t sb = b_vis ? (uint32_t)g->i4_vis_bottom : g->ui4_height;
    const uint32_t sw = sr - sl, sh = sb - st;
    const int32_t left = (int32_t)((g->i4_x + (int32_t)sl) * SBTL_PW / SBTL_LW);
    const int32_t top = (int32_t)((g->i4_y + (int32_t)st) * SBTL_PH / SBTL_LH);
    const uint32_t dw = (sw * SBTL_PW + SBTL_LW - 1) / SBTL_LW, dh = (sh * SBTL_PH + SBTL_LH - 1) / SBTL_LH;
    uint32_t x, y;
    if ((size_t)sw * sh > SBTL_MAX_PX || (size_t)dw * dh > sizeof dst / sizeof dst[0]) return;
    for (y = 0; y < sh; ++y) {
        for (x = 0; x < sw; ++x) {
            const uint32_t px = sl + x, py = st + y;
            const uint32_t k =
                (g->pui1_pixels[py * pitch + px / ppb] >> (8 - bits * (px % ppb + 1))) & ((1u << bits) - 1);
            const GL_COLOR_T *c = &g->pt_clut[k];
            src[y * sw + x] =
                c->a == 0 ? 0
                          : (uint16_t)((c->a >> 4) << 12 | (c->u1.r >> 4) << 8 | (c->u2.g >> 4) << 4 | c->u3.b >> 4);
        }
    }
    if (wgl_sbtl_re_stretch_blt_sw_bilinear_argb4444(dst, dw * 2, dw, dh, src, sw * 2, sw, sh,
                                                     ((uint32_t)SBTL_LW << 16) / SBTL_PW,
                                                     ((uint32_t)SBTL_LH << 16) / SBTL_PH) != 0)
        return;
    for (y = 0; y < dh && top + (int32_t)y < SBTL_PH; ++y) {
        for (x = 0; x < dw && left + (int32_t)x < SBTL_PW; ++x) {
            pui2_canvas[(size_t)(top + (int32_t)y) * SBTL_PW + (size_t)(left + (int32_t)x)] = dst[y * dw + x];
        }
    }
}

/* Page 1 in ARGB4444 through the software bilinear stretch the library
 * exports (the widget itself scales with the graphics layer's stretch). */
static int sbtl_argb4444(const char *ps_dir) {
    GL_SURFACE_DESC_T d = {SBTL_PW, SBTL_PH, GL_COLORMODE_ARGB4444, NULL_HANDLE, NULL_HANDLE};
    static uint16_t canvas[SBTL_PW * SBTL_PH];
    HANDLE_T h_surf = NULL_HANDLE;
    GL_LOCK_INFO_T li;
    uint32_t i, y;
    int rc = -1;
    memset(canvas, 0, sizeof canvas);
    for (i = 0; i < SBTL_REGIONS; ++i) sbtl_region_4444(&g_at_pages[0][i].t, canvas);
    if (x_gl_surface_create(&d, &h_surf) != GLR_OK) return -1;
    if (x_gl_surface_lock(h_surf, NULL, 0, &li) == GLR_OK) {
        for (y = 0; y < SBTL_PH; ++y) {
            memcpy((uint8_t *)li.at_subplane[0].pv_bits + (size_t)y * li.at_subplane[0].ui4_pitch, canvas + y * SBTL_PW,
                   SBTL_PW * 2);
        }
        rc = x_gl_surface_unlock(h_surf, NULL) == GLR_OK ? 0 : -1;
    }
    if (rc == 0) rc = sbtl_write(h_surf, NULL_HANDLE, ps_dir, "sbtl-4444-sw");
    (void)x_gl_obj_free(h_surf); /* ours */
    return rc;
}

int demo_sbtl_write(const char *ps_dir) {
    HANDLE_T h_screen = NULL_HANDLE;
    int rc;
    if (sbtl_make_pages() != 0) return -1;
    if (x_gl_screen_open("snk_MainDisp", NULL, NULL, &h_screen) != GLR_OK) return -1;
    rc = sbtl_argb8888(h_screen, ps_dir);
    if (rc == 0) rc = sbtl_clut8(h_screen, ps_dir);
    if (rc == 0) rc = sbtl_argb4444(ps_dir);
    return rc; /* the screen and planes stay open: the canvases live on for the process */
}
