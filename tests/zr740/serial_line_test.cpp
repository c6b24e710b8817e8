// Serial line set-up of the ZR740 AT port, on pseudo-terminals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial_line.h"
#include "tty_queue.h"

namespace {

// One expected outcome of serial_line_flags: when error is non-null only the message is compared,
// so the cflag and iflag fields of those rows are ignored.
struct FlagCase {
    int databits;
    int stopbits;
    int parity;
    const char* error;  // nullptr when supported
    tcflag_t cflag;
    tcflag_t iflag;
};

TEST(SerialLineFlags, Table) {
    // Every supported row must carry CLOCAL and CREAD on top of its size, stop and parity bits.
    const tcflag_t base = CLOCAL | CREAD;
    // Upper and lower case parity letters are not treated alike: 'N' expects INPCK while 'n'
    // expects an iflag of 0. The odd and even rows also expect ISTRIP.
    const std::vector<FlagCase> cases = {
        {8, 1, 'N', nullptr, base | CS8, INPCK},
        {8, 1, 'n', nullptr, base | CS8, 0},
        {8, 1, 'S', nullptr, base | CS8, INPCK},
        {8, 1, 's', nullptr, base | CS8, INPCK},
        {8, 1, 'o', nullptr, base | CS8 | PARENB | PARODD, INPCK | ISTRIP},
        {8, 1, 'O', nullptr, base | CS8 | PARENB | PARODD, INPCK | ISTRIP},
        {7, 2, 'E', nullptr, base | CS7 | CSTOPB | PARENB, INPCK | ISTRIP},
        {7, 1, 'e', nullptr, base | CS7 | PARENB, INPCK | ISTRIP},
        {5, 1, 'N', "Unsupported data size\n", 0, 0},
        {6, 1, 'N', "Unsupported data size\n", 0, 0},
        {9, 1, 'x', "Unsupported data size\n", 0, 0},
        {8, 3, 'x', "Unsupported parity\n", 0, 0},
        {8, 1, 'M', "Unsupported parity\n", 0, 0},
        {8, 0, 'N', "Unsupported stop bits\n", 0, 0},
        {8, 3, 'N', "Unsupported stop bits\n", 0, 0},
    };
    for (const FlagCase& c : cases) {
        tcflag_t cflag = 0, iflag = 0;
        // cflag and iflag start at 0, so a row can only pass if the call writes the full expected
        // value and not just some bits of it.
        const char* error = zr740::serial_line_flags(c.databits, c.stopbits, c.parity, cflag, iflag);
        // The left operand is a std::string, so appending the parity as a char prints it as a
        // letter; a row such as "8,1,N" names the failing case.
        const std::string where = std::to_string(c.databits) + "," + std::to_string(c.stopbits) +
                                  "," + static_cast<char>(c.parity);
        if (c.error == nullptr) {
            EXPECT_EQ(error, nullptr) << where;
            EXPECT_EQ(cflag, c.cflag) << where;
            EXPECT_EQ(iflag, c.iflag) << where;
        } else {
            // ASSERT leaves the whole test on a null message, which ends the remaining rows too,
            // and keeps EXPECT_STREQ from ever getting a null pointer.
            ASSERT_NE(error, nullptr) << where;
            EXPECT_STREQ(error, c.error) << where;
        }
    }
}

TEST(SerialLineFlags, RateTable) {
    const int names[8] = {115200, 38400, 19200, 9600, 4800, 2400, 1200, 300};
    const int speeds[8] = {B115200, B38400, B19200, B9600, B4800, B2400, B1200, B300};
    // The two arrays must pair up entry by entry: name_arr[i] is compared with the rate in
    // names[i] and speed_arr[i] with its B constant in the same order.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(name_arr[i], names[i]);
        EXPECT_EQ(speed_arr[i], speeds[i]);
    }
}

// A fresh pseudo-terminal; the test works on a second descriptor of its slave.
class SerialLine : public testing::Test {
protected:
    void SetUp() override {
        char name[64];
        // The slave descriptor stays open for the whole test; fd_ opens the same slave a second
        // time by its name.
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
        // O_NONBLOCK keeps the open from waiting.
        fd_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        close(slave_);
        close(master_);
    }
    termios settings() const {
        termios t{};
        EXPECT_EQ(tcgetattr(fd_, &t), 0);
        return t;
    }
    // Bytes written by the "module" and not yet read on the port.
    int pending() const {
        // Starting at -1 makes a failed ioctl show up as -1 rather than as a plausible count.
        int n = -1;
        EXPECT_EQ(ioctl(fd_, FIONREAD, &n), 0);
        return n;
    }
    // Sends `bytes` as the module and waits until they are queued on the
    // port (the terminal moves them there a moment after the write).
    void module_sends(const std::string& bytes) {
        // The target handed to queued_within is the absolute count, already-pending bytes
        // included, because earlier bytes may still be queued.
        const int before = pending();
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        test_support::queued_within(fd_, before + static_cast<int>(bytes.size()));
    }
    // Each descriptor starts at -1 and is closed in TearDown.
    int master_ = -1, slave_ = -1, fd_ = -1;
};

TEST_F(SerialLine, SenderSettingsGiveRaw8N1At115200) {
    // Start from a cooked line: canonical input, echo, output processing.
    termios cooked = settings();
    // Setting these flags first proves that the calls below clear the cooked settings, not that
    // they were never on.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &cooked), 0);

    setBaudSpeed(fd_, 115200);
    EXPECT_TRUE(setParity(fd_, 8, 1, 'N'));

    const termios t = settings();
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    // The speed bits are masked out so only the size, read and local bits are compared;
    // cfgetispeed and cfgetospeed check the speed itself.
    EXPECT_EQ(t.c_cflag & ~static_cast<tcflag_t>(CBAUD | CBAUDEX), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(INPCK));
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_line, 0);
    // Every control character must be 0, VMIN and VTIME included.
    for (cc_t c : t.c_cc) EXPECT_EQ(c, 0);
}

// setBaudSpeed runs first, so the speed read back shows setParity did not overwrite it.
TEST_F(SerialLine, ParityKeepsTheLineSpeed) {
    setBaudSpeed(fd_, 9600);
    EXPECT_TRUE(setParity(fd_, 8, 1, 'N'));
    const termios t = settings();
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & ~static_cast<tcflag_t>(CBAUD | CBAUDEX), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
}

TEST_F(SerialLine, LowestRateIsApplied) {
    setBaudSpeed(fd_, 300);
    const termios t = settings();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B300));
}

TEST_F(SerialLine, RateOutsideTheTableChangesNothingButFlushes) {
    // Raw mode is needed because canonical input would hold "pending" without a line end and
    // FIONREAD would not count it.
    ASSERT_TRUE(setParity(fd_, 8, 1, 'n'));  // raw, so pending input is countable
    const termios before = settings();
    // 57600 is a real rate, but it is missing from the rate table, so it is handled like 0 and -1.
    for (int rate : {57600, 0, -1}) {
        module_sends("pending");
        ASSERT_EQ(pending(), 7);
        // Both streams are captured to show that a rejected rate prints nothing.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        setBaudSpeed(fd_, rate);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The input queue is still flushed even though the speed and cflag stay as they were.
        EXPECT_EQ(pending(), 0) << rate;
        const termios after = settings();
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
        EXPECT_EQ(after.c_cflag, before.c_cflag);
    }
}

TEST_F(SerialLine, ParityDiscardsPendingInput) {
    ASSERT_TRUE(setParity(fd_, 8, 1, 'n'));
    module_sends("stale");
    ASSERT_EQ(pending(), 5);
    // This call succeeds and still empties the 5 bytes already queued.
    EXPECT_TRUE(setParity(fd_, 8, 1, 'N'));
    EXPECT_EQ(pending(), 0);
}

TEST_F(SerialLine, OtherSupportedSettings) {
    struct Case {
        int databits, stopbits, parity;
        tcflag_t cflag, iflag;
    };
    const Case cases[] = {
        {8, 1, 'n', CS8 | CREAD | CLOCAL, 0},
        {8, 1, 'S', CS8 | CREAD | CLOCAL, INPCK},
        {8, 1, 's', CS8 | CREAD | CLOCAL, INPCK},
        {7, 2, 'E', CS7 | CSTOPB | PARENB | CREAD | CLOCAL, INPCK | ISTRIP},
        {8, 1, 'o', CS8 | PARENB | PARODD | CREAD | CLOCAL, INPCK | ISTRIP},
    };
    // A pseudo-terminal forces CS8 and no parity bit whatever is applied, so
    // only the other control bits are checked here (the flag table above
    // covers the size and parity bits).
    const tcflag_t pty_kept = CSTOPB | CREAD | CLOCAL;
    // Cases run one after another on the same line, so each expected iflag must hold no matter
    // which setting was applied before it.
    for (const Case& c : cases) {
        EXPECT_TRUE(setParity(fd_, c.databits, c.stopbits, c.parity));
        const termios t = settings();
        // Only CSTOPB, CREAD and CLOCAL are compared, since the pseudo-terminal rewrites the size
        // and parity bits.
        EXPECT_EQ(t.c_cflag & pty_kept, c.cflag & pty_kept) << static_cast<char>(c.parity);
        EXPECT_EQ(t.c_iflag, c.iflag) << static_cast<char>(c.parity);
        EXPECT_EQ(t.c_lflag, 0u);
    }
}

TEST_F(SerialLine, UnsupportedSettingsChangeNothing) {
    struct Case {
        int databits, stopbits, parity;
        const char* message;
    };
    const Case cases[] = {
        {9, 1, 'x', "Unsupported data size\n"},
        {5, 1, 'N', "Unsupported data size\n"},
        {8, 3, 'x', "Unsupported parity\n"},
        {8, 0, 'N', "Unsupported stop bits\n"},
        {8, 3, 'N', "Unsupported stop bits\n"},
    };
    // A known raw baseline is set first so every rejected case is compared with the same settings.
    ASSERT_TRUE(setParity(fd_, 8, 1, 'n'));
    const termios before = settings();
    for (const Case& c : cases) {
        // Nothing is flushed between cases, so the queue grows by one byte each time; the check
        // below only needs it to be non-zero.
        module_sends("x");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(setParity(fd_, c.databits, c.stopbits, c.parity));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_GT(pending(), 0);  // nothing flushed
        const termios after = settings();
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
    }
}

TEST(SerialLineNoTerminal, ParityOnAFileFailsWithItsErrorText) {
    char path[] = "/tmp/zr740-line-XXXXXX";
    // mkstemp replaces the XXXXXX in path in place, so path names the real file for unlink.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Unlinking at once leaves no file behind; fd stays usable until it is closed.
    unlink(path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setParity(fd, 8, 1, 'N'));
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with start position 0 returns 0 only when the text begins with the prefix.
    EXPECT_EQ(err.rfind("SetupSerial 1: ", 0), 0u) << err;
    EXPECT_NE(err.find("Inappropriate ioctl for device\n"), std::string::npos) << err;

    testing::internal::CaptureStderr();
    setBaudSpeed(fd, 115200);
    const std::string baud_err = testing::internal::GetCapturedStderr();
    // setBaudSpeed returns nothing, so its failure is seen only through this stderr prefix.
    EXPECT_EQ(baud_err.rfind("tcsetattr fd1: ", 0), 0u) << baud_err;
    close(fd);
}

}  // namespace
