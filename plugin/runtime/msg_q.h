// Service message queue (System V, key 0x5566): board-id and modem-reset
// request/response pairs with a platform service process.
//
// Linkage: C (plain symbol names). The engine's `init()` that calls
// create_msgid belongs to the engine, not to this module.
#pragma once

#include "sar_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CONFIG_MSG_KEY = 0x5566,
    CONFIG_MSG_TEXT_SIZE = 32,
    MSG_TYPE_BOARD_ID_REQUEST = 0x221,
    MSG_TYPE_BOARD_ID_RESPONSE = 0x222,
    MSG_TYPE_RESET_REQUEST = 0x331,
    MSG_TYPE_RESET_RESPONSE = 0x332,
};

// One message as the queue carries it; the size given to the queue is 32.
typedef struct config_msg {
    long mtype;
    char mtext[CONFIG_MSG_TEXT_SIZE];
} config_msg;

SAR_EXPORT extern int config_msg_id;

SAR_EXPORT int create_msgid(void);
SAR_EXPORT int send_board_id_request(void);
// out must hold 33 bytes; result: text bytes received (0..32) or -1.
SAR_EXPORT int receive_board_id_response(char* out);
SAR_EXPORT int send_reset_request(void);
SAR_EXPORT int receive_reset_response(char* out);
SAR_EXPORT void delete_msgid(void);

#ifdef __cplusplus
}
#endif
