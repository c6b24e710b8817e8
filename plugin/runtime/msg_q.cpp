// Service message queue: requests to and responses from a platform service.
#include "msg_q.h"

#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "trace_log.h"

namespace {

const int kQueuePermissions = 0777;

int send_request(long type, const char* success_text, const char* failure_text) {
    config_msg msg;
    memset(&msg, 0, sizeof msg);
    msg.mtype = type;
    int ret = msgsnd(config_msg_id, &msg, CONFIG_MSG_TEXT_SIZE, 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    SAR_TRACE(ret != -1 ? success_text : failure_text);
#pragma GCC diagnostic pop
    return ret;
}

int receive_response(long type, char* out, const char* success_text, const char* failure_text) {
    config_msg msg;
    memset(&msg, 0, sizeof msg);
    ssize_t ret = msgrcv(config_msg_id, &msg, CONFIG_MSG_TEXT_SIZE, type, 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    SAR_TRACE(ret != -1 ? success_text : failure_text);
#pragma GCC diagnostic pop
    if (ret != -1) {
        size_t len = strnlen(msg.mtext, CONFIG_MSG_TEXT_SIZE);
        memcpy(out, msg.mtext, len);
        out[len] = '\0';
    }
    return (int)ret;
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
    return send_request(MSG_TYPE_BOARD_ID_REQUEST, "send request board id success.\r\n",
                        "send request board id fail.\r\n");
}

int receive_board_id_response(char* out) {
    return receive_response(MSG_TYPE_BOARD_ID_RESPONSE, out,
                            "receive board id response success.\r\n",
                            "receive board id response fail.\r\n");
}

int send_reset_request(void) {
    return send_request(MSG_TYPE_RESET_REQUEST, "send request reset success.\r\n",
                        "send request reset fail.\r\n");
}

int receive_reset_response(char* out) {
    return receive_response(MSG_TYPE_RESET_RESPONSE, out, "receive reset response success.\r\n",
                            "receive reset response fail.\r\n");
}

void delete_msgid(void) { msgctl(config_msg_id, IPC_RMID, nullptr); }

}  // extern "C"
