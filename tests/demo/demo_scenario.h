// Scenarios of the demo CLI `wwansar-sim`: each lays out a simulated laptop,
// runs wwansar-setup in it and may add sections of its own to the report.
//
// A scenario file tests/demo/scenario_<name>.cpp is picked up by the build:
//
//   #include "demo_scenario.h"
//   DEMO_SCENARIO(zt9_success, "zt9-success", "ZT9+ laptop, table upload", 0)
//   {
//       run.laptop.product_family("Veltrano P9 Gen 2\n").lspci(...);
//       run.execute();                        // optional: runs the program now
//       run.section("AT dialogue", text);     // printed after the run's report
//   }
//
// If the body does not call run.execute(), the program runs after the body
// returns. A scenario with the highest priority above 0 is the default one;
// without such a scenario the default is kDefaultScenario.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim_laptop.h"

namespace demo {

// Name of the scenario run when none is named (unless one claims priority).
inline constexpr const char* kDefaultScenario = "zt9-missing-plugin";

class Run {
public:
    sim::Laptop laptop;
    sim::RunOptions options;

    // Runs wwansar-setup (or options.program) in the laptop once.
    const sim::RunResult& execute();
    bool executed() const { return executed_; }
    const sim::RunResult& result() const { return result_; }

    // An extra section of the report, printed after the run's own sections.
    void section(const std::string& title, const std::string& text);
    const std::vector<std::pair<std::string, std::string>>& sections() const { return sections_; }

private:
    bool executed_ = false;
    sim::RunResult result_;
    std::vector<std::pair<std::string, std::string>> sections_;
};

using ScenarioBody = void (*)(Run& run);

struct Scenario {
    const char* name;
    const char* description;
    int priority;
    ScenarioBody body;
};

// All registered scenarios, sorted by name.
std::vector<Scenario> scenarios();
void register_scenario(const Scenario& scenario);

struct Registration {
    Registration(const char* name, const char* description, int priority, ScenarioBody body)
    {
        register_scenario(Scenario{name, description, priority, body});
    }
};

}  // namespace demo

#define DEMO_SCENARIO(ident, name, description, priority)                                      \
    static void demo_scenario_##ident(::demo::Run& run);                                       \
    static const ::demo::Registration demo_registration_##ident(name, description, priority,  \
                                                               demo_scenario_##ident);         \
    static void demo_scenario_##ident(::demo::Run& run)
