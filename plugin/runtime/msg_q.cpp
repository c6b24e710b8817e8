// Service message queue: requests to and responses from a platform service.
#include "msg_q.h"

#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "trace_log.h"

namespace {

const int kQueuePermissions = 0777;

// Queues one request of the type with a zeroed text; waits while the queue is full.
int send_request(long type) {
    config_msg msg;
    memset(&msg, 0, sizeof msg);
    msg.mtype = type;
    return msgsnd(config_msg_id, &msg, CONFIG_MSG_TEXT_SIZE, 0);
}

// Waits, without a limit, for a message of exactly the type.
int receive_response(long type, config_msg* msg) {
    memset(msg, 0, sizeof *msg);
    return (int)msgrcv(config_msg_id, msg, CONFIG_MSG_TEXT_SIZE, type, 0);
}

// The text up to its first zero byte (at most 32 bytes) and a terminator.
void copy_text(int received, const config_msg& msg, char* out) {
    if (received == -1) return;
    size_t len = strnlen(msg.mtext, CONFIG_MSG_TEXT_SIZE);
    memcpy(out, msg.mtext, len);
    out[len] = '\0';
}

}  // namespace

extern "C" {

int config_msg_id = 0;

int create_msgid(void) {
    int id = msgget((key_t)CONFIG_MSG_KEY, IPC_CREAT | kQueuePermissions);
    if (id == -1) {
        SAR_TRACE("create msg failed.\r\n");
        return -1;
    }
    config_msg_id = id;
    return 0;
}

int send_board_id_request(void) {
    int ret = send_request(MSG_TYPE_BOARD_ID_REQUEST);
    SAR_TRACE("%s", ret != -1 ? "send request board id success.\r\n"
                              : "send request board id fail.\r\n");
    return ret;
}

int receive_board_id_response(char* out) {
    config_msg msg;
    int ret = receive_response(MSG_TYPE_BOARD_ID_RESPONSE, &msg);
    SAR_TRACE("%s", ret != -1 ? "receive board id response success.\r\n"
                              : "receive board id response fail.\r\n");
    copy_text(ret, msg, out);
    return ret;
}

int send_reset_request(void) {
    int ret = send_request(MSG_TYPE_RESET_REQUEST);
    SAR_TRACE("%s", ret != -1 ? "send request reset success.\r\n" : "send request reset fail.\r\n");
    return ret;
}

int receive_reset_response(char* out) {
    config_msg msg;
    int ret = receive_response(MSG_TYPE_RESET_RESPONSE, &msg);
    SAR_TRACE("%s", ret != -1 ? "receive reset response success.\r\n"
                              : "receive reset response fail.\r\n");
    copy_text(ret, msg, out);
    return ret;
}

void delete_msgid(void) { msgctl(config_msg_id, IPC_RMID, nullptr); }

}  // extern "C"
