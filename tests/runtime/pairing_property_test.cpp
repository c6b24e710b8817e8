// The channel's pairing of commands with their answers, as a property:
// against a model module that answers strictly in order, one line at a time,
// and tags every answer with its command, every reply the channel counts for
// a command is that command's own, no refused command counts as accepted,
// and no command is written while an earlier answer may still come (the
// channel unpaired). The model draws its timing from a seeded generator:
// per-line delays from nothing to beyond every wait of the channel (beyond a
// command's wait plus the owed-answer bound: forgiven answers), lost answers
// (the markers' included), refusals, stalls followed by steady answers, echo,
// final lines without CR LF and answers in two pieces; the test pauses now
// and then between commands. The channel is a test-only copy whose waits are
// divided by AT_WAIT_DIVISOR; the model's delays and the pauses are divided
// alike. Each seed runs in a process of its own; PAIRING_SEEDS=FIRST-LAST
// (inclusive) runs those seeds in place of the fixed ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "at_channel.h"
#include "at_waits.h"
#include "channel_fixture.h"
#include "fake_modem.h"
#include "pairing_seeds.h"

namespace {

using Clock = std::chrono::steady_clock;
using fake_modem::Chunk;
using fake_modem::Direction;
using fake_modem::FakeModem;
using fake_modem::Step;

constexpr int kDivisor = AT_WAIT_DIVISOR;

// Seeds that CI runs.
const unsigned kFixedSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8};

// The longest a call may take: the owed answer's bound, the marker wait and
// its own wait, with room for a loaded machine.
const auto kCallBound =
    std::chrono::milliseconds(at_waits::kLongestCommandMs / kDivisor + 150);
// A command with a timeout of its own, shorter than the default.
constexpr int64_t kShortTimeoutMs = 1500 / kDivisor;

constexpr char kMarker[] = "AT+CMEE?";
constexpr char kMarkerName[] = "+CMEE:";
constexpr char kTagCommand[] = "AT+TAG=";
constexpr char kTagPrefix[] = "+TAG:";
constexpr char kRefusalPrefix[] = "+CME ERROR: ";

std::string tag_command(int k) { return kTagCommand + std::to_string(k); }
std::string tag_line(int k) { return std::string(kTagPrefix) + " " + std::to_string(k); }
std::string refusal_line(int k) { return kRefusalPrefix + std::to_string(k); }

// How a command is sent.
enum class Kind { Single, Plain, PlainShortTimeout };

// How one seed's module behaves; delays in real milliseconds.
struct Behaviour {
    bool echo = false;
    int commands = 0;
    double refusal = 0;  // chance that a command is refused
    double loss = 0;     // chance that an answer is lost
    double bare = 0;     // chance that an answer's final line has no CR LF
    double split = 0;    // chance that an answer comes in two pieces
    double stall = 0;    // chance that a line stalls 4-6.5 s, steady answers after it
    double pause = 0;    // chance of a pause of up to 3 s between commands
    // Delay bands: in time; within the command's wait; late, within its wait
    // plus the bound (a debt paid); later (forgiven, during the marker wait);
    // beyond the longest call.
    double weights[5] = {};
};

const int kBands[5][2] = {{0, 250}, {250, 5900}, {6100, 11900}, {12100, 17900}, {18100, 26000}};

using test_support::chance;
using test_support::uniform;

Behaviour draw_behaviour(std::mt19937& rng) {
    Behaviour b;
    b.echo = chance(rng, 0.25);
    b.commands = uniform(rng, 25, 35);
    b.refusal = std::uniform_real_distribution<double>(0.2, 0.6)(rng);
    b.loss = std::vector<double>{0.0, 0.03, 0.08}[uniform(rng, 0, 2)];
    b.bare = chance(rng, 0.3) ? 0.1 : 0.0;
    b.split = chance(rng, 0.5) ? 0.15 : 0.0;
    b.stall = std::vector<double>{0.02, 0.05, 0.1}[uniform(rng, 0, 2)];
    b.pause = 0.15;
    // Mostly answers in time; the late bands rarer, or an in-order module
    // falls behind for good and the channel stays unpaired.
    for (int i = 0; i < 5; ++i)
        b.weights[i] = std::uniform_real_distribution<double>(0.02, i < 2 ? 0.5 : 0.2)(rng);
    b.weights[0] += 1.5;
    return b;
}

// The model module: answers each line in order, its timing drawn from its
// own generator as the lines come. Keeps the size of each line's answer
// (0: none) by the line's number, for the check of what was written when.
class Model {
public:
    Model(const Behaviour& b, std::vector<bool> refused, unsigned seed)
        : b_(b), refused_(std::move(refused)), rng_(seed) {}

    std::vector<Step> answer(const std::string& line, size_t number) {
        std::vector<Step> steps = draw_answer(line);
        std::string all;
        for (const Step& s : steps) all += s.bytes;
        std::lock_guard<std::mutex> lock(mutex_);
        if (answers_.size() < number + 1) answers_.resize(number + 1);
        answers_[number] = all;
        return steps;
    }

    // The answer bytes of the `number`th line received (counted from 1).
    std::string answer_of(size_t number) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return number < answers_.size() ? answers_[number] : std::string();
    }

private:
    std::vector<Step> draw_answer(const std::string& line) {
        std::string bytes;
        if (line == kMarker) {
            bytes = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
        } else if (line.rfind(kTagCommand, 0) == 0) {
            const std::string k = line.substr(sizeof kTagCommand - 1);
            const bool refused = refused_.at(static_cast<size_t>(std::stoi(k)));
            bytes = refused ? "\r\n" + refusal_line(std::stoi(k)) + "\r\n"
                            : "\r\n" + tag_line(std::stoi(k)) + "\r\n\r\nOK\r\n";
        } else {
            return {};
        }
        const int delay = delay_ms() / kDivisor;
        // A lost marker answer leaves the channel unpaired for good: rarer,
        // so that most runs go on pairing again.
        if (chance(rng_, line == kMarker ? b_.loss / 4 : b_.loss)) return {};
        if (chance(rng_, b_.bare)) bytes.resize(bytes.size() - 2);
        if (chance(rng_, b_.split)) {
            const size_t cut = static_cast<size_t>(uniform(rng_, 1, int(bytes.size()) - 1));
            return {{delay, bytes.substr(0, cut)},
                    {uniform(rng_, 0, 100) / kDivisor, bytes.substr(cut)}};
        }
        return {{delay, bytes}};
    }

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
        const auto& band = kBands[std::discrete_distribution<int>(std::begin(b_.weights),
                                                                  std::end(b_.weights))(rng_)];
        return uniform(rng_, band[0], band[1]);
    }

    const Behaviour b_;
    const std::vector<bool> refused_;
    std::mt19937 rng_;
    int steady_left_ = 0;
    int steady_lo_ = 0;
    int steady_hi_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> answers_;  // by line number
};

// Count of trailing CR and LF bytes.
size_t line_end_bytes(const std::string& bytes) {
    size_t n = 0;
    while (n < bytes.size() && (bytes[bytes.size() - 1 - n] == '\r' || bytes[bytes.size() - 1 - n] == '\n'))
        ++n;
    return n;
}

// Commands written while an earlier answer may still come: walks the
// dialogue and, at each command line the module receives, checks that it
// had sent the answers to all lines before it (but for the line end of the
// last, which may trail) and, with echo, the echo of the reads before.
std::vector<std::string> written_while_unpaired(const std::vector<Chunk>& dialogue,
                                                const Model& model, bool echo) {
    std::vector<std::string> found;
    size_t sent = 0, echo_due = 0, answers_due = 0, last_tail = 0, number = 0;
    std::string partial;
    for (const Chunk& chunk : dialogue) {
        if (chunk.dir == Direction::ToTool) sent += chunk.bytes.size();
        if (chunk.dir != Direction::FromTool) continue;
        for (char c : chunk.bytes) {
            if (c != '\r' && c != '\n') {
                partial += c;
                continue;
            }
            if (partial.empty()) continue;
            ++number;
            if (partial.rfind(kTagCommand, 0) == 0 && sent < echo_due + answers_due - last_tail) {
                found.push_back(partial + " with " + std::to_string(echo_due + answers_due - last_tail - sent) +
                                " bytes of earlier answers still to come");
            }
            const std::string answer = model.answer_of(number);
            answers_due += answer.size();
            if (!answer.empty()) last_tail = line_end_bytes(answer);
            partial.clear();
        }
        if (echo) echo_due += chunk.bytes.size();
    }
    return found;
}

class ChannelPairingProperty : public rt_test::ChannelTest {};

class PairingSeed : public ChannelPairingProperty {
public:
    explicit PairingSeed(unsigned seed) : seed_(seed) {}

    void TestBody() override {
        std::mt19937 rng(seed_);
        const Behaviour b = draw_behaviour(rng);
        std::vector<bool> refused(static_cast<size_t>(b.commands) + 1);
        for (int k = 1; k <= b.commands; ++k) refused[static_cast<size_t>(k)] = chance(rng, b.refusal);
        auto model = std::make_shared<Model>(b, refused, seed_ * 2654435761u + 1);
        modem_.in_order(true).echo(b.echo);
        modem_.respond([model](const std::string& line, size_t number) {
            return model->answer(line, number);
        });

        int accepted = 0, refusals = 0, timeouts = 0;
        const auto start = Clock::now();
        for (int k = 1; k <= b.commands; ++k) {
            const std::string command = tag_command(k);
            const Kind kind = static_cast<Kind>(uniform(rng, 0, 2));
            ATResponse* r = nullptr;
            const auto sent = Clock::now();
            int rc = 0;
            switch (kind) {
            case Kind::Single: rc = at_send_command_singleline(command.c_str(), kTagPrefix, &r); break;
            case Kind::Plain: rc = at_send_command(command.c_str(), &r); break;
            case Kind::PlainShortTimeout:
                rc = at_send_command_timeout(command.c_str(), &r, kShortTimeoutMs);
                break;
            }
            EXPECT_LE(Clock::now() - sent, kCallBound) << command;
            if (rc == AT_FAIL_TIMEOUT) {
                ++timeouts;
                EXPECT_EQ(r, nullptr) << command;
            } else {
                // 0 with a response; an "OK" without the command's tag line
                // (AT_FAIL_NO_LINE) would be another command's.
                EXPECT_EQ(rc, 0) << command;
            }
            if (rc != 0 || r == nullptr) {
                at_response_free(r);
                continue;
            }
            EXPECT_NE(r->final_response, nullptr) << command;
            const std::string final_line = r->final_response != nullptr ? r->final_response : "";
            const std::vector<std::string> lines = rt_test::lines_of(r);
            if (r->success > 0) {
                ++accepted;
                EXPECT_FALSE(refused[static_cast<size_t>(k)]) << "refused " << command << " accepted";
                EXPECT_EQ(final_line, "OK") << command;
                if (kind == Kind::Single) {
                    EXPECT_EQ(lines, std::vector<std::string>{tag_line(k)}) << command;
                }
            } else {
                ++refusals;
                EXPECT_EQ(final_line, refusal_line(k)) << command;
                EXPECT_EQ(lines, std::vector<std::string>{}) << command;
            }
            at_response_free(r);
            if (chance(rng, b.pause))
                std::this_thread::sleep_for(std::chrono::milliseconds(uniform(rng, 0, 3000) / kDivisor));
        }
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        for (const std::string& fault : written_while_unpaired(modem_.dialogue(), *model, b.echo))
            ADD_FAILURE() << "written while unpaired: " << fault;
        // Marker answers are counted while unpaired, never handed on.
        for (const rt_test::HandlerCall& call : rt_test::channel_log().calls())
            EXPECT_NE(call.line.rfind(kMarkerName, 0), 0u) << "marker answer unsolicited: " << call.line;
        size_t markers = 0;
        for (const std::string& line : modem_.received_lines()) markers += line == kMarker;
        std::cout << "seed " << seed_ << ": " << b.commands << " commands, echo " << b.echo << ", "
                  << accepted << " accepted, " << refusals << " refused, " << timeouts
                  << " timed out, " << markers << " markers, " << wall.count() << " ms" << std::endl;
        if (HasFailure()) std::cout << "to run it again: PAIRING_SEEDS=" << seed_ << "-" << seed_ << "\n";
    }

private:
    const unsigned seed_;
};

}  // namespace

int main(int argc, char** argv) {
    return test_support::run_seeds<ChannelPairingProperty>(
        argc, argv, "ChannelPairingProperty", {std::begin(kFixedSeeds), std::end(kFixedSeeds)},
        [](unsigned seed) { return new PairingSeed(seed); });
}
