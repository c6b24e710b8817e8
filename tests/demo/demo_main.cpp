// wwansar-sim: runs wwansar-setup once on a simulated laptop and prints what
// happened: the launcher's syslog lines with their levels, the console lines,
// the exit status and any section the scenario adds.
// Usage: wwansar-sim [SCENARIO] | --list
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "demo_scenario.h"

namespace {

const char* level_name(int level)
{
    static const char* const names[] = {"LOG_EMERG",   "LOG_ALERT",  "LOG_CRIT", "LOG_ERR",
                                        "LOG_WARNING", "LOG_NOTICE", "LOG_INFO", "LOG_DEBUG"};
    // Only the low three bits of a syslog priority hold the level; masking drops facility bits and
    // keeps the index in range.
    return names[level & 7];
}

// Shows control characters of a message as escapes, so the exact text is seen.
std::string visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Remaining control bytes become two-digit hex escapes, e.g. ESC prints as \x1b.
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Each line is printed with the prefix; a last line without a line end is still printed, and empty
// text prints nothing.
void print_lines(const std::string& prefix, const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        std::cout << prefix << line << "\n";
}

std::string default_scenario()
{
    const char* best = nullptr;
    int best_priority = 0;
    for (const demo::Scenario& s : demo::scenarios()) {
        // The highest positive priority wins, and among equals the first listed; with none above
        // zero, kDefaultScenario is used.
        if (s.priority > best_priority) {
            best = s.name;
            best_priority = s.priority;
        }
    }
    return best != nullptr ? best : demo::kDefaultScenario;
}

void list(std::ostream& os)
{
    const std::string def = default_scenario();
    std::size_t width = 0;
    for (const demo::Scenario& s : demo::scenarios())
        width = std::max(width, std::strlen(s.name));
    for (const demo::Scenario& s : demo::scenarios())
        os << (s.name == def ? "* " : "  ") << std::left
                  << std::setw(static_cast<int>(width)) << s.name << "  " << s.description << "\n";
    os << "(* runs when no scenario is named)\n";
}

void report(const demo::Scenario& s, const demo::Run& run)
{
    const sim::RunResult& r = run.result();
    std::cout << "== Scenario " << s.name << ": " << s.description << "\n";
    // When the harness could not run the program, only its error is shown and no other section is
    // printed.
    if (!r.harness_error.empty()) {
        std::cout << "!! The simulated laptop could not run the program:\n";
        print_lines("   ", r.harness_error);
        return;
    }
    std::cout << "\n-- syslog of wwansar-setup\n";
    if (r.syslog.empty())
        std::cout << "   (none)\n";
    for (const sim::SyslogRecord& rec : r.syslog)
        std::cout << "   " << std::left << std::setw(9) << level_name(rec.level()) << " "
                  << visible(rec.message) << "\n";

    std::cout << "\n-- console\n";
    if (r.out.empty() && r.err.empty())
        std::cout << "   (none)\n";
    print_lines("   stdout| ", r.out);
    print_lines("   stderr| ", r.err);

    if (!r.sleeps.empty()) {
        std::cout << "\n-- sleeps (recorded and skipped by the simulation)\n   ";
        for (std::size_t i = 0; i < r.sleeps.size(); ++i)
            std::cout << (i ? ", " : "") << r.sleeps[i] << " s";
        std::cout << "\n";
    }

    for (const auto& [title, text] : run.sections()) {
        std::cout << "\n-- " << title << "\n";
        print_lines("   ", text);
    }

    std::cout << "\n-- exit status: ";
    // A timeout is reported in preference to the signal that ended the process.
    if (r.timed_out)
        std::cout << "killed after the time limit\n";
    else if (r.term_signal != 0)
        std::cout << "ended by signal " << r.term_signal << "\n";
    else
        std::cout << r.exit_status << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // More than one argument prints usage and exits 2; "--help" or "-h" prints it and exits 0.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 ||
                                   std::strcmp(argv[1], "-h") == 0))) {
        std::cout << "usage: wwansar-sim [SCENARIO] | --list\n";
        return argc > 2 ? 2 : 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        list(std::cout);
        return 0;
    }
    const std::string name = argc == 2 ? argv[1] : default_scenario();
    for (const demo::Scenario& s : demo::scenarios()) {
        if (name != s.name)
            continue;
        try {
            demo::Run run;
            // The body may execute the run itself, for example to add sections afterwards;
            // otherwise it is executed here once the body returns.
            s.body(run);
            if (!run.executed())
                run.execute();
            report(s, run);
            // The exit status reflects only whether the harness ran the program, not the program's
            // own exit status.
            return run.result().harness_error.empty() ? 0 : 1;
        } catch (const std::exception& e) {
            std::cerr << "wwansar-sim: " << e.what() << "\n";
            return 1;
        }
    }
    // A name matching no scenario exits 2 after listing the valid names on stderr.
    std::cerr << "wwansar-sim: no scenario \"" << name << "\"; these exist:\n";
    list(std::cerr);
    return 2;
}
