/* The list box's reference host, shared by the reference host's pictures
 * and the list box's golden tests: the same lists, attributes and key
 * script make the same pictures. */
#ifndef TVMW_DEMO_LB_HOST_H
#define TVMW_DEMO_LB_HOST_H

#include "x_handle.h"
#include "x_wgl_lb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The list box's place in its parent and the part a picture shows. */
#define DEMO_LB_LEFT   20
#define DEMO_LB_TOP    20
#define DEMO_LB_WIDTH  360
#define DEMO_LB_HEIGHT 260

/* Keys of the host's map: next, previous, select, page up, page down. */
#define DEMO_LB_KEY_NEXT      ((uint32_t)0x3F003)
#define DEMO_LB_KEY_PREV      ((uint32_t)0x3F002)
#define DEMO_LB_KEY_SEL       ((uint32_t)0x4F000)
#define DEMO_LB_KEY_PAGE_UP   ((uint32_t)0x3F010)
#define DEMO_LB_KEY_PAGE_DOWN ((uint32_t)0x3F011)

/* The script over the long list: a picture after every key, named
 * lb-host-NN (NN the key's number from 01; lb-host-00 before the first). */
#define DEMO_LB_KEYS 6
extern const uint32_t g_aui4_demo_lb_keys[DEMO_LB_KEYS];

/* On the app's thread: under h_parent at DEMO_LB_LEFT, DEMO_LB_TOP, a
 * bordered list box of 10,000 three-column elements (number, name, kind)
 * with a scroll bar, the highlight and scroll markers, the special
 * highlight and a highlighted name that scrolls after a long delay; the
 * highlight on element 0, shown and focused. Under NO_WRAP, without
 * animation. One list at a time. */
int32_t demo_lb_host_setup(HANDLE_T h_parent, HANDLE_T *ph_lb);
/* The same list box without elements, its message shown instead
 * (lb-host-empty). */
int32_t demo_lb_host_setup_empty(HANDLE_T h_parent, HANDLE_T *ph_lb);
/* After the list box is destroyed: the host's image templates go. */
void demo_lb_host_release(void);

#ifdef __cplusplus
}
#endif

#endif
