// The sender's pairing of answers with lines, as a property: against a model
// module that answers strictly in order, one line at a time, and tags every
// answer with its line, no reply that the sender hands out holds another
// line's answer, and no refused line's reply passes the flow's acceptance
// test, whatever the module's timing. The model draws its timing from a
// seeded generator: per-line delays from nothing to beyond every wait of the
// sender, lost answers (the markers' included), stalls followed by steady
// answers, echo, final lines without CR LF, answers in two pieces; the test
// pauses now and then with the port closed, as the flow does after a profile
// command. The sender is a test-only copy whose waits are divided by
// ZR740_TEST_WAIT_DIVISOR; the model's delays and the pause are divided
// alike. The pairing state outlives the calls, so each seed runs in a process
// of its own. PAIRING_SEEDS=FIRST-LAST (inclusive) runs those seeds in place
// of the fixed ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "at_sender.h"
#include "bodysar_flow.h"
#include "fake_modem.h"
#include "pairing_seeds.h"
#include "zr740_test_util.h"

namespace {

using zr740_test::tags_in;

using Clock = std::chrono::steady_clock;
using fake_modem::FakeModem;
using fake_modem::Step;

constexpr int kDivisor = ZR740_TEST_WAIT_DIVISOR;

// Seeds that CI runs.
const unsigned kFixedSeeds[] = {1, 2, 3, 4, 5, 6};

// The longest a sendAt may take: for its probe and for its command, the
// owed answer's wait, the marker wait and the line's own bound; with room
// for opening the port on a loaded machine.
const auto kCallBound = 2 * (zr740::kDebtBound + zr740::kMarkerBound + zr740::kAnswerBound) /
                            kDivisor +
                        std::chrono::milliseconds(500);
// The flow's pause after a profile command, port closed.
const auto kPause = std::chrono::milliseconds(1000 / kDivisor);

constexpr char kMarker[] = "at+cmee?";
constexpr char kProbe[] = "at";
constexpr char kTagPrefix[] = "at+tag=";

std::string tag_line(int k) { return kTagPrefix + std::to_string(k); }

// How one seed's module behaves, in real milliseconds (divided when used).
struct Behaviour {
    bool echo = false;
    int lines = 0;          // numbered lines the test sends
    double refusal = 0;     // chance that a numbered line is refused
    double loss = 0;        // chance that an answer is lost
    double bare = 0;        // chance that an answer's last line has no CR LF
    double split = 0;       // chance that an answer comes in two pieces
    double stall = 0;       // chance that a line stalls 4-6.5 s, steady answers after it
    double pause = 0;       // chance of the flow's pause after a line
    double weights[4] = {};  // delay bands: 0-250, 250-700, 1700-2300, 2300-6500 ms
};

using test_support::chance;
using test_support::uniform;

Behaviour draw_behaviour(std::mt19937& rng) {
    Behaviour b;
    b.echo = chance(rng, 0.25);
    b.lines = uniform(rng, 25, 35);
    b.refusal = std::uniform_real_distribution<double>(0.2, 0.8)(rng);
    b.loss = std::vector<double>{0.0, 0.03, 0.08}[uniform(rng, 0, 2)];
    b.bare = chance(rng, 0.5) ? 0.2 : 0.0;
    b.split = chance(rng, 0.5) ? 0.15 : 0.0;
    b.stall = std::vector<double>{0.02, 0.05, 0.1}[uniform(rng, 0, 2)];
    b.pause = 0.15;
    for (double& w : b.weights) w = std::uniform_real_distribution<double>(0.1, 1.0)(rng);
    b.weights[0] += 1.0;  // mostly modules that answer in time
    return b;
}

// The model module: answers each line in order, its timing drawn from its
// own generator as the lines come.
class Model {
public:
    Model(const Behaviour& b, std::vector<bool> refused, unsigned seed)
        : b_(b), refused_(std::move(refused)), rng_(seed) {}

    std::vector<Step> answer(const std::string& line) {
        std::string bytes;
        if (line == kProbe) {
            bytes = "\r\n+TAG: p" + std::to_string(++probes_) + "\r\n\r\nOK\r\n";
        } else if (line == kMarker) {
            bytes = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
        } else if (line.rfind(kTagPrefix, 0) == 0) {
            const std::string k = line.substr(sizeof kTagPrefix - 1);
            const bool refused = refused_.at(static_cast<std::size_t>(std::stoi(k)));
            bytes = refused ? "\r\n+CME ERROR: " + k + "\r\n" : "\r\n+TAG: " + k + "\r\n\r\nOK\r\n";
        } else {
            return {};
        }
        const int delay = delay_ms() / kDivisor;
        // A lost marker answer leaves the sender unpaired for good: rarer, so
        // that most runs go on pairing again.
        if (chance(rng_, line == kMarker ? b_.loss / 4 : b_.loss)) return {};
        if (chance(rng_, b_.bare)) bytes.resize(bytes.size() - 2);
        if (chance(rng_, b_.split)) {
            const std::size_t cut = static_cast<std::size_t>(uniform(rng_, 1, int(bytes.size()) - 1));
            return {{delay, bytes.substr(0, cut)},
                    {uniform(rng_, 0, 100) / kDivisor, bytes.substr(cut)}};
        }
        return {{delay, bytes}};
    }

private:
    int delay_ms() {
        if (steady_left_ > 0) {
            --steady_left_;
            return uniform(rng_, steady_lo_, steady_hi_);
        }
        if (chance(rng_, b_.stall)) {
            steady_left_ = uniform(rng_, 3, 15);
            steady_lo_ = uniform(rng_, 0, 650);
            steady_hi_ = steady_lo_ + uniform(rng_, 0, 250);
            return uniform(rng_, 4000, 6500);
        }
        static const int kBands[4][2] = {{0, 250}, {250, 700}, {1700, 2300}, {2300, 6500}};
        const auto& band =
            kBands[std::discrete_distribution<int>(std::begin(b_.weights), std::end(b_.weights))(rng_)];
        return uniform(rng_, band[0], band[1]);
    }

    const Behaviour b_;
    const std::vector<bool> refused_;
    std::mt19937 rng_;
    int probes_ = 0;
    int steady_left_ = 0;
    int steady_lo_ = 0;
    int steady_hi_ = 0;
};

class Zr740PairingProperty : public testing::Test {};

class PairingSeed : public Zr740PairingProperty {
public:
    explicit PairingSeed(unsigned seed) : seed_(seed) {}

    void TestBody() override {
        std::mt19937 rng(seed_);
        const Behaviour b = draw_behaviour(rng);
        std::vector<bool> refused(static_cast<std::size_t>(b.lines) + 1);
        for (int k = 1; k <= b.lines; ++k) refused[static_cast<std::size_t>(k)] = chance(rng, b.refusal);
        auto model = std::make_shared<Model>(b, refused, seed_ * 2654435761u + 1);

        FakeModem modem;
        modem.in_order(true);
        modem.echo(b.echo);
        modem.respond([model](const std::string& line, std::size_t) { return model->answer(line); });

        int read_errors = 0, accepted = 0, refusals = 0;
        const auto start = Clock::now();
        for (int k = 1; k <= b.lines; ++k) {
            const auto sent = Clock::now();
            const std::string reply = sendAt(modem.slave_path(), tag_line(k));
            const auto took = Clock::now() - sent;
            EXPECT_LE(took, kCallBound) << "line " << k;
            if (reply == zr740::kReadError) {
                ++read_errors;
            } else {
                bool own = false;
                for (const std::string& tag : tags_in(reply)) {
                    EXPECT_EQ(tag, std::to_string(k)) << "line " << k << ": " << FakeModem::escape(reply);
                    own = own || tag == std::to_string(k);
                }
                EXPECT_EQ(reply.find("+CMEE:"), std::string::npos)
                    << "line " << k << ": " << FakeModem::escape(reply);
                if (zr740::reply_accepted(reply)) {
                    ++accepted;
                    EXPECT_FALSE(refused[static_cast<std::size_t>(k)])
                        << "refused line " << k << " accepted: " << FakeModem::escape(reply);
                    EXPECT_TRUE(own) << "line " << k << ": " << FakeModem::escape(reply);
                } else if (own) {
                    ++refusals;
                }
            }
            if (chance(rng, b.pause)) std::this_thread::sleep_for(kPause);
        }
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const std::string received = modem.received();
        std::size_t markers = 0;
        for (std::size_t pos = received.find(kMarker); pos != std::string::npos;
             pos = received.find(kMarker, pos + 1))
            ++markers;
        std::cout << "seed " << seed_ << ": " << b.lines << " lines, echo " << b.echo << ", "
                  << accepted << " accepted, " << refusals << " refusals, " << read_errors
                  << " Read Error, " << markers << " markers, " << wall.count() << " ms"
                  << std::endl;
        if (HasFailure())
            std::cout << "to run it again: PAIRING_SEEDS=" << seed_ << "-" << seed_ << "\n"
                      << modem.transcript();
    }

private:
    const unsigned seed_;
};

}  // namespace

int main(int argc, char** argv) {
    return test_support::run_seeds<Zr740PairingProperty>(
        argc, argv, "Zr740PairingProperty", {std::begin(kFixedSeeds), std::end(kFixedSeeds)},
        [](unsigned seed) { return new PairingSeed(seed); });
}
