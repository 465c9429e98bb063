// POSIX asynchronous transfers whose completion runs on a thread the file
// manager makes itself (one per transfer), so that every thread running our
// code is one the process and its tools know about.
#ifndef TVMW_STORAGE_FM_AIO_H
#define TVMW_STORAGE_FM_AIO_H

#include <aio.h>

#include <cstddef>

namespace tvmw::fm {

struct AioJob {
    struct aiocb cb;
    // Called once the transfer ended: err is its error number (0, or
    // ECANCELED for a cancelled one), n what it moved.
    void (*pf_done)(AioJob *job, int err, ssize_t n);
};

// Submits job->cb (descriptor, buffer, count and offset filled); false with
// errno set when the system refused it (pf_done is then not called).
bool aio_start(AioJob *job, bool read);

}  // namespace tvmw::fm

#endif
