// Helpers shared by the ZR740 suites: the module's answers to the two
// queries of a run, and the pairing marker with its answer.
#ifndef WWANSAR_TESTS_ZR740_TEST_UTIL_H
#define WWANSAR_TESTS_ZR740_TEST_UTIL_H

#include <string>

namespace zr740_test {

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

}  // namespace zr740_test

#endif  // WWANSAR_TESTS_ZR740_TEST_UTIL_H
