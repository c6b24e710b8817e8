#include "listing_reader.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// True when the limit is spent; then one more byte tells whether the output
// still goes on (cut) or has ended.
bool limit_reached(Listing& listing)
{
    if (listing.left > 0)
        return false;
    if (!listing.cut && std::fgetc(listing.pipe) != EOF)
        listing.cut = true;
    return true;
}

}  // namespace

bool open_listing(Listing& listing, const char* command)
{
    listing = Listing{};
    // The child takes over the process's dispositions: an ignored SIGPIPE
    // would stay ignored in the tool, which might then keep writing into the
    // closed pipe for ever. Only an ignored SIGPIPE is changed, and only
    // while the child is started.
    struct sigaction current {};
    bool restore = false;
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        restore = sigaction(SIGPIPE, &dfl, nullptr) == 0;
    }
    listing.pipe = popen(command, "r");
    const int err = errno;
    if (restore)
        sigaction(SIGPIPE, &current, nullptr);
    errno = err;
    return listing.pipe != nullptr;
}

bool read_listing_line(Listing& listing, char* line, std::size_t size)
{
    if (size == 0 || limit_reached(listing))
        return false;
    std::size_t n = 0;
    while (n + 1 < size && listing.left > 0) {
        const int c = std::fgetc(listing.pipe);
        if (c == EOF)
            break;
        --listing.left;
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return n > 0;
}

bool drain_listing(Listing& listing)
{
    char chunk[4096];
    while (!limit_reached(listing)) {
        const std::size_t want = listing.left < sizeof chunk ? listing.left : sizeof chunk;
        const std::size_t got = std::fread(chunk, 1, want, listing.pipe);
        if (got == 0)
            return true;
        listing.left -= got;
    }
    return !listing.cut;
}

int close_listing(Listing& listing)
{
    drain_listing(listing);
    const int status = pclose(listing.pipe);
    listing.pipe = nullptr;
    return listing.cut ? 0 : status;
}
