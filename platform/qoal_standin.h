// Inspection and control of the "/dev/qoal" recorder, for the tests.
#ifndef TVMW_PLATFORM_QOAL_STANDIN_H
#define TVMW_PLATFORM_QOAL_STANDIN_H

#include <cstddef>
#include <cstdint>

namespace tvmw::platform {

struct QoalCall {
    uint32_t ui4_request;
    uint32_t ui4_n_bytes;
    uint8_t aui1_bytes[32];
};

// Copies up to z_max recorded requests, oldest first; answers how many are
// kept (the last 256).
size_t qoal_standin_calls(QoalCall *pt_calls, size_t z_max);
void qoal_standin_clear();
// true: opens fail as on a set without the driver.
void qoal_standin_set_absent(bool b_absent);
// The driver's answer to every request (0 by default).
void qoal_standin_set_answer(int32_t i4_ret);

}  // namespace tvmw::platform

#endif
