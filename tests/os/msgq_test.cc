// test-labels: threads
// Message queues through the public API: ordering, limits, hand-over to
// waiting receivers, deletion, the health watch and a stress run.
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/msgq_lib.h"
#include "tests/os/ipc_test_support.h"
#include "tests/support/late_call.h"
#include "x_ev_group.h"
#include "x_msg_q.h"
#include "x_thread.h"
#include "x_timer.h"

namespace {

using tvmw::test::OsThread;
using tvmw::test::wait_until;
namespace mq = tvmw::os::msgq;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// Receives from one queue. idx starts at 0xFFFF, so the check for 0 shows that the call wrote it;
// after an error it is not looked at. *pz_size goes in as the buffer's size and comes back as the
// length received.
int32_t recv(HANDLE_T h, void *pv_buf, size_t *pz_size, uint32_t ui4_ms) {
    uint16_t idx = 0xFFFF;
    int32_t r = x_msg_q_receive_timeout(&idx, pv_buf, pz_size, &h, 1, ui4_ms);
    if (r == OSR_OK) {
        EXPECT_EQ(idx, 0);
    }
    return r;
}

// Turns a failed receive into its code in angle brackets, so one string comparison covers both
// outcomes: an empty queue with no time to wait gives "<-13>". A message longer than 64 bytes
// would come back cut.
std::string recv_string(HANDLE_T h, uint32_t ui4_ms = 0) {
    char buf[64] = {};
    size_t size = sizeof buf;
    int32_t r = recv(h, buf, &size, ui4_ms);
    return r == OSR_OK ? std::string(buf, size) : "<" + std::to_string(r) + ">";
}

// Counts the threads waiting in a receive. Tests poll it to be sure that a receiver waits before
// they send or delete.
uint32_t receivers(HANDLE_T h) {
    uint32_t n = 0;
    EXPECT_EQ(mq::num_receivers(h, &n), OSR_OK);
    return n;
}

// how_name uses the values as indexes, so a new kind needs its name at the same place there.
enum class How { kSend, kFront, kTwoParts };

// Sends text; a two-part send splits it in the middle.
int32_t send_by(How how, HANDLE_T h, const std::string &text, uint8_t ui1_pri = 0) {
    switch (how) {
    case How::kSend: return x_msg_q_send(h, text.data(), text.size(), ui1_pri);
    case How::kFront: return x_msg_q_send_to_front(h, text.data(), text.size());
    case How::kTwoParts: {
        // Half of a one-character text is 0, and an empty first part is refused, so such a text
        // goes whole as the first part: "x" becomes "x" and nothing, "wxyz" becomes "wx" and "yz".
        size_t half = text.size() / 2;
        return msg_q_send_2_parts(h, text.data(), half == 0 ? text.size() : half, text.data() + half,
                                  half == 0 ? 0 : text.size() - half, ui1_pri);
    }
    }
    return OSR_FAIL;
}

// Keeps each queue made through make() with its name at the same index, and deletes the handles at
// the end. A test that deletes a handle itself may leave it in handles_, where the second delete's
// answer is ignored, or clear the list.
class MsgQ : public ::testing::Test {
protected:
    HANDLE_T make(size_t z_size = 64, uint16_t ui2_count = 16) {
        static std::atomic<unsigned> serial{0};
        char name[24];
        std::snprintf(name, sizeof name, "mqt%u", serial.fetch_add(1));
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_msg_q_create(&h, name, z_size, ui2_count), OSR_OK);
        names_.push_back(name);
        handles_.push_back(h);
        return h;
    }
    const char *name_of(size_t i) const { return names_[i].c_str(); }
    void TearDown() override {
        for (HANDLE_T h : handles_) x_msg_q_delete(h);
    }
    std::vector<std::string> names_;
    std::vector<HANDLE_T> handles_;
};

// ---------------------------------------------------------------------------
// Ordering.

struct Sent {
    How how;
    uint8_t pri;
    const char *text;
};
struct OrderCase {
    const char *name;
    std::vector<Sent> sends;
    std::vector<const char *> received;
};

class MsgQOrder : public MsgQ, public ::testing::WithParamInterface<OrderCase> {};

// The lower number leaves first and equal numbers keep their order: a at 5, b at 1, c at 5, d at 0
// come out as d, b, a, c. The last receive shows that nothing is left over.
TEST_P(MsgQOrder, ReceivedInPriorityOrder) {
    HANDLE_T h = make();
    for (const Sent &s : GetParam().sends) ASSERT_EQ(send_by(s.how, h, s.text, s.pri), OSR_OK);
    for (const char *want : GetParam().received) EXPECT_EQ(recv_string(h), want);
    EXPECT_EQ(recv_string(h), "<-13>");
}

// A message sent to the front passes even queued ones of priority 0, so of two such messages the
// later leaves first.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsgQOrder,
    ::testing::Values(
        OrderCase{"priorities_5_1_5_0",
                  {{How::kSend, 5, "a"}, {How::kSend, 1, "b"}, {How::kSend, 5, "c"}, {How::kSend, 0, "d"}},
                  {"d", "b", "a", "c"}},
        OrderCase{"equal_priorities_keep_order",
                  {{How::kSend, 3, "a"}, {How::kSend, 3, "b"}, {How::kSend, 3, "c"}},
                  {"a", "b", "c"}},
        OrderCase{"middle_goes_before_first_greater",
                  {{How::kSend, 1, "a"}, {How::kSend, 9, "b"}, {How::kSend, 5, "c"}, {How::kSend, 5, "d"}},
                  {"a", "c", "d", "b"}},
        OrderCase{"front_before_queued_priority_0",
                  {{How::kSend, 0, "a"}, {How::kSend, 0, "b"}, {How::kFront, 0, "c"}},
                  {"c", "a", "b"}},
        OrderCase{"later_front_first", {{How::kFront, 0, "a"}, {How::kFront, 0, "b"}}, {"b", "a"}},
        OrderCase{"priority_0_after_front_follows_it", {{How::kFront, 0, "a"}, {How::kSend, 0, "b"}}, {"a", "b"}},
        OrderCase{"two_parts_joined_at_their_priority",
                  {{How::kTwoParts, 2, "wxyz"}, {How::kSend, 1, "q"}, {How::kSend, 3, "r"}},
                  {"q", "wxyz", "r"}}),
    [](const ::testing::TestParamInfo<OrderCase> &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Limits and arguments.

class MsgQHow : public MsgQ, public ::testing::WithParamInterface<How> {};

// For the two-part send the sum counts: 8 is 4 + 4 and fits, 9 is 4 + 5 and does not. The queue
// has room for four messages, so a full queue cannot be the reason.
TEST_P(MsgQHow, ExactSizeFitsOneMoreIsTooBig) {
    HANDLE_T h = make(8, 4);
    EXPECT_EQ(send_by(GetParam(), h, std::string(8, 'x')), OSR_OK);
    EXPECT_EQ(send_by(GetParam(), h, std::string(9, 'x')), OSR_TOO_BIG);
    EXPECT_EQ(recv_string(h), std::string(8, 'x'));
}

// A refused message leaves the queued one untouched, and one receive makes room again.
TEST_P(MsgQHow, FullQueueAnswersTooMany) {
    HANDLE_T h = make(8, 1);
    EXPECT_EQ(send_by(GetParam(), h, "one"), OSR_OK);
    EXPECT_EQ(send_by(GetParam(), h, "two"), OSR_TOO_MANY);
    EXPECT_EQ(recv_string(h), "one");
    EXPECT_EQ(send_by(GetParam(), h, "three"), OSR_OK);
}

TEST_P(MsgQHow, WaitingReceiverGetsTheMessage) {
    HANDLE_T h = make(128, 2);
    std::string got;
    OsThread receiver([&] { got = recv_string(h, tvmw::os::kWaitForever); });
    // Sending earlier would put the message into the queue and test the ordinary path instead of
    // the hand-over.
    ASSERT_TRUE(wait_until([&] { return receivers(h) == 1; }));
    ASSERT_EQ(send_by(GetParam(), h, "handed over"), OSR_OK);
    ASSERT_TRUE(receiver.join());
    EXPECT_EQ(got, "handed over");
    uint16_t n = 99;
    EXPECT_EQ(x_msg_q_num_msgs(h, &n), OSR_OK);
    EXPECT_EQ(n, 0);
}

std::string how_name(const ::testing::TestParamInfo<How> &p) {
    static const char *const kNames[] = {"send", "to_front", "two_parts"};
    return kNames[static_cast<int>(p.param)];
}

// Send to front and two-part sends copy outside the critical section; a
// receiver that begins waiting during that copy must get the message.
class MsgQCopyOutside : public MsgQHow {};

// The hook runs inside the send, during its copy, and holds it until a receiver waits; the send
// then goes on. The hook lambdas capture nothing, so what they share with the test is static and
// is reset for each parameter.
TEST_P(MsgQCopyOutside, ReceiverThatBeganWaitingDuringTheCopyGetsTheMessage) {
    static HANDLE_T s_h;
    static std::string s_got;
    static int32_t s_r;
    static OsThread *s_receiver;
    s_h = make(32, 2);
    s_got.clear();
    s_r = OSR_FAIL;
    tvmw::os::seam::set_hook(tvmw::os::seam::Hook::kMsgQCopy, [] {
        s_receiver = new OsThread([] {
            char buf[32];
            size_t size = sizeof buf;
            // The 3000 ms limit ends the receive with an error if the message went into the queue
            // past the waiting thread.
            s_r = recv(s_h, buf, &size, 3000);
            if (s_r == OSR_OK) s_got.assign(buf, size);
        });
        EXPECT_TRUE(wait_until([] { return receivers(s_h) == 1; }));
    });
    EXPECT_EQ(send_by(GetParam(), s_h, "in between"), OSR_OK);
    tvmw::os::seam::set_hook(tvmw::os::seam::Hook::kMsgQCopy, nullptr);
    ASSERT_NE(s_receiver, nullptr);
    EXPECT_TRUE(s_receiver->join());
    delete s_receiver;
    s_receiver = nullptr;
    EXPECT_EQ(s_r, OSR_OK);
    EXPECT_EQ(s_got, "in between");
}

// The queue's last handle goes while a sender copies into its reserved slot:
// the sender answers an invalid handle and the queue's memory goes with it.
TEST_P(MsgQCopyOutside, QueueDeletedDuringTheCopy) {
    static HANDLE_T s_h;
    s_h = make(32, 2);
    // The hook deletes this handle, so TearDown must not see it. names_ stays, and the attach at
    // the end still has the name to ask for.
    handles_.clear();
    tvmw::os::seam::set_hook(tvmw::os::seam::Hook::kMsgQCopy, [] { EXPECT_EQ(x_msg_q_delete(s_h), OSR_OK); });
    EXPECT_EQ(send_by(GetParam(), s_h, "too late"), OSR_INV_HANDLE);
    tvmw::os::seam::set_hook(tvmw::os::seam::Hook::kMsgQCopy, nullptr);
    HANDLE_T h2 = NULL_HANDLE;
    EXPECT_EQ(x_msg_q_attach(&h2, name_of(0)), OSR_NOT_EXIST);
}

INSTANTIATE_TEST_SUITE_P(Each, MsgQHow, ::testing::Values(How::kSend, How::kFront, How::kTwoParts), how_name);
// The plain send is left out, because these tests need a kind that copies outside the critical
// section.
INSTANTIATE_TEST_SUITE_P(Each, MsgQCopyOutside, ::testing::Values(How::kFront, How::kTwoParts), how_name);

struct CreateCase {
    const char *name;
    bool b_handle;
    const char *ps_name;
    size_t z_size;
    uint16_t ui2_count;
    int32_t i4_result;
};

class MsgQCreate : public MsgQ, public ::testing::WithParamInterface<CreateCase> {};

// Size and count share the same limits: 0 and 4096 are refused, 4095 is taken. The rows can share
// a name, since a queue that does get created is deleted at once.
TEST_P(MsgQCreate, Answers) {
    const CreateCase &c = GetParam();
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_msg_q_create(c.b_handle ? &h : nullptr, c.ps_name, c.z_size, c.ui2_count);
    EXPECT_EQ(r, c.i4_result);
    if (r == OSR_OK) {
        EXPECT_EQ(x_msg_q_delete(h), OSR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MsgQCreate,
                         ::testing::Values(CreateCase{"null_handle", false, "mqc", 8, 1, OSR_INV_ARG},
                                           CreateCase{"null_name", true, nullptr, 8, 1, OSR_INV_ARG},
                                           CreateCase{"empty_name", true, "", 8, 1, OSR_INV_ARG},
                                           CreateCase{"size_0", true, "mqc", 0, 1, OSR_INV_ARG},
                                           CreateCase{"size_4096", true, "mqc", 4096, 1, OSR_INV_ARG},
                                           CreateCase{"count_0", true, "mqc", 8, 0, OSR_INV_ARG},
                                           CreateCase{"count_4096", true, "mqc", 8, 4096, OSR_INV_ARG},
                                           CreateCase{"largest", true, "mqc", 4095, 4095, OSR_OK}),
                         [](const ::testing::TestParamInfo<CreateCase> &p) { return std::string(p.param.name); });

// The names differ at the seventeenth character, which does not count: Y collides with X, and Z
// attaches to the queue made as X. After both handles are deleted the 16 common characters find
// nothing.
TEST_F(MsgQ, NamesAreUniqueOnTheirFirst16Bytes) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_msg_q_create(&h, "0123456789abcdefX", 8, 1), OSR_OK);
    HANDLE_T h2 = NULL_HANDLE;
    EXPECT_EQ(x_msg_q_create(&h2, "0123456789abcdefY", 8, 1), OSR_EXIST);
    EXPECT_EQ(x_msg_q_attach(&h2, "0123456789abcdefZ"), OSR_OK);
    EXPECT_EQ(x_msg_q_delete(h2), OSR_OK);
    EXPECT_EQ(x_msg_q_delete(h), OSR_OK);
    EXPECT_EQ(x_msg_q_attach(&h2, "0123456789abcdef"), OSR_NOT_EXIST);
}

TEST_F(MsgQ, ReceiveArgumentsAreChecked) {
    HANDLE_T h = make();
    HANDLE_T two[2] = {h, h};
    char buf[8];
    size_t size = sizeof buf;
    size_t zero = 0;
    uint16_t idx = 0;
    EXPECT_EQ(x_msg_q_receive(&idx, buf, &size, two, 2, X_MSGQ_OPTION_NOWAIT), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_receive(&idx, buf, &size, &h, 1, 3), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_receive(&idx, buf, &zero, &h, 1, X_MSGQ_OPTION_NOWAIT), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_receive(&idx, nullptr, &size, &h, 1, X_MSGQ_OPTION_NOWAIT), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_receive(&idx, buf, nullptr, &h, 1, X_MSGQ_OPTION_NOWAIT), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_receive(nullptr, buf, &size, &h, 1, X_MSGQ_OPTION_NOWAIT), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_receive_timeout(&idx, buf, &size, two, 2, 5), OSR_INV_ARG);
    // The same arguments with nothing wrong get past the checks and find the queue empty, so each
    // refusal above comes from its one bad argument.
    EXPECT_EQ(x_msg_q_receive(&idx, buf, &size, &h, 1, X_MSGQ_OPTION_NOWAIT), OSR_NO_MSG);
    EXPECT_EQ(x_msg_q_receive_timeout(&idx, buf, &size, &h, 1, 0), OSR_NO_MSG);
    // The test's own thread is not a thread of the OS layer.
    EXPECT_EQ(x_msg_q_receive(&idx, buf, &size, &h, 1, X_MSGQ_OPTION_WAIT), OSR_FAIL);
    EXPECT_EQ(x_msg_q_receive_timeout(&idx, buf, &size, &h, 1, 5), OSR_FAIL);
}

TEST_F(MsgQ, SendArgumentsAreChecked) {
    HANDLE_T h = make(8, 2);
    EXPECT_EQ(x_msg_q_send(h, nullptr, 1, 0), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_send(h, "x", 0, 0), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_send_to_front(h, nullptr, 1), OSR_INV_ARG);
    EXPECT_EQ(msg_q_send_2_parts(h, nullptr, 1, "x", 1, 0), OSR_INV_ARG);
    EXPECT_EQ(msg_q_send_2_parts(h, "x", 0, "x", 1, 0), OSR_INV_ARG);
    // A NULL second part counts as empty, whatever its size says.
    EXPECT_EQ(msg_q_send_2_parts(h, "abcd", 4, nullptr, 100, 0), OSR_OK);
    EXPECT_EQ(msg_q_send_2_parts(h, "abcd", 4, "efghi", 5, 0), OSR_TOO_BIG);
    EXPECT_EQ(recv_string(h), "abcd");
}

TEST_F(MsgQ, HandlesOfOtherKindsAreRefused) {
    HANDLE_T h_timer = NULL_HANDLE;
    ASSERT_EQ(x_timer_create(&h_timer), OSR_OK);
    // Three ways to be wrong: no handle, a live handle of another kind and a made-up number. The
    // outputs stay unread, as each call has to stop at the handle.
    for (HANDLE_T bad : {NULL_HANDLE, h_timer, HANDLE_T{0xDEADBEEF}}) {
        uint16_t n;
        uint32_t size;
        char buf[4];
        size_t z = sizeof buf;
        EXPECT_EQ(x_msg_q_send(bad, "x", 1, 0), OSR_INV_HANDLE);
        EXPECT_EQ(x_msg_q_send_to_front(bad, "x", 1), OSR_INV_HANDLE);
        EXPECT_EQ(recv(bad, buf, &z, 0), OSR_INV_HANDLE);
        EXPECT_EQ(x_msg_q_num_msgs(bad, &n), OSR_INV_HANDLE);
        EXPECT_EQ(x_msg_q_get_max_msg_size(bad, &size), OSR_INV_HANDLE);
        EXPECT_EQ(x_msg_q_delete(bad), OSR_INV_HANDLE);
    }
    // Nobody but x_msg_q_delete frees a queue's handle.
    HANDLE_T h = make();
    EXPECT_NE(x_handle_free(h), HR_OK);
    EXPECT_EQ(x_msg_q_send(h, "x", 1, 0), OSR_OK);
    EXPECT_EQ(x_timer_delete(h_timer), OSR_OK);
}

TEST_F(MsgQ, CountsAndSizes) {
    HANDLE_T h = make(100, 3);
    uint32_t size = 0;
    uint16_t n = 99;
    EXPECT_EQ(x_msg_q_get_max_msg_size(h, &size), OSR_OK);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(x_msg_q_num_msgs(h, nullptr), OSR_INV_ARG);
    EXPECT_EQ(x_msg_q_get_max_msg_size(h, nullptr), OSR_INV_ARG);
    ASSERT_EQ(x_msg_q_send(h, "a", 1, 0), OSR_OK);
    ASSERT_EQ(x_msg_q_send(h, "b", 1, 0), OSR_OK);
    EXPECT_EQ(x_msg_q_num_msgs(h, &n), OSR_OK);
    EXPECT_EQ(n, 2);
}

TEST_F(MsgQ, LongMessageIsCutToTheBuffer) {
    HANDLE_T h = make(128, 4);
    std::string msg(100, '\0');
    // Byte i holds the value i, so byte 60 is not 0: one byte too many would show in buf[60], the
    // spare one past the size given.
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<char>(i);
    ASSERT_EQ(x_msg_q_send(h, msg.data(), msg.size(), 0), OSR_OK);
    char buf[61] = {};
    size_t size = 60;
    ASSERT_EQ(recv(h, buf, &size, 0), OSR_OK);
    EXPECT_EQ(size, 60u);
    EXPECT_EQ(std::memcmp(buf, msg.data(), 60), 0);
    EXPECT_EQ(buf[60], 0) << "wrote past the buffer size";
}

// The same cut on the hand-over path, where the message goes to a thread already waiting: size
// comes back as the 60 bytes copied, not the 100 sent.
TEST_F(MsgQ, WaitingReceiverWithSmallBufferGetsItsSize) {
    HANDLE_T h = make(128, 4);
    std::string msg(100, 'm');
    msg[0] = 'A';
    std::array<char, 64> buf{};
    size_t size = 60;
    int32_t r = OSR_FAIL;
    OsThread receiver([&] { r = recv(h, buf.data(), &size, tvmw::os::kWaitForever); });
    ASSERT_TRUE(wait_until([&] { return receivers(h) == 1; }));
    ASSERT_EQ(x_msg_q_send(h, msg.data(), msg.size(), 7), OSR_OK);
    ASSERT_TRUE(receiver.join());
    EXPECT_EQ(r, OSR_OK);
    EXPECT_EQ(size, 60u);
    EXPECT_EQ(std::string(buf.data(), 60), msg.substr(0, 60));
    EXPECT_EQ(buf[60], 0);
}

TEST_F(MsgQ, ReceiveTimesOutInAThreadOfTheOsLayer) {
    HANDLE_T h = make();
    int32_t r = OSR_OK;
    OsThread receiver([&] {
        char buf[8];
        size_t size = sizeof buf;
        r = recv(h, buf, &size, 20);
    });
    ASSERT_TRUE(receiver.join());
    EXPECT_EQ(r, OSR_TIMEOUT);
    EXPECT_EQ(receivers(h), 0u);
    // The timed-out receiver left nothing behind: the next message is queued.
    ASSERT_EQ(x_msg_q_send(h, "later", 5, 0), OSR_OK);
    EXPECT_EQ(recv_string(h), "later");
}

TEST_F(MsgQ, AttachedHandleOutlivesTheCreatorsHandle) {
    HANDLE_T h = make();
    HANDLE_T h2 = NULL_HANDLE;
    ASSERT_EQ(x_msg_q_attach(&h2, name_of(0)), OSR_OK);
    ASSERT_EQ(x_msg_q_send(h, "kept", 4, 0), OSR_OK);
    ASSERT_EQ(x_msg_q_delete(h), OSR_OK);
    // The creator's handle is gone at once, while h2 keeps the queue and its message alive.
    EXPECT_EQ(x_msg_q_send(h, "x", 1, 0), OSR_INV_HANDLE);
    EXPECT_EQ(recv_string(h2), "kept");
    EXPECT_EQ(x_msg_q_send(h2, "more", 4, 0), OSR_OK);
    EXPECT_EQ(recv_string(h2), "more");
    HANDLE_T h3 = NULL_HANDLE;
    EXPECT_EQ(x_msg_q_create(&h3, name_of(0), 8, 1), OSR_EXIST);
    ASSERT_EQ(x_msg_q_delete(h2), OSR_OK);
    // With the last handle the name is free again.
    ASSERT_EQ(x_msg_q_create(&h3, name_of(0), 8, 1), OSR_OK);
    EXPECT_EQ(x_msg_q_delete(h3), OSR_OK);
    EXPECT_EQ(x_msg_q_attach(&h2, "no such queue"), OSR_NOT_EXIST);
}

TEST_F(MsgQ, ManyAttachesDoNotWrapTheReferenceCount) {
    HANDLE_T h = make();
    // 300 attaches and the creator's handle make 301 references, more than 8 bits hold: a count
    // kept there would stand at 45 and reach 0 too early. After 299 + 1 deletions the last handle
    // still has to work.
    std::vector<HANDLE_T> extra(300);
    for (HANDLE_T &a : extra) ASSERT_EQ(x_msg_q_attach(&a, name_of(0)), OSR_OK);
    for (size_t i = 0; i + 1 < extra.size(); ++i) ASSERT_EQ(x_msg_q_delete(extra[i]), OSR_OK);
    ASSERT_EQ(x_msg_q_delete(h), OSR_OK);
    EXPECT_EQ(x_msg_q_send(extra.back(), "alive", 5, 0), OSR_OK);
    EXPECT_EQ(recv_string(extra.back()), "alive");
    EXPECT_EQ(x_msg_q_delete(extra.back()), OSR_OK);
}

TEST_F(MsgQ, DeletingTheLastHandleWakesWaitersWithAnError) {
    HANDLE_T h = make();
    handles_.clear();
    std::atomic<int32_t> r1{OSR_OK};
    std::atomic<int32_t> r2{OSR_OK};
    OsThread a([&] {
        char buf[8];
        size_t size = sizeof buf;
        r1 = recv(h, buf, &size, tvmw::os::kWaitForever);
    });
    OsThread b([&] {
        char buf[8];
        size_t size = sizeof buf;
        r2 = recv(h, buf, &size, 60000);
    });
    // Both have to be waiting before the delete; a receive that began after it would get the same
    // OSR_INV_HANDLE without ever being woken.
    ASSERT_TRUE(wait_until([&] { return receivers(h) == 2; }));
    ASSERT_EQ(x_msg_q_delete(h), OSR_OK);
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    EXPECT_EQ(r1.load(), OSR_INV_HANDLE);
    EXPECT_EQ(r2.load(), OSR_INV_HANDLE);
}

// ---------------------------------------------------------------------------
// Health watch. Only this test's queues exist while it runs, and with at most
// four queues every pass visits each.

class MsgQHealth : public MsgQ {
protected:
    // The switch is shared by all queues, and a test here turns it off. It goes back on even when
    // a test has failed.
    void TearDown() override {
        msg_q_health_check(TRUE);
        MsgQ::TearDown();
    }
};

// Death tests run before all others, while no thread but the (idle) tick
// thread exists: the forked child inherits no lock held elsewhere. (A
// re-executing death test cannot run under qemu-user.)
using MsgQHealthDeathTest = MsgQHealth;

// Everything in the braces happens in the child, so its queue and its name are unknown to the test
// process. The stop has to come within the 70 passes: a child that runs through the loop does not
// exit with 86.
TEST_F(MsgQHealthDeathTest, StuckWatchedQueueStopsTheSet) {
    EXPECT_EXIT(
        {
            HANDLE_T h = make();
            x_msg_q_health_check(name_of(0), TRUE);
            x_msg_q_send(h, "stuck", 5, 0);
            for (int i = 0; i < 70; ++i) mq::health_pass();
        },
        ::testing::ExitedWithCode(86), "line 1147, code 0x00300000");
}

TEST_F(MsgQHealth, BusyQueueThatDrainsDoesNotStop) {
    HANDLE_T h = make(8, 8);
    ASSERT_EQ(x_msg_q_health_check(name_of(0), TRUE), OSR_OK);
    // This message puts the queue one ahead: each round adds one and takes one, so every pass
    // finds exactly one queued. 300 passes are well over the 70 within which a stuck queue stops
    // the process, so progress must keep the watch quiet.
    ASSERT_EQ(x_msg_q_send(h, "x", 1, 0), OSR_OK);
    for (int i = 0; i < 300; ++i) {
        // Never empty at a visit, yet work moves through it.
        ASSERT_EQ(x_msg_q_send(h, "y", 1, 0), OSR_OK);
        EXPECT_NE(recv_string(h), "<-13>");
        mq::health_pass();
    }
}

TEST_F(MsgQHealth, UnwatchedOrSwitchedOffNeverStops) {
    HANDLE_T h = make();
    HANDLE_T w = make();
    // Two reasons for no stop, one after the other: h is stuck but not watched, then w is watched
    // and stuck while the general switch is off. A stop would end the whole test program.
    ASSERT_EQ(x_msg_q_send(h, "stuck", 5, 0), OSR_OK);
    for (int i = 0; i < 100; ++i) mq::health_pass();
    ASSERT_EQ(x_msg_q_health_check(name_of(1), TRUE), OSR_OK);
    ASSERT_EQ(x_msg_q_send(w, "stuck", 5, 0), OSR_OK);
    msg_q_health_check(FALSE);
    for (int i = 0; i < 100; ++i) mq::health_pass();
    EXPECT_EQ(x_msg_q_health_check("no such queue", TRUE), OSR_NOT_EXIST);
    EXPECT_EQ(x_msg_q_health_check(nullptr, TRUE), OSR_INV_ARG);
}

TEST_F(MsgQHealth, WatchThreadStartsOnce) {
    // The thread lives as long as the process: only the first run of this
    // test (of a --gtest_repeat) starts it.
    static bool s_started = false;
    EXPECT_EQ(x_msg_q_health_check_start(), s_started ? OSR_EXIST : OSR_OK);
    s_started = true;
    EXPECT_EQ(x_msg_q_health_check_start(), OSR_EXIST) << "\"msgqhealth\" runs already";
}

TEST_F(MsgQHealth, DeletedQueuesAreNotVisited) {
    std::vector<HANDLE_T> hs;
    // Seven queues are more than one pass visits, so the pass leaves the cursor between them.
    for (int i = 0; i < 7; ++i) {
        hs.push_back(make());
        ASSERT_EQ(x_msg_q_health_check(name_of(i), TRUE), OSR_OK);
    }
    mq::health_pass();  // the cursor now rests inside the list
    // Deletes the queue the cursor rests on along with the others; the later passes must go on
    // from a queue that exists.
    for (HANDLE_T h : hs) ASSERT_EQ(x_msg_q_delete(h), OSR_OK);
    handles_.clear();
    HANDLE_T h = make();
    ASSERT_EQ(x_msg_q_send(h, "x", 1, 0), OSR_OK);
    for (int i = 0; i < 10; ++i) mq::health_pass();
}

// ---------------------------------------------------------------------------
// Stress: every kind of send against receivers that wait with and without
// limits. A lost hand-over hangs a round (caught by the deadline); a message
// lost or given twice breaks the sequence.

constexpr int kQueueRounds = 10000;

// The sender waits for the acknowledgement of round i before it sends i + 1, so the queue holds at
// most one message and a loss or a double shows as a wrong number at once. The shared failure
// count ends both loops.
TEST_F(MsgQ, StressPingPongEverySendKind) {
    HANDLE_T to = make(16, 4);
    HANDLE_T back = make(16, 4);
    std::atomic<int> failures{0};
    OsThread receiver([&] {
        for (int i = 0; i < kQueueRounds && failures == 0; ++i) {
            int32_t seq = -1;
            size_t size = sizeof seq;
            int32_t r;
            // Sends change with i % 3 and receives with i % 2, so six rounds bring each kind of
            // send together with both kinds of wait.
            if (i % 2 == 0) {
                // Short limits that often run out just as the message comes.
                do {
                    size = sizeof seq;
                    r = recv(to, &seq, &size, 1);
                } while (r == OSR_TIMEOUT);
            } else {
                r = recv(to, &seq, &size, 20000);
            }
            if (r != OSR_OK || size != sizeof seq || seq != i) {
                ADD_FAILURE() << "round " << i << ": r " << r << " seq " << seq;
                ++failures;
            }
            // Goes out after a failure too, so the sender need not sit out its 20000 ms.
            x_msg_q_send(back, &i, sizeof i, 0);
        }
    });
    OsThread sender([&] {
        for (int32_t i = 0; i < kQueueRounds && failures == 0; ++i) {
            int32_t r;
            switch (i % 3) {
            case 0: r = x_msg_q_send_to_front(to, &i, sizeof i); break;
            case 1: r = msg_q_send_2_parts(to, &i, 1, reinterpret_cast<char *>(&i) + 1, sizeof i - 1, 4); break;
            default: r = x_msg_q_send(to, &i, sizeof i, 9); break;
            }
            int32_t ack = -1;
            size_t size = sizeof ack;
            if (r != OSR_OK || recv(back, &ack, &size, 20000) != OSR_OK || ack != i) {
                ADD_FAILURE() << "round " << i << ": send " << r << " ack " << ack;
                ++failures;
            }
        }
    });
    ASSERT_TRUE(sender.join());
    ASSERT_TRUE(receiver.join());
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(MsgQ, StressManySendersAndReceiversLoseNothing) {
    constexpr int kSenders = 2;
    constexpr int kPerSender = kQueueRounds / kSenders;
    HANDLE_T h = make(8, 8);
    // One counter per message: sender 1's number 7 counts at 1 * 5000 + 7 = 5007. Each must end at
    // 1, so 0 is a loss and 2 a double.
    std::vector<std::atomic<int>> seen(kSenders * kPerSender);
    std::atomic<int> received{0};
    auto receive_all = [&] {
        while (received < kSenders * kPerSender) {
            uint32_t msg[2] = {};
            size_t size = sizeof msg;
            int32_t r = recv(h, msg, &size, 1 + received % 3);
            // A timeout is the chance to look at the total again; without a limit, a receiver
            // could wait for ever once the other has taken the last message.
            if (r == OSR_TIMEOUT) continue;
            ASSERT_EQ(r, OSR_OK);
            ASSERT_EQ(size, sizeof msg);
            ASSERT_LT(msg[0], uint32_t{kSenders});
            ASSERT_LT(msg[1], uint32_t{kPerSender});
            ++seen[msg[0] * kPerSender + msg[1]];
            ++received;
        }
    };
    auto send_all = [&](uint32_t id) {
        for (uint32_t i = 0; i < kPerSender; ++i) {
            uint32_t msg[2] = {id, i};
            int32_t r;
            do {
                switch (i % 3) {
                case 0: r = x_msg_q_send_to_front(h, msg, sizeof msg); break;
                case 1: r = msg_q_send_2_parts(h, msg, 4, msg + 1, 4, 2); break;
                // The priority is the low byte of i, so it wraps: i = 302 is sent with 46.
                default: r = x_msg_q_send(h, msg, sizeof msg, static_cast<uint8_t>(i)); break;
                }
                // A full queue is no failure: the sender gives way and tries the same message
                // again.
                if (r == OSR_TOO_MANY) x_thread_delay(0);
            } while (r == OSR_TOO_MANY);
            ASSERT_EQ(r, OSR_OK);
        }
    };
    {
        // The counters are read after this block, so the four threads have to be over when it
        // closes.
        OsThread r1(receive_all);
        OsThread r2(receive_all);
        OsThread s1([&] { send_all(0); });
        OsThread s2([&] { send_all(1); });
    }
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "message " << i;
    uint16_t left = 99;
    EXPECT_EQ(x_msg_q_num_msgs(h, &left), OSR_OK);
    EXPECT_EQ(left, 0);
}

// A host may call in from a pthread key's destructor of its own, on a thread
// of the OS layer that received before, after glibc destroyed the thread's
// C++ thread-locals. The thread's record went with its entry, even for a key
// the host made before the OS layer started (whose destructor runs before
// the OS layer's own key is cleared): every round receives what is queued,
// and only the call on the thread itself waited.
// The last call from a key's destructor has come back.
class KeyRunEnd {
public:
    // Notifies while the lock is held, so the waiter cannot return and free the object while
    // notify_all still uses it.
    void mark() {
        const std::lock_guard<std::mutex> g(m_);
        done_ = true;
        cv_.notify_all();
    }
    // Answers false at the deadline. The flag also covers a mark() that came before the wait.
    bool wait() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, tvmw::test::kDeadline, [&] { return done_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Shared by the test and the ending thread without a lock around the fields; the test reads the
// results after end.wait(), whose mutex orders them.
struct LateQ {
    HANDLE_T h = NULL_HANDLE;
    int made = 0;
    int waited = 0;  // receives that waited for a hand-over
    bool answers[tvmw::test::kLateCalls] = {};
    KeyRunEnd end;
};

void late_q_from_key(void *pv);

// Made as the program loads, before the OS layer starts.
struct EarlyKey {
    pthread_key_t key{};
    // Must follow key: members are initialised in order of declaration, and key{} would otherwise
    // wipe the key just made.
    bool made = pthread_key_create(&key, late_q_from_key) == 0;
};
const EarlyKey g_early_key;

// Goes one of two ways, by whether the thread still has its record. With one, the receive waits
// and a helper sends once it is seen waiting; without one, a message is queued first and taken
// with no wait.
bool late_q_call(LateQ *q) {
    if (tvmw::os::thread_current() == nullptr) {  // no record: no receive may wait
        return x_msg_q_send(q->h, "queued", 6, 0) == OSR_OK && recv_string(q->h) == "queued";
    }
    ++q->waited;
    std::thread sender([q] {
        if (wait_until([q] { return receivers(q->h) == 1; })) (void)x_msg_q_send(q->h, "handed", 6, 0);
    });
    const std::string got = recv_string(q->h, 20000);
    sender.join();
    return got == "handed";
}

void late_q_from_key(void *pv) {
    auto *q = static_cast<LateQ *>(pv);
    q->answers[q->made] = late_q_call(q);
    // pthread clears the value before it calls the destructor; setting it again asks for one more
    // round, until kLateCalls answers are in.
    if (++q->made < tvmw::test::kLateCalls) {
        (void)pthread_setspecific(g_early_key.key, q);
        return;
    }
    // From here on the test may free q, so nothing touches it afterwards.
    q->end.mark();
}

TEST_F(MsgQ, ReceivesFromAHostKeyDestructorAtTheThreadsEndAnswer) {
    ASSERT_TRUE(g_early_key.made);
    auto q = std::make_unique<LateQ>();
    q->h = make(16, 4);
    {
        LateQ *pq = q.get();
        OsThread t([pq] {
            // Call 0 runs in the thread's body, where it has its record. made goes to 1 before the
            // key is set, so the destructor's answers begin at index 1.
            pq->answers[0] = late_q_call(pq);
            pq->made = 1;
            (void)pthread_setspecific(g_early_key.key, pq);
        });
    }
    if (!q->end.wait()) {
        (void)q.release();  // the thread may still use it
        FAIL() << "the thread's last calls did not come back";
    }
    for (int i = 0; i < tvmw::test::kLateCalls; ++i) EXPECT_TRUE(q->answers[i]) << "call " << i;
    EXPECT_EQ(q->waited, 1) << "a call from the key's destructor found the thread's record";
}

// The same early key on a thread that ends through x_thread_exit: from its
// destructor, the calls that need the thread's record find none (they read
// the freed record before) and answer so; a receive that would have to wait
// cannot be served there, while one that finds a message takes it.
struct LateSelf {
    HANDLE_T h_q = NULL_HANDLE;
    HANDLE_T h_grp = NULL_HANDLE;
    HANDLE_T h_self_before = NULL_HANDLE;
    // The results start at OSR_OK, which is not what the test expects, so a call that was not made
    // shows.
    int32_t i4_self = OSR_OK;
    HANDLE_T h_self = NULL_HANDLE;
    int32_t i4_get_pvt = OSR_OK;
    int32_t i4_set_pvt = OSR_OK;
    int32_t i4_ev_wait = OSR_OK;
    int32_t i4_wait_recv = OSR_OK;
    std::string queued_recv;
    std::atomic<bool> b_recv_over{false};
    KeyRunEnd end;
};

void late_self_from_key(void *pv);

struct EarlySelfKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, late_self_from_key) == 0;
};
const EarlySelfKey g_early_self;

void late_self_from_key(void *pv) {
    auto *s = static_cast<LateSelf *>(pv);
    s->i4_self = x_thread_self(&s->h_self);
    void *pv_got = nullptr;
    s->i4_get_pvt = x_thread_get_pvt(0x51, &pv_got);
    s->i4_set_pvt = x_thread_set_pvt(0x52, nullptr, s);
    EV_GRP_EVENT_T e_got = 0;
    s->i4_ev_wait = x_ev_group_wait_event_timeout(s->h_grp, 1, &e_got, EV_GRP_OPERATION_WAIT_ANY, 5000);
    // A sender stands by in case the receive waits after all.
    std::thread sender([s] {
        // Waits for either outcome of the receive: over, or waiting. If it does wait, the message
        // lets it come back with OSR_OK, and the test fails on that answer instead of sitting out
        // the 20000 ms.
        if (wait_until([s] { return s->b_recv_over.load() || receivers(s->h_q) == 1; }) && !s->b_recv_over.load()) {
            (void)x_msg_q_send(s->h_q, "handed", 6, 0);
        }
    });
    char buf[16] = {};
    size_t size = sizeof buf;
    uint16_t idx = 0;
    s->i4_wait_recv = x_msg_q_receive_timeout(&idx, buf, &size, &s->h_q, 1, 20000);
    // Must come before the join, or the helper would keep polling for a receiver that does not
    // appear.
    s->b_recv_over.store(true);
    sender.join();
    s->queued_recv = x_msg_q_send(s->h_q, "queued", 6, 0) == OSR_OK ? recv_string(s->h_q) : "<send>";
    s->end.mark();
}

void late_self_entry(void *pv_arg) {
    // The argument handed to x_thread_create is the pointer ps itself, by address and size, so
    // pv_arg points to a pointer.
    LateSelf *s = *static_cast<LateSelf **>(pv_arg);
    (void)x_thread_self(&s->h_self_before);
    (void)x_thread_set_pvt(0x51, nullptr, s);
    (void)pthread_setspecific(g_early_self.key, s);
    // The key was set before this call, so its destructor runs as the thread ends here.
    x_thread_exit();
}

TEST_F(MsgQ, CallsFromAnEarlyHostKeyAfterXThreadExitFindNoRecord) {
    ASSERT_TRUE(g_early_self.made);
    auto s = std::make_unique<LateSelf>();
    s->h_q = make(16, 4);
    ASSERT_EQ(x_ev_group_create(&s->h_grp, "lateself", 0), OSR_OK);
    LateSelf *ps = s.get();
    HANDLE_T h_thread = NULL_HANDLE;
    ASSERT_EQ(x_thread_create(&h_thread, "lateself", 8192, 128, late_self_entry, sizeof ps, &ps), OSR_OK);
    if (!s->end.wait()) {
        (void)s.release();  // the thread may still use it
        FAIL() << "the calls from the key's destructor did not come back";
    }
    EXPECT_NE(s->h_self_before, NULL_HANDLE);
    EXPECT_EQ(s->i4_self, OSR_NOT_EXIST);
    EXPECT_EQ(s->h_self, NULL_HANDLE);
    EXPECT_EQ(s->i4_get_pvt, OSR_NOT_EXIST);
    EXPECT_EQ(s->i4_set_pvt, OSR_NOT_EXIST);
    EXPECT_EQ(s->i4_ev_wait, OSR_NOT_EXIST);
    // The same answer as on a thread outside the OS layer, as ReceiveArgumentsAreChecked shows.
    EXPECT_EQ(s->i4_wait_recv, OSR_FAIL);
    EXPECT_EQ(s->queued_recv, "queued");
    EXPECT_EQ(x_ev_group_delete(s->h_grp), OSR_OK);
}

}  // namespace
