// Serial ports: not yet served.
#include "iom/iom_internal.h"

namespace tvmw::iom {

int32_t uart_start_threads(uint32_t, uint8_t) { return IOMR_OK; }

int32_t open_io(IOM_DEV_TYPE_T, uint16_t, const char *, const void *, void *, IOM_NFY_FCT_T, HANDLE_T *) {
    return IOMR_NOT_SUPPORT;
}

int32_t uart_set(Client *, uint32_t, const void *) { return IOMR_NOT_SUPPORT; }
int32_t uart_get(Client *, uint32_t, void *) { return IOMR_NOT_SUPPORT; }
int32_t uart_output(Client *, const Slot &, const IOM_UART_DATA_T &) { return IOMR_NOT_SUPPORT; }
void uart_wait_calls(Client *) {}

}  // namespace tvmw::iom
