/* The list box's pictures: the reference host's channel list (lb_host.c). */
#ifndef TVMW_DEMO_LB_PICTURE_H
#define TVMW_DEMO_LB_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* lb-host-00.png (the list as shown), lb-host-01..NN.png (after each key
 * of the host's script) and lb-host-empty.png (the empty list and its
 * message) in ps_dir, each the list box's own rectangle; 0 on success. */
int demo_lb_pictures_write(const char *ps_dir);

#ifdef __cplusplus
}
#endif

#endif
