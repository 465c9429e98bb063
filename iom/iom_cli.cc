// Commands of the manager: not yet attached.
#include "iom/iom_internal.h"

namespace tvmw::iom {

void key_gen_record(const EvtRec &) {}

}  // namespace tvmw::iom

extern "C" int32_t iom_cli_init(void) { return IOMR_OK; }
extern "C" int32_t kbir_main(int32_t, const char **) { return 0; }
