// Band configuration lines that known catalogue entries must produce, byte for
// byte and without the line end. Shared by the catalogue tests (which check the
// entries' fields) and the flow tests (which compose the lines).
#ifndef BODYSAR_EXPECTED_COMMANDS_H
#define BODYSAR_EXPECTED_COMMANDS_H

struct ExpectedBodysarCommand {
    const char* id;       // platform configuration identifier
    const char* profile;  // profile of the table
    int entry;            // entry number within the table, from 1
    const char* command;  // "at+bodysarcfg=" line of that entry
};

inline constexpr ExpectedBodysarCommand kExpectedBodysarCommands[] = {
    {"5003.0610.0015.0000", "5", 1, "at+bodysarcfg=0,\"0x1\",5,160,128"},
    {"5003.0610.0015.0000", "5", 35, "at+bodysarcfg=1,\"0x20000000000000000\",5,124,92"},
    {"5003.0610.0015.0000", "5", 49, "at+bodysarcfg=2,\"0x10000000000\",15,100,52,88,68"},
    {"5003.0610.0015.0000", "5", 56, "at+bodysarcfg=3,\"0x1\",5,160,128,\"0x80\",5,184,176"},
    {"5003.0610.0015.0000", "5", 113,
     "at+bodysarcfg=3,\"0x2\",5,128,88,\"0x10000000000000000000\",15,72,-16,60,20"},
    {"5003.0410.0001.0000", "5", 4, "at+bodysarcfg=0,\"0x10\",1,100"},
    {"5003.0410.0001.0000", "5", 53, "at+bodysarcfg=3,\"0x1\",5,100,100,\"0x80\",1,100"},
    {"5003.0410.0001.0000", "5", 72,
     "at+bodysarcfg=3,\"0x10\",1,100,\"0x20000000000000000000\",15,100,100,100,100"},
    {"5003.2310.0021.0000", "6", 4, "at+bodysarcfg=0,\"0x10\",1,188"},
    // Band5 of the same table: a three-digit value1 keeps the line at 28 characters.
    {"5003.2310.0021.0000", "6", 10, "at+bodysarcfg=1,\"0x10\",1,104"},
};

#endif
