#include "wd_record.h"

#include <cstring>

namespace qor_wd {
namespace {

template <typename T>
void put(std::uint8_t (&wire)[kRecordSize], std::size_t offset, T value) {
    static_assert(sizeof(T) == 4, "record integers are 32-bit");
    std::memcpy(wire + offset, &value, sizeof value);
}

template <typename T>
T get(const std::uint8_t (&wire)[kRecordSize], std::size_t offset) {
    T value;
    std::memcpy(&value, wire + offset, sizeof value);
    return value;
}

// A text field as a client fills it: ended by a NUL inside the field, and
// zero after it. Bytes that merely contain a NUL somewhere are not one, which
// lets the daemon tell a record's start from the bytes around it.
bool padded(const char *field, std::size_t size) {
    const char *end = static_cast<const char *>(std::memchr(field, '\0', size));
    if (end == nullptr) {
        return false;
    }
    for (const char *p = end; p < field + size; ++p) {
        if (*p != '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool make_record(std::uint32_t command, std::int32_t pid, std::int32_t tid, const char *name, const char *path,
                 Record *out) {
    if (std::strlen(path) >= kPathSize) {
        return false;
    }
    Record rec{};
    rec.ui4_command = command;
    rec.i4_pid = pid;
    rec.i4_tid = tid;
    std::memcpy(rec.s_name, name, strnlen(name, kNameSize - 1));
    std::memcpy(rec.s_path, path, std::strlen(path));
    *out = rec;
    return true;
}

void encode(const Record &rec, std::uint8_t (&wire)[kRecordSize]) {
    std::memset(wire, 0, sizeof wire);
    put(wire, kCommandOffset, rec.ui4_command);
    put(wire, kPidOffset, rec.i4_pid);
    put(wire, kTidOffset, rec.i4_tid);
    std::memcpy(wire + kNameOffset, rec.s_name, kNameSize);
    std::memcpy(wire + kPathOffset, rec.s_path, kPathSize);
}

bool decode(const std::uint8_t (&wire)[kRecordSize], Record *out) {
    Record rec{};
    rec.ui4_command = get<std::uint32_t>(wire, kCommandOffset);
    rec.i4_pid = get<std::int32_t>(wire, kPidOffset);
    rec.i4_tid = get<std::int32_t>(wire, kTidOffset);
    std::memcpy(rec.s_name, wire + kNameOffset, kNameSize);
    std::memcpy(rec.s_path, wire + kPathOffset, kPathSize);
    *out = rec;
    return rec.i4_pid > 0 && rec.i4_tid > 0 && padded(rec.s_name, kNameSize) && padded(rec.s_path, kPathSize);
}

}  // namespace qor_wd
