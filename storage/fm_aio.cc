// Completion threads of asynchronous transfers.
#include "storage/fm_aio.h"

#include <errno.h>
#include <pthread.h>

namespace tvmw::fm {
namespace {

void *waiter(void *pv_job) {
    auto *job = static_cast<AioJob *>(pv_job);
    const struct aiocb *list[1] = {&job->cb};
    while (aio_error(&job->cb) == EINPROGRESS) (void)aio_suspend(list, 1, nullptr);  // EINTR: wait again
    int err = aio_error(&job->cb);
    ssize_t n = aio_return(&job->cb);  // also releases the request's slot
    job->pf_done(job, err, err == 0 ? n : 0);
    return nullptr;
}

}  // namespace

bool aio_start(AioJob *job, bool read) {
    job->cb.aio_sigevent.sigev_notify = SIGEV_NONE;
    if ((read ? aio_read(&job->cb) : aio_write(&job->cb)) != 0) return false;
    pthread_attr_t attr;
    pthread_t tid;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        (void)pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);  // cannot fail for this value
        started = pthread_create(&tid, &attr, waiter, job) == 0;
        (void)pthread_attr_destroy(&attr);
    }
    // No thread for the completion: it is waited for and reported here.
    if (!started) (void)waiter(job);
    return true;
}

}  // namespace tvmw::fm
