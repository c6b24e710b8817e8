#include "line_pairing.h"

#include <algorithm>

#include "at_names.h"

namespace zr740 {

namespace {

constexpr Clock::duration kQuietTime = kQuiet / kWaitDivisor;

// Bytes of an unfinished line kept: more than any name or final line that
// line_kind looks for, so the head tells the kind of the whole line.
constexpr std::size_t kHeadKept = 16;

LineKind unfinished_kind(const LineCut& cut) {
    return cut.broken ? LineKind::Other : line_kind(cut.head);
}

// A new line begins; the time of the last byte stays until the next one.
void begin_line(LineCut& cut) {
    cut.head.clear();
    cut.broken = false;
    cut.decide_now = false;
}

// One step of cutting: how many bytes were taken from the front of the
// bytes given, and the kind of the line that ended with them, if one did.
struct CutStep {
    std::size_t taken;
    std::optional<LineKind> line;
};

// Takes bytes read at `now` from the front of `bytes`, up to and including
// the first line end.
CutStep cut_line(LineCut& cut, std::string_view bytes, Clock::time_point now) {
    cut.last_byte = now;
    const std::size_t eol = bytes.find_first_of("\r\n");
    const std::size_t body = eol == std::string_view::npos ? bytes.size() : eol;
    if (cut.head.size() < kHeadKept)
        cut.head.append(bytes.substr(0, std::min(body, kHeadKept - cut.head.size())));
    if (eol == std::string_view::npos) return {bytes.size(), std::nullopt};
    const LineKind kind = unfinished_kind(cut);
    begin_line(cut);
    return {eol + 1, kind};
}

}  // namespace

LineKind line_kind(std::string_view line) {
    constexpr std::string_view kFinal[] = {"OK", "ERROR"};
    constexpr std::string_view kFinalPrefix[] = {"+CME ERROR:", "+CMS ERROR:"};
    for (std::string_view f : kFinal)
        if (line == f) return LineKind::Final;
    for (std::string_view f : kFinalPrefix)
        if (line.substr(0, f.size()) == f) return LineKind::Final;
    if (at_names::begins_with_name(line, at_names::kMarkerAnswer)) return LineKind::MarkerAnswer;
    return LineKind::Other;
}

std::optional<Clock::time_point> quiet_decision_at(const LineCut& cut) {
    if (cut.head.empty() || line_kind(cut.head) != LineKind::Final) return std::nullopt;
    return cut.last_byte + kQuietTime;
}

Clock::time_point wait_end(const LineCut& cut, Clock::time_point end) {
    const std::optional<Clock::time_point> at = quiet_decision_at(cut);
    if (!at || *at <= end) return end;
    return std::min(*at, end + kQuietTime);
}

void run_on_over(LineCut& cut) {
    if (quiet_decision_at(cut)) cut.decide_now = true;
}

void port_opened(Pairing& p) {
    if (p.cut.head.empty() && p.owed_answers == 0 && !p.unpaired) return;
    p.cut.head.clear();
    p.cut.broken = true;
}

namespace {

// The quiet rule at `now`: when the unfinished line is decided, it counts as
// ended (what comes next begins a new line) and its kind is returned: Final,
// or Other for a broken line.
std::optional<LineKind> take_quiet_line(LineCut& cut, Clock::time_point now) {
    const std::optional<Clock::time_point> at = quiet_decision_at(cut);
    if (!at || (now < *at && !cut.decide_now)) return std::nullopt;
    const LineKind kind = unfinished_kind(cut);
    begin_line(cut);
    return kind;
}

// Cuts `bytes` and then applies the quiet rule, handing each whole line's
// kind to `on_line` in order.
template <typename OnLine>
void read_lines(LineCut& cut, std::string_view bytes, Clock::time_point now, OnLine on_line) {
    while (!bytes.empty()) {
        const CutStep step = cut_line(cut, bytes, now);
        bytes.remove_prefix(step.taken);
        if (step.line) on_line(*step.line);
    }
    if (const std::optional<LineKind> kind = take_quiet_line(cut, now)) on_line(*kind);
}

}  // namespace

bool read_owed_answers(Pairing& p, std::string_view bytes, Clock::time_point now) {
    read_lines(p.cut, bytes, now, [&p](LineKind kind) {
        if (kind == LineKind::Final && p.owed_answers > 0) p.owed_answers--;
    });
    return p.owed_answers == 0;
}

bool read_marker_answers(Pairing& p, std::string_view bytes, Clock::time_point now) {
    bool paired = false;
    read_lines(p.cut, bytes, now, [&p, &paired](LineKind kind) {
        if (paired) return;  // what follows belongs to no line yet
        if (kind == LineKind::MarkerAnswer) {
            p.marker_answers++;
        } else if (kind == LineKind::Final && p.markers_written > 0 &&
                   p.marker_answers == p.markers_written) {
            paired = true;
        }
    });
    if (paired) {
        p.unpaired = false;
        p.markers_written = 0;
        p.marker_answers = 0;
    }
    return paired;
}

bool read_own_answer(Pairing& p, std::string_view bytes, Clock::time_point now) {
    bool answered = false;
    read_lines(p.cut, bytes, now,
               [&answered](LineKind kind) { answered = answered || kind == LineKind::Final; });
    return answered;
}

}  // namespace zr740
