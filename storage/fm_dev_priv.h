// Private state of the device layer: what an open-device record carries
// beside its public fields, and the helpers the device files share.
#ifndef TVMW_STORAGE_FM_DEV_PRIV_H
#define TVMW_STORAGE_FM_DEV_PRIV_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "storage/fm_internal.h"

namespace tvmw::fm::dev {

struct DevPriv {
    std::string path;  // the system path the record was opened under
    // Asynchronous transfers still running on the descriptor; the close
    // waits for them.
    std::mutex aio_mtx;
    std::condition_variable aio_cv;
    uint32_t aio_inflight = 0;
    // Serialises the flash transfers of the record (handles and the cache
    // writer reach the same blocks).
    std::mutex flash_mtx;
};

inline DevPriv *priv_of(const FM_DEV_REC_T *r) { return static_cast<DevPriv *>(r->pv_priv); }

inline bool is_flash_type(uint16_t type) { return type == FM_DEV_TYPE_FLASH1 || type == FM_DEV_TYPE_FLASH2; }

// The size of a character device whose size its driver does not tell and
// whose end cannot be sought: a seek limit for transfers, never a size to
// format (an odd byte count: no device has it).
constexpr uint64_t kChrSizeUnknown = 0x7FFFFFFF;

// Internal request flag: a transfer of the flash cache itself, which must
// not touch the cache's blocks again.
constexpr uint16_t kRwFlagFromCache = 0x8000;

// A direct write reached the flash: cached copies of those bytes take them.
void buf_update_direct(FM_XENTRY_T *e, uint64_t pos, const void *data, uint32_t count);

// Puts the device tables and the open/close hooks in place (start-up).
void install_dev_ops();

// Releases one use of a record; true when that destroyed it.
bool dev_release(FM_DEV_REC_T *r);

}  // namespace tvmw::fm::dev

#endif
