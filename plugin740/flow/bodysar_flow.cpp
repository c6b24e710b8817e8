#include "bodysar_flow.h"

#include <cstdio>
#include <string_view>

#include <unistd.h>

#include "at_names.h"
#include "at_sender.h"
#include "crash_report.h"
#include "halvik_config.h"
#include "trace_log.h"

namespace {

constexpr char kEnableQuery[] = "at+bodysaren?";
constexpr char kEnableCommand[] = "at+bodysaren=1";
constexpr char kVersionQuery[] = "at+gtcustdataver?";
constexpr char kProfileCommand[] = "at+bodysarprofile=";
constexpr char kDisabledField[] = " 0";
// Names that begin the answer lines of the two queries.
constexpr char kEnableAnswer[] = "+BODYSAREN:";
constexpr char kVersionAnswer[] = "+GTCUSTDATAVER:";
constexpr char kLineDelim[] = "\r\n";
constexpr char kFieldDelim[] = ":";
constexpr char kQuoteDelim[] = "\"";
constexpr int kUploadAttempts = 3;
constexpr int kLineAttempts = 3;
constexpr unsigned kProfilePause = 1;  // seconds after each profile command

// Console lines of the run.
constexpr char kMsgDisabled[] = "Bodysar is disabled, try to enable bodysar";
constexpr char kMsgEnabled[] = "Bodysar is enabled, try to get bodysar ver";
constexpr char kMsgSameVersion[] = "bodysar version is same, no need update";
constexpr char kMsgAttemptFailed[] = "bodysar error : %dth";
constexpr char kMsgSuccess[] = "Set bodysar success";
constexpr char kMsgFailed[] = "Set bodysar failed";

// Console lines of the upload.
constexpr char kMsgEntry[] = "sar_table.first: %s\nwwan_config_id:%s\n";
constexpr char kMsgProfileSent[] = "AT command will send: %s\n";
constexpr char kMsgProfileReply[] = "will sleep 1 res: %s";
constexpr char kMsgLineOk[] = "AT OK!===========\n";
constexpr char kMsgLineError[] = "AT command Error: %s\n";
constexpr char kMsgLineReply[] = "Error res: %s";
constexpr char kMsgLineGivenUp[] = "try 3 error!-------pls check\n";

}  // namespace

namespace zr740 {

std::string piece(const std::vector<std::string>& pieces, std::size_t k) {
    return k < pieces.size() ? pieces[k] : std::string();
}

std::string answer_line(const std::string& reply, std::string_view name) {
    std::size_t pos = 0;
    while (pos < reply.size()) {
        std::size_t end = reply.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = reply.size();
        if (at_names::begins_with_name(std::string_view(reply).substr(pos, end - pos), name))
            return reply.substr(pos, end - pos);
        pos = end + 1;
    }
    return piece(split(reply, kLineDelim), 1);
}

std::string enable_field(const std::string& reply) {
    return piece(split(answer_line(reply, kEnableAnswer), kFieldDelim), 1);
}

std::string current_version(const std::string& reply) {
    const std::string field = piece(split(answer_line(reply, kVersionAnswer), kFieldDelim), 1);
    return piece(split(field, kQuoteDelim), 1);
}

bool reply_accepted(const std::string& reply) {
    auto holds = [&reply](const char* text) { return reply.find(text) != std::string::npos; };
    return holds("OK") && !holds("ERROR") && !holds("Error") && !holds("error");
}

}  // namespace zr740

bool set_bodysar_value(const std::string& id) {
    for (const auto& [key, table] : bodysar_tables) {
        debug_print(F_DEBUG_0, kMsgEntry, key.c_str(), id.c_str());
        if (key != id) continue;

        const std::string profile_cmd = kProfileCommand + table.profile;
        const std::string profile_reply = sendAt(bodysar_port, profile_cmd);
        debug_print(F_DEBUG_0, kMsgProfileSent, profile_cmd.c_str());
        debug_print(F_DEBUG_0, kMsgProfileReply, profile_reply.c_str());
        sleep(kProfilePause);

        for (const data& entry : table.entries) {
            const std::string line = prepare_bodysarcfg_cmd(entry);
            for (int attempt = 1;; ++attempt) {
                const std::string reply = sendAt(bodysar_port, line);
                if (zr740::reply_accepted(reply)) {
                    debug_print(F_DEBUG_0, "%s", kMsgLineOk);
                    break;
                }
                debug_print(F_DEBUG_0, kMsgLineError, line.c_str());
                debug_print(F_DEBUG_0, kMsgLineReply, reply.c_str());
                if (attempt == kLineAttempts) {
                    debug_print(F_DEBUG_0, "%s", kMsgLineGivenUp);
                    return false;
                }
            }
        }
    }
    return true;
}

int zr740_configservice() {
    print_service_banner();

    install_debug_backtrace();  // SIGSEGV crash report, left installed

    const std::string id = get_wwan_config_id();

    if (zr740::enable_field(sendAt(bodysar_port, kEnableQuery)) == kDisabledField) {
        debug_print(F_DEBUG_0, "%s", kMsgDisabled);
        sendAt(bodysar_port, kEnableCommand);
    }
    debug_print(F_DEBUG_0, "%s", kMsgEnabled);

    const std::string current = zr740::current_version(sendAt(bodysar_port, kVersionQuery));
    if (!wwan_config_id_read(id)) {
        // Unknown platform: no default version to compare with and no table
        // to send, whatever version the module holds.
        debug_print(F_DEBUG_0, "%s", kMsgFailed);
        return 1;
    }
    const std::string& default_version = bodysar_versions[id];
    if (current == default_version) {
        debug_print(F_DEBUG_0, "%s", kMsgSameVersion);
        return 0;
    }

    for (int failed = 0; failed < kUploadAttempts;) {
        if (set_bodysar_value(id)) {
            debug_print(F_DEBUG_0, "%s", kMsgSuccess);
            return 0;
        }
        ++failed;
        debug_print(F_DEBUG_0, kMsgAttemptFailed, failed);
    }
    debug_print(F_DEBUG_0, "%s", kMsgFailed);
    return 1;
}

extern "C" int configservice_zr740() { return zr740_configservice(); }
