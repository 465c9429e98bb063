// The set's abstraction-layer driver, and the recorder of every other build.
#include "platform/qoal.h"

#if defined(TVMW_TARGET_SET)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#else
#include <cstring>
#include <mutex>

#include "platform/qoal_standin.h"
#endif

namespace tvmw::platform {

#if defined(TVMW_TARGET_SET)

// Carries one request to the abstraction-layer driver on the set, and elsewhere keeps a copy of it
// for tests to read. The set's branch opens the device anew for each request, so callers share no
// descriptor. The recorder's functions take one mutex around a process-wide ring, and two values
// set by tests decide whether a request seems to reach the driver and what it gets back.
QoalResult qoal_request(uint32_t ui4_request, uint8_t *pui1_bytes, size_t) {
    int fd = ::open(kQoalPath, O_RDWR);
    if (fd < 0) return {false, -1};
    int32_t ret = ::ioctl(fd, ui4_request, pui1_bytes);
    ::close(fd);
    return {true, ret};
}

#else

namespace {

constexpr size_t kKeep = 256;

struct Recorder {
    std::mutex mtx;
    QoalCall at_calls[kKeep];
    size_t z_head = 0;
    size_t z_count = 0;
    bool b_absent = false;
    int32_t i4_answer = 0;
};

Recorder &rec() {
    static Recorder *pt = new Recorder;  // outlives every caller, exit handlers included
    return *pt;
}

}  // namespace

QoalResult qoal_request(uint32_t ui4_request, uint8_t *pui1_bytes, size_t z_size) {
    Recorder &r = rec();
    std::lock_guard<std::mutex> guard(r.mtx);
    // An absent driver leaves no trace in the ring, just as a failed open sends nothing.
    if (r.b_absent) return {false, -1};
    QoalCall &t = r.at_calls[(r.z_head + r.z_count) % kKeep];
    // When the ring is full, the slot picked above is the oldest one, so the head moves on and the
    // new call becomes the newest.
    if (r.z_count == kKeep) {
        r.z_head = (r.z_head + 1) % kKeep;
    } else {
        ++r.z_count;
    }
    t.ui4_request = ui4_request;
    t.ui4_n_bytes = static_cast<uint32_t>(z_size < sizeof t.aui1_bytes ? z_size : sizeof t.aui1_bytes);
    std::memset(t.aui1_bytes, 0, sizeof t.aui1_bytes);
    if (pui1_bytes != nullptr) std::memcpy(t.aui1_bytes, pui1_bytes, t.ui4_n_bytes);
    return {true, r.i4_answer};
}

size_t qoal_standin_calls(QoalCall *pt_calls, size_t z_max) {
    Recorder &r = rec();
    std::lock_guard<std::mutex> guard(r.mtx);
    // The answer can exceed z_max; a z_max of 0 asks for the count alone.
    for (size_t i = 0; i < z_max && i < r.z_count; ++i) pt_calls[i] = r.at_calls[(r.z_head + i) % kKeep];
    return r.z_count;
}

void qoal_standin_clear() {
    Recorder &r = rec();
    std::lock_guard<std::mutex> guard(r.mtx);
    r.z_head = 0;
    r.z_count = 0;
}

void qoal_standin_set_absent(bool b_absent) {
    Recorder &r = rec();
    std::lock_guard<std::mutex> guard(r.mtx);
    r.b_absent = b_absent;
}

void qoal_standin_set_answer(int32_t i4_ret) {
    Recorder &r = rec();
    std::lock_guard<std::mutex> guard(r.mtx);
    r.i4_answer = i4_ret;
}

#endif

}  // namespace tvmw::platform
