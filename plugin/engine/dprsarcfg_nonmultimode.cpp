// Table upload of the ZT9+ plug-in: lookup, flat view, argument texts and the
// AT command sequence.
#include "dprsarcfg_nonmultimode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "at_channel.h"
#include "misc.h"
#include "msg_q.h"
#include "trace_log.h"
#include "sar_catalogue.h"


namespace {

// With a non-empty mccmnc the table is a file named kSrvDir + config id + "_" + MCC + "_" +
// kTableSuffix. For example, id "A1" and mccmnc "310260" give ".../A1_310_SAR_DPR_PV.xml". Without
// one, the key "A1_SAR_DPR_PV.xml" is looked up in sar_table_map.
const char kSrvDir[] = "/opt/tessaro/ConfigSrv/";
const char kTableSuffix[] = "SAR_DPR_PV.xml";
// Table number sent with AT+BODYSARON once the tables are in place.
const char kEnableTable[] = "1";
// First argument of AT+SETOEMTABLEVER.
constexpr int kVersionTableNumber = 1;
using dpr_upload::kBandTablePauseSeconds;
using dpr_upload::kProfiles;
constexpr std::size_t kProfileCmdSize = 128;
// Three MCC characters and the terminator.
constexpr std::size_t kMccSize = 4;

// Row counts of the band tables; the name tables must fill exactly the view's WCDMA and LTE slots.
constexpr std::size_t kWcdmaNames = sizeof wcdma_band_names / sizeof wcdma_band_names[0];
constexpr std::size_t kLteNames = sizeof lte_band_names / sizeof lte_band_names[0];
constexpr std::size_t kWcdmaMasks = sizeof wcdma_band_masks / sizeof wcdma_band_masks[0];
constexpr std::size_t kLteMasks = sizeof lte_band_masks / sizeof lte_band_masks[0];
static_assert(kWcdmaNames == DPR_VIEW_WCDMA_BANDS && kLteNames == DPR_VIEW_LTE_BANDS,
              "band name tables and view sizes differ");

// Set to 1 only at the end of a complete upload; stays set until clean_nonmultimode_dpr_update.
uint8_t dpr_update_flag = 0;

// An empty slot prints as the empty text.
const char* text_or_empty(const char* p) { return p != nullptr ? p : ""; }

// Appends to a terminated text in `buf`; cuts at the buffer's end.
void append(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes nothing once the text already fills the buffer (strlen + 1 >= size); for size 8 holding 7
// characters, 7 + 1 >= 8. Otherwise vsnprintf cuts the appended part to fit, so an overlong
// argument is shortened without any failure.
void append(char* buf, std::size_t size, const char* format, ...) {
    const std::size_t len = std::strlen(buf);
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf + len, size - len, format, ap);
    va_end(ap);
}

// A null value marks a band the table does not set; such slots are skipped when the argument is
// written.
struct band_slot {
    const char* value;
    const char* mask;
};

// Slot of `name` in a name table, or -1.
int name_slot(const char (*names)[16], std::size_t count, const char* name) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Each row is a name and its mask; a band with no mask row is left out of the argument.
const char* mask_of(const char* const (*masks)[2], std::size_t count, const char* name) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(masks[i][0], name) == 0) return masks[i][1];
    }
    return nullptr;
}

// Sends one command and reads its final line. A channel failure returns the
// channel's code; an error final line returns DPR_UPLOAD_REJECTED.
int send_checked(const char* command) {
    ATResponse* response = nullptr;
    int rc = at_send_command(command, &response);
    // A zero channel code still counts as a rejection when there is no response or it is not a
    // success, so every unaccepted command gives nonzero.
    if (rc == 0 && (response == nullptr || response->success <= 0)) rc = DPR_UPLOAD_REJECTED;
    at_response_free(response);
    return rc;
}

// A command that does not fit its buffer fails like a write failure.
int send_composed(bool composed, const char* command) {
    // Nothing is sent when the command did not fit; AT_FAIL_IO is returned for that case.
    if (!composed) return AT_FAIL_IO;
    return send_checked(command);
}

int set_sar_dpr_en_cmd() {
    char cmd[BODYSAR_ARG_SIZE] = {0};
    const bool composed = compose_bodysar_en_cmd(cmd, sizeof cmd);
    SAR_TRACE("%s\r\n", cmd);
    const int rc = send_composed(composed, cmd);
    if (rc != 0) {
        SAR_TRACE("%s fail.", __func__);
    } else {
        SAR_TRACE("%s success", __func__);
    }
    return rc;
}

int set_sar_dpr_version_cmd() {
    char cmd[BODYSAR_ARG_SIZE] = {0};
    // The version comes from the view filled by read_sar_dpr_xml; a null version sends an empty
    // quoted string.
    const bool composed =
        compose_version_cmd(cmd, sizeof cmd, text_or_empty(sar_dpr_cfg_table.xmlver));
    const int rc = send_composed(composed, cmd);
    if (rc == 0) SAR_PRINT("%s success.", __func__);
    return rc;
}

int enable_table(const char* table) {
    char cmd[BODYSAR_ARG_SIZE] = {0};
    const bool composed = compose_table_on_cmd(cmd, sizeof cmd, table);
    const int rc = send_composed(composed, cmd);
    if (rc != 0) {
        SAR_TRACE("%s fail", __func__);
    } else {
        SAR_TRACE("%s success", __func__);
    }
    return rc;
}

}  // namespace

char dpr_path_buf[DPR_PATH_BUF_SIZE];
sar_dpr_cfg sar_dpr_cfg_table;
char bodysar_wcdma_arg[DPR_VIEW_TABLES][BODYSAR_ARG_SIZE];
char bodysar_lte_arg[DPR_VIEW_TABLES][BODYSAR_ARG_SIZE];

// Returns false and empties buf on an encoding error or when output plus terminator doesn't fit.
// For size 16, a 16-character output gives n = 16 >= 16, so false. A null buf or size 0 returns
// false without writing.
bool compose_text(char* buf, std::size_t size, const char* format, ...) {
    if (buf == nullptr || size == 0) return false;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, size, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

bool compose_bodysar_en_cmd(char* buf, std::size_t size) {
    return compose_text(buf, size, "AT+BODYSAREN=1\r\n");
}

bool compose_profile_cmd(char* buf, std::size_t size, int profile) {
    return compose_text(buf, size, "AT+BODYSARPROFILE=%d\r\n", profile);
}

bool compose_band_table_cmd(char* buf, std::size_t size, const char* arg) {
    return compose_text(buf, size, "AT+BODYSAR=%s\r\n", text_or_empty(arg));
}

bool compose_version_cmd(char* buf, std::size_t size, const char* xmlver) {
    return compose_text(buf, size, "AT+SETOEMTABLEVER=%d,\"%s\"\r\n", kVersionTableNumber,
                        text_or_empty(xmlver));
}

bool compose_table_on_cmd(char* buf, std::size_t size, const char* table) {
    return compose_text(buf, size, "AT+BODYSARON=%s\r\n", text_or_empty(table));
}

// Puts each band into its slot by position in the name table, so the argument lists bands in
// name-table order whatever the XML order. A later entry with the same name replaces an earlier
// one, and a name in both tables fills both.
void build_bodysar_args(const dpr_table_cfg& table, char* wcdma, std::size_t wcdma_size,
                        char* lte, std::size_t lte_size) {
    band_slot wcdma_slots[DPR_VIEW_WCDMA_BANDS] = {};
    band_slot lte_slots[DPR_VIEW_LTE_BANDS] = {};

    for (const dpr_band_cfg& entry : table.band_list) {
        if (entry.name == nullptr) continue;
        const int w = name_slot(wcdma_band_names, kWcdmaNames, entry.name);
        if (w >= 0) {
            const char* mask = mask_of(wcdma_band_masks, kWcdmaMasks, entry.name);
            if (mask != nullptr) wcdma_slots[w] = {text_or_empty(entry.value), mask};
        }
        const int l = name_slot(lte_band_names, kLteNames, entry.name);
        if (l >= 0) {
            const char* mask = mask_of(lte_band_masks, kLteMasks, entry.name);
            if (mask != nullptr) lte_slots[l] = {text_or_empty(entry.value), mask};
        }
    }

    if (wcdma != nullptr && wcdma_size > 0) {
        wcdma[0] = '\0';
        // WCDMA argument: "1", then ",value,\"mask\"" for each set band. One band with value 24
        // and mask M gives 1,24,"M"; with no bands it is just "1".
        append(wcdma, wcdma_size, "1");
        for (const band_slot& s : wcdma_slots) {
            if (s.value == nullptr) continue;
            append(wcdma, wcdma_size, ",%s", s.value);
            append(wcdma, wcdma_size, ",\"%s\"", s.mask);
        }
    }
    if (lte != nullptr && lte_size > 0) {
        lte[0] = '\0';
        // LTE argument: "2," then comma-separated value,"mask" pairs, e.g. 2,23,"M",20,"N". With
        // no bands it stays "2,".
        append(lte, lte_size, "2,");
        bool first = true;
        for (const band_slot& s : lte_slots) {
            if (s.value == nullptr) continue;
            if (!first) append(lte, lte_size, ",");
            first = false;
            append(lte, lte_size, "%s", s.value);
            append(lte, lte_size, ",\"%s\"", s.mask);
        }
    }
}

// Leaves the composed name in dpr_path_buf, which set_non_multimode_sar_dpr_xml passes to
// read_sar_dpr_xml as the table key. A null config id fails before anything is written.
bool check_sar_dpr_xml_exist(const char* mccmnc, const char* wwan_config_id) {
    if (wwan_config_id == nullptr) return false;
    const char* sim = text_or_empty(mccmnc);
    if (sim[0] != '\0') {
        char mcc[kMccSize] = {0};
        std::strncpy(mcc, sim, kMccSize - 1);
        if (!compose_text(dpr_path_buf, sizeof dpr_path_buf, "%s%s_%s_%s", kSrvDir,
                          wwan_config_id, mcc, kTableSuffix)) {
            return false;
        }
        SAR_TRACE("dpr_path_buf is >>>:%s\r\n", dpr_path_buf);
        // A nonzero result of check_file_exist is taken to mean the file is accessible.
        if (check_file_exist(dpr_path_buf) != 0) {
            SAR_TRACE("can access config file >>>:%s\r\n", dpr_path_buf);
            return true;
        }
        SAR_TRACE("can't access config file >>>:%s\r\n", dpr_path_buf);
        return false;
    }
    if (!compose_text(dpr_path_buf, sizeof dpr_path_buf, "%s_%s", wwan_config_id,
                      kTableSuffix)) {
        return false;
    }
    if (sar_table_map.count(dpr_path_buf) != 0) {
        SAR_PRINT("dpr xml is %s\n", dpr_path_buf);
        return true;
    }
    SAR_PRINT("dpr xml %s can't found\n", dpr_path_buf);
    return false;
}

// Fills view with pointers into the strings of the sar_table_map entry, so the view is good only
// while that entry is unchanged. An unknown key leaves view as it was and is only traced.
void read_sar_dpr_xml(const char* key, sar_dpr_cfg& view) {
    const char* name = text_or_empty(key);
    const auto found = sar_table_map.find(name);
    if (found != sar_table_map.end()) {
        const sar_table& set = found->second;
        // Cleared first, so slots the entry doesn't fill are null, which build_bodysar_args and
        // check_update_enable_table skip.
        std::memset(&view, 0, sizeof view);
        view.xmlver = set.xmlver.c_str();
        for (std::size_t i = 0; i < set.modecfg.size() && i < DPR_VIEW_MODES; ++i) {
            view.modecfg[i].tableid = set.modecfg[i].tableid.c_str();
            view.modecfg[i].mode = set.modecfg[i].mode.c_str();
        }
        // Tables and bands beyond the view's room are left out.
        for (std::size_t t = 0; t < set.tables.size() && t < DPR_VIEW_TABLES; ++t) {
            const table& src = set.tables[t];
            dpr_table_cfg& dst = view.tables[t];
            dst.id = src.id.c_str();
            for (std::size_t j = 0; j < src.band_list.size() && j < DPR_VIEW_BANDS; ++j) {
                const dpr_band_cfg pair = {src.band_list[j].name.c_str(),
                                           src.band_list[j].value.c_str()};
                dst.band_list[j] = pair;
                // The first DPR_VIEW_WCDMA_BANDS bands also go to wcdma_list, the rest to lte_list
                // from its slot 0; band_list keeps them all.
                if (j < DPR_VIEW_WCDMA_BANDS) {
                    dst.wcdma_list[j] = pair;
                } else {
                    dst.lte_list[j - DPR_VIEW_WCDMA_BANDS] = pair;
                }
            }
        }
    }
    SAR_TRACE("The table is:%s\r\n", name);
    SAR_TRACE("The table xmlver is:%s\r\n", text_or_empty(view.xmlver));
    for (int i = 0; i < DPR_VIEW_MODES; ++i) {
        SAR_PRINT("The table modecfg is:tableid %s, mode %s\r\n",
                    text_or_empty(view.modecfg[i].tableid),
                    text_or_empty(view.modecfg[i].mode));
    }
}

// Without a loaded table version there is nothing to upload. A null current version compares as
// empty, so any non-empty table version asks for an upload.
bool check_sar_dpr_update(const char* cur_xml_version) {
    if (sar_dpr_cfg_table.xmlver == nullptr) return false;
    const char* cur = text_or_empty(cur_xml_version);
    SAR_TRACE("cur_xml_version is %s.", cur);
    SAR_TRACE("sar_dpr_cfg_table.xmlver is %s.", sar_dpr_cfg_table.xmlver);
    if (std::strcmp(cur, sar_dpr_cfg_table.xmlver) == 0) {
        debug_print((F_DEBUG)0,
                    "sar table is same or sar table is no value, don't need to update "
                    "bodysar table\n");
        SAR_TRACE("don't need to update bodysar table.");
        return false;
    }
    SAR_TRACE(" need to update bodysar table.");
    return true;
}

// The first mode slot whose mode equals mode_name wins. Its table id is copied with its terminator
// into tableid_buf, which must have room for it. Returns 1 on a match, else 0.
int check_update_enable_table(const char* mode_name, char* tableid_buf) {
    const char* wanted = text_or_empty(mode_name);
    for (const dpr_mode_cfg& slot : sar_dpr_cfg_table.modecfg) {
        if (slot.mode != nullptr && std::strcmp(slot.mode, wanted) == 0) {
            const char* id = text_or_empty(slot.tableid);
            if (tableid_buf != nullptr) {
                std::memcpy(tableid_buf, id, std::strlen(id) + 1);
            }
            SAR_TRACE("need to update enable table-> %s", id);
            return 1;
        }
    }
    SAR_TRACE("can't find mode -> %s", wanted);
    return 0;
}

// Clears the view's pointers and the argument texts; band_list keeps its pointers until
// read_sar_dpr_xml clears the view on the next found key.
void clean_sar_dpr_cfg_table() {
    sar_dpr_cfg_table.xmlver = nullptr;
    for (dpr_mode_cfg& slot : sar_dpr_cfg_table.modecfg) slot = {nullptr, nullptr};
    for (int t = 0; t < DPR_VIEW_TABLES; ++t) {
        dpr_table_cfg& tab = sar_dpr_cfg_table.tables[t];
        tab.id = nullptr;
        std::memset(bodysar_wcdma_arg[t], 0, BODYSAR_ARG_SIZE);
        std::memset(bodysar_lte_arg[t], 0, BODYSAR_ARG_SIZE);
        for (dpr_band_cfg& b : tab.wcdma_list) b = {nullptr, nullptr};
        for (dpr_band_cfg& b : tab.lte_list) b = {nullptr, nullptr};
    }
}

// Row p of the argument buffers is built from table p and later sent as profile p.
void prepare_sar_dpr_cmd() {
    for (int p = 0; p < DPR_VIEW_TABLES; ++p) {
        build_bodysar_args(sar_dpr_cfg_table.tables[p], bodysar_wcdma_arg[p], BODYSAR_ARG_SIZE,
                           bodysar_lte_arg[p], BODYSAR_ARG_SIZE);
    }
}

// Returns -1 when no table exists, 0 on success, or else the first nonzero channel or rejection
// code. A table whose version equals cur_xml_version is only switched on. Otherwise every profile
// is sent before the version and the switch-on, and only then is dpr_update_flag set. A failure
// part way returns at once; commands already sent stay in effect.
int set_non_multimode_sar_dpr_xml(char* mccmnc, const char* wwan_config_id,
                                  char* cur_xml_version) {
    const char* cur = text_or_empty(cur_xml_version);
    SAR_TRACE("mccmnc is %s\r\n", text_or_empty(mccmnc));
    SAR_TRACE("config id is %s\r\n", text_or_empty(wwan_config_id));
    SAR_TRACE("cur version is %s\r\n", cur);

    if (!check_sar_dpr_xml_exist(text_or_empty(mccmnc), wwan_config_id)) return -1;
    SAR_TRACE("cpr xml is exist, ready to try update\r\n");
    SAR_TRACE("cpr current version is %s\r\n", cur);

    // dpr_path_buf still holds the name composed by check_sar_dpr_xml_exist.
    read_sar_dpr_xml(dpr_path_buf, sar_dpr_cfg_table);
    prepare_sar_dpr_cmd();

    if (!check_sar_dpr_update(cur)) {
        SAR_TRACE("cpr xml is same, no need update\r\n");
        int rc = set_sar_dpr_en_cmd();
        if (rc != 0) return rc;
        return enable_table(kEnableTable);
    }

    int rc = set_sar_dpr_en_cmd();
    if (rc != 0) return rc;
    char profile_cmd[kProfileCmdSize];
    char band_cmd[BODYSAR_ARG_SIZE];
    // Sends profiles 0 to kProfiles-1: profile select, WCDMA table, a pause of
    // kBandTablePauseSeconds, then LTE table. The argument rows are indexed by the same p.
    for (int p = 0; p < kProfiles; ++p) {
        std::memset(profile_cmd, 0, sizeof profile_cmd);
        rc = send_composed(compose_profile_cmd(profile_cmd, sizeof profile_cmd, p), profile_cmd);
        if (rc != 0) return rc;
        std::memset(band_cmd, 0, sizeof band_cmd);
        rc = send_composed(compose_band_table_cmd(band_cmd, sizeof band_cmd, bodysar_wcdma_arg[p]),
                           band_cmd);
        if (rc != 0) return rc;
        sleep(kBandTablePauseSeconds);
        std::memset(band_cmd, 0, sizeof band_cmd);
        rc = send_composed(compose_band_table_cmd(band_cmd, sizeof band_cmd, bodysar_lte_arg[p]),
                           band_cmd);
        if (rc != 0) return rc;
    }
    // The version is written only after every profile table was accepted.
    rc = set_sar_dpr_version_cmd();
    if (rc != 0) return rc;
    rc = enable_table(kEnableTable);
    if (rc != 0) return rc;
    SAR_TRACE("here0");
    dpr_update_flag = 1;
    SAR_TRACE("here");
    return 0;
}

uint8_t dpr_nonmultimode_is_update() { return dpr_update_flag; }

void clean_nonmultimode_dpr_update() { dpr_update_flag = 0; }
