// Stream-info utilities: the stream records of a type and PID, and the
// distinct PIDs of a type, walked with the SCDB's indexed read.
#include <cstring>

#include "x_scdb.h"

namespace {

constexpr uint16_t kPidAny = SCDB_PID_ANY;

// Only these stream types carry a PID at bytes 8-9.
bool reported(const SCDB_REC_T &rec) {
    const uint8_t type = rec.aui1_data[0];
    return type == 1 || type == 2 || type == 6 || type == 7 || type == 8;
}

uint16_t pid_of(const SCDB_REC_T &rec) {
    uint16_t pid;
    std::memcpy(&pid, &rec.aui1_data[8], sizeof pid);
    return pid;
}

// Calls visit(rec) for every reported record of the type; answers what the
// walk ended with once it ran out (SCDBR_OK), or its failure.
template <typename Visit>
int32_t walk(HANDLE_T h_scdb, int32_t e_type, uint32_t *pui4_version, Visit visit) {
    SCDB_REC_ID_T id;
    SCDB_REC_T rec;
    for (uint32_t idx = 0; idx <= UINT16_MAX; ++idx) {
        const int32_t r = x_scdb_get_rec_by_idx(h_scdb, e_type, static_cast<uint16_t>(idx), &id, &rec, pui4_version);
        if (r == SCDBR_NOT_FOUND) return SCDBR_OK;
        if (r != SCDBR_OK) return r;
        if (reported(rec)) visit(rec);
    }
    return SCDBR_OK;
}

}  // namespace

extern "C" {

int32_t x_util_scdb_get_stream_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t ui2_pid, SCDB_REC_T *pt_recs,
                                    uint16_t *pui2_count, uint32_t *pui4_version) {
    if (pt_recs == nullptr || pui2_count == nullptr || pui4_version == nullptr || *pui2_count == 0) {
        return SCDBR_INV_ARG;
    }
    *pui4_version = 0;
    const uint16_t cap = *pui2_count;
    uint32_t found = 0;
    const int32_t r = walk(h_scdb, e_stream_type, pui4_version, [&](const SCDB_REC_T &rec) {
        if (ui2_pid != kPidAny && pid_of(rec) != ui2_pid) return;
        if (found < cap) pt_recs[found] = rec;
        ++found;
    });
    if (r != SCDBR_OK) return r;
    *pui2_count = static_cast<uint16_t>(found > UINT16_MAX ? UINT16_MAX : found);
    return found > cap ? SCDBR_BUF_TOO_SMALL : SCDBR_OK;
}

int32_t x_util_scdb_get_stream_pid_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t *pui2_pids,
                                        uint16_t *pui2_count, uint32_t *pui4_version) {
    if (pui2_pids == nullptr || pui2_count == nullptr || pui4_version == nullptr || *pui2_count == 0) {
        return SCDBR_INV_ARG;
    }
    const uint16_t cap = *pui2_count;
    std::memset(pui2_pids, 0, static_cast<size_t>(cap) * sizeof(uint16_t));
    *pui4_version = 0;
    uint32_t found = 0;
    const int32_t r = walk(h_scdb, e_stream_type, pui4_version, [&](const SCDB_REC_T &rec) {
        const uint16_t pid = pid_of(rec);
        const uint32_t stored = found < cap ? found : cap;
        for (uint32_t i = 0; i < stored; ++i) {
            if (pui2_pids[i] == pid) return;
        }
        // Beyond the capacity a PID cannot be told from the ones not kept;
        // it still counts, so the caller learns that more were there.
        if (found < cap) pui2_pids[found] = pid;
        ++found;
    });
    if (r != SCDBR_OK) return r;
    *pui2_count = static_cast<uint16_t>(found > UINT16_MAX ? UINT16_MAX : found);
    return found > cap ? SCDBR_BUF_TOO_SMALL : SCDBR_OK;
}

int32_t c_util_scdb_get_stream_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t ui2_pid, SCDB_REC_T *pt_recs,
                                    uint16_t *pui2_count, uint32_t *pui4_version) {
    return x_util_scdb_get_stream_info(h_scdb, e_stream_type, ui2_pid, pt_recs, pui2_count, pui4_version);
}

int32_t c_util_scdb_get_stream_pid_info(HANDLE_T h_scdb, int32_t e_stream_type, uint16_t *pui2_pids,
                                        uint16_t *pui2_count, uint32_t *pui4_version) {
    return x_util_scdb_get_stream_pid_info(h_scdb, e_stream_type, pui2_pids, pui2_count, pui4_version);
}

}  // extern "C"
