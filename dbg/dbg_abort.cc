// The fatal stop: every component ends the set through x_dbg_abort.
#include "x_dbg.h"

#include "platform/restart.h"

extern "C" void x_dbg_abort(uint32_t ui4_line, uint32_t ui4_code) {
    // The restart seam flushes every stdio stream before the restart request,
    // and never returns even when the request fails.
    tvmw::platform::restart(ui4_line, ui4_code);
}
