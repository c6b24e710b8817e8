// Table upload of the ZT9+ plug-in: table-set lookup into a fixed-size flat
// view, the body-SAR argument texts of the nine profiles, and the AT command
// sequence that writes a table set into the module.
#ifndef WWANSAR_ENGINE_DPRSARCFG_NONMULTIMODE_H
#define WWANSAR_ENGINE_DPRSARCFG_NONMULTIMODE_H

#include <cstddef>
#include <cstdint>

#include "sar_export.h"

namespace dpr_upload {
// The upload writes nine profiles, each a profile line and two band-table
// lines with a pause of 2 s between the WCDMA and the LTE line; the enable
// command comes before them, the version and the table switch after them.
constexpr int kProfiles = 9;
constexpr unsigned kBandTablePauseSeconds = 2;
}  // namespace dpr_upload

// Flat view of one table set: borrowed pointers into the catalogue, null for
// an empty slot. It owns no text.
struct dpr_band_cfg {
    const char* name;
    const char* value;
};

struct dpr_mode_cfg {
    const char* tableid;
    const char* mode;
};

enum {
    DPR_VIEW_MODES = 2,
    DPR_VIEW_TABLES = 9,
    DPR_VIEW_BANDS = 38,
    DPR_VIEW_WCDMA_BANDS = 5,
    DPR_VIEW_LTE_BANDS = 33,
};

struct dpr_table_cfg {
    const char* id;
    dpr_band_cfg band_list[DPR_VIEW_BANDS];
    dpr_band_cfg wcdma_list[DPR_VIEW_WCDMA_BANDS];
    dpr_band_cfg lte_list[DPR_VIEW_LTE_BANDS];
};

struct sar_dpr_cfg {
    const char* xmlver;
    dpr_mode_cfg modecfg[DPR_VIEW_MODES];
    dpr_table_cfg tables[DPR_VIEW_TABLES];
};

// Size of one argument text and of a composed command, terminator included.
constexpr std::size_t BODYSAR_ARG_SIZE = 9012;
constexpr std::size_t DPR_PATH_BUF_SIZE = 512;

// Result of the upload when the module answered a command with an error
// line: the sequence stops there like at a channel failure.
constexpr int DPR_UPLOAD_REJECTED = 1;

// Exported operations.
SAR_EXPORT int set_non_multimode_sar_dpr_xml(char* mccmnc, const char* wwan_config_id,
                                             char* cur_xml_version);
SAR_EXPORT uint8_t dpr_nonmultimode_is_update();
SAR_EXPORT void clean_nonmultimode_dpr_update();

// Module state and steps, not exported from the plug-in.
extern char dpr_path_buf[DPR_PATH_BUF_SIZE];
extern sar_dpr_cfg sar_dpr_cfg_table;
extern char bodysar_wcdma_arg[DPR_VIEW_TABLES][BODYSAR_ARG_SIZE];
extern char bodysar_lte_arg[DPR_VIEW_TABLES][BODYSAR_ARG_SIZE];

bool check_sar_dpr_xml_exist(const char* mccmnc, const char* wwan_config_id);
void read_sar_dpr_xml(const char* key, sar_dpr_cfg& view);
bool check_sar_dpr_update(const char* cur_xml_version);
int check_update_enable_table(const char* mode_name, char* tableid_buf);
void clean_sar_dpr_cfg_table();
void prepare_sar_dpr_cmd();

// Pure parts.

// Builds the WCDMA ("1" then ",value,\"mask\"" per band) and LTE ("2," then
// items joined by ",") argument texts of one table, bands in name-table
// order. A text that would not fit its buffer is cut at the buffer's end
// (it then fills the buffer, so no command can be composed from it).
void build_bodysar_args(const dpr_table_cfg& table, char* wcdma, std::size_t wcdma_size,
                        char* lte, std::size_t lte_size);

// snprintf into `buf`; false when the text does not fit (the buffer then
// holds the empty text).
bool compose_text(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The command texts of the upload, each ending in CR LF.
bool compose_bodysar_en_cmd(char* buf, std::size_t size);
bool compose_profile_cmd(char* buf, std::size_t size, int profile);
bool compose_band_table_cmd(char* buf, std::size_t size, const char* arg);
bool compose_version_cmd(char* buf, std::size_t size, const char* xmlver);
bool compose_table_on_cmd(char* buf, std::size_t size, const char* table);

#endif  // WWANSAR_ENGINE_DPRSARCFG_NONMULTIMODE_H
