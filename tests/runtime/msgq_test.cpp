// Service message queue in a private IPC namespace, with the test acting as
// the service process.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "msg_q.h"
#include "trace_on.h"

namespace {

// The System V message layout: a long type, then the text; 64 bytes of room so that texts longer
// than 32 bytes can be posted.
struct RawMsg {
    long mtype;
    char mtext[64];
};

// Sends size bytes of text under type; msgsnd's size counts only the text, and size must not
// exceed 64. The ASSERT ends only post, not the calling test.
void post(long type, const void* text, size_t size) {
    RawMsg m;
    memset(&m, 0, sizeof m);
    m.mtype = type;
    memcpy(m.mtext, text, size);
    ASSERT_EQ(msgsnd(config_msg_id, &m, size, 0), 0);
}

void drain() {
    RawMsg m;
    // Removes messages of every type without waiting; MSG_NOERROR truncates overlong ones so that
    // they are removed too. The loop stops once msgrcv fails, as it does on an empty queue.
    while (msgrcv(config_msg_id, &m, sizeof m.mtext, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

class Queue : public testing::Test {
protected:
    // The queue outlives a single test, so messages left by an earlier test are drained before
    // each one.
    void SetUp() override {
        ASSERT_EQ(create_msgid(), 0);
        drain();
    }
};

// A second create_msgid reopens the queue under CONFIG_MSG_KEY instead of making a new one, and
// the queue's permission bits are 0777.
TEST_F(Queue, CreateThenReopenGivesTheSameQueue) {
    int first = config_msg_id;
    EXPECT_EQ(msgget(CONFIG_MSG_KEY, 0), first);
    ASSERT_EQ(create_msgid(), 0);
    EXPECT_EQ(config_msg_id, first);
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(config_msg_id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0777u);
}

TEST_F(Queue, RequestsAreTypeAndThirtyTwoZeroBytes) {
    struct {
        int (*send)();
        long type;
    } cases[] = {{send_board_id_request, 0x221}, {send_reset_request, 0x331}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.send(), 0);
        RawMsg m;
        // Prefilled with 0x55, so the zeros checked below must come from the message.
        memset(&m, 0x55, sizeof m);
        ssize_t n = msgrcv(config_msg_id, &m, sizeof m.mtext, 0, IPC_NOWAIT);
        ASSERT_EQ(n, 32);
        EXPECT_EQ(m.mtype, c.type);
        EXPECT_EQ(std::string(m.mtext, 32), std::string(32, '\0'));
    }
}

// Each receive takes only its own type, whatever the queue order: the reset reply is read first
// although it was posted second. The count includes the NUL that was posted, e.g. 8 for "BOARD-7".
TEST_F(Queue, ResponsesArriveForTheirOwnType) {
    post(0x222, "BOARD-7", 8);
    post(0x332, "reset done", 11);
    char out[33];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(receive_reset_response(out), 11);
    EXPECT_STREQ(out, "reset done");
    memset(out, 'x', sizeof out);
    EXPECT_EQ(receive_board_id_response(out), 8);
    EXPECT_STREQ(out, "BOARD-7");
}

TEST_F(Queue, FullTextWithoutZeroIsTerminated) {
    const std::string text(32, 'Z');
    post(0x332, text.data(), 32);
    char out[33];
    // All 32 bytes are text with no NUL; out has 33 bytes, so the terminator fits at out[32].
    EXPECT_EQ(receive_reset_response(out), 32);
    EXPECT_EQ(std::string(out), text);
}

TEST_F(Queue, ShortTextCountsItsBytes) {
    post(0x222, "AB", 2);
    char out[33];
    EXPECT_EQ(receive_board_id_response(out), 2);
    EXPECT_STREQ(out, "AB");
}

TEST_F(Queue, OverlongTextFailsAndStaysQueued) {
    const std::string text(40, 'L');
    post(0x332, text.data(), 40);
    char out[33] = "kept";
    EXPECT_EQ(receive_reset_response(out), -1);
    EXPECT_STREQ(out, "kept");
    RawMsg m;
    EXPECT_EQ(msgrcv(config_msg_id, &m, sizeof m.mtext, 0x332, IPC_NOWAIT), 40);
}

// The receive blocks; 100 ms later it has not returned, although a message of another type
// arrived, and that message is still queued afterwards.
TEST_F(Queue, ReceiveWaitsForItsMessage) {
    std::atomic<int> result{-2};
    char out[33] = {};
    std::thread receiver([&] { result = receive_reset_response(out); });
    post(0x222, "other", 6);  // another type does not end the wait
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -2);
    post(0x332, "OK", 3);
    receiver.join();
    EXPECT_EQ(result.load(), 3);
    EXPECT_STREQ(out, "OK");
    RawMsg m;
    EXPECT_EQ(msgrcv(config_msg_id, &m, sizeof m.mtext, 0x222, IPC_NOWAIT), 6);
}

// Removing the queue ends a blocked receive with -1, and a later send fails too.
TEST_F(Queue, ReceiveFailsWhenTheQueueIsRemoved) {
    std::atomic<int> result{-2};
    char out[33] = {};
    std::thread receiver([&] { result = receive_board_id_response(out); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    delete_msgid();
    receiver.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(send_reset_request(), -1);
}

// Each operation writes its record under its own name.
TEST_F(Queue, TraceRecordsNameTheOperation) {
    test_support::TraceOn trace;
    char out[33];
    ASSERT_EQ(send_board_id_request(), 0);
    ASSERT_EQ(send_reset_request(), 0);
    drain();
    post(0x222, "B", 2);
    post(0x332, "R", 2);
    EXPECT_EQ(receive_board_id_response(out), 2);
    EXPECT_EQ(receive_reset_response(out), 2);
    delete_msgid();
    EXPECT_EQ(send_reset_request(), -1);
    const std::string log = trace.stop();
    const std::vector<std::string> records = {
        "<send_board_id_request>: #",      "\n \t send request board id success.\r\n\n",
        "<send_reset_request>: #",         "\n \t send request reset success.\r\n\n",
        "<receive_board_id_response>: #",  "\n \t receive board id response success.\r\n\n",
        "<receive_reset_response>: #",     "\n \t receive reset response success.\r\n\n",
        "<send_reset_request>: #",         "\n \t send request reset fail.\r\n\n",
    };
    // pos moves past each record found, so the records must appear in this order, not just
    // somewhere in the log.
    size_t pos = 0;
    for (const std::string& r : records) {
        size_t at = log.find(r, pos);
        ASSERT_NE(at, std::string::npos) << r << "\n" << log;
        pos = at + r.size();
    }
}

}  // namespace
