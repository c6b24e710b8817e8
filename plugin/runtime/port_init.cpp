// Serial set-up of the modem's AT port.
#include "port_init.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "trace_log.h"

namespace {

#if !SAR_EDITION_ZR740
// Pairs a speed in bit/s with its termios speed code.
struct BaudRow {
    unsigned int bits_per_second;
    speed_t code;
};

const BaudRow kBaudTable[] = {
    {0, B0},           {50, B50},         {75, B75},         {110, B110},
    {150, B150},       {300, B300},       {600, B600},       {1200, B1200},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
    {460800, B460800}, {921600, B921600},
};

const unsigned int kPortSpeed = 115200;
const unsigned int kPortDataBits = 8;
const char kPortParity = 'N';
const unsigned int kPortStopBits = 1;
#endif

}  // namespace

extern "C" {

#if !SAR_EDITION_ZR740
// Looks for an exact match only; code may be null when the caller only wants to know whether the
// speed is supported.
bool baud_code_for(unsigned int bits_per_second, speed_t* code) {
    for (const BaudRow& row : kBaudTable) {
        if (row.bits_per_second == bits_per_second) {
            if (code != nullptr) *code = row.code;
            return true;
        }
    }
    return false;
}

// An unknown size is printed and replaced by CS8 instead of failing.
int data_bits_flag(unsigned int bits) {
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default:
        SAR_PRINT("Invalid bits (%d). Valid values are 5, 6, 7, 8.", (int)bits);
        return CS8;
    }
}

// An unknown parity letter is printed and treated as no parity.
int parity_flag(char parity) {
    switch (parity) {
    case 'n': case 'N': return 0;
    case 'e': case 'E': return PARENB;
    case 'o': case 'O': return PARENB | PARODD;
    default:
        SAR_PRINT("Invalid parity (%c). Valid values are n, e, o", parity);
        return 0;
    }
}

// Any value other than 1 or 2 is printed and treated as one stop bit.
int stop_bits_flag(unsigned int bits) {
    switch (bits) {
    case 1: return 0;
    case 2: return CSTOPB;
    default:
        SAR_PRINT("Invalid stop bits (%d). Valid values are 1 and 2)", (int)bits);
        return 0;
    }
}
#endif

int port_init(const char* path) {
    // No controlling terminal (commands are forked while the port is open),
    // and the descriptor is not inherited by them.
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    SAR_TRACE("port =%s  fd=%d", path, fd);
    if (fd < 0) return -1;

#if SAR_EDITION_ZR740
    const speed_t speed = B115200;
    const tcflag_t frame_bits = CS8;
#else
    speed_t speed = B115200;
    // Falls back to 115200 when the speed is missing from the table or maps to B0, which in
    // termios means hang up.
    if (!baud_code_for(kPortSpeed, &speed) || speed == B0) speed = B115200;
    const tcflag_t frame_bits = (tcflag_t)data_bits_flag(kPortDataBits) |
                                (tcflag_t)parity_flag(kPortParity) |
                                (tcflag_t)stop_bits_flag(kPortStopBits);
#endif

    struct termios tio;
    memset(&tio, 0, sizeof tio);
    if (tcgetattr(fd, &tio) != 0) SAR_PRINT("warning tcgetattr \r\n");

    // Clears speed, frame size, stop bits, parity and hardware flow control. Input is kept free of
    // CR translation and software flow control, so answer lines arrive byte for byte.
    tio.c_cflag &= ~(tcflag_t)(CBAUD | CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    tio.c_iflag &= ~(tcflag_t)(INPCK | IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF);
    tio.c_oflag &= ~(tcflag_t)(OPOST | OLCUC | ONLCR | OCRNL | ONLRET);
    tio.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHOE | ECHONL);
    // Non-canonical read: it blocks until at least one byte arrives, with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VEOF] = 1;
    // IGNPAR drops bytes with framing or parity errors. CLOCAL ignores modem status lines, and
    // CREAD enables the receiver.
    tio.c_iflag |= IGNPAR;
    tio.c_cflag |= frame_bits | CLOCAL | CREAD;

    errno = 0;
    // Only a speed that cannot be set closes the descriptor and returns -1; failures of tcgetattr
    // or tcsetattr are only printed, and the descriptor is still returned.
    if (cfsetispeed(&tio, speed) != 0) {
        SAR_PRINT("set input speed failed\r\n");
        close(fd);
        return -1;
    }
    errno = 0;
    if (cfsetospeed(&tio, speed) != 0) {
        SAR_PRINT("set output speed failed\r\n");
        close(fd);
        return -1;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) SAR_PRINT("warning tcsetattr \r\n");
    // The settings read back here are discarded; only a failure is printed.
    memset(&tio, 0, sizeof tio);
    if (tcgetattr(fd, &tio) != 0) SAR_PRINT("warning tcgetattr \r\n");
    return fd;
}

}  // extern "C"
