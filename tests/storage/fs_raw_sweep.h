// The raw object store's writers driven through every fault of the volume
// (support/fault_sweep.h): a store's set-up, an object's growth of the file,
// a compaction, a delete and a copy, each from the states an earlier cut can
// leave. After each, the store holds its objects as before the call or as
// after it, each with its own bytes, and the answer says which. The volume
// is the caller's: one of the file manager's own (fs_raw_sweep_test.cc) or
// one a set mounts (fs_raw_volumes_sweep_test.cc); it gives path, real_path,
// reopen and fresh_env as SweepVolume does.
#ifndef TVMW_TESTS_STORAGE_FS_RAW_SWEEP_H
#define TVMW_TESTS_STORAGE_FS_RAW_SWEEP_H

#include <map>
#include <string>

#include "storage/fm_env.h"
#include "support/fault_sweep.h"
#include "x_fs_raw.h"

namespace tvmw::test::rawsweep {

using sweep::Found;

// A store's objects: id to bytes; no entry for a store that is not one.
using StoreObjects = std::map<uint32_t, std::string>;

// The objects of the store at path as a reader finds them; false when there
// is no store there (no file, or a header that fails its checks).
inline bool objects_of(const std::string &path, StoreObjects *out) {
    out->clear();
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0644, 0, &h) != FMR_OK) return false;
    bool ok = fs_raw_read_lock(h) == FS_RAWR_OK;
    FS_RAW_HDR_T hdr{};
    for (uint32_t i = 0; ok; ++i) {
        uint32_t id = 0, pos = 0, size = 0;
        const int32_t rc = fs_raw_seek_obj_by_idx(h, &hdr, i, &id, &pos, &size);
        if (rc == FS_RAWR_NOT_FOUND) break;
        std::string bytes(size, '\0');
        uint32_t got = 0;
        ok = rc == FS_RAWR_OK && (size == 0 || (x_fm_read(h, bytes.data(), size, &got) == FMR_OK && got == size));
        (*out)[id] = bytes;
    }
    (void)fs_raw_unlock(h);  // a read lock taken above, or none
    (void)x_fm_close(h);     // read only
    return ok;
}

// Opens the store, takes its write lock, runs the call, lets go: the call's
// answer, else the close's (whose sync may fail).
inline int32_t on_store(const std::string &path, int32_t (*call)(HANDLE_T h, void *pv), void *pv) {
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0644, 0, &h);
    if (rc != FMR_OK) return rc;
    rc = fs_raw_write_lock(h);
    if (rc == FS_RAWR_OK) {
        rc = call(h, pv);
        (void)fs_raw_unlock(h);  // the lock taken above
    }
    const int32_t closed = x_fm_close(h);
    return rc != FS_RAWR_OK ? rc : closed;
}

// Puts objects of the given sizes into a new store at path, each filled
// with its own bytes; an id of 0 is a gap (an object made, and deleted once
// the others are placed).
constexpr uint32_t kGapId = 999;
struct StoreObj {
    uint32_t id, size;
};

inline std::string raw_fill(uint32_t id, uint32_t size) {
    std::string b(size, '\0');
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<char>(id * 37 + i * 11);
    return b;
}

inline void make_store(const std::string &path, std::initializer_list<StoreObj> objs) {
    (void)x_fm_delete_file(NULL_HANDLE, path.c_str());  // a repeat's
    ASSERT_EQ(fs_raw_init(NULL_HANDLE, path.c_str()), FS_RAWR_OK);
    struct Ctx {
        std::initializer_list<StoreObj> objs;
    } ctx{objs};
    ASSERT_EQ(on_store(
                  path,
                  [](HANDLE_T h, void *pv) {
                      FS_RAW_HDR_T hdr{};
                      uint32_t pos = 0, done = 0;
                      for (const StoreObj &o : static_cast<Ctx *>(pv)->objs) {
                          const uint32_t id = o.id != 0 ? o.id : kGapId;
                          int32_t rc = fs_raw_realloc(h, id, o.size, &hdr, &pos);
                          if (rc != FS_RAWR_OK) return rc;
                          const std::string b = raw_fill(o.id, o.size);
                          if (o.id != 0 && x_fm_write(h, b.data(), o.size, &done) != FMR_OK) return FS_RAWR_FM;
                      }
                      // The gap's object goes once those after it are placed.
                      const int32_t rc = fs_raw_del_obj(h, &hdr, kGapId);
                      return rc == FS_RAWR_NOT_FOUND ? FS_RAWR_OK : rc;
                  },
                  &ctx),
              FS_RAWR_OK);
}

// What a writer does, and what it leaves when whole.
struct RawWriter {
    const char *name;
    std::initializer_list<StoreObj> objs;  // the store before (empty: none)
    // The call: realloc of id to size; delete of id (size 0, kDelete);
    // set-up of a new store (kInit); copy to a target (kCopy).
    enum Op { kRealloc, kDelete, kInit, kCopy } op;
    uint32_t id, size;
    // A copy over a target that holds another store: written in place, a
    // copy cut short loses that store (the target is then no store, never
    // one with the wrong bytes); judged for that alone.
    bool over_store = false;
};

inline const RawWriter kRawWriters[] = {
    // 2048 bytes hold 500: a growth of the file to 8000 bytes.
    {"growth_alone", {{1, 500}}, RawWriter::kRealloc, 1, 8000},
    {"growth_beside_another", {{1, 500}, {2, 400}}, RawWriter::kRealloc, 2, 6000},
    // 50 free after 1 and the tail: only together they hold 600.
    {"compaction", {{1, 100}, {0, 50}, {2, 200}, {3, 100}}, RawWriter::kRealloc, 9, 600},
    {"delete", {{1, 100}, {2, 200}}, RawWriter::kDelete, 1, 0},
    {"set_up_of_a_new_store", {}, RawWriter::kInit, 0, 0},
    {"copy", {{1, 300}, {2, 20000}}, RawWriter::kCopy, 0, 0},
    {"copy_over_another_store", {{1, 300}, {2, 20000}}, RawWriter::kCopy, 0, 0, true},
};

// Cases whose target held a store with other objects than either whole's.
inline int &wrong_stores() {
    static int n = 0;
    return n;
}

// The sweep's writer for rw on the volume, its states and its look.
// reordered: also the cuts that lose one unsynced write (a fresh run each;
// a delete writes one header, which has nothing to land before).
template <class Vol>
void raw_writer(const RawWriter &rw, Vol &vol, sweep::Writer *out, bool reordered) {
    static std::string store, target;
    static const RawWriter *cur;
    store = vol.path("store");
    target = vol.path("copy");
    cur = &rw;
    // The store's bytes before the call, made once; the states put them back.
    std::string before;
    StoreObjects old_objs;
    if (!sweep::cut_run() && rw.objs.size() > 0) {
        make_store(store, rw.objs);
        before = read_real(vol.real_path("store"));
        ASSERT_TRUE(objects_of(store, &old_objs));
    }
    static StoreObjects s_old;
    s_old = old_objs;
    auto put_store = [&vol, before] {
        if (before.empty()) {
            (void)unlink(vol.real_path("store").c_str());  // none yet
        } else {
            write_real(vol.real_path("store"), before);
        }
        (void)unlink(vol.real_path("copy").c_str());
    };
    sweep::Writer w;
    w.ps_name = rw.name;
    // The target before the call ("": none, or no store) and its objects.
    static std::string s_target;
    static StoreObjects s_target_objs;
    if (!rw.over_store) {
        w.states.push_back({"store_as_before", [put_store] {
                                put_store();
                                s_target.clear();
                            }});
    }
    if (rw.op == RawWriter::kCopy) {
        // A target that holds another store, as a copy of an earlier day.
        static std::string other;
        if (!sweep::cut_run() && other.empty()) {
            make_store(store, {{5, 30000}});  // longer than the copy: its tail stays
            other = read_real(vol.real_path("store"));
            ASSERT_TRUE(objects_of(store, &s_target_objs));
        }
        if (rw.over_store) {
            w.states.push_back({"target_holds_another_store", [&vol, put_store] {
                                    put_store();
                                    s_target = other;
                                    write_real(vol.real_path("copy"), other);
                                }});
        } else {
            w.states.push_back({"target_torn", [&vol, put_store, before] {
                                    put_store();
                                    s_target.clear();  // no store
                                    write_real(vol.real_path("copy"), before.substr(0, 1500));
                                }});
        }
    }
    if (rw.op == RawWriter::kInit) {
        w.states.push_back({"a_torn_set_up_left_a_file", [&vol] { write_real(vol.real_path("store"), "xyz"); }});
    }
    w.write = [] {
        switch (cur->op) {
        case RawWriter::kInit: return fs_raw_init(NULL_HANDLE, store.c_str());
        case RawWriter::kCopy: return fs_raw_copy(NULL_HANDLE, store.c_str(), NULL_HANDLE, target.c_str());
        case RawWriter::kDelete:
            return on_store(
                store,
                [](HANDLE_T h, void *) {
                    FS_RAW_HDR_T hdr{};
                    return fs_raw_del_obj(h, &hdr, cur->id);
                },
                nullptr);
        case RawWriter::kRealloc: break;
        }
        return on_store(
            store,
            [](HANDLE_T h, void *) {
                FS_RAW_HDR_T hdr{};
                uint32_t pos = 0;
                return fs_raw_realloc(h, cur->id, cur->size, &hdr, &pos);
            },
            nullptr);
    };
    w.look = [] {
        StoreObjects now;
        if (cur->op == RawWriter::kCopy) {
            // The source stays as it was; the target is a whole copy of it,
            // or what it was.
            if (!objects_of(store, &now) || now != s_old) return Found::kNeither;
            // A target that is no store (none, or one a copy cut short
            // left) is as good as none.
            StoreObjects copied;
            const bool is_store = objects_of(target, &copied);
            if (is_store && copied == s_old) return Found::kNew;
            if (s_target.empty() ? !is_store : is_store && copied == s_target_objs) return Found::kOld;
            if (is_store) ++wrong_stores();
            return Found::kNeither;
        }
        const bool is_store = objects_of(store, &now);
        if (cur->op == RawWriter::kInit) return is_store && now.empty() ? Found::kNew : Found::kOld;
        if (!is_store) return Found::kNeither;
        if (now == s_old) return Found::kOld;
        StoreObjects want = s_old;
        if (cur->op == RawWriter::kDelete) {
            want.erase(cur->id);
            return now == want ? Found::kNew : Found::kNeither;
        }
        // A realloc: every other object whole, the one reallocated of its
        // new size (its bytes are the caller's to write).
        auto it = now.find(cur->id);
        if (it == now.end() || it->second.size() != cur->size) return Found::kNeither;
        want[cur->id] = it->second;
        return now == want ? Found::kNew : Found::kNeither;
    };
    w.reopen = [&vol] { vol.reopen(); };
    w.fresh_env = vol.fresh_env();
    w.b_in_place = true;
    // A stick that writes the blocks of one unsynced step in any order:
    // a header before the body it describes (a copy), a header naming an
    // object's new place before the bytes moved there (a compaction), or
    // naming room whose zeros never landed (a growth).
    w.s_unsynced_dir = vol.real_path("");
    w.b_writes_reordered = reordered && rw.op != RawWriter::kDelete;
    // The copy under a driver that tears renames, and cut again in the copy
    // made from what a first cut left: it writes its target in place and
    // renames and deletes nothing (these rows then have no case to try).
    w.b_torn_renames = w.b_second_cut = rw.op == RawWriter::kCopy;
    *out = w;
}

// Sweeps the writer on the volume, its figures to *f. A copy over another
// store is unsound where a cut loses that store (the caller judges that).
template <class Vol>
void sweep_raw_store(const RawWriter &rw, Vol &vol, sweep::Figures *f, bool reordered = true) {
    sweep::Writer w;
    raw_writer(rw, vol, &w, reordered);
    if (::testing::Test::HasFatalFailure()) return;
    wrong_stores() = 0;
    *f = sweep::run(w, !rw.over_store);
    EXPECT_EQ(wrong_stores(), 0) << "a target taken for a store with the wrong objects";
}

// The writer with the stick failing a read of a file: the n-th once (an
// I/O error), or the n-th and every later one (a stick that stops
// reading), for every n of the reads the writer makes. The outcome must be
// the old whole or the new whole and the answer must say which. A copy
// over another store writes it in place: once the target has been changed,
// a stick that stops reading may leave it no store (never one with the
// wrong objects), as a cut does; before its first write, the old store
// stays whole.
template <class Vol>
void sweep_raw_reads(const RawWriter &rw, Vol &vol) {
    namespace fault = tvmw::fm::fault;
    sweep::Writer w;
    raw_writer(rw, vol, &w, false);
    if (::testing::Test::HasFatalFailure()) return;
    wrong_stores() = 0;
    sweep::Figures f;
    uint32_t most = 0;
    for (const sweep::State &s : w.states) {
        sweep::detail::prepare(w, s);
        fault::arm(fault::Plan{});
        const int32_t rc0 = w.write();
        const uint32_t count = fault::reads();
        fault::disarm();
        most = count > most ? count : most;
        ASSERT_TRUE(sweep::detail::says_new(w, rc0)) << rw.name << ": state " << s.ps_name << ": answered " << rc0;
        // The reads made before the first write.
        sweep::detail::prepare(w, s);
        fault::Plan first;
        first.e_act = fault::Act::kFail;
        first.ui4_kinds = fault::bit(fault::Kind::kWrite);
        first.ui4_nth = 1;
        fault::arm(first);
        (void)w.write();
        const uint32_t before_change = fault::reads();
        fault::disarm();
        for (const bool on : {false, true}) {
            for (const uint32_t n : sweep::points(count)) {
                const std::string what =
                    sweep::detail::where(w, s, on ? "reads_fail_from_then_on" : "read_fails_once", n);
                SCOPED_TRACE(what);
                sweep::detail::prepare(w, s);
                fault::Plan p;
                p.ui4_read_nth = n;
                p.b_reads_on = on;
                fault::arm(p);
                const int32_t rc = w.write();
                fault::disarm();
                const size_t unsound = f.unsound.size();
                sweep::detail::judge(w, what, true, rc, &f);
                if (rw.over_store && on && n > before_change && f.unsound.size() > unsound) f.unsound.pop_back();
            }
        }
    }
    std::printf("[ sweep    ] %s: %u reads at most, %u cases, %zu unsound\n", rw.name, most, f.ui4_cases,
                f.unsound.size());
    for (const sweep::Unsound &u : f.unsound) ADD_FAILURE() << "unsound: " << u.what;
    EXPECT_EQ(wrong_stores(), 0) << "a target taken for a store with the wrong objects";
}

}  // namespace tvmw::test::rawsweep

#endif
