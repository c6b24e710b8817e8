/*
 * Scenarios are kept in one shared list that each Registration constructor appends to during
 * static initialisation, and scenarios() hands out a copy sorted by name. A Run records whether
 * and what the simulation returned and collects extra report sections in call order.
 */
#include <algorithm>
#include <cstring>

#include "demo_scenario.h"

namespace demo {

namespace {

std::vector<Scenario>& registry()
{
    // Constructed on first use, so a Registration in any other file's static initialiser can
    // append to it whatever order the files are initialised in.
    static std::vector<Scenario> all;
    return all;
}

}  // namespace

void register_scenario(const Scenario& scenario)
{
    registry().push_back(scenario);
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> all = registry();
    // Sorting a copy leaves the shared list in registration order; strcmp gives plain byte order,
    // so upper case sorts before lower case.
    std::sort(all.begin(), all.end(), [](const Scenario& a, const Scenario& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    return all;
}

const sim::RunResult& Run::execute()
{
    result_ = sim::run(laptop, options);
    executed_ = true;
    return result_;
}

void Run::section(const std::string& title, const std::string& text)
{
    sections_.emplace_back(title, text);
}

}  // namespace demo
