// POSIX asynchronous transfers whose completion runs on a thread the file
// manager makes itself (one per transfer), so that every thread running our
// code is one the process and its tools know about.
#ifndef TVMW_STORAGE_FM_AIO_H
#define TVMW_STORAGE_FM_AIO_H

#include <aio.h>

#include <cstddef>
#include <cstdint>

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

// Runs waiter(arg) on a detached completion thread of its own, counted
// until its very last step (also when the callback it runs ends the
// thread): false when no thread could be made (nothing is then run).
bool completion_thread(void *(*waiter)(void *), void *arg);

// Waits up to ms milliseconds until every completion thread is past its
// last step (what it freed after the client's callback included): true
// when none is left. For a test, which must not swap the allocator while a
// transfer's thread still frees what the transfer held.
bool completion_threads_idle(uint32_t ui4_ms);

}  // namespace tvmw::fm

#endif
