#pragma once
// The user's conversion defaults and the settings file that keeps them.

#include <string>
#include <string_view>

namespace brasko {

struct TextFile;

inline constexpr std::string_view settings_file_name = "BRASKO.inf";
inline constexpr std::string_view settings_title = "BRASKO - Status File";

// Every value is text, also where it stands for a number; nothing checks it.
struct Settings {
    std::string font_table = "{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}";
    std::string pica_font = "\\f0 \\fs24 ";
    std::string elite_font = "\\f0 \\fs20 ";
    std::string condensed_font = "\\f0 \\fs15 ";
    std::string expanded_font = "\\f0 \\fs48 ";
    std::string left_margin = "0.8";
    std::string top_margin = "-1";
    std::string bottom_margin = "-1";
    std::string header_margin = "-1";
    std::string footer_margin = "-1";
    std::string force_plain = "NO";
};

// Replaces the values with those of "BRASKO.inf" when that file exists.
void load_settings(Settings& settings);

// Replaces the values with the twelve items read from a settings file open
// for reading (the first, the title, ignored); the file stays open.
void read_settings(Settings& settings, TextFile& file);

// Writes the six-line "BRASKO.inf" (through it, to the file it names, when it
// is a symbolic link); the old file stays readable until the new one is
// complete, except in a folder that takes no new file, where it is rewritten.
// One that is no plain file or may not be written is refused, untouched.
void save_settings(const Settings& settings);

}  // namespace brasko
