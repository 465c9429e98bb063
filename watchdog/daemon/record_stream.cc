#include "record_stream.h"

#include <algorithm>
#include <cstring>

namespace qor_wd {
namespace {

// Deciding on a record takes its bytes and the next record's: whether a whole
// record or the end follows it, and which other start overlaps it.
constexpr std::size_t kDecideSpan = 2 * kRecordSize;

bool read_at(const std::uint8_t *bytes, Record *rec) {
    std::uint8_t wire[kRecordSize];
    std::memcpy(wire, bytes, sizeof wire);
    return decode(wire, rec);
}

// A record the daemon acts on; others are read and ignored.
bool acted_on(const Record &rec) { return rec.ui4_command == kRegister || rec.ui4_command == kDeregister; }

// A record as a client sends it, which always names its own pipe.
bool sent_whole(const Record &rec) { return acted_on(rec) && rec.s_path[0] != '\0'; }

}  // namespace

void RecordStream::received(std::size_t n, Sink &sink) {
    held_ += n;
    parse(false, sink);
}

void RecordStream::drained(Sink &sink) {
    parse(true, sink);
    if (held_ > 0) {
        drop(0, held_, nullptr);
        held_ = 0;
    }
    settle(false, sink);
    end_run(sink);
}

// A window of 60 bytes that does not read as a record loses its first byte
// and the next start is tried. A record begins and ends with zeros (its
// command, the padding of its path), so the head of a record cut short
// followed by a whole one can read as a record too: the cut head plus the
// whole one's first zeros, or, on the other side, the whole one's last zeros
// plus the tail of a record whose head came before it. Where two starts less
// than a record apart both read as records, the first is kept when a whole
// record or the end follows it, or when the bytes dropped just before it and
// the later start's rest are the two parts of one cut record; otherwise the
// first is the cut head and only the later one was written whole, unless the
// later one is dropped in its turn and nothing taken overlaps the first.
// Only a start that reads as a record a client sends (it names its pipe)
// counts as the later one: the end of a whole record with zeros after it
// reads as a record with an empty path.
void RecordStream::parse(bool ended, Sink &sink) {
    std::size_t at = 0;
    while (held_ - at >= kRecordSize && (ended || held_ - at >= kDecideSpan)) {
        Record rec;
        if (!read_at(in_ + at, &rec)) {
            drop(at, 1, &rec);
            ++at;
            continue;
        }
        if (!whole_at(at + kRecordSize, ended)) {
            const std::size_t rival = rival_of(at);
            if (rival != 0 && !cut_around(at, rival)) {
                if (!doubted_) {
                    doubted_ = true;
                    doubted_rec_ = rec;
                    doubted_end_ = at + kRecordSize;
                    doubted_run_ = run_;
                }
                drop(at, rival - at, nullptr);
                at = rival;
                continue;
            }
        }
        settle(at < doubted_end_, sink);
        take(rec, sink);
        at += kRecordSize;
    }
    std::memmove(in_, in_ + at, held_ - at);
    held_ -= at;
    doubted_end_ = doubted_end_ > at ? doubted_end_ - at : 0;
}

// A record dropped for a later start that overlapped it is taken after all
// when the next record taken does not overlap it, or none is before the
// pipe is empty: the later start was itself dropped then, and nothing else
// claims its bytes.
void RecordStream::settle(bool overlapped, Sink &sink) {
    if (!doubted_) {
        return;
    }
    doubted_ = false;
    if (overlapped) {
        return;
    }
    // The run since holds its bytes and those dropped after it.
    const std::size_t after = run_ - doubted_run_ - kRecordSize;
    run_ = doubted_run_;
    end_run(sink);
    sink.take(doubted_rec_);
    run_ = after;
    run_whole_ = false;
}

// Whether what follows a record at `at` reads as whole records: the end of
// all that was written, or a record.
bool RecordStream::whole_at(std::size_t at, bool ended) const {
    if (held_ - at < kRecordSize) {
        return ended && at == held_;
    }
    Record next;
    return read_at(in_ + at, &next);
}

// The first later start overlapping the record at `at` that reads as a
// record a client sends, complete in what is held; 0 for none.
std::size_t RecordStream::rival_of(std::size_t at) const {
    for (std::size_t b = at + 1; b < at + kRecordSize && held_ - b >= kRecordSize; ++b) {
        Record rec;
        if (read_at(in_ + b, &rec) && sent_whole(rec)) {
            return b;
        }
    }
    return 0;
}

// Whether the bytes dropped just before `at`, followed by what the rival
// start holds past the record at `at`, read as a record that the rival is
// not: then a record was cut around the one at `at`, and the rival is its
// tail behind the last bytes of the one at `at`. A head that is no more than
// a command, or whose other bytes repeat the rival's own (zeros), tells
// nothing: the record at `at` may as well be the head of a record cut short,
// and the later start is taken, as a record written whole after anything
// must be.
//
// Records written whole by others may land between the two parts (the
// writer is preempted between its writes): when the record at `at` follows
// a record taken, the head is the end of the last run dropped before the
// records taken since.
bool RecordStream::cut_around(std::size_t at, std::size_t rival) const {
    const std::size_t head = at + kRecordSize - rival;
    const bool kept = junk_len_ == 0;
    const std::uint8_t *bytes = kept ? head_ : junk_;
    const std::size_t len = kept ? head_len_ : junk_len_;
    if (head <= kPidOffset || len < head) {
        return false;
    }
    const std::uint8_t *dropped = bytes + len - head;
    if (std::memcmp(dropped + kPidOffset, in_ + rival + kPidOffset, head - kPidOffset) == 0) {
        return false;
    }
    std::uint8_t wire[kRecordSize];
    std::memcpy(wire, dropped, head);
    std::memcpy(wire + head, in_ + at + kRecordSize, kRecordSize - head);
    Record rec;
    return decode(wire, &rec) && acted_on(rec);
}

void RecordStream::take(const Record &rec, Sink &sink) {
    end_run(sink);
    if (junk_len_ > 0) {
        // The run ends here: its end may be the head of a record whose rest
        // comes after this record and others.
        std::memcpy(head_, junk_, junk_len_);
        head_len_ = junk_len_;
    }
    junk_len_ = 0;
    sink.take(rec);
}

void RecordStream::drop(std::size_t at, std::size_t n, const Record *whole) {
    if (run_ == 0) {
        run_whole_ = whole != nullptr;
        if (whole != nullptr) {
            run_first_ = *whole;
        }
    }
    run_ += n;
    const std::uint8_t *bytes = in_ + at;
    if (n >= sizeof junk_) {
        std::memcpy(junk_, bytes + n - sizeof junk_, sizeof junk_);
        junk_len_ = sizeof junk_;
        return;
    }
    const std::size_t keep = std::min(junk_len_, sizeof junk_ - n);
    std::memmove(junk_, junk_ + junk_len_ - keep, keep);
    std::memcpy(junk_ + keep, bytes, n);
    junk_len_ = keep + n;
}

void RecordStream::end_run(Sink &sink) {
    if (run_ == 0) {
        return;
    }
    const bool one_bad_record = run_whole_ && run_ == kRecordSize;
    sink.dropped(run_, one_bad_record ? &run_first_ : nullptr);
    run_ = 0;
    run_whole_ = false;
}

}  // namespace qor_wd
