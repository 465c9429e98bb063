// The daemon's pipe as a stream of registration records. Clients write each
// record with one write, which the kernel keeps whole; anyone who may open
// the pipe can write other bytes between them (a record cut in two writes, a
// short one, stray bytes). This cuts the stream into the records to take and
// the runs of bytes to drop.
#ifndef QOR_WD_RECORD_STREAM_H
#define QOR_WD_RECORD_STREAM_H

#include <cstddef>
#include <cstdint>

#include "wd_record.h"

namespace qor_wd {

class RecordStream {
public:
    class Sink {
    public:
        virtual void take(const Record &rec) = 0;
        // A run of n bytes dropped, ended by a record taken or by the end of
        // what the pipe held. bad: the run was one record's bytes with
        // content no client sends (as they read), else null.
        virtual void dropped(std::size_t n, const Record *bad) = 0;

    protected:
        ~Sink() = default;
    };

    // Where the next read puts its bytes, and how many fit.
    std::uint8_t *space() { return in_ + held_; }
    std::size_t space_size() const { return sizeof in_ - held_; }

    // Whether bytes are kept undecided until more come or the pipe is empty.
    bool holding() const { return held_ > 0 || doubted_; }

    // n more bytes are in space(): takes the records that are decided.
    void received(std::size_t n, Sink &sink);
    // The pipe is empty, so every write made so far is held whole: decides
    // the rest, and drops what cannot be a record.
    void drained(Sink &sink);

private:
    void parse(bool ended, Sink &sink);
    bool whole_at(std::size_t at, bool ended) const;
    std::size_t rival_of(std::size_t at) const;
    bool cut_around(std::size_t at, std::size_t rival) const;
    void settle(bool overlapped, Sink &sink);
    void take(const Record &rec, Sink &sink);
    void drop(std::size_t at, std::size_t n, const Record *whole);
    void end_run(Sink &sink);

    // Room for 64 records a read beside the undecided bytes kept (less than
    // two records' worth).
    std::uint8_t in_[66 * kRecordSize];
    std::size_t held_ = 0;

    // The last bytes dropped since the last record taken, across the ends of
    // what the pipe held: the head of a record cut in two writes may lie
    // there while its tail follows a whole record.
    std::uint8_t junk_[kRecordSize - 1];
    std::size_t junk_len_ = 0;

    // The end of the last run dropped before the records taken since: the
    // head of a record cut in two writes stays known while whole records of
    // others are taken before its tail comes.
    std::uint8_t head_[kRecordSize - 1];
    std::size_t head_len_ = 0;

    // A record dropped for a later overlapping start, until a record is taken
    // or the pipe is empty: its end in in_ (0 once passed), and the bytes the
    // run held before it.
    bool doubted_ = false;
    Record doubted_rec_{};
    std::size_t doubted_end_ = 0;
    std::size_t doubted_run_ = 0;

    std::size_t run_ = 0;     // bytes dropped and not yet handed to the sink
    bool run_whole_ = false;  // the run began with a whole record's bytes,
    Record run_first_{};      // which read as this
};

}  // namespace qor_wd

#endif  // QOR_WD_RECORD_STREAM_H
