// ZT9+ configuration run, platform configuration identifier, supported-
// identifier gate and module reset request.
#include "halvik_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "dprsarcfg_nonmultimode.h"
#include "at_channel.h"
#include "listing_reader.h"
#include "misc.h"
#include "msg_q.h"
#include "trace_log.h"
#include "sar_catalogue.h"


namespace {

// get_wwan_config_id runs this command through command_sys and hands its whole output to
// wwan_config_id_from_dmidecode.
const char kDmidecodeCommand[] = "dmidecode -t 133";
const char kSrvCfgPath[] = "/opt/tessaro/ConfigSrv/srv_cfg.xml";

// The SIM's MCC/MNC text is copied with at most kMccmncSize - 1 bytes into a zeroed buffer, so the
// last byte always stays NUL.
constexpr std::size_t kMccmncSize = 28;
// Three characters and the terminator: the MCC part of the key is the first three characters of
// the MCC/MNC text.
constexpr std::size_t kMccTextSize = 4;
constexpr std::size_t kMccKeySize = 32;
constexpr std::size_t kSrvSlots = 64;
// The whole answer text and its terminator.
constexpr std::size_t kResetAnswerSize = CONFIG_MSG_TEXT_SIZE + 1;
constexpr unsigned kResetDelaySeconds = 40;

// Reads a decimal int the way the identifier wants it: white space, an
// optional sign, digits; the rest of the token is ignored. False when there
// are no digits or the number does not fit a 32-bit int.
bool token_to_int(const std::string& token, long* value) {
    // errno is cleared first because strtol sets it only on overflow; the range test guards 64-bit
    // longs, so "  12ab" gives 12 while "ab" or "9999999999" fail.
    const char* start = token.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = v;
    return true;
}

// Null slots are skipped, so a table just cleared by init_srv_cfg_table holds no text at all.
bool slot_holds(char* const slots[kSrvSlots], const char* text) {
    for (std::size_t i = 0; i < kSrvSlots; ++i) {
        if (slots[i] != nullptr && std::strcmp(slots[i], text) == 0) return true;
    }
    return false;
}

}  // namespace

srv_cfg_file srv_cfg_table;

// Output longer than one chunk arrives over several reads and is appended in order.
std::string command_sys(const char* cmd) {
    std::string result;
    Listing output;
    if (!open_listing(output, cmd)) return result;
    char chunk[64];
    while (read_listing_line(output, chunk, sizeof chunk)) result += chunk;
    close_listing(output);
    return result;
}

// Example: "a::b:" with ":" gives "a", "", "b"; pos reaches 5 after the last delimiter, so the
// loop ends without an empty last piece.
std::vector<std::string> split(const std::string& text, const std::string& delim) {
    std::vector<std::string> pieces;
    if (delim.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t hit = text.find(delim, pos);
        if (hit == std::string::npos) {
            pieces.push_back(text.substr(pos));
            break;
        }
        pieces.push_back(text.substr(pos, hit - pos));
        pos = hit + delim.size();
    }
    return pieces;
}

std::string wwan_config_id_from_dmidecode(const std::string& output) {
    const std::vector<std::string> pieces = split(output, ":");
    if (pieces.size() < 4) return std::string();
    // Consecutive spaces give empty tokens, and these count in the token positions used below.
    const std::vector<std::string> tokens = split(pieces[3], " ");
    if (tokens.size() < 30) return std::string();
    // Tokens 22 to 25 are joined with no separator and lose leading zeros: "01", "2", "003", "4"
    // become "1234".
    std::string id = tokens[21] + tokens[20] + ".";
    for (int t = 22; t <= 25; ++t) {
        long v = 0;
        if (!token_to_int(tokens[t], &v)) return std::string();
        id += std::to_string(v);
    }
    id += "." + tokens[27] + tokens[26] + "." + tokens[28] + tokens[29];
    return id;
}

std::string get_wwan_config_id() {
    return wwan_config_id_from_dmidecode(command_sys(kDmidecodeCommand));
}

int service_table_gate(const srv_cfg_file& table, char* mccmnc, const char* id) {
    if (!slot_holds(table.net_cfg_ids, id)) return -1;
    if (mccmnc == nullptr || mccmnc[0] == '\0') return 0;
    char mcc[kMccTextSize] = {0};
    // For id "X" and MCC/MNC "46001", the key is "X_460".
    std::strncpy(mcc, mccmnc, kMccTextSize - 1);
    char key[kMccKeySize] = {0};
    const int n = std::snprintf(key, sizeof key, "%s_%s", id, mcc);
    // A key that does not fit stands in no slot.
    const bool keyed = n >= 0 && static_cast<std::size_t>(n) < sizeof key &&
                       slot_holds(table.net_cfg_mcc_ids, key);
    // A missing key does not stop the run; the upload only receives an empty MCC/MNC text.
    if (!keyed) mccmnc[0] = '\0';
    return 1;
}

void init_srv_cfg_table(srv_cfg_file* table) {
    if (table == nullptr) return;
    std::memset(table, 0, sizeof *table);
}

void read_srv_cfg_xml(char* path, srv_cfg_file* table) {
    // The service configuration file is not read in this system.
    (void)path;
    (void)table;
}

int cfg_enable_halvik(char* mccmnc, const char* wwan_config_id) {
    // A null identifier is treated as the empty text, so both gates can compare it.
    const char* id = wwan_config_id != nullptr ? wwan_config_id : "";
    init_srv_cfg_table(&srv_cfg_table);
    SAR_TRACE("read srv file start");
    // A writable copy, terminator included, because read_srv_cfg_xml takes a char*.
    char path[sizeof kSrvCfgPath];
    std::memcpy(path, kSrvCfgPath, sizeof kSrvCfgPath);
    read_srv_cfg_xml(path, &srv_cfg_table);
    SAR_TRACE("end srv file end");

    // read_srv_cfg_xml fills nothing, so the table is all null here, and this gate always returns
    // -1, leaving the decision to the list below.
    const int decided = service_table_gate(srv_cfg_table, mccmnc, id);
    SAR_TRACE("get the net id flag %d", decided >= 0 ? 1 : 0);
    if (decided >= 0) return decided;

    for (const std::string& entry : wwan_config_id_list) {
        SAR_PRINT("wwan config id: %s", entry.c_str());
        // A match empties the MCC/MNC text just as the service gate does for an unkeyed
        // identifier.
        if (entry == id) {
            if (mccmnc != nullptr) mccmnc[0] = '\0';
            return 1;
        }
    }
    SAR_PRINT("Unsupported wwan config id");
    return 0;
}

bool wwan_config_id_read(const std::string& wwan_config_id) { return !wwan_config_id.empty(); }

int cfg_run_result(const std::string& wwan_config_id, bool upload_failed) {
    // A missing identifier outranks the upload result.
    if (!wwan_config_id_read(wwan_config_id)) return CFG_RUN_NO_CONFIG_ID;
    return upload_failed ? CFG_RUN_UPLOAD_FAILED : CFG_RUN_DONE;
}

int execute_cfg_info_halvik() {
    char mccmnc[kMccmncSize] = {0};
    std::string wwan_config_id;
    bool upload_failed = false;

    if (!GetOEMVerdByAt()) SAR_TRACE("can't read oem version");

    const char* sim = GetMccMncIdByAt();
    if (sim != nullptr) {
        std::strncpy(mccmnc, sim, kMccmncSize - 1);
    } else {
        SAR_TRACE("There is no sim card inserted");
    }
    SAR_TRACE("NewMccMncId[%s]\r\n", mccmnc);

    wwan_config_id = get_wwan_config_id();
    SAR_PRINT("wwanconfig id: %s\n", wwan_config_id.c_str());
    SAR_TRACE("<%s>--%s\n", __func__, wwan_config_id.c_str());

    SAR_TRACE("bodysar start");
    SAR_PRINT("bodysar start\n");

    if (cfg_enable_halvik(mccmnc, wwan_config_id.c_str()) != 0) {
        SAR_TRACE("bodysar start");
        SAR_PRINT("begin to set bodysar\n");
        char version[SAR_VERSION_SLOT_SIZE] = {0};
        copy_dpr_version(version, sizeof version);
        // Any nonzero result counts as a failed upload, DPR_UPLOAD_REJECTED included.
        if (set_non_multimode_sar_dpr_xml(mccmnc, wwan_config_id.c_str(), version) != 0) {
            SAR_TRACE("dpr sar config failed");
            upload_failed = true;
        }
        SAR_PRINT("bodysar is ready\n");
        SAR_TRACE("bodysar is ok");
    }

    SAR_PRINT("set bodysar end\n");
    return cfg_run_result(wwan_config_id, upload_failed);
}

void reset_modem() {
    // Zeroed so that the trace prints the empty text if no answer bytes are stored.
    char answer[kResetAnswerSize] = {0};
    // The module is reset only after an upload marked an update; the delay comes before the
    // request.
    if (dpr_nonmultimode_is_update()) {
        sleep(kResetDelaySeconds);
        send_reset_request();
        receive_reset_response(answer);
        SAR_TRACE("reset result is %s\r\n", answer);
    }
    // The mark is cleared in both cases, so a second call without a new upload requests no reset.
    clean_nonmultimode_dpr_update();
}
