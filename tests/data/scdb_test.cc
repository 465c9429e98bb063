// test-labels: threads
// Service component database and the stream-info utilities: creation and
// opening per connection, creator-only changes, default records, indexed
// reads in record order and in a compare function's order, notifications,
// the result-code map.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/cdb_internal.h"
#include "data/db_env.h"
#include "os/ipc_test_support.h"
#include "os/rwl_lib.h"
#include "support/fresh_process.h"
#include "support/handle_reuse.h"
#include "tests/support/ending_thread.h"
#include "x_handle.h"
#include "x_thread.h"

namespace {

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::DbEnv);

int32_t conn_free_cb(HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) { return 1; }

// A connection handle of type 194 made with the handle stand-in.
class Connection {
public:
    Connection() { EXPECT_EQ(handle_alloc(HT_SCDB_CONNECTION, this, nullptr, conn_free_cb, &h_), HR_OK); }
    ~Connection() { (void)handle_free(h_, 1); }  // the callback always lets it go
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    HANDLE_T h() const { return h_; }

private:
    HANDLE_T h_ = NULL_HANDLE;
};

SCDB_REC_T make_rec(uint8_t type, uint16_t pid, bool b_default = false) {
    static const uint8_t kDefaultByte[9] = {0, 25, 12, 13, 18, 16, 0, 0, 0};
    SCDB_REC_T r{};
    r.aui1_data[0] = type;
    std::memcpy(&r.aui1_data[8], &pid, 2);
    if (b_default && type <= 5) r.aui1_data[kDefaultByte[type]] = 1;
    return r;
}

struct Owned {
    Connection conn;
    HANDLE_T h = NULL_HANDLE;
    Owned() {
        SCDB_COMMON_T common{};
        common.aui1_data[0] = 0x5A;
        EXPECT_EQ(scdb_create(conn.h(), &common, &h), SCDBR_OK);
    }
    ~Owned() {
        if (h != NULL_HANDLE) (void)scdb_delete(h);  // a test may have deleted it
    }
    void add(int32_t type, uint32_t tag, const SCDB_REC_T &rec) {
        ASSERT_EQ(scdb_lock(h), SCDBR_OK);
        SCDB_REC_ID_T id{type, tag};
        EXPECT_EQ(scdb_add_rec(h, &id, &rec), SCDBR_OK);
        ASSERT_EQ(scdb_unlock(h), SCDBR_OK);
    }
};

TEST(ScdbCodes, MapTable) {
    const struct {
        int32_t db;
        int32_t scdb;
    } rows[] = {{0, 0},    {-1, -1},  {-2, -3},  {-3, -4},  {-4, -2},  {-5, -5},  {-6, -11},
                {-7, -9},  {-8, -7},  {-9, -1},  {-10, -1}, {-11, -1}, {-12, -1}, {-13, -10},
                {-14, -6}, {-15, -1}, {-16, -1}, {-18, -1}, {5, -1},   {-100, -1}};
    for (const auto &r : rows) EXPECT_EQ(scdb_error_code(r.db), r.scdb) << r.db;
}

TEST(Scdb, CreateOpenAndCreatorOnly) {
    Owned own;
    SCDB_COMMON_T common{};
    HANDLE_T h2 = NULL_HANDLE;
    EXPECT_EQ(scdb_create(own.conn.h(), &common, &h2), SCDBR_FAIL);
    Connection other;
    EXPECT_EQ(x_scdb_open(other.h(), &h2, nullptr, nullptr), SCDBR_NO_DATABASE);
    EXPECT_EQ(x_scdb_open(0, &h2, nullptr, nullptr), SCDBR_INV_HANDLE);
    EXPECT_EQ(x_scdb_open(own.h, &h2, nullptr, nullptr), SCDBR_INV_HANDLE);  // not a connection
    HANDLE_T reader = NULL_HANDLE;
    ASSERT_EQ(x_scdb_open(own.conn.h(), &reader, nullptr, nullptr), SCDBR_OK);
    SCDB_REC_ID_T id{1, 1};
    SCDB_REC_T rec = make_rec(1, 100);
    EXPECT_EQ(scdb_add_rec(reader, &id, &rec), SCDBR_NOT_ALLOWED);
    EXPECT_EQ(scdb_lock(reader), SCDBR_NOT_ALLOWED);
    EXPECT_EQ(scdb_delete(reader), SCDBR_NOT_ALLOWED);
    EXPECT_EQ(x_scdb_get_common(reader, &common), SCDBR_OK);
    EXPECT_EQ(common.aui1_data[0], 0x5A);
    EXPECT_EQ(x_scdb_close(reader), SCDBR_OK);
    EXPECT_EQ(x_scdb_close(reader), SCDBR_INV_HANDLE);
}

TEST(Scdb, NinthRecordAndDefaults) {
    Owned own;
    for (uint32_t i = 0; i < 9; ++i) own.add(2, i + 1, make_rec(2, static_cast<uint16_t>(200 + i), i == 5));
    uint16_t n = 0;
    uint32_t ver = 0;
    EXPECT_EQ(x_scdb_get_num_recs(own.h, -1, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(x_scdb_get_num_recs(own.h, 2, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 9);
    SCDB_REC_ID_T id{2, 0};
    SCDB_REC_T rec{};
    EXPECT_EQ(x_scdb_get_rec(own.h, &id, &rec), SCDBR_OK);
    uint16_t pid = 0;
    std::memcpy(&pid, &rec.aui1_data[8], 2);
    EXPECT_EQ(pid, 205);
    id = {1, 0};
    EXPECT_EQ(x_scdb_get_rec(own.h, &id, &rec), SCDBR_NOT_FOUND);
    id = {2, 3};
    EXPECT_EQ(x_scdb_get_rec(own.h, &id, &rec), SCDBR_OK);
    std::memcpy(&pid, &rec.aui1_data[8], 2);
    EXPECT_EQ(pid, 202);
    id = {2, 99};
    EXPECT_EQ(x_scdb_get_rec(own.h, &id, &rec), SCDBR_NOT_FOUND);
    ASSERT_EQ(scdb_lock(own.h), SCDBR_OK);
    id = {2, 3};
    EXPECT_EQ(scdb_del_rec(own.h, &id), SCDBR_OK);
    EXPECT_EQ(scdb_del_rec(own.h, &id), SCDBR_NOT_FOUND);
    ASSERT_EQ(scdb_unlock(own.h), SCDBR_OK);
}

int32_t by_pid_desc(const SCDB_REC_T *a, const SCDB_REC_T *b, void *) {
    uint16_t pa;
    uint16_t pb;
    std::memcpy(&pa, &a->aui1_data[8], 2);
    std::memcpy(&pb, &b->aui1_data[8], 2);
    return pa > pb ? -1 : (pa == pb ? 0 : 1);
}

TEST(Scdb, IndexedReadsInRecordAndCompareOrder) {
    Owned own;
    own.add(1, 1, make_rec(1, 10));
    own.add(2, 2, make_rec(2, 30));
    own.add(1, 3, make_rec(1, 20));
    SCDB_REC_ID_T id{};
    SCDB_REC_T rec{};
    uint32_t ver = 0;
    ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver), SCDBR_OK);
    EXPECT_EQ(id.ui4_stream_tag, 1u);
    ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, 1, 1, &id, &rec, &ver), SCDBR_OK);
    EXPECT_EQ(id.ui4_stream_tag, 3u);
    EXPECT_EQ(x_scdb_get_rec_by_idx(own.h, 1, 2, &id, &rec, &ver), SCDBR_NOT_FOUND);
    ASSERT_EQ(x_scdb_reg_cmp_fcts(own.h, nullptr, by_pid_desc), SCDBR_OK);
    ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver), SCDBR_OK);
    EXPECT_EQ(id.ui4_stream_tag, 2u);
    ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, 1, 0, &id, &rec, &ver), SCDBR_OK);
    EXPECT_EQ(id.ui4_stream_tag, 3u);
    EXPECT_EQ(x_scdb_get_rec_by_idx(own.h, 1, 2, &id, &rec, &ver), SCDBR_NOT_FOUND);
    ASSERT_EQ(x_scdb_reg_cmp_fcts(own.h, nullptr, nullptr), SCDBR_OK);
    ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver), SCDBR_OK);
    EXPECT_EQ(id.ui4_stream_tag, 1u);
}

// A compare function runs while its thread reads the SCDB: scdb_lock from
// there answers SCDBR_FAIL at once (instead of waiting for the thread
// itself, or stopping the set), and the read it runs in still answers. The
// control row's compare function locks nothing.
HANDLE_T g_lock_from_cmp = NULL_HANDLE;
int32_t g_lock_from_cmp_rc = -100;

int32_t by_pid_desc_locking(const SCDB_REC_T *a, const SCDB_REC_T *b, void *tag) {
    if (g_lock_from_cmp != NULL_HANDLE && g_lock_from_cmp_rc == -100) {
        g_lock_from_cmp_rc = scdb_lock(g_lock_from_cmp);
        if (g_lock_from_cmp_rc == SCDBR_OK) (void)scdb_unlock(g_lock_from_cmp);
    }
    return by_pid_desc(a, b, tag);
}

TEST(Scdb, LockFromACompareFunctionAnswers) {
    struct Row {
        const char *name;
        bool b_lock;
        int32_t want;
    };
    const Row rows[] = {{"control", false, -100}, {"lock", true, SCDBR_FAIL}};
    for (const Row &r : rows) {
        Owned own;
        own.add(1, 1, make_rec(1, 10));
        own.add(2, 2, make_rec(2, 30));
        g_lock_from_cmp = r.b_lock ? own.h : NULL_HANDLE;
        g_lock_from_cmp_rc = -100;
        ASSERT_EQ(x_scdb_reg_cmp_fcts(own.h, nullptr, by_pid_desc_locking), SCDBR_OK) << r.name;
        EXPECT_EQ(g_lock_from_cmp_rc, r.want) << r.name << ": while the registration sorts";
        own.add(1, 3, make_rec(1, 20));  // the lock is free again; the next read sorts anew
        g_lock_from_cmp_rc = -100;
        SCDB_REC_ID_T id{};
        SCDB_REC_T rec{};
        uint32_t ver = 0;
        ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver), SCDBR_OK) << r.name;
        EXPECT_EQ(id.ui4_stream_tag, 2u) << r.name;
        EXPECT_EQ(g_lock_from_cmp_rc, r.want) << r.name << ": in an indexed read";
        g_lock_from_cmp = NULL_HANDLE;
    }
}

// A compare function of an indexed read that calls back in through the
// handle it reads with: each call answers, the read it runs in answers 0 and
// the handle stays usable. A close or a delete of that handle there would
// free what the read still uses: it answers SCDBR_FAIL and leaves the handle
// whole (closed or deleted once the read is over). A read through the same
// handle there would sort again the list being sorted: it answers
// SCDBR_FAIL too. Calls on another handle of the SCDB answer as anywhere.
enum class InCmp : uint8_t { kNothing, kClose, kDelete, kReadAgain, kCount, kCloseOther };

struct InCmpRun {
    InCmp e_do;
    HANDLE_T h;
    HANDLE_T h_other;
    int32_t rc = 1;  // -100: the next compare call acts
};

int32_t by_pid_desc_calling_in(const SCDB_REC_T *a, const SCDB_REC_T *b, void *tag) {
    auto *run = static_cast<InCmpRun *>(tag);
    if (run->rc == -100) {
        run->rc = 1;  // a nested read's compare calls find the run done
        SCDB_REC_ID_T id{};
        SCDB_REC_T rec{};
        uint32_t ver = 0;
        uint16_t n = 0;
        switch (run->e_do) {
        case InCmp::kNothing: run->rc = SCDBR_OK; break;
        case InCmp::kClose: run->rc = x_scdb_close(run->h); break;
        case InCmp::kDelete: run->rc = scdb_delete(run->h); break;
        case InCmp::kReadAgain: run->rc = x_scdb_get_rec_by_idx(run->h, -1, 1, &id, &rec, &ver); break;
        case InCmp::kCount: run->rc = x_scdb_get_num_recs(run->h, -1, &n, &ver); break;
        case InCmp::kCloseOther: run->rc = x_scdb_close(run->h_other); break;
        }
    }
    return by_pid_desc(a, b, nullptr);
}

TEST(Scdb, ACompareFunctionCallsBackInThroughItsHandle) {
    struct Row {
        const char *name;
        InCmp e_do;
        int32_t want;
    };
    const Row rows[] = {
        {"nothing (control)", InCmp::kNothing, SCDBR_OK},       {"count_through_it", InCmp::kCount, SCDBR_OK},
        {"close_another_handle", InCmp::kCloseOther, SCDBR_OK}, {"close_it", InCmp::kClose, SCDBR_FAIL},
        {"delete_through_it", InCmp::kDelete, SCDBR_FAIL},      {"read_through_it", InCmp::kReadAgain, SCDBR_FAIL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Owned own;
        own.add(1, 1, make_rec(1, 10));
        own.add(2, 2, make_rec(2, 30));
        own.add(1, 3, make_rec(1, 20));
        HANDLE_T h_other = NULL_HANDLE;
        ASSERT_EQ(x_scdb_open(own.conn.h(), &h_other, nullptr, nullptr), SCDBR_OK);
        InCmpRun run{r.e_do, own.h, h_other};
        ASSERT_EQ(x_scdb_reg_cmp_fcts(own.h, &run, by_pid_desc_calling_in), SCDBR_OK);
        run.rc = -100;
        own.add(1, 4, make_rec(1, 5));  // the next read sorts anew
        SCDB_REC_ID_T id{};
        SCDB_REC_T rec{};
        uint32_t ver = 0;
        EXPECT_EQ(x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver), SCDBR_OK);
        EXPECT_EQ(id.ui4_stream_tag, 2u) << "pid 30 first in descending order";
        EXPECT_EQ(run.rc, r.want) << "the call from the compare function";
        // The handle is whole: it reads, and it goes when the read is over.
        EXPECT_EQ(x_scdb_get_rec_by_idx(own.h, 1, 1, &id, &rec, &ver), SCDBR_OK);
        EXPECT_EQ(id.ui4_stream_tag, 1u);
        if (r.e_do != InCmp::kCloseOther) {
            EXPECT_EQ(x_scdb_close(h_other), SCDBR_OK);
        }
    }
}

// An indexed read in a compare function's order on a thread that holds the
// read locks of four other databases (the notes of a thread's holds keep
// four in place; the fifth takes memory): with that memory refused the read
// answers SCDBR_OUT_OF_MEMORY instead of stopping the set, and the next
// read answers 0. The control row has the memory. In a fresh run of the
// program: a stop of the set ends the run.
void indexed_read_beside_four_holds() {
    struct Row {
        const char *name;
        bool b_refused;
        int32_t want;
    };
    const Row rows[] = {
        {"memory_there (control)", false, SCDBR_OK},
        {"memory_for_the_fifth_hold_refused", true, SCDBR_OUT_OF_MEMORY},
    };
    Owned own;
    own.add(1, 1, make_rec(1, 10));
    own.add(1, 2, make_rec(1, 30));
    ASSERT_EQ(x_scdb_reg_cmp_fcts(own.h, nullptr, by_pid_desc), SCDBR_OK);
    const DB_FIELD_INFO_T fields[] = {tvmw::test::field(1, 13)};
    const DB_FIELD_T key = fields[0].e_field_type;
    HANDLE_T hs[4] = {};
    const std::string names[4] = {"held_a", "held_b", "held_c", "held_d"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(db_create(4, DB_MEM_POLICY_GROW, names[i].c_str(), 1, fields, 1, &key, nullptr, nullptr, &hs[i]),
                  DBR_OK);
        ASSERT_EQ(db_read_lock(hs[i]), DBR_OK);
    }
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SCDB_REC_ID_T id{};
        SCDB_REC_T rec{};
        uint32_t ver = 0;
        int32_t rc = 1;
        if (r.b_refused) {
            tvmw::test::AllocFailure refuse(0, tvmw::test::AllocFailure::kOnce);
            rc = x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver);
        } else {
            rc = x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver);
        }
        EXPECT_EQ(rc, r.want);
        ASSERT_EQ(x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver), SCDBR_OK) << "the next read";
        EXPECT_EQ(id.ui4_stream_tag, 2u);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(db_read_unlock(hs[i]), DBR_OK);
        EXPECT_EQ(db_delete(hs[i], names[i].c_str()), DBR_OK);
    }
}

TEST(Scdb, AnIndexedReadWithoutMemoryForOneMoreHoldAnswers) {
    tvmw::test::in_fresh_process(indexed_read_beside_four_holds);
}

// Readers pass a waiting writer: with a read lock held and the creator
// waiting for the write lock, another thread's indexed read in compare order
// (which nests read locks) still answers.
TEST(Scdb, SortedIndexedReadWhileAWriterWaits) {
    Owned own;
    own.add(1, 1, make_rec(1, 10));
    own.add(1, 2, make_rec(1, 30));
    ASSERT_EQ(x_scdb_reg_cmp_fcts(own.h, nullptr, by_pid_desc), SCDBR_OK);
    HANDLE_T h_db = NULL_HANDLE;
    const std::string name = "SCDB_" + std::to_string(static_cast<int32_t>(own.conn.h()));
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_db), DBR_OK);
    void *pv = nullptr;
    ASSERT_EQ(db_get_database_obj(h_db, &pv), DBR_OK);
    const HANDLE_T h_rwl = static_cast<tvmw::db::DbObj *>(pv)->h_rwl;
    auto writers_waiting = [h_rwl] {
        tvmw::os::CritSection crit;
        void *obj = nullptr;
        return handle_get_obj(h_rwl, &obj) == HR_OK ? static_cast<tvmw::os::rwl::RwlRec *>(obj)->ui2_writers_waiting
                                                    : 0;
    };
    ASSERT_EQ(db_read_lock(h_db), DBR_OK);
    std::atomic<int32_t> locked{1};
    tvmw::test::OsThread writer([&] {
        locked = scdb_lock(own.h);
        if (locked == SCDBR_OK) {
            EXPECT_EQ(scdb_unlock(own.h), SCDBR_OK);
        }
    });
    ASSERT_TRUE(tvmw::test::wait_until([&] { return writers_waiting() == 1; }));
    std::atomic<int32_t> read{1};
    std::atomic<uint16_t> tag{0};
    tvmw::test::OsThread reader([&] {
        SCDB_REC_ID_T id{};
        SCDB_REC_T rec{};
        uint32_t ver = 0;
        read = x_scdb_get_rec_by_idx(own.h, -1, 0, &id, &rec, &ver);
        tag = static_cast<uint16_t>(id.ui4_stream_tag);
    });
    EXPECT_TRUE(reader.join()) << "the read waited behind the writer";
    EXPECT_EQ(read, SCDBR_OK);
    EXPECT_EQ(tag, 2) << "pid 30 first in descending order";
    EXPECT_EQ(db_read_unlock(h_db), DBR_OK);
    EXPECT_TRUE(writer.join());
    EXPECT_EQ(locked, SCDBR_OK);
    EXPECT_EQ(x_handle_free(h_db), HR_OK);
}

struct NfySeen {
    std::vector<std::pair<uint32_t, uint32_t>> events;
    bool valid_at_delete = true;
};

void scdb_seen(HANDLE_T h, uint32_t reason, uint32_t flags, void *tag, uint32_t) {
    auto *seen = static_cast<NfySeen *>(tag);
    seen->events.emplace_back(reason, flags);
    if (reason == 3) seen->valid_at_delete = x_handle_valid(h);
}

TEST(Scdb, OpenersHearOfChangesAndDeletion) {
    Owned own;
    NfySeen seen;
    HANDLE_T reader = NULL_HANDLE;
    ASSERT_EQ(x_scdb_open(own.conn.h(), &reader, &seen, scdb_seen), SCDBR_OK);
    own.add(6, 1, make_rec(6, 100));
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_EQ(seen.events[1], std::make_pair(2u, 0x02u));
    ASSERT_EQ(scdb_delete(own.h), SCDBR_OK);
    own.h = NULL_HANDLE;
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[2].first, 3u);
    EXPECT_FALSE(seen.valid_at_delete);
    EXPECT_FALSE(x_handle_valid(reader));
}

// Two openers of a database its creator deletes, on a handle library that
// hands a freed value out again at once: the delete lets go of both
// openers' record-database values before either hears of it, and the first
// notice's client takes those values for another database. A read through
// the other opener (not told yet) answers SCDBR_INV_HANDLE, never the other
// database's records.
struct TwoOpeners {
    HANDLE_T ah[2] = {NULL_HANDLE, NULL_HANDLE};
    HANDLE_T ah_taken[6] = {};
    const char *ps_other = nullptr;
    bool b_read = false;
    int32_t i4_read = 0;
    uint16_t ui2_count = 0;
};

void read_the_other_opener(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *t = static_cast<TwoOpeners *>(tag);
    if (reason != 3 || t->b_read) return;
    t->b_read = true;
    for (HANDLE_T &taken : t->ah_taken) (void)x_db_get_handle_by_name(t->ps_other, nullptr, nullptr, &taken);
    const HANDLE_T other = h == t->ah[0] ? t->ah[1] : t->ah[0];
    uint32_t ver = 0;
    t->i4_read = x_scdb_get_num_recs(other, SCDB_STREAM_TYPE_ALL, &t->ui2_count, &ver);
}

TEST(ScdbDeleteUnderReaders, AnOpenerNotToldYetDoesNotReadTheDatabaseThatTookItsValue) {
    const tvmw::test::HandleMode mode(true);
    Owned other;
    for (uint16_t pid = 1; pid <= 5; ++pid) other.add(1, pid, make_rec(1, pid));
    char other_name[32];
    (void)std::snprintf(other_name, sizeof other_name, "SCDB_%d", static_cast<int32_t>(other.conn.h()));
    Owned own;
    own.add(1, 1, make_rec(1, 1));
    TwoOpeners t;
    t.ps_other = other_name;
    ASSERT_EQ(x_scdb_open(own.conn.h(), &t.ah[0], &t, read_the_other_opener), SCDBR_OK);
    ASSERT_EQ(x_scdb_open(own.conn.h(), &t.ah[1], &t, read_the_other_opener), SCDBR_OK);
    ASSERT_EQ(scdb_delete(own.h), SCDBR_OK);
    own.h = NULL_HANDLE;
    for (HANDLE_T taken : t.ah_taken) {
        if (taken != NULL_HANDLE) {
            EXPECT_EQ(x_handle_free(taken), HR_OK);
        }
    }
    ASSERT_TRUE(t.b_read);
    EXPECT_EQ(t.i4_read, SCDBR_INV_HANDLE) << "read " << t.ui2_count << " records";
}

// Closing the creator's handle leaves the SCDB to its openers; a new
// scdb_create for the connection takes it over, emptied and with its own
// common data, whether openers are still there or not, and is the creator
// as the first was.
TEST(Scdb, ACreatorThatClosedIsFollowedByANewOne) {
    Connection conn;
    SCDB_COMMON_T common{};
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(scdb_create(conn.h(), &common, &h), SCDBR_OK);
    HANDLE_T reader = NULL_HANDLE;
    ASSERT_EQ(x_scdb_open(conn.h(), &reader, nullptr, nullptr), SCDBR_OK);
    EXPECT_EQ(x_scdb_close(h), SCDBR_OK);
    EXPECT_EQ(x_scdb_close(reader), SCDBR_OK);
    common.aui1_data[0] = 1;
    ASSERT_EQ(scdb_create(conn.h(), &common, &h), SCDBR_OK);
    HANDLE_T second = NULL_HANDLE;
    EXPECT_EQ(scdb_create(conn.h(), &common, &second), SCDBR_FAIL) << "the creator is there";
    ASSERT_EQ(scdb_lock(h), SCDBR_OK);
    const SCDB_REC_ID_T id{1, 1};
    const SCDB_REC_T rec = make_rec(1, 100);
    EXPECT_EQ(scdb_add_rec(h, &id, &rec), SCDBR_OK);
    ASSERT_EQ(scdb_unlock(h), SCDBR_OK);
    // An opener stays through the change of creator and sees the new one's.
    NfySeen seen;
    ASSERT_EQ(x_scdb_open(conn.h(), &reader, &seen, scdb_seen), SCDBR_OK);
    EXPECT_EQ(x_scdb_close(h), SCDBR_OK);
    uint16_t n = 0;
    uint32_t ver = 0;
    EXPECT_EQ(x_scdb_get_num_recs(reader, SCDB_STREAM_TYPE_ALL, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 1);
    common.aui1_data[0] = 2;
    ASSERT_EQ(scdb_create(conn.h(), &common, &h), SCDBR_OK);
    EXPECT_EQ(x_scdb_get_num_recs(reader, SCDB_STREAM_TYPE_ALL, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(x_scdb_get_common(reader, &common), SCDBR_OK);
    EXPECT_EQ(common.aui1_data[0], 2);
    ASSERT_FALSE(seen.events.empty());
    EXPECT_EQ(seen.events.back().first, 2u);
    EXPECT_EQ(seen.events.back().second & 0x14u, 0x14u) << "records deleted, common data changed";
    ASSERT_EQ(scdb_delete(h), SCDBR_OK);
    EXPECT_EQ(seen.events.back().first, 3u);
    EXPECT_FALSE(x_handle_valid(reader));
}

// Openers read the database on threads of their own while its creator
// deletes it: every call through an opener's handle answers (records, none
// found, or invalid handle once the database is gone), in record order and
// in a compare function's order, also when an opener closes its own handle
// during the delete. The control row reads on and deletes nothing. The
// sanitizer runs (values reused at once) see any use of a freed object.
enum class ScdbEnd { kNone, kDelete, kDeleteCompare, kDeleteAndClose };

struct ScdbEndCase {
    const char *name;
    ScdbEnd e_how;
};

int32_t by_pid(const SCDB_REC_T *pt_a, const SCDB_REC_T *pt_b, void *) {
    return pt_a->aui1_data[8] < pt_b->aui1_data[8] ? -1 : (pt_a->aui1_data[8] > pt_b->aui1_data[8] ? 1 : 0);
}

void quiet_nfy(HANDLE_T, uint32_t, uint32_t, void *, uint32_t) {}

bool scdb_answer(int32_t r) { return r == SCDBR_OK || r == SCDBR_NOT_FOUND || r == SCDBR_INV_HANDLE; }

class ScdbDeleteUnderReaders : public ::testing::TestWithParam<ScdbEndCase> {};

TEST_P(ScdbDeleteUnderReaders, EveryCallThroughAnOpenerAnswers) {
    const ScdbEndCase &c = GetParam();
    constexpr uint32_t kReaders = 3;
    // The same rounds under the sanitizers: they are the runs that see a
    // freed object used. The readers read without pause, so the delete
    // meets reads under way.
    for (int round = 0; round < 8; ++round) {
        Owned db;
        for (uint16_t pid = 1; pid <= 6; ++pid) db.add(1, pid, make_rec(1, static_cast<uint16_t>(7 - pid), pid == 3));
        std::atomic<bool> stop{false};
        std::atomic<uint32_t> ready{0};
        std::atomic<uint32_t> done{0};
        std::atomic<uint32_t> wrong{0};
        std::vector<std::thread> readers;
        for (uint32_t t = 0; t < kReaders; ++t) {
            readers.emplace_back([&, t] {
                HANDLE_T h = NULL_HANDLE;
                const bool b_open = x_scdb_open(db.conn.h(), &h, nullptr, quiet_nfy) == SCDBR_OK;
                if (b_open && c.e_how == ScdbEnd::kDeleteCompare) (void)x_scdb_reg_cmp_fcts(h, nullptr, by_pid);
                ready.fetch_add(1);
                bool b_closed = false;
                for (uint32_t i = 0; b_open && !stop.load(); ++i) {
                    SCDB_REC_T rec{};
                    SCDB_REC_ID_T id{};
                    uint32_t ver = 0;
                    uint16_t n = 0;
                    int32_t r[3];
                    r[0] = x_scdb_get_num_recs(h, (i & 1) != 0 ? SCDB_STREAM_TYPE_ALL : 1, &n, &ver);
                    r[1] = x_scdb_get_rec_by_idx(h, 1, static_cast<uint16_t>(i % 7), &id, &rec, &ver);
                    id = SCDB_REC_ID_T{1, 0};
                    r[2] = x_scdb_get_rec(h, &id, &rec);
                    for (int32_t v : r) wrong.fetch_add(scdb_answer(v) ? 0 : 1);
                    if (c.e_how == ScdbEnd::kDeleteAndClose && t == 0 && i == 2) {
                        const int32_t cl = x_scdb_close(h);
                        wrong.fetch_add(cl == SCDBR_OK || cl == SCDBR_INV_HANDLE ? 0 : 1);
                        b_closed = true;
                        break;
                    }
                }
                if (b_open && !b_closed) {
                    const int32_t cl = x_scdb_close(h);
                    wrong.fetch_add(cl == SCDBR_OK || cl == SCDBR_INV_HANDLE ? 0 : 1);
                }
                done.fetch_add(1);
            });
        }
        EXPECT_TRUE(tvmw::test::wait_until([&] { return ready.load() == kReaders; }));
        if (c.e_how != ScdbEnd::kNone) {
            EXPECT_EQ(scdb_delete(db.h), SCDBR_OK);
            db.h = NULL_HANDLE;
        }
        stop = true;
        if (!tvmw::test::wait_until([&] { return done.load() == kReaders; })) {
            ADD_FAILURE() << "a reader still waits";
            std::abort();  // its thread uses this frame
        }
        for (auto &th : readers) th.join();
        ASSERT_EQ(wrong.load(), 0u) << "round " << round;
    }
}

// The same met on purpose: an indexed read in a compare function's order
// through an opener's handle holds the record database's object and is
// about to ask for its read lock when the creator deletes the database
// there. It answers, and uses nothing freed.
struct ReadAhead {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id reader;
    bool b_arrived = false;
    bool b_go = false;
};
ReadAhead *g_read_ahead = nullptr;

void stop_reader_at_lock() {
    ReadAhead *a = g_read_ahead;
    if (a == nullptr || std::this_thread::get_id() != a->reader) return;
    std::unique_lock<std::mutex> g(a->m);
    if (a->b_arrived) return;  // once
    a->b_arrived = true;
    a->cv.notify_all();
    (void)a->cv.wait_for(g, std::chrono::seconds(10), [a] { return a->b_go; });  // the test checks
}

TEST(ScdbDeleteUnderAReader, AReadAtTheLockWhenTheDeleteComesAnswers) {
    {
        Owned db;
        for (uint16_t pid = 1; pid <= 3; ++pid) db.add(1, pid, make_rec(1, pid));
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_scdb_open(db.conn.h(), &h, nullptr, quiet_nfy), SCDBR_OK);
        ASSERT_EQ(x_scdb_reg_cmp_fcts(h, nullptr, by_pid), SCDBR_OK);
        ReadAhead ahead;
        std::promise<int32_t> read_rc;
        std::thread reader;
        {
            std::unique_lock<std::mutex> g(ahead.m);
            g_read_ahead = &ahead;
            tvmw::db::seam::set_lock_ahead(stop_reader_at_lock);
            reader = std::thread([&] {
                {
                    const std::lock_guard<std::mutex> g2(ahead.m);
                    ahead.reader = std::this_thread::get_id();
                }
                SCDB_REC_ID_T id{};
                SCDB_REC_T rec{};
                uint32_t ver = 0;
                read_rc.set_value(x_scdb_get_rec_by_idx(h, 1, 1, &id, &rec, &ver));
            });
            EXPECT_TRUE(ahead.cv.wait_for(g, std::chrono::seconds(10), [&] { return ahead.b_arrived; }));
        }
        EXPECT_EQ(scdb_delete(db.h), SCDBR_OK);
        db.h = NULL_HANDLE;
        {
            const std::lock_guard<std::mutex> g(ahead.m);
            ahead.b_go = true;
            ahead.cv.notify_all();
        }
        auto f = read_rc.get_future();
        const bool b_answered = f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        tvmw::db::seam::set_lock_ahead(nullptr);
        g_read_ahead = nullptr;
        if (!b_answered) {
            ADD_FAILURE() << "the read still waits";
            std::abort();  // its thread uses this frame
        }
        reader.join();
        EXPECT_EQ(f.get(), SCDBR_INV_HANDLE);
        EXPECT_EQ(x_scdb_close(h), SCDBR_INV_HANDLE);  // went with the delete
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScdbDeleteUnderReaders,
    ::testing::Values(ScdbEndCase{"NoDelete", ScdbEnd::kNone}, ScdbEndCase{"Deleted", ScdbEnd::kDelete},
                      ScdbEndCase{"DeletedUnderCompareOrderReads", ScdbEnd::kDeleteCompare},
                      ScdbEndCase{"DeletedWhileAnOpenerClosesItsHandle", ScdbEnd::kDeleteAndClose}),
    [](const ::testing::TestParamInfo<ScdbEndCase> &i) { return std::string(i.param.name); });

// A compare function of an indexed read that ends its thread (pthread_exit,
// or a cancel acted on inside it): the read's hold on the database goes as
// the thread unwinds, and the creator's lock is taken afterwards.
enum class CmpEnd { kReturn, kExit, kCancel, kOsExit };
struct CmpEndCase {
    const char *name;
    CmpEnd e_end;
};

struct CmpEndRun {
    const CmpEndCase *c;
    HANDLE_T h = NULL_HANDLE;
    std::atomic<bool> b_armed{false};
    std::atomic<uint32_t> ui4_calls{0};
    std::mutex m;
    std::condition_variable cv;
    bool b_ending = false;
};

int32_t by_pid_then_end(const SCDB_REC_T *pt_a, const SCDB_REC_T *pt_b, void *tag) {
    auto *run = static_cast<CmpEndRun *>(tag);
    if (run->b_armed.load() && run->ui4_calls.fetch_add(1) == 0) {
        {
            const std::lock_guard<std::mutex> g(run->m);
            run->b_ending = true;
            run->cv.notify_all();
        }
        if (run->c->e_end == CmpEnd::kExit) pthread_exit(nullptr);
        if (run->c->e_end == CmpEnd::kOsExit) x_thread_exit();
        if (run->c->e_end == CmpEnd::kCancel) {
            (void)pthread_cancel(pthread_self());
            pthread_testcancel();
        }
    }
    return by_pid(pt_a, pt_b, nullptr);
}

void *read_in_cmp_order(void *arg) {
    auto *run = static_cast<CmpEndRun *>(arg);
    SCDB_REC_ID_T id{};
    SCDB_REC_T rec{};
    uint32_t ver = 0;
    (void)x_scdb_get_rec_by_idx(run->h, 1, 0, &id, &rec, &ver);
    return nullptr;
}

void read_in_cmp_order_os(void *pv_arg) { (void)read_in_cmp_order(*static_cast<CmpEndRun **>(pv_arg)); }

class ScdbCompareEndsItsThread : public ::testing::TestWithParam<CmpEndCase> {};

TEST_P(ScdbCompareEndsItsThread, TheReadsHoldGoesWithIt) {
    Owned own;
    for (uint16_t pid = 1; pid <= 3; ++pid) own.add(1, pid, make_rec(1, pid));
    CmpEndRun run;
    run.c = &GetParam();
    ASSERT_EQ(x_scdb_open(own.conn.h(), &run.h, nullptr, quiet_nfy), SCDBR_OK);
    ASSERT_EQ(x_scdb_reg_cmp_fcts(run.h, &run, by_pid_then_end), SCDBR_OK);
    own.add(1, 4, make_rec(1, 4));  // the read sorts again
    run.b_armed = true;
    if (run.c->e_end == CmpEnd::kOsExit) {
        HANDLE_T h_thread = NULL_HANDLE;
        CmpEndRun *arg = &run;
        ASSERT_EQ(x_thread_create(&h_thread, "scdb_cmp_end", 65536, 128, read_in_cmp_order_os, sizeof arg, &arg),
                  OSR_OK);
        std::unique_lock<std::mutex> g(run.m);
        ASSERT_TRUE(run.cv.wait_for(g, std::chrono::seconds(10), [&] { return run.b_ending; }));
    } else {
        ASSERT_TRUE(tvmw::test::run_thread_within(read_in_cmp_order, &run, 10));
    }
    EXPECT_GT(run.ui4_calls.load(), 0u);
    auto locked = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = locked->get_future();
    const HANDLE_T h_own = own.h;
    std::thread([h_own, locked] {
        int32_t r = scdb_lock(h_own);
        if (r == SCDBR_OK) r = scdb_unlock(h_own);
        locked->set_value(r);
    }).detach();
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the ended read still holds the database";
        std::abort();  // the locker waits on what this test made
    }
    EXPECT_EQ(f.get(), SCDBR_OK);
    EXPECT_EQ(x_scdb_close(run.h), SCDBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScdbCompareEndsItsThread,
                         ::testing::Values(CmpEndCase{"Returns", CmpEnd::kReturn},
                                           CmpEndCase{"PthreadExit", CmpEnd::kExit},
                                           CmpEndCase{"Cancelled", CmpEnd::kCancel},
                                           CmpEndCase{"OsThreadExit", CmpEnd::kOsExit}),
                         [](const ::testing::TestParamInfo<CmpEndCase> &i) { return std::string(i.param.name); });

TEST(ScdbUtil, StreamInfoAndPids) {
    Owned own;
    own.add(1, 1, make_rec(1, 100));
    own.add(2, 2, make_rec(2, 101));
    own.add(3, 3, make_rec(3, 102));
    own.add(6, 4, make_rec(6, 100));
    SCDB_REC_T recs[4];
    uint16_t n = 4;
    uint32_t ver = 9;
    ASSERT_EQ(x_util_scdb_get_stream_info(own.h, -1, SCDB_PID_ANY, recs, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(recs[2].aui1_data[0], 6);
    EXPECT_NE(ver, 0u);
    n = 4;
    ASSERT_EQ(x_util_scdb_get_stream_info(own.h, 3, 102, recs, &n, &ver), SCDBR_OK);
    EXPECT_EQ(n, 0);
    n = 1;
    ASSERT_EQ(c_util_scdb_get_stream_info(own.h, -1, 100, recs, &n, &ver), SCDBR_BUF_TOO_SMALL);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(recs[0].aui1_data[0], 1);
    n = 0;
    EXPECT_EQ(x_util_scdb_get_stream_info(own.h, -1, 100, recs, &n, &ver), SCDBR_INV_ARG);
    uint16_t pids[4];
    n = 4;
    ASSERT_EQ(x_util_scdb_get_stream_pid_info(own.h, -1, pids, &n, &ver), SCDBR_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pids[0], 100);
    EXPECT_EQ(pids[1], 101);
    n = 1;
    EXPECT_EQ(c_util_scdb_get_stream_pid_info(own.h, -1, pids, &n, &ver), SCDBR_BUF_TOO_SMALL);
}

// A close of an opener's handle by a thread that holds a lock of the
// databases, while that handle's "unlocked" notice runs on the changing
// thread and reads the database whose lock the closer holds: the close
// answers SCDBR_FAIL instead of waiting for the notice (which waits for the
// closer's lock), the handle stays; once the lock goes the notice reads,
// and a close then answers 0. Before, the close and the notice waited for
// each other for good.
struct CloseBesideNotice {
    HANDLE_T h_d2 = NULL_HANDLE;  // a record database the closer locks
    std::atomic<bool> b_first{true};
    std::promise<void> in_notice;
    std::promise<void> go_on;
    std::shared_future<void> go_on_f{go_on.get_future().share()};
    std::promise<int32_t> read;
};

void reading_other_nfy(HANDLE_T, uint32_t ui4_reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<CloseBesideNotice *>(tag);
    if (ui4_reason != 2 || !run->b_first.exchange(false)) return;
    run->in_notice.set_value();
    if (run->go_on_f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return;
    DB_INFO_T info{};
    run->read.set_value(db_get_info(run->h_d2, &info));
}

int32_t within(std::future<int32_t> &f, const char *what) {
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << what << " never answered";
        std::abort();  // its thread uses this frame
    }
    return f.get();
}

TEST(ScdbCloseBesideItsNotice, ByAThreadHoldingALockAnswersBusy) {
    Owned own;
    own.add(1, 1, make_rec(1, 10));
    CloseBesideNotice run;
    const DB_FIELD_INFO_T fields[] = {tvmw::test::field(1, 13)};
    const DB_FIELD_T key = fields[0].e_field_type;
    ASSERT_EQ(db_create(4, DB_MEM_POLICY_GROW, "scdb_close_held", 1, fields, 1, &key, nullptr, nullptr, &run.h_d2),
              DBR_OK);
    HANDLE_T h_reader = NULL_HANDLE;
    ASSERT_EQ(x_scdb_open(own.conn.h(), &h_reader, &run, reading_other_nfy), SCDBR_OK);
    const HANDLE_T h_own = own.h;
    std::future<int32_t> changed = std::async(std::launch::async, [h_own] {
        int32_t r = scdb_lock(h_own);
        SCDB_REC_ID_T id{1, 2};
        const SCDB_REC_T rec = make_rec(1, 20);
        if (r == SCDBR_OK) r = scdb_add_rec(h_own, &id, &rec);
        const int32_t u = scdb_unlock(h_own);  // the reader's notice runs here
        return r != SCDBR_OK ? r : u;
    });
    std::future<void> in_notice = run.in_notice.get_future();
    ASSERT_EQ(in_notice.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no notice";
    std::promise<int32_t> locked;
    std::future<int32_t> locked_f = locked.get_future();
    std::promise<int32_t> closed;
    std::future<int32_t> closed_f = closed.get_future();
    std::promise<void> unlock;
    std::future<void> unlock_f = unlock.get_future();
    std::future<int32_t> unlocked = std::async(std::launch::async, [&] {
        const int32_t l = db_write_lock(run.h_d2);
        locked.set_value(l);
        if (l != DBR_OK) return l;
        closed.set_value(x_scdb_close(h_reader));
        (void)unlock_f.wait_for(std::chrono::seconds(10));
        return db_write_unlock(run.h_d2);
    });
    ASSERT_EQ(within(locked_f, "the lock"), DBR_OK);
    run.go_on.set_value();  // the notice reads the locked database
    EXPECT_EQ(within(closed_f, "the close"), SCDBR_FAIL);
    unlock.set_value();
    EXPECT_EQ(within(unlocked, "the unlock"), DBR_OK);
    std::future<int32_t> read_f = run.read.get_future();
    EXPECT_EQ(within(read_f, "the notice's read"), DBR_OK);
    EXPECT_EQ(within(changed, "the change"), SCDBR_OK);
    EXPECT_EQ(x_scdb_close(h_reader), SCDBR_OK);
    EXPECT_EQ(db_delete(run.h_d2, "scdb_close_held"), DBR_OK);
}

}  // namespace
