// The 60-byte registration record that travels through the daemon's pipe.
// Both sides encode and decode it field by field in host byte order; neither
// ever copies a struct onto the wire.
#ifndef QOR_WD_RECORD_H
#define QOR_WD_RECORD_H

#include <cstddef>
#include <cstdint>

namespace qor_wd {

constexpr std::size_t kCommandOffset = 0;
constexpr std::size_t kPidOffset = 4;
constexpr std::size_t kTidOffset = 8;
constexpr std::size_t kNameOffset = 12;
constexpr std::size_t kNameSize = 16;
constexpr std::size_t kPathOffset = 28;
constexpr std::size_t kPathSize = 32;
constexpr std::size_t kRecordSize = 60;
static_assert(kPidOffset == kCommandOffset + sizeof(std::uint32_t), "command is 4 bytes");
static_assert(kTidOffset == kPidOffset + sizeof(std::int32_t), "pid is 4 bytes");
static_assert(kNameOffset == kTidOffset + sizeof(std::int32_t), "tid is 4 bytes");
static_assert(kPathOffset == kNameOffset + kNameSize, "name is 16 bytes");
static_assert(kRecordSize == kPathOffset + kPathSize, "path ends the record");

enum Command : std::uint32_t { kRegister = 0, kDeregister = 1 };

struct Record {
    std::uint32_t ui4_command;
    std::int32_t i4_pid;
    std::int32_t i4_tid;
    char s_name[kNameSize];  // NUL-terminated inside the field
    char s_path[kPathSize];  // NUL-terminated inside the field
};

// Fills a record; name is cut to 15 characters. Answers false, leaving out
// untouched, when path does not fit its field with its terminator.
bool make_record(std::uint32_t command, std::int32_t pid, std::int32_t tid, const char *name, const char *path,
                 Record *out);

void encode(const Record &rec, std::uint8_t (&wire)[kRecordSize]);

// Answers false for a record no client can have sent: ids not above 0, or a
// name or path without its terminator inside the field or with other bytes
// than zero after it. out is filled either way.
bool decode(const std::uint8_t (&wire)[kRecordSize], Record *out);

}  // namespace qor_wd

#endif  // QOR_WD_RECORD_H
