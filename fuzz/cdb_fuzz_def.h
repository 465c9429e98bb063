// The record definition both record database fuzz targets load into: every
// file rule (as-is, big-endian, host order, string, union behind its tag,
// blob), so that the seeds of one serve the other.
#ifndef TVMW_FUZZ_CDB_FUZZ_DEF_H
#define TVMW_FUZZ_CDB_FUZZ_DEF_H

#include "x_db.h"

namespace tvmw::fuzz {

constexpr uint8_t kCdbFieldCount = 9;
inline const DB_FIELD_INFO_T kCdbFields[kCdbFieldCount] = {
    {DB_MAKE_FIELD_TYPE(1, 1), 1, 0},  {DB_MAKE_FIELD_TYPE(2, 7), 1, 0},  {DB_MAKE_FIELD_TYPE(3, 13), 1, 0},
    {DB_MAKE_FIELD_TYPE(4, 27), 1, 0}, {DB_MAKE_FIELD_TYPE(5, 16), 1, 0}, {DB_MAKE_FIELD_TYPE(6, 38), 2, 0},
    {DB_MAKE_FIELD_TYPE(7, 26), 1, 0}, {DB_MAKE_FIELD_TYPE(8, 28), 6, 0}, {DB_MAKE_FIELD_TYPE(9, 29), 1, 0},
};
inline const DB_FIELD_T kCdbKey = DB_MAKE_FIELD_TYPE(3, 13);

}  // namespace tvmw::fuzz

#endif
