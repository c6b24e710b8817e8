#include "bodysar_flow.h"

#include <cstdio>
#include <string_view>
#include <utility>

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
using zr740::kEnableQueries;
using zr740::kEnableSends;
using zr740::kLineAttempts;
using zr740::kProfilePause;
using zr740::kUploadAttempts;

// Console lines of the run.
constexpr char kMsgDisabled[] = "Bodysar is disabled, try to enable bodysar";
constexpr char kMsgStateUnread[] = "Bodysar state could not be read, try to enable bodysar";
constexpr char kMsgEnableRefused[] = "Bodysar enable was not accepted";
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

namespace {

// Where the first line of `reply` named `name` begins and ends (its end is
// the reply's size when no line end follows it); found is false without one.
struct NamedLine {
    bool found;
    std::size_t begin;
    std::size_t end;
};

NamedLine find_named_line(const std::string& reply, std::string_view name) {
    std::size_t pos = 0;
    while (pos < reply.size()) {
        std::size_t end = reply.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = reply.size();
        if (at_names::begins_with_name(std::string_view(reply).substr(pos, end - pos), name))
            return {true, pos, end};
        pos = end + 1;
    }
    return {false, 0, 0};
}

}  // namespace

std::string answer_line(const std::string& reply, std::string_view name) {
    const NamedLine line = find_named_line(reply, name);
    if (line.found) return reply.substr(line.begin, line.end - line.begin);
    return piece(split(reply, kLineDelim), 1);
}

bool holds_answer_line(const std::string& reply, std::string_view name) {
    const NamedLine line = find_named_line(reply, name);
    return line.found && line.end < reply.size();
}

std::string enable_field(const std::string& reply) {
    return piece(split(answer_line(reply, kEnableAnswer), kFieldDelim), 1);
}

EnableState enable_state(const std::string& reply) {
    if (!holds_answer_line(reply, kEnableAnswer)) return EnableState::Unread;
    return enable_field(reply) == kDisabledField ? EnableState::Off : EnableState::On;
}

std::string current_version(const std::string& reply) {
    const std::string field = piece(split(answer_line(reply, kVersionAnswer), kFieldDelim), 1);
    return piece(split(field, kQuoteDelim), 1);
}

bool reply_accepted(const std::string& reply) {
    auto holds = [&reply](const char* text) { return reply.find(text) != std::string::npos; };
    return holds("OK") && !holds("ERROR") && !holds("Error") && !holds("error");
}

bool line_accepted(const std::string& reply, bool answered) {
    return answered && reply_accepted(reply);
}

}  // namespace zr740

namespace {

// A reply and whether it holds its line's own final line: a reply without it
// is no answer, whatever its letters (its answer is still on the way).
struct Reply {
    std::string text;
    bool answered;
};

Reply send_line(const std::string& cmd) {
    std::string text = sendAt(bodysar_port, cmd);
    return {std::move(text), zr740::last_line_answered()};
}

bool accepted(const Reply& reply) { return zr740::line_accepted(reply.text, reply.answered); }

}  // namespace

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
                const Reply reply = send_line(line);
                if (accepted(reply)) {
                    debug_print(F_DEBUG_0, "%s", kMsgLineOk);
                    break;
                }
                debug_print(F_DEBUG_0, kMsgLineError, line.c_str());
                debug_print(F_DEBUG_0, kMsgLineReply, reply.text.c_str());
                if (attempt == kLineAttempts) {
                    debug_print(F_DEBUG_0, "%s", kMsgLineGivenUp);
                    return false;
                }
            }
        }
    }
    return true;
}

namespace {

// Sends the enable command until a reply is accepted, at most kEnableSends
// times; false when none was.
bool send_enable_command() {
    for (int sent = 0; sent < kEnableSends; ++sent)
        if (accepted(send_line(kEnableCommand))) return true;
    debug_print(F_DEBUG_0, "%s", kMsgEnableRefused);
    return false;
}

// Asks whether body SAR is on, up to kEnableQueries times until the answer
// can be read (a reply without its own final line cannot), and switches it on
// when it is off or could not be read (switching on what is already on is
// harmless). False only when the enable command was sent and never accepted.
bool make_sure_bodysar_enabled() {
    using zr740::EnableState;
    EnableState state = EnableState::Unread;
    for (int asked = 0; asked < kEnableQueries && state == EnableState::Unread; ++asked) {
        const Reply reply = send_line(kEnableQuery);
        if (reply.answered) state = zr740::enable_state(reply.text);
    }
    switch (state) {
    case EnableState::On:
        return true;
    case EnableState::Off:
        debug_print(F_DEBUG_0, "%s", kMsgDisabled);
        break;
    case EnableState::Unread:
        debug_print(F_DEBUG_0, "%s", kMsgStateUnread);
        break;
    }
    return send_enable_command();
}

// Uploads the identifier's tables when the module's data version differs
// from the default one, with up to kUploadAttempts attempts. False after the
// last failed attempt.
bool upload_when_outdated(const std::string& id, const std::string& current) {
    const std::string& default_version = bodysar_versions[id];
    if (current == default_version) {
        debug_print(F_DEBUG_0, "%s", kMsgSameVersion);
        return true;
    }
    for (int failed = 0; failed < kUploadAttempts;) {
        if (set_bodysar_value(id)) {
            debug_print(F_DEBUG_0, "%s", kMsgSuccess);
            return true;
        }
        ++failed;
        debug_print(F_DEBUG_0, kMsgAttemptFailed, failed);
    }
    return false;
}

}  // namespace

int zr740_configservice() {
    print_service_banner();

    install_debug_backtrace();  // SIGSEGV crash report, left installed

    const std::string id = get_wwan_config_id();

    // A refused enable does not stop the run: the tables are still checked,
    // and the result reports the failure at the end.
    const bool enabled = make_sure_bodysar_enabled();
    debug_print(F_DEBUG_0, "%s", kMsgEnabled);

    // A version reply without its own final line reads as no version: the
    // tables are then uploaded.
    const Reply version_reply = send_line(kVersionQuery);
    const std::string current =
        version_reply.answered ? zr740::current_version(version_reply.text) : std::string();
    if (!wwan_config_id_read(id)) {
        // Unknown platform: no default version to compare with and no table
        // to send, whatever version the module holds.
        debug_print(F_DEBUG_0, "%s", kMsgFailed);
        return 1;
    }
    const bool configured = upload_when_outdated(id, current);
    if (configured && enabled) return 0;
    debug_print(F_DEBUG_0, "%s", kMsgFailed);
    return 1;
}

extern "C" int configservice_zr740() { return zr740_configservice(); }
