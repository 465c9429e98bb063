// What the flash write-back cache tells about itself (counters the tests and
// the command line read).
#ifndef TVMW_STORAGE_FM_BUF_H
#define TVMW_STORAGE_FM_BUF_H

#include <cstdint>

namespace tvmw::fm::buf {

// Passes the writer has finished.
uint32_t pass_count();
// Bytes of the budget not given to block data.
uint32_t budget_left();
// Blocks on the dirty list.
uint32_t dirty_count();

}  // namespace tvmw::fm::buf

#endif
