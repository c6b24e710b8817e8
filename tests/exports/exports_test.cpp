// Each plug-in exports exactly its interface: the symbols defined in its
// dynamic symbol table, read from the ELF file, equal the list below. The
// lists name C functions and objects by their plain names and C++ ones by
// their mangled names.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using SymbolSet = std::set<std::string>;

// Modem channel and runtime, with C linkage.
const char* const kRuntimeExports[] = {
    // Trace log and console print.
    "TESSARO_LOGINFO", "check_log_file", "debug_print", "debug_level",
    // Serial port set-up.
    "port_init",
    // AT channel.
    "print_hex", "at_open", "at_close", "at_set_on_reader_closed", "at_set_on_timeout",
    "at_send_command", "at_send_command_timeout", "at_send_command_singleline",
    "at_send_command_singleline_longtimeout", "at_send_command_numeric", "at_send_command_sms",
    "at_send_command_multiline", "at_response_free", "at_handshake", "at_get_cme_error",
    "at_get_cme_error_2",
    // Response tokenizer.
    "at_command_start", "at_command_start_ini", "at_tok_nextint", "at_tok_nexthexint",
    "at_tok_nextbool", "at_tok_nextstr", "at_tok_hasmore", "at_tok_howmany_bracketstoken",
    "at_tok_nextbracket",
    // Port bring-up: the four globals and strStartsWith.
    "g_atport", "s_closed", "cur_sar_version", "sim_plug_flag", "strStartsWith",
    // Service message queue.
    "config_msg_id", "create_msgid", "send_board_id_request", "receive_board_id_response",
    "send_reset_request", "receive_reset_response", "delete_msgid",
};

// Configuration engine: the entry with C linkage, the rest under C++ names.
const char* const kEngineExports[] = {
    "configservice_zt9",
    "_Z4initv",                                       // int init()
    "_Z14DebugBacktraceiP9siginfo_tPv",               // void DebugBacktrace(int, siginfo_t*, void*)
    "_Z23execute_cfg_info_halvikv",                   // execute_cfg_info_halvik()
    "_Z18get_wwan_config_idB5cxx11v",                 // std::string get_wwan_config_id()
    // std::vector<std::string> split(const std::string&, const std::string&)
    "_Z5splitRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_",
    "_Z11command_sysB5cxx11PKc",                      // std::string command_sys(const char*)
    "_Z17cfg_enable_halvikPcPKc",                     // int cfg_enable_halvik(char*, const char*)
    "_Z18init_srv_cfg_tableP12srv_cfg_file",          // void init_srv_cfg_table(srv_cfg_file*)
    "_Z16read_srv_cfg_xmlPcP12srv_cfg_file",          // void read_srv_cfg_xml(char*, srv_cfg_file*)
    "srv_cfg_table",
    "_Z29set_non_multimode_sar_dpr_xmlPcPKcS_",       // int (char*, const char*, char*)
    "_Z26dpr_nonmultimode_is_updatev",                // uint8_t dpr_nonmultimode_is_update()
    "_Z29clean_nonmultimode_dpr_updatev",             // void clean_nonmultimode_dpr_update()
    "_Z11reset_modemv",                               // void reset_modem()
    "_Z14open_file_nodev",                            // int open_file_node()
    "_Z16read_device_modePv",                         // void* read_device_mode(void*)
    "_Z26create_device_mode_pthreadv",                // int create_device_mode_pthread()
    "_Z15get_device_modePc",                          // void get_device_mode(char*)
    "_Z22get_device_mode_changev",                    // bool get_device_mode_change()
    "device_mode", "device_mode_fd", "device_mode_change_flag",
};

// First-module flow and its blocking sender, only in libsarplugin_zr740.
const char* const kZr740Exports[] = {
    "configservice_zr740",
    "_Z19zr740_configservicev",  // int zr740_configservice()
    // bool set_bodysar_value(const std::string&)
    "_Z17set_bodysar_valueRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    // std::string sendAt(const std::string&, std::string)
    "_Z6sendAtRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_",
    // bool init(const std::string&)
    "_Z4initRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    // std::string atSender(std::string)
    "_Z8atSenderNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "serial_port_fd",
    "_Z12setBaudSpeedii",  // void setBaudSpeed(int, int)
    "_Z9setParityiiii",    // bool setParity(int, int, int, int)
    "name_arr", "speed_arr",
};

// A sanitizer build adds symbols of its own instrumentation, such as the
// ODR indicator "__odr_asan.<name>" of every exported object; they are not
// part of the interface. Rule: names that begin with one of these prefixes.
const char* const kSanitizerPrefixes[] = {"__odr_asan.", "__asan_", "___asan_", "__ubsan_",
                                          "__sanitizer_", "__tsan_", "__lsan_"};

bool from_sanitizer(const std::string& name) {
    for (const char* prefix : kSanitizerPrefixes)
        if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
    return false;
}

// What the dynamic loader can bind in the file at `path`: the defined
// global, weak and unique symbols of its dynamic symbol table.
::testing::AssertionResult read_exports(const char* path, SymbolSet& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ::testing::AssertionFailure() << "cannot open " << path;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    auto at = [&file](std::size_t offset, std::size_t size) -> const char* {
        return offset <= file.size() && size <= file.size() - offset ? file.data() + offset
                                                                      : nullptr;
    };
    const auto* ehdr = reinterpret_cast<const Elf64_Ehdr*>(at(0, sizeof(Elf64_Ehdr)));
    if (!ehdr || std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0 ||
        ehdr->e_ident[EI_CLASS] != ELFCLASS64 || ehdr->e_shentsize != sizeof(Elf64_Shdr))
        return ::testing::AssertionFailure() << path << " is not a 64-bit ELF file";
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(
        at(ehdr->e_shoff, std::size_t{ehdr->e_shnum} * sizeof(Elf64_Shdr)));
    if (!sections) return ::testing::AssertionFailure() << path << ": bad section table";
    for (unsigned i = 0; i < ehdr->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        if (sections[i].sh_link >= ehdr->e_shnum)
            return ::testing::AssertionFailure() << path << ": bad string table link";
        const Elf64_Shdr& strtab = sections[sections[i].sh_link];
        const char* names = at(strtab.sh_offset, strtab.sh_size);
        const auto* syms =
            reinterpret_cast<const Elf64_Sym*>(at(sections[i].sh_offset, sections[i].sh_size));
        if (!names || !syms || strtab.sh_size == 0)
            return ::testing::AssertionFailure() << path << ": bad dynamic symbol table";
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
            const Elf64_Sym& sym = syms[k];
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
            if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
            if (ELF64_ST_VISIBILITY(sym.st_other) == STV_HIDDEN ||
                ELF64_ST_VISIBILITY(sym.st_other) == STV_INTERNAL)
                continue;
            out.insert(std::string(names + sym.st_name,
                                   strnlen(names + sym.st_name, strtab.sh_size - sym.st_name)));
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << path << " has no dynamic symbol table";
}

template <std::size_t N>
void add(SymbolSet& set, const char* const (&names)[N]) {
    set.insert(std::begin(names), std::end(names));
}

std::string listed(const SymbolSet& names) {
    std::string text;
    for (const std::string& name : names) text += "\n  " + name;
    return text;
}

struct Plugin {
    const char* name;
    const char* path;
    bool zr740;
};

void PrintTo(const Plugin& plugin, std::ostream* os) { *os << plugin.name; }

class PluginExports : public ::testing::TestWithParam<Plugin> {};

TEST_P(PluginExports, DynamicSymbolTableHoldsExactlyTheInterface) {
    SymbolSet expected;
    add(expected, kRuntimeExports);
    add(expected, kEngineExports);
    if (GetParam().zr740) add(expected, kZr740Exports);

    SymbolSet found;
    ASSERT_TRUE(read_exports(GetParam().path, found));
    SymbolSet exported;
    for (const std::string& name : found)
        if (!from_sanitizer(name)) exported.insert(name);

    SymbolSet missing, unexpected;
    for (const std::string& name : expected)
        if (!exported.count(name)) missing.insert(name);
    for (const std::string& name : exported)
        if (!expected.count(name)) unexpected.insert(name);
    EXPECT_TRUE(missing.empty()) << "not exported:" << listed(missing);
    EXPECT_TRUE(unexpected.empty()) << "exported beyond the interface:" << listed(unexpected);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginExports,
                         ::testing::Values(Plugin{"zt9", EXPORTS_PLUGIN_ZT9_PATH, false},
                                           Plugin{"zr740", EXPORTS_PLUGIN_ZR740_PATH, true}),
                         [](const ::testing::TestParamInfo<Plugin>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
