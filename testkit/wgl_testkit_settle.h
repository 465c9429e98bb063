// What the kit's files share for settling after a tick: whether the kit
// holds a thread on purpose (then x_wgl_test_ticks waits for nothing more),
// and the settling itself.
#ifndef TVMW_TESTKIT_WGL_TESTKIT_SETTLE_H
#define TVMW_TESTKIT_WGL_TESTKIT_SETTLE_H

#include "u_common.h"

namespace tvmw::testkit {

// The decoder stub's latch is on (wgl_testkit_decoder.cc).
bool decoder_latched();
// x_wgl_test_wm_pause holds "wm_thread" (wgl_testkit.cc).
bool wm_paused();
// The notification recorder's last painted state of a widget of any type,
// from the paint recorder's observer (wgl_testkit_apps.cc).
void note_painted_state(HANDLE_T h_widget, uint32_t ui4_state);
// The manager's threads count their work for settle() from now on.
void settle_counting_on();
// Waits until what the last tick set off has run: the animation passes it
// woke, the kit's app threads idle, and "wm_thread" past everything posted
// meanwhile with no repaint pending, until a round finds nothing new. Does
// nothing in a thread of the OS layer (it cannot wait for itself) or while
// the kit holds a thread; false when it did not settle within 10 s.
bool settle();

}  // namespace tvmw::testkit

#endif
