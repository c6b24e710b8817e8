// Serial line set-up of the ZR740 AT port: line speed from a small rate table,
// then data bits, parity and stop bits on a raw line.
#ifndef WWANSAR_ZR740_SERIAL_LINE_H
#define WWANSAR_ZR740_SERIAL_LINE_H

#include <termios.h>

#include "sar_export.h"

// Rate table: entry i of `name_arr` (bit/s) goes with entry i of `speed_arr`
// (termios speed code).
SAR_EXPORT extern int name_arr[8];
SAR_EXPORT extern int speed_arr[8];

// Sets input and output speed of the open terminal `fd` to `speed` bit/s when
// the rate is in the table; flushes both queues once per table entry examined.
SAR_EXPORT void setBaudSpeed(int fd, int speed);

// Makes the line raw with the given data bits (7, 8), stop bits (1, 2) and
// parity letter (N n S s O o E e); keeps the line speed. True when applied.
SAR_EXPORT bool setParity(int fd, int databits, int stopbits, int parity);

namespace zr740 {

// Control and input mode bits for a data size, stop-bit count and parity
// letter (speed bits not included). Returns nullptr when all three are
// supported, else the message naming the first unsupported one (checked in
// the order data bits, parity, stop bits); the outputs are then unspecified.
const char* serial_line_flags(int databits, int stopbits, int parity,
                              tcflag_t& cflag, tcflag_t& iflag);

}  // namespace zr740

#endif  // WWANSAR_ZR740_SERIAL_LINE_H
