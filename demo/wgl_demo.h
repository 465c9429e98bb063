/* The widget side of the reference host: an app on plane 1's primary canvas
 * with a 4 x 3 grid of tiles linked by navigation tables, driven by scripted
 * arrow keys, and the plane's shadow canvas once every tile is hidden. */
#ifndef TVMW_DEMO_WGL_DEMO_H
#define TVMW_DEMO_WGL_DEMO_H

/* Runs the scenario (after the input manager) and writes wgl-canvas.png,
 * wgl-focus-NN.png and wgl-shadow.png to ps_dir; 0 on success. */
int demo_wgl_run(const char *ps_dir);

#endif
