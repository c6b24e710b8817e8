// Helpers shared by the ZR740 suites: the run's commands and console lines,
// the module's answers to the two queries of a run, the pairing marker with
// its answer, and the tags of a tagged module's answers.
#ifndef WWANSAR_TESTS_ZR740_TEST_UTIL_H
#define WWANSAR_TESTS_ZR740_TEST_UTIL_H

#include <cstddef>
#include <string>
#include <vector>

namespace zr740_test {

// Commands of a run.
inline constexpr char kQuery[] = "at+bodysaren?";
inline constexpr char kEnable[] = "at+bodysaren=1";
inline constexpr char kVersionQuery[] = "at+gtcustdataver?";

// Console lines of a run.
inline constexpr char kBanner[] = "Halvik Config Service Version 1.0\n";
inline constexpr char kDisabledLine[] = "Bodysar is disabled, try to enable bodysar\n";
inline constexpr char kUnreadLine[] = "Bodysar state could not be read, try to enable bodysar\n";
inline constexpr char kRefusedLine[] = "Bodysar enable was not accepted\n";
inline constexpr char kEnabledLine[] = "Bodysar is enabled, try to get bodysar ver\n";
inline constexpr char kSameLine[] = "bodysar version is same, no need update\n";
inline constexpr char kFailedLine[] = "Set bodysar failed\n";

// Answer to "at+bodysaren?" whose field (after the colon) is `field`.
inline std::string enable_reply(const std::string& field) {
    return "\r\n+BODYSAREN:" + field + "\r\n\r\nOK\r\n";
}

// Answer to "at+gtcustdataver?" reporting `version`.
inline std::string version_reply(const std::string& version) {
    return "\r\n+GTCUSTDATAVER: \"" + version + "\"\r\n\r\nOK\r\n";
}

// The query the sender writes to pair again after it gave up an answer, and
// a module's answer to it.
inline constexpr char kMarker[] = "at+cmee?";
inline constexpr char kMarkerAnswer[] = "\r\n+CMEE: 1\r\n\r\nOK\r\n";

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The numbers that `reply` names after "+TAG: " and "+CME ERROR: ", each
// ended by a blank or a line end (a number cut off by the reply's end may
// still go on).
inline std::vector<std::string> tags_in(const std::string& reply) {
    std::vector<std::string> tags;
    for (const std::string name : {"+TAG: ", "+CME ERROR: "}) {
        for (std::size_t pos = reply.find(name); pos != std::string::npos;
             pos = reply.find(name, pos + 1)) {
            const std::size_t from = pos + name.size();
            const std::size_t end = reply.find_first_of(" \r\n", from);
            if (end != std::string::npos) tags.push_back(reply.substr(from, end - from));
        }
    }
    return tags;
}

}  // namespace zr740_test

#endif  // WWANSAR_TESTS_ZR740_TEST_UTIL_H
