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
// and then between commands. Answers may also carry info lines that hold
// final line words or the marker's answer name after their start, lines
// longer than the reader's 8 KiB buffer (dropped whole by the channel), and
// stop inside a line for just under or just over one of the channel's
// waits. Before the channel opens its port, the module sends information
// lines that land while the port is closed, one of them cut so that its rest
// comes after the opening: the port keeps them for the opening (a
// pseudo-terminal; the channel's opening flushes nothing) or drops them (the
// kernel's WWAN port). The channel is a test-only copy whose waits are
// divided by AT_WAIT_DIVISOR; the model's delays and the pauses are divided
// alike.
// Each seed runs in a process of its own; PAIRING_SEEDS=FIRST-LAST
// (inclusive) runs those seeds in place of the fixed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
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
// A command with a timeout of its own, shorter than the default (real
// milliseconds, and as this copy of the channel counts them).
constexpr int64_t kShortTimeoutRealMs = 1500;
constexpr int64_t kShortTimeoutMs = kShortTimeoutRealMs / kDivisor;

constexpr char kMarker[] = "AT+CMEE?";
constexpr char kMarkerName[] = "+CMEE:";
constexpr char kTagCommand[] = "AT+TAG=";
constexpr char kTagPrefix[] = "+TAG:";
constexpr char kRefusalPrefix[] = "+CME ERROR: ";

std::string tag_command(int k) { return kTagCommand + std::to_string(k); }
std::string tag_line(int k) { return std::string(kTagPrefix) + " " + std::to_string(k); }
std::string refusal_line(int k) { return kRefusalPrefix + std::to_string(k); }

// The reader's buffer: a line of this many bytes or more is dropped whole.
constexpr size_t kLineLimit = 8192;

// What begins a final line, and the marker's answer name (letter case
// ignored): the lines the channel decides on.
const char* const kFinalWords[] = {"OK",          "CONNECT",    "ERROR",     "+CMS ERROR:",
                                   "+CME ERROR:", "NO CARRIER", "NO ANSWER", "NO DIALTONE"};

bool counts_as_final_or_marker_answer(const std::string& line) {
    for (const char* word : kFinalWords)
        if (line.rfind(word, 0) == 0) return true;
    std::string start = line.substr(0, sizeof kMarkerName - 1);
    for (char& c : start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return start == kMarkerName;
}

// Info lines that hold final line words or the marker's answer name, never at
// their start; `k` tags the one that begins like a tag line.
std::vector<std::string> info_lines(int k) {
    std::vector<std::string> lines = {"+INFO: TOKEN", "+INFO: ERROR OK",
                                      "+INFO: +CME ERROR: 3, NO CARRIER", "+INFO: +CMEE: 1",
                                      "+info: +cmee: 0,ok"};
    if (k > 0) lines.push_back(tag_line(k) + " +CMEE: 1");
    return lines;
}

// Beginnings of lines over the reader's buffer: final words, the marker's
// answer name, the tag of command `k`.
std::vector<std::string> overlong_heads(int k) {
    std::vector<std::string> heads = {"OK ", "+CME ERROR: 4 ", "+CMEE: 1 ", "+INFO: "};
    if (k > 0) heads.push_back(tag_line(k) + " ");
    return heads;
}

// What fills a line over the buffer after its head: no piece of it may reach
// a response or the handler.
constexpr char kFiller[] = "0123456789";

std::string overlong_line(const std::string& head, size_t size) {
    std::string line = head;
    while (line.size() < size) line += kFiller;
    line.resize(size);
    return line;
}

// Where the channel's waits end, counted from a command's write, in real
// milliseconds: its own wait (default or short), the owed-answer bound after
// it, the marker wait after that.
std::vector<int> wait_ends() {
    std::vector<int> ends;
    for (const int64_t own : {at_waits::kCommandTimeoutMs, kShortTimeoutRealMs}) {
        const int64_t owed = std::min(own, at_waits::kOwedAnswerBoundMs);
        for (const int64_t end : {own, own + owed, own + owed + at_waits::kMarkerWaitMs})
            ends.push_back(static_cast<int>(end));
    }
    return ends;
}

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
    double info = 0;      // chance that an answer carries info lines with final words inside
    double overlong = 0;  // chance that an answer carries a line over the reader's buffer
    double in_line = 0;   // chance that an answer stops inside a line about as long as a wait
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
    b.commands = uniform(rng, 20, 30);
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
    b.info = std::vector<double>{0.2, 0.4}[uniform(rng, 0, 1)];
    b.overlong = std::vector<double>{0.05, 0.1}[uniform(rng, 0, 1)];
    b.in_line = std::vector<double>{0.02, 0.04, 0.06}[uniform(rng, 0, 2)];
    return b;
}

// With echo on, the echo of a marker written while an answer stops inside a
// line lands inside it: the line's first piece and the echo read as one
// line, the rest as another. A stop inside a line is then placed only where
// that adds no final line or marker answer the module did not send: not
// inside a line over the buffer (its first piece would fit the buffer), and
// not where the rest begins like a final line or a marker answer. (The cut
// line itself may be lost, as a module may lose an answer.)
bool cut_safe_with_echo(const std::string& line, size_t offset) {
    return line.size() < kLineLimit && !counts_as_final_or_marker_answer(line.substr(offset));
}

// The model module: answers each line in order, its timing drawn from its
// own generator as the lines come. Keeps the size of each line's answer
// (0: none) by the line's number, for the check of what was written when,
// and the lines it sent.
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

    // What a singleline command with the tag prefix collects from the answer
    // to command `k`: the first line that begins with the prefix and fits
    // the reader's buffer; none when there is no such line.
    std::vector<std::string> tag_lines_of(int k) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = first_tag_line_.find(k);
        if (found == first_tag_line_.end()) return {};
        return {found->second};
    }

    // What the model sent: info lines, lines over the buffer, stops inside a line.
    std::string counts() const {
        return std::to_string(info_sent_) + " info lines, " + std::to_string(overlong_sent_) +
               " over the buffer, " + std::to_string(in_line_stops_) + " stops inside a line";
    }

    // Notes `line` as one the channel may read as a whole line: the rest of
    // a line whose head the port dropped reads as a line of its own.
    void note_readable(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        whole_lines_.insert(line);
    }

    // True when `line` is a whole line the model sent, shorter than the buffer.
    bool sent_whole(const std::string& line) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return whole_lines_.count(line) > 0;
    }

private:
    std::vector<Step> draw_answer(const std::string& line) {
        std::vector<std::string> lines;  // the final line last
        int k = 0;                       // the tag command's number; 0: a marker
        if (line == kMarker) {
            lines = {"+CMEE: 1", "OK"};
        } else if (line.rfind(kTagCommand, 0) == 0) {
            k = std::stoi(line.substr(sizeof kTagCommand - 1));
            if (refused_.at(static_cast<size_t>(k)))
                lines = {refusal_line(k)};
            else
                lines = {tag_line(k), "OK"};
        } else {
            return {};
        }
        const int delay = delay_ms() / kDivisor;
        // A lost marker answer leaves the channel unpaired for good: rarer,
        // so that most runs go on pairing again.
        if (chance(rng_, line == kMarker ? b_.loss / 4 : b_.loss)) return {};
        if (chance(rng_, b_.info)) {
            const std::vector<std::string> infos = info_lines(k);
            for (int n = uniform(rng_, 1, 2); n > 0; --n, ++info_sent_)
                insert_before_final(lines, pick(infos));
        }
        if (chance(rng_, b_.overlong)) {
            const std::string head = pick(overlong_heads(k));
            const int size = uniform(rng_, int(kLineLimit), 2 * int(kLineLimit));
            insert_before_final(lines, overlong_line(head, static_cast<size_t>(size)));
            ++overlong_sent_;
        }
        note_sent(k, lines);
        std::string bytes;
        std::vector<size_t> starts;  // where each line begins in the bytes
        for (const std::string& l : lines) {
            bytes += "\r\n";
            starts.push_back(bytes.size());
            bytes += l + "\r\n";
        }
        if (chance(rng_, b_.bare)) bytes.resize(bytes.size() - 2);
        if (chance(rng_, b_.split)) {
            const size_t cut = cut_anywhere(bytes, lines, starts);
            return {{delay, bytes.substr(0, cut)},
                    {uniform(rng_, 0, 100) / kDivisor, bytes.substr(cut)}};
        }
        if (chance(rng_, b_.in_line)) {
            const size_t cut = cut_inside_a_line(lines, starts);
            if (cut > 0) {
                ++in_line_stops_;
                return {{delay, bytes.substr(0, cut)},
                        {wait_end_pause_ms() / kDivisor, bytes.substr(cut)}};
            }
        }
        return {{delay, bytes}};
    }

    template <typename T>
    T pick(const std::vector<T>& from) {
        return from[static_cast<size_t>(uniform(rng_, 0, int(from.size()) - 1))];
    }

    void insert_before_final(std::vector<std::string>& lines, const std::string& line) {
        const auto at = uniform(rng_, 0, int(lines.size()) - 1);
        lines.insert(lines.begin() + at, line);
    }

    void note_sent(int k, const std::vector<std::string>& lines) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines) {
            if (l.size() >= kLineLimit) continue;
            whole_lines_.insert(l);
            if (k > 0 && l.rfind(kTagPrefix, 0) == 0 && first_tag_line_.count(k) == 0)
                first_tag_line_[k] = l;
        }
    }

    // A cut anywhere in the answer's bytes (the second piece not empty).
    size_t cut_anywhere(const std::string& bytes, const std::vector<std::string>& lines,
                        const std::vector<size_t>& starts) {
        for (;;) {
            const size_t cut = static_cast<size_t>(uniform(rng_, 1, int(bytes.size()) - 1));
            if (!b_.echo) return cut;
            size_t i = 0;
            while (i + 1 < starts.size() && starts[i + 1] <= cut) ++i;
            const bool inside = cut > starts[i] && cut < starts[i] + lines[i].size();
            if (!inside || cut_safe_with_echo(lines[i], cut - starts[i])) return cut;
        }
    }

    // A cut between two bytes of one line; 0 when none fits.
    size_t cut_inside_a_line(const std::vector<std::string>& lines,
                             const std::vector<size_t>& starts) {
        for (int tries = 0; tries < 100; ++tries) {
            const size_t i = static_cast<size_t>(uniform(rng_, 0, int(lines.size()) - 1));
            const size_t offset = static_cast<size_t>(uniform(rng_, 1, int(lines[i].size()) - 1));
            if (!b_.echo || cut_safe_with_echo(lines[i], offset)) return starts[i] + offset;
        }
        return 0;
    }

    // Just below or just above where one of the channel's waits ends.
    int wait_end_pause_ms() {
        const int end = pick(wait_ends());
        const int off = uniform(rng_, 100, 500);
        return chance(rng_, 0.5) ? end - off : end + off;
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
    std::map<int, std::string> first_tag_line_;  // by tag command number
    std::set<std::string> whole_lines_;
    std::atomic<int> info_sent_{0};
    std::atomic<int> overlong_sent_{0};
    std::atomic<int> in_line_stops_{0};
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
// `unasked`: what the module sent that answers nothing, each sent in one
// piece (not counted).
std::vector<std::string> written_while_unpaired(const std::vector<Chunk>& dialogue,
                                                const Model& model, bool echo,
                                                std::multiset<std::string> unasked) {
    std::vector<std::string> found;
    size_t sent = 0, echo_due = 0, answers_due = 0, last_tail = 0, number = 0;
    std::string partial;
    for (const Chunk& chunk : dialogue) {
        if (chunk.dir == Direction::ToTool) {
            const auto it = unasked.find(chunk.bytes);
            if (it != unasked.end()) {
                unasked.erase(it);
                continue;
            }
            sent += chunk.bytes.size();
        }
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
    explicit PairingSeed(unsigned seed)
        : seed_(seed), rng_(seed), b_(draw_behaviour(rng_)), refused_(draw_refusals(rng_, b_)),
          model_(std::make_shared<Model>(b_, refused_, seed * 2654435761u + 1)) {}

protected:
    // Information lines land while the port is closed, before the channel
    // opens it; the last one is cut, its rest (which reads as no final line
    // or marker answer) sent right after the opening.
    void SetUp() override {
        drops_ = chance(rng_, 0.5);
        modem_.drop_while_closed(drops_);
        modem_.port_closed(true);
        std::string before;
        const std::vector<std::string> infos = info_lines(0);
        auto pick_info = [&] { return infos[static_cast<size_t>(uniform(rng_, 0, int(infos.size()) - 1))]; };
        for (int n = uniform(rng_, 1, 3); n > 0; --n) {
            const std::string line = pick_info();
            before += "\r\n" + line + "\r\n";
            if (!drops_) model_->note_readable(line);
        }
        const std::string cut_line = pick_info();
        size_t cut = 0;
        do {
            cut = static_cast<size_t>(uniform(rng_, 1, int(cut_line.size()) - 1));
        } while (counts_as_final_or_marker_answer(cut_line.substr(cut)));
        before += "\r\n" + cut_line.substr(0, cut);
        model_->note_readable(drops_ ? cut_line.substr(cut) : cut_line);
        const std::string after = cut_line.substr(cut) + "\r\n";
        unasked_ = {before, after};
        modem_.send(before);
        ASSERT_TRUE(modem_.wait_idle(1000));
        modem_.port_closed(false);
        ChannelTest::SetUp();
        // The module ends the cut line before it reads the first command.
        modem_.send(after);
        ASSERT_TRUE(modem_.wait_idle(1000));
    }

    void TestBody() override {
        std::mt19937& rng = rng_;
        const Behaviour& b = b_;
        const std::vector<bool>& refused = refused_;
        const std::shared_ptr<Model>& model = model_;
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
            // A singleline command collects the first tag line of its own
            // answer (one that fits the buffer); the others collect nothing.
            const std::vector<std::string> own_lines =
                kind == Kind::Single ? model->tag_lines_of(k) : std::vector<std::string>{};
            EXPECT_EQ(lines, own_lines) << command;
            if (r->success > 0) {
                ++accepted;
                EXPECT_FALSE(refused[static_cast<size_t>(k)]) << "refused " << command << " accepted";
                EXPECT_EQ(final_line, "OK") << command;
                if (kind == Kind::Single) {
                    EXPECT_FALSE(own_lines.empty()) << command;
                }
            } else {
                ++refusals;
                EXPECT_EQ(final_line, refusal_line(k)) << command;
            }
            at_response_free(r);
            if (chance(rng, b.pause))
                std::this_thread::sleep_for(std::chrono::milliseconds(uniform(rng, 0, 3000) / kDivisor));
        }
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        for (const std::string& fault : written_while_unpaired(modem_.dialogue(), *model, b.echo, unasked_))
            ADD_FAILURE() << "written while unpaired: " << fault;
        // Marker answers are counted while unpaired, never handed on, nor is
        // any piece of a line over the buffer. Without echo, what is handed
        // on are whole lines of the model's.
        for (const rt_test::HandlerCall& call : rt_test::channel_log().calls()) {
            EXPECT_NE(call.line.rfind(kMarkerName, 0), 0u) << "marker answer unsolicited: " << call.line;
            EXPECT_EQ(call.line.find(kFiller), std::string::npos)
                << "piece of a line over the buffer: " << call.line.substr(0, 80) << " ("
                << call.line.size() << " bytes)";
            if (!b.echo) {
                EXPECT_TRUE(model->sent_whole(call.line) && !call.has_pdu)
                    << "not a line of the model's: " << call.line.substr(0, 80) << " ("
                    << call.line.size() << " bytes)";
            }
        }
        size_t markers = 0;
        for (const std::string& line : modem_.received_lines()) markers += line == kMarker;
        std::cout << "seed " << seed_ << ": " << b.commands << " commands, echo " << b.echo
                  << (drops_ ? ", drops" : ", keeps") << " while closed, "
                  << accepted << " accepted, " << refusals << " refused, " << timeouts
                  << " timed out, " << markers << " markers, " << model->counts() << ", "
                  << wall.count() << " ms" << std::endl;
        if (HasFailure()) std::cout << "to run it again: PAIRING_SEEDS=" << seed_ << "-" << seed_ << "\n";
    }

private:
    static std::vector<bool> draw_refusals(std::mt19937& rng, const Behaviour& b) {
        std::vector<bool> refused(static_cast<size_t>(b.commands) + 1);
        for (int k = 1; k <= b.commands; ++k) refused[static_cast<size_t>(k)] = chance(rng, b.refusal);
        return refused;
    }

    const unsigned seed_;
    std::mt19937 rng_;
    const Behaviour b_;
    const std::vector<bool> refused_;
    const std::shared_ptr<Model> model_;
    bool drops_ = false;
    std::multiset<std::string> unasked_;  // what the module sent before the opening and after it
};

}  // namespace

int main(int argc, char** argv) {
    return test_support::run_seeds<ChannelPairingProperty>(
        argc, argv, "ChannelPairingProperty", {std::begin(kFixedSeeds), std::end(kFixedSeeds)},
        [](unsigned seed) { return new PairingSeed(seed); });
}
