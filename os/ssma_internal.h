// Small-block allocator internals for the tests.
#ifndef TVMW_OS_SSMA_INTERNAL_H
#define TVMW_OS_SSMA_INTERNAL_H

namespace tvmw::os {

// Forgets the area, so that the next ssma_init takes one again. Nothing may
// use the allocator meanwhile.
void ssma_reset();

}  // namespace tvmw::os

#endif
