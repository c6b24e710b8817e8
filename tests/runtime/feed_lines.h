// Feeds received bytes through the reader's line cutting exactly as the
// channel's reader does with its reads: every complete line is taken first,
// then the next read asks for all the free room and gets the next bytes of
// the current chunk, at most that room.
#pragma once

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "at_lines.h"

namespace feed_lines {

struct Cut {
    std::vector<std::string> lines;
    int overflows = 0;  // lines discarded for filling the whole buffer
    // Positions in the input (in bytes) at which a read ended.
    std::vector<size_t> read_ends;
};

// `on_line` is called with each line as it is cut; the lines are also kept.
template <typename OnLine>
Cut feed(at_lines::ReceiveBuffer& buffer, const std::vector<std::string>& chunks,
         OnLine on_line) {
    Cut cut;
    size_t chunk = 0;
    size_t offset = 0;  // within the current chunk
    size_t consumed = 0;
    for (;;) {
        while (char* line = at_lines::take_line(buffer)) {
            cut.lines.emplace_back(line);
            on_line(line);
        }
        while (chunk < chunks.size() && offset == chunks[chunk].size()) {
            chunk++;
            offset = 0;
        }
        if (chunk == chunks.size()) return cut;  // end of the stream
        at_lines::ReadSpace space = at_lines::read_space(buffer);
        if (space.overflowed) cut.overflows++;
        size_t n = chunks[chunk].size() - offset;
        if (n > space.room) n = space.room;
        memcpy(space.at, chunks[chunk].data() + offset, n);
        offset += n;
        consumed += n;
        cut.read_ends.push_back(consumed);
        at_lines::add_received(space.at, n);
    }
}

inline Cut feed(at_lines::ReceiveBuffer& buffer, const std::vector<std::string>& chunks) {
    return feed(buffer, chunks, [](const char*) {});
}

}  // namespace feed_lines
