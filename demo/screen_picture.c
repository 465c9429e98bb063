/* The reference host's picture, drawn through the graphics library's public
 * calls the way a TV application paints: into surfaces it locks, shown on
 * planes through views. */
#include "screen_picture.h"

#include <stdio.h>
#include <string.h>

#include "gl_png.h"

const GL_COLOR_T g_demo_bar_colors[DEMO_BAR_COUNT] = {
    {255, {255}, {255}, {255}}, {255, {255}, {255}, {0}}, {255, {0}, {255}, {255}}, {255, {0}, {255}, {0}},
    {255, {255}, {0}, {255}},   {255, {255}, {0}, {0}},   {255, {0}, {0}, {255}},   {255, {0}, {0}, {0}},
};
const GL_COLOR_T g_demo_box_color = {255, {255}, {128}, {0}};

/* An ARGB8888 pixel as the surface stores it. */
static uint32_t argb(GL_COLOR_T c) {
    return (uint32_t)c.a << 24 | (uint32_t)c.u1.r << 16 | (uint32_t)c.u2.g << 8 | c.u3.b;
}

/* Fills a locked ARGB8888 surface, column by column from the colour function. */
static int32_t paint(HANDLE_T h_surf, GL_COLOR_T (*pf_color)(uint32_t x, uint32_t w)) {
    GL_LOCK_INFO_T t_info;
    int32_t r = x_gl_surface_lock(h_surf, NULL, 0, &t_info);
    if (r != GLR_OK) return r;
    {
        const GL_SUBPLANE_T *p = &t_info.at_subplane[0];
        uint32_t x, y;
        for (y = 0; y < p->ui4_height; ++y) {
            uint8_t *row = (uint8_t *)p->pv_bits + (size_t)y * p->ui4_pitch;
            for (x = 0; x < p->ui4_width; ++x) {
                const uint32_t v = argb(pf_color(x, p->ui4_width));
                memcpy(row + (size_t)x * 4, &v, sizeof v);
            }
        }
    }
    return x_gl_surface_unlock(h_surf, NULL);
}

static GL_COLOR_T bar_at(uint32_t x, uint32_t w) { return g_demo_bar_colors[x * DEMO_BAR_COUNT / w]; }

static GL_COLOR_T box_at(uint32_t x, uint32_t w) {
    (void)x;
    (void)w;
    return g_demo_box_color;
}

static int32_t show_on(HANDLE_T h_plane, HANDLE_T h_surf, const GL_DISPLAY_OPT_T *pt_opt, HANDLE_T *ph_view) {
    int32_t r = x_gl_view_create(0, 0, 0, ph_view);
    if (r == GLR_OK) r = x_gl_view_create_viewport(*ph_view, h_surf, pt_opt, NULL);
    if (r == GLR_OK) r = x_gl_plane_flip(h_plane, *ph_view, 0);
    return r;
}

int32_t demo_picture_show(DEMO_PICTURE_T *pt_pic) {
    GL_SURFACE_DESC_T t_desc;
    GL_DISPLAY_OPT_T t_opt;
    uint32_t w = 0, h = 0;
    int32_t r;
    memset(pt_pic, 0, sizeof *pt_pic);
    r = x_gl_screen_open("snk_MainDisp", NULL, NULL, &pt_pic->h_screen);
    if (r == GLR_OK) r = x_gl_plane_open(pt_pic->h_screen, 0, &pt_pic->ah_plane[0]);
    if (r == GLR_OK) r = x_gl_plane_open(pt_pic->h_screen, 1, &pt_pic->ah_plane[1]);
    if (r == GLR_OK) r = x_gl_screen_get_panel_size(pt_pic->h_screen, &w, &h);
    if (r != GLR_OK) return r;

    /* The bars: a full-screen canvas on the default plane. */
    memset(&t_desc, 0, sizeof t_desc);
    t_desc.ui4_width = w;
    t_desc.ui4_height = h;
    t_desc.e_clrmode = GL_COLORMODE_ARGB8888;
    r = x_gl_surface_create(&t_desc, &pt_pic->h_canvas);
    if (r == GLR_OK) r = paint(pt_pic->h_canvas, bar_at);
    memset(&t_opt, 0, sizeof t_opt);
    t_opt.ui1_scale_mode = 0; /* the whole screen */
    if (r == GLR_OK) r = show_on(pt_pic->ah_plane[1], pt_pic->h_canvas, &t_opt, &pt_pic->h_bars_view);
    if (r != GLR_OK) return r;

    /* The box: placed on the layer plane, raised above the bars, half opaque. */
    t_desc.ui4_width = DEMO_BOX_W;
    t_desc.ui4_height = DEMO_BOX_H;
    r = x_gl_surface_create(&t_desc, &pt_pic->h_box);
    if (r == GLR_OK) r = paint(pt_pic->h_box, box_at);
    memset(&t_opt, 0, sizeof t_opt);
    t_opt.ui1_disp_flags = GL_DISP_OPT_POSITION | GL_DISP_OPT_SIZE;
    t_opt.ui1_scale_mode = 2;
    t_opt.t_pos.i4_x = DEMO_BOX_X;
    t_opt.t_pos.i4_y = DEMO_BOX_Y;
    t_opt.t_size.ui4_width = DEMO_BOX_W;
    t_opt.t_size.ui4_height = DEMO_BOX_H;
    if (r == GLR_OK) r = show_on(pt_pic->ah_plane[0], pt_pic->h_box, &t_opt, &pt_pic->h_box_view);
    if (r == GLR_OK) r = x_gl_plane_reorder(pt_pic->ah_plane[0], FALSE, 1);
    if (r == GLR_OK) r = x_gl_plane_set_alpha(pt_pic->ah_plane[0], DEMO_PLANE_ALPHA);
    return r;
}

int demo_picture_write(const char *ps_dir) {
    char path[512];
    if (snprintf(path, sizeof path, "%s/screen.png", ps_dir) >= (int)sizeof path) return -1;
    /* The primary layer holds what the screen shows. */
    return gl_png_write_layer(0, path) == GL_PNG_OK ? 0 : -1;
}

void demo_picture_close(DEMO_PICTURE_T *pt_pic) {
    size_t i;
    /* What fails here was never made; the handles left are freed all the same. */
    if (pt_pic->ah_plane[0] != NULL_HANDLE) {
        (void)x_gl_plane_flip(pt_pic->ah_plane[0], NULL_HANDLE, 0);
        (void)x_gl_plane_set_alpha(pt_pic->ah_plane[0], 255);
        (void)x_gl_plane_reorder(pt_pic->ah_plane[0], FALSE, 0);
    }
    if (pt_pic->ah_plane[1] != NULL_HANDLE) (void)x_gl_plane_flip(pt_pic->ah_plane[1], NULL_HANDLE, 0);
    {
        const HANDLE_T ah[] = {pt_pic->h_bars_view, pt_pic->h_box_view,  pt_pic->h_canvas, pt_pic->h_box,
                               pt_pic->ah_plane[0], pt_pic->ah_plane[1], pt_pic->h_screen};
        for (i = 0; i < sizeof ah / sizeof ah[0]; ++i) {
            if (ah[i] != NULL_HANDLE) (void)x_gl_obj_free(ah[i]);
        }
    }
    memset(pt_pic, 0, sizeof *pt_pic);
}
