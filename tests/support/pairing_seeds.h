// Seeds of a seeded property test: the fixed ones that CI runs, or the range
// that PAIRING_SEEDS=FIRST-LAST (inclusive) names, each registered as a test
// of its own and run in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "fresh_process.h"

namespace test_support {

// "FIRST-LAST" into the seeds from FIRST to LAST; false when malformed.
inline bool parse_seeds(const std::string& text, std::vector<unsigned>& seeds) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == text.size()) return false;
    char* end = nullptr;
    const unsigned long first = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + dash) return false;
    const unsigned long last = std::strtoul(text.c_str() + dash + 1, &end, 10);
    if (*end != '\0' || last < first || last > 0xffffffffUL) return false;
    for (unsigned long s = first; s <= last; ++s) seeds.push_back(static_cast<unsigned>(s));
    return true;
}

// Random draws of a seeded model: true with probability `p`; an integer
// from `lo` to `hi`, both included.
inline bool chance(std::mt19937& rng, double p) { return std::bernoulli_distribution(p)(rng); }
inline int uniform(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// The body of a seeded property test's main: registers `make(seed)` (a new
// fixture of type Fixture) as test "Seed<n>" of `suite` for every seed, and
// runs each in a process of its own. 2 for a malformed PAIRING_SEEDS.
template <typename Fixture, typename Make>
int run_seeds(int argc, char** argv, const char* suite, std::vector<unsigned> seeds, Make make) {
    testing::InitGoogleTest(&argc, argv);
    if (const char* range = std::getenv("PAIRING_SEEDS")) {
        seeds.clear();
        if (!parse_seeds(range, seeds)) {
            std::cerr << "PAIRING_SEEDS: expected FIRST-LAST, got \"" << range << "\"\n";
            return 2;
        }
    }
    for (const unsigned seed : seeds) {
        const std::string name = "Seed" + std::to_string(seed);
        testing::RegisterTest(suite, name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [seed, make]() -> Fixture* { return make(seed); });
    }
    return run_each_test_in_own_process();
}

}  // namespace test_support
