// Entry of the ZT9+ plug-in: banner, crash report, service queue, AT port,
// one configuration run, port closed again.
#include "configservice_zt9.h"

#include "crash_report.h"
#include "halvik_config.h"
#include "misc.h"
#include "msg_q.h"

int init() { return create_msgid(); }

extern "C" int configservice_zt9() {
    print_service_banner();
    install_debug_backtrace();
    if (init() == -1) return -1;

    port_open();
    const int result = execute_cfg_info_halvik();
    clean_sim_plug_flag();
    ATPortClose();
    // A failed upload and an unknown platform are both a failed configuration.
    return result == CFG_RUN_DONE ? 0 : 1;
}
