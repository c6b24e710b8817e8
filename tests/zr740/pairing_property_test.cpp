// The sender's pairing of answers with lines, as a property: against a model
// module that answers strictly in order, one line at a time, and tags every
// answer with its line, no reply that the sender hands out holds another
// line's answer, and no refused line's reply passes the flow's acceptance
// test, whatever the module's timing. The model draws its timing from a
// seeded generator: per-line delays from nothing to beyond every wait of the
// sender, lost answers (the markers' included), stalls followed by steady
// answers, echo, final lines without CR LF, answers in two pieces, pauses
// inside a line around the end of every wait of the sender, information lines
// holding final-line letters or the marker's name, lines over 8 KiB, and
// answers whose head lands while the port is closed between two calls and
// whose rest comes after the next opening. (With echo on, no answer stops
// inside a line where the rest of that line reads as a final line or a
// marker answer: the echo of a line written meanwhile would end the line
// early, which no module answering in order does.) The port either keeps what
// comes while it is closed until the opening's flush (a pseudo-terminal) or
// drops it (the kernel's WWAN port); the test closes it for a moment between
// calls, and now and then pauses with it closed, as the flow does after a
// profile command. It counts as open again once the sender's opening has
// flushed its input, so what is due after the opening comes after that
// flush. The sender is a test-only copy whose waits are divided by
// ZR740_TEST_WAIT_DIVISOR; the model's delays and the pause are divided
// alike. The pairing state outlives the calls, so each seed runs in a process
// of its own. PAIRING_SEEDS=FIRST-LAST (inclusive) runs those seeds in place
// of the fixed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

#include "at_sender.h"
#include "bodysar_flow.h"
#include "fake_modem.h"
#include "pairing_seeds.h"
#include "zr740_test_util.h"

namespace {

using zr740_test::tags_in;

using Clock = std::chrono::steady_clock;
using fake_modem::FakeModem;
using fake_modem::Gate;
using fake_modem::Step;

constexpr int kDivisor = ZR740_TEST_WAIT_DIVISOR;

// Seeds that CI runs.
const unsigned kFixedSeeds[] = {1, 2, 3, 4, 5, 6};

// The longest a sendAt may take, with room for opening the port on a loaded
// machine.
const auto kCallBound = zr740::kLongestCommand / kDivisor + std::chrono::milliseconds(500);
// The flow's pause after a profile command, port closed.
const auto kPause = std::chrono::milliseconds(1000 / kDivisor);
// How long the port stays closed between two calls otherwise: long enough for
// a piece the model sends at the closing to land before the next opening.
const auto kBetweenCalls = std::chrono::milliseconds(3);

constexpr char kMarker[] = "at+cmee?";
constexpr char kProbe[] = "at";
constexpr char kTagPrefix[] = "at+tag=";

std::string tag_line(int k) { return kTagPrefix + std::to_string(k); }

// The model port of the seed running; marked open by the sender's opening.
FakeModem* model_port = nullptr;
int openings = 0;

}  // namespace

// The sender's calls to tcflush come here (the program is linked with
// --wrap=tcflush). The input flush of the line set-up is the last flush of
// an opening: from there the model port is open.
extern "C" int __real_tcflush(int fd, int queue);
extern "C" int __wrap_tcflush(int fd, int queue) {
    const int result = __real_tcflush(fd, queue);
    if (queue == TCIFLUSH && fd == serial_port_fd && model_port != nullptr) {
        model_port->port_closed(false);
        ++openings;
    }
    return result;
}

namespace {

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
    double odd_line = 0;    // chance of an information line with final-line letters
    double long_line = 0;   // chance of an information line over 8 KiB
    double inner_pause = 0;  // chance of a pause inside a line, around a wait's end
    bool drops = false;      // the port drops what comes while it is closed
    double closed = 0;       // chance that an answer's head lands while the port is closed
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
    b.odd_line = chance(rng, 0.5) ? 0.3 : 0.0;
    b.long_line = chance(rng, 0.5) ? 0.05 : 0.0;
    b.inner_pause = chance(rng, 0.5) ? 0.1 : 0.0;
    b.drops = chance(rng, 0.5);
    b.closed = chance(rng, 0.5) ? 0.15 : 0.0;
    // Mostly answers in time; the late bands rarer, or an in-order module
    // falls behind the markers for good and the sender stays unpaired.
    for (int i = 0; i < 4; ++i)
        b.weights[i] = std::uniform_real_distribution<double>(0.02, i < 2 ? 0.5 : 0.2)(rng);
    b.weights[0] += 1.5;
    return b;
}

// The model module: answers each line in order, its timing drawn from its
// own generator as the lines come.
class Model {
public:
    Model(const Behaviour& b, std::vector<bool> refused, unsigned seed)
        : b_(b), refused_(std::move(refused)), rng_(seed) {}

    // Answers held until the port closed.
    int closed() const { return closed_; }

    std::vector<Step> answer(const std::string& line) {
        std::string info;   // information lines in front of the final line
        std::string final;  // the final line
        if (line == kProbe) {
            const std::string tag = "p" + std::to_string(++probes_);
            info = "\r\n+TAG: " + tag + "\r\n" + odd_lines(tag);
            final = "\r\nOK\r\n";
        } else if (line == kMarker) {
            info = "\r\n+CMEE: 1\r\n";
            final = "\r\nOK\r\n";
        } else if (line.rfind(kTagPrefix, 0) == 0) {
            const std::string k = line.substr(sizeof kTagPrefix - 1);
            const bool refused = refused_.at(static_cast<std::size_t>(std::stoi(k)));
            info = (refused ? "" : "\r\n+TAG: " + k + "\r\n") + odd_lines(k);
            final = refused ? "\r\n+CME ERROR: " + k + "\r\n" : "\r\nOK\r\n";
        } else {
            return {};
        }
        std::string bytes = info + final;
        const int delay = delay_ms() / kDivisor;
        // A lost marker answer leaves the sender unpaired for good: rarer, so
        // that most runs go on pairing again.
        if (chance(rng_, line == kMarker ? b_.loss / 4 : b_.loss)) return {};
        if (chance(rng_, b_.bare)) bytes.resize(bytes.size() - 2);
        // Held until the port closes: the whole answer, or its head with the
        // rest after the next opening. Not a marker's answer: one that lands
        // while the port is closed leaves the sender unpaired for good.
        if (line != kMarker && chance(rng_, b_.closed)) {
            ++closed_;
            const std::size_t cut = closed_cut(bytes);
            if (cut == 0) return {{0, bytes, Gate::WhileClosed}};
            // The rest of the cut line (with its line end) after the opening,
            // the rest of the answer a little later.
            const std::size_t eol = std::min(bytes.find_first_of("\r\n", cut), bytes.size() - 1);
            std::vector<Step> steps = {
                {0, bytes.substr(0, cut), Gate::WhileClosed},
                {uniform(rng_, 0, 300) / kDivisor, bytes.substr(cut, eol + 1 - cut), Gate::AfterOpening}};
            if (eol + 1 < bytes.size())
                steps.push_back({uniform(rng_, 0, 400) / kDivisor, bytes.substr(eol + 1)});
            return steps;
        }
        if (chance(rng_, b_.inner_pause)) {
            // Cut inside a line and pause about as long as one of the
            // sender's waits, just short of its end or just past it.
            std::vector<std::size_t> inside;
            for (std::size_t i = 1; i < bytes.size(); ++i)
                if (!is_line_end(bytes[i - 1]) && !is_line_end(bytes[i]) && cut_safe(bytes, i))
                    inside.push_back(i);
            if (!inside.empty()) {
                static const int kWaitEnds[] = {90, 300, 2000, 4000, 6000};
                const std::size_t cut =
                    inside[static_cast<std::size_t>(uniform(rng_, 0, int(inside.size()) - 1))];
                const int pause = kWaitEnds[uniform(rng_, 0, 4)] + uniform(rng_, -60, 60);
                return {{delay, bytes.substr(0, cut)}, {pause / kDivisor, bytes.substr(cut)}};
            }
        }
        if (chance(rng_, b_.split)) {
            const std::size_t cut = static_cast<std::size_t>(uniform(rng_, 1, int(bytes.size()) - 1));
            return {{delay, bytes.substr(0, cut)},
                    {uniform(rng_, 0, 100) / kDivisor, bytes.substr(cut)}};
        }
        return {{delay, bytes}};
    }

private:
    static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

    // Where an answer held until the port closes is cut: 0 (the whole answer
    // lands while closed), anywhere, or, most often when there is one, inside
    // a line right before final-line letters or the marker's name, so that
    // the rest of that line reads like a line of its own.
    std::size_t closed_cut(const std::string& bytes) {
        std::vector<std::size_t> before_words;
        for (const char* word : {"OK", "ERROR", "+CME ERROR:", "+CMEE:"}) {
            for (std::size_t at = bytes.find(word, 1); at != std::string::npos;
                 at = bytes.find(word, at + 1))
                if (!is_line_end(bytes[at - 1]) && cut_safe(bytes, at)) before_words.push_back(at);
        }
        if (!before_words.empty() && chance(rng_, 0.7))
            return before_words[static_cast<std::size_t>(uniform(rng_, 0, int(before_words.size()) - 1))];
        for (;;) {
            const std::size_t cut = static_cast<std::size_t>(uniform(rng_, 0, int(bytes.size()) - 1));
            if (cut == 0 || cut_safe(bytes, cut)) return cut;
        }
    }

    // With echo on, the echo of a line the sender writes while an answer
    // stops inside a line lands inside that line, ending it early: its rest
    // then reads as a line of its own, which a module that answers in order
    // never sends. A stop inside a line is then placed only where that rest
    // reads as no final line or marker answer.
    bool cut_safe(const std::string& bytes, std::size_t cut) const {
        if (!b_.echo || cut == 0 || is_line_end(bytes[cut - 1])) return true;
        const std::size_t end = bytes.find_first_of("\r\n", cut);
        const std::string rest = bytes.substr(cut, end == std::string::npos ? end : end - cut);
        return zr740::line_kind(rest) == zr740::LineKind::Other;
    }

    // Information lines that hold final-line letters or the marker's name
    // inside them (never at their start), or that run over 8 KiB, each with
    // its CR LF in front; `tag` names the line answered.
    std::string odd_lines(const std::string& tag) {
        std::string out;
        if (chance(rng_, b_.odd_line)) {
            const std::string lines[] = {"+INFO: TOKEN", "+INFO: ERROR OK",
                                         "+TAG: " + tag + " +CMEE: 1", "+INFO: +CME ERROR: " + tag};
            out += "\r\n" + lines[uniform(rng_, 0, 3)] + "\r\n";
        }
        if (chance(rng_, b_.long_line)) {
            const char* heads[] = {"OK", "ERROR", "+INFO: "};
            out += "\r\n" + std::string(heads[uniform(rng_, 0, 2)]) +
                   std::string(static_cast<std::size_t>(uniform(rng_, 8192, 16384)), 'x') + "\r\n";
        }
        return out;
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
        static const int kBands[4][2] = {{0, 250}, {250, 700}, {1700, 2300}, {2300, 6500}};
        const auto& band =
            kBands[std::discrete_distribution<int>(std::begin(b_.weights), std::end(b_.weights))(rng_)];
        return uniform(rng_, band[0], band[1]);
    }

    const Behaviour b_;
    const std::vector<bool> refused_;
    std::mt19937 rng_;
    int probes_ = 0;
    std::atomic<int> closed_{0};
    int steady_left_ = 0;
    int steady_lo_ = 0;
    int steady_hi_ = 0;
};

// A line of `reply` (cut at CR and LF) begins with the marker's answer name.
bool holds_marker_answer(const std::string& reply) {
    for (std::size_t pos = 0; pos <= reply.size();) {
        std::size_t end = reply.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = reply.size();
        if (reply.compare(pos, 6, "+CMEE:") == 0) return true;
        pos = end + 1;
    }
    return false;
}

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
        modem.drop_while_closed(b.drops);
        modem.respond([model](const std::string& line, std::size_t) { return model->answer(line); });

        int read_errors = 0, accepted = 0, refusals = 0;
        const auto start = Clock::now();
        model_port = &modem;
        for (int k = 1; k <= b.lines; ++k) {
            const auto sent = Clock::now();
            const std::string reply = sendAt(modem.slave_path(), tag_line(k));
            modem.port_closed(true);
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
                EXPECT_FALSE(holds_marker_answer(reply))
                    << "line " << k << ": " << FakeModem::escape(reply);
                if (zr740::line_accepted(reply, zr740::last_line_answered())) {
                    ++accepted;
                    EXPECT_FALSE(refused[static_cast<std::size_t>(k)])
                        << "refused line " << k << " accepted: " << FakeModem::escape(reply);
                    EXPECT_TRUE(own) << "line " << k << ": " << FakeModem::escape(reply);
                } else if (own) {
                    ++refusals;
                }
            }
            std::this_thread::sleep_for(chance(rng, b.pause) ? kPause : kBetweenCalls);
        }
        model_port = nullptr;
        EXPECT_EQ(openings, b.lines);  // each call's opening marked the port open
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const std::string received = modem.received();
        std::size_t markers = 0;
        for (std::size_t pos = received.find(kMarker); pos != std::string::npos;
             pos = received.find(kMarker, pos + 1))
            ++markers;
        std::cout << "seed " << seed_ << ": " << b.lines << " lines, echo " << b.echo
                  << (b.drops ? ", drops" : ", keeps") << " while closed, "
                  << accepted << " accepted, " << refusals << " refusals, " << read_errors
                  << " Read Error, " << markers << " markers, " << model->closed()
                  << " answers landing while closed, " << wall.count() << " ms"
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
