// ZR740 first-module configuration flow: the plug-in entry, the body-SAR
// enable and version checks, and the profile upload.
#ifndef WWANSAR_ZR740_BODYSAR_FLOW_H
#define WWANSAR_ZR740_BODYSAR_FLOW_H

#include <string>
#include <string_view>
#include <vector>

#include "bodysar_catalogue.h"
#include "sar_export.h"

// Plug-in entry called by the launcher: returns zr740_configservice().
extern "C" SAR_EXPORT int configservice_zr740();

// Whole configuration run: 0 when body SAR is on (reported on, or the enable
// command was accepted) and the module's data version already matches or an
// upload succeeded; 1 when the enable command was never accepted (the version
// check and the upload still run), after three failed upload attempts, or
// when no platform configuration identifier could be read.
SAR_EXPORT int zr740_configservice();

// Uploads every profile table held under `id`; false as soon as one line was
// refused three times, true otherwise (also when there is no table).
SAR_EXPORT bool set_bodysar_value(const std::string& id);

// The "at+bodysarcfg=" line of one profile table entry (without line end).
std::string prepare_bodysarcfg_cmd(const data& entry);

namespace zr740 {

// Sends of "at+bodysaren?" until its answer can be read, and of
// "at+bodysaren=1" until it is accepted; sends of a band line until it is
// accepted; upload attempts of a run; seconds of pause after each profile
// command.
constexpr int kEnableQueries = 3;
constexpr int kEnableSends = 3;
constexpr int kLineAttempts = 3;
constexpr int kUploadAttempts = 3;
constexpr unsigned kProfilePause = 1;

// Element k of `pieces`, or the empty text when there is none.
std::string piece(const std::vector<std::string>& pieces, std::size_t k);

// Answer line of a query's reply: the first line (cut at CR and LF) that
// begins with `name`, letter case ignored ("+BODYSAREN:"), so that an echo of
// the command or an unsolicited line in front of it does not hide it;
// without such a line, the text between the reply's first two CR LF.
std::string answer_line(const std::string& reply, std::string_view name);

// True when `reply` holds a whole answer line named `name`: a line that
// begins with the name (letter case ignored) and is ended by CR or LF. An
// answer cut short (no line end after it) or missing does not count.
bool holds_answer_line(const std::string& reply, std::string_view name);

// Field of the "at+bodysaren?" reply compared with " 0": the text after the
// first ':' of its answer line (up to a further ':'); empty when missing.
std::string enable_field(const std::string& reply);

// What the "at+bodysaren?" reply tells about body SAR.
enum class EnableState {
    Unread,  // no whole "+BODYSAREN:" line: ask again, or enable to be safe
    Off,     // its field is exactly " 0": enable
    On,      // any other field: leave as it is
};
EnableState enable_state(const std::string& reply);

// Data version in the "at+gtcustdataver?" reply: the text between the first
// two double quotes after the first ':' of its answer line; empty when missing.
std::string current_version(const std::string& reply);

// True when a band configuration reply holds "OK" and none of "ERROR",
// "Error" and "error".
bool reply_accepted(const std::string& reply);

// True when a band line or the enable command was accepted: its own final
// line came (`answered`, see last_line_answered) and its reply passes
// reply_accepted. A reply without its own final line is no answer.
bool line_accepted(const std::string& reply, bool answered);

}  // namespace zr740

#endif  // WWANSAR_ZR740_BODYSAR_FLOW_H
