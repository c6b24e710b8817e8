/*
 * Sets up the AT port's serial line in two steps. setBaudSpeed changes only the speed fields of
 * the port's current settings, finding the termios code at the same index as the bit rate in the
 * paired tables. setParity then builds a fresh raw record from the flags serial_line_flags derives
 * and copies the current speeds into it, so calling setBaudSpeed first keeps both settings.
 * Failures go to stderr through perror or a fixed message.
 */
#include "serial_line.h"

#include <cstdio>
#include <cstring>

#include <termios.h>

// The two tables are paired by index: 115200 at index 0 goes with B115200 at index 0, and so on
// down to 300 with B300.
int name_arr[8] = {115200, 38400, 19200, 9600, 4800, 2400, 1200, 300};
int speed_arr[8] = {B115200, B38400, B19200, B9600, B4800, B2400, B1200, B300};

namespace {

constexpr char kBaudApplyFailed[] = "tcsetattr fd1";
constexpr char kReadSettingsFailed[] = "SetupSerial 1";
constexpr char kApplySettingsFailed[] = "SetupSerial 3";
constexpr char kUnsupportedDataSize[] = "Unsupported data size\n";
constexpr char kUnsupportedParity[] = "Unsupported parity\n";
constexpr char kUnsupportedStopBits[] = "Unsupported stop bits\n";

constexpr int kRateCount = sizeof name_arr / sizeof name_arr[0];

}  // namespace

namespace zr740 {

const char* serial_line_flags(int databits, int stopbits, int parity,
                              tcflag_t& cflag, tcflag_t& iflag) {
    cflag = CLOCAL | CREAD;
    iflag = 0;
    switch (databits) {
    case 7: cflag |= CS7; break;
    case 8: cflag |= CS8; break;
    default: return kUnsupportedDataSize;
    }
    switch (parity) {
    // Upper-case 'N' and 'S' set only input parity checking, with parity generation off;
    // lower-case 'n' leaves the input flags clear.
    case 'N': case 'S': case 's': iflag = INPCK; break;
    case 'n': iflag = 0; break;
    // Odd and even parity both enable parity, check it on input and strip the eighth bit; only
    // PARODD tells them apart.
    case 'O': case 'o': cflag |= PARENB | PARODD; iflag = INPCK | ISTRIP; break;
    case 'E': case 'e': cflag |= PARENB; iflag = INPCK | ISTRIP; break;
    default: return kUnsupportedParity;
    }
    switch (stopbits) {
    case 1: break;
    case 2: cflag |= CSTOPB; break;
    default: return kUnsupportedStopBits;
    }
    return nullptr;
}

}  // namespace zr740

void setBaudSpeed(int fd, int speed) {
    termios opt;
    std::memset(&opt, 0, sizeof opt);
    tcgetattr(fd, &opt);  // a failed read leaves the zeroed record
    // The flush comes before the match test, so 9600 (index 3) is applied after four flushes, and
    // a rate not in the table flushes eight times and changes nothing.
    for (int i = 0; i < kRateCount; ++i) {
        tcflush(fd, TCIOFLUSH);
        if (speed != name_arr[i]) continue;
        cfsetispeed(&opt, static_cast<speed_t>(speed_arr[i]));
        cfsetospeed(&opt, static_cast<speed_t>(speed_arr[i]));
        // A refused apply is only reported, since the function returns no status.
        if (tcsetattr(fd, TCSANOW, &opt) != 0) std::perror(kBaudApplyFailed);
        return;
    }
}

bool setParity(int fd, int databits, int stopbits, int parity) {
    termios old;
    if (tcgetattr(fd, &old) != 0) {
        std::perror(kReadSettingsFailed);
        return false;
    }
    tcflag_t cflag = 0;
    tcflag_t iflag = 0;
    if (const char* msg = zr740::serial_line_flags(databits, stopbits, parity, cflag, iflag)) {
        std::fwrite(msg, 1, std::strlen(msg), stderr);
        return false;
    }
    termios raw;
    std::memset(&raw, 0, sizeof raw);  // no output processing, no echo, VMIN = VTIME = 0
    raw.c_cflag = cflag;
    raw.c_iflag = iflag;
    // Taking the speeds from the settings read above keeps any rate set earlier by setBaudSpeed.
    cfsetispeed(&raw, cfgetispeed(&old));
    cfsetospeed(&raw, cfgetospeed(&old));
    // Input still queued from the old line mode is discarded before the raw settings apply.
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        std::perror(kApplySettingsFailed);
        return false;
    }
    return true;
}
