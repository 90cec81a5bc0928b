#pragma once
// The user's conversion defaults and the settings file that keeps them.

#include <optional>
#include <string>
#include <string_view>

#include "frame/document_reader.h"

namespace brasko {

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

// Where settings are kept: a file's name and how it is found.
struct SettingsPlace {
    std::string name = std::string(settings_file_name);
    NameRule rule = NameRule::dos;
};

// The settings to read: the file `given` (--settings, a path spelt as given)
// when there is one; otherwise "BRASKO.inf" in the current folder where it
// is there, else the user's own, $XDG_CONFIG_HOME/brasko/BRASKO.inf
// (~/.config/brasko/ when the variable is unset or empty).
SettingsPlace settings_to_read(const std::optional<std::string>& given);

// Where the options screen saves: the file `given`, else "BRASKO.inf" in the
// current folder (which a later run there then reads first).
SettingsPlace settings_to_save(const std::optional<std::string>& given);

// Replaces the values with those of the settings file when it exists: the
// one at `place`, or the one settings_to_read finds.
void load_settings(Settings& settings);
void load_settings(Settings& settings, const SettingsPlace& place);

// Replaces the values with the twelve items read from a settings file open
// for reading (the first, the title, ignored); the file stays open.
void read_settings(Settings& settings, DocumentReader& file);

// Writes the six-line "BRASKO.inf" (through it, to the file it names, when it
// is a symbolic link); the old file stays readable until the new one is
// complete, except in a folder that takes no new file, where it is rewritten.
// One that is no plain file or may not be written is refused, untouched.
void save_settings(const Settings& settings, const SettingsPlace& place = {});

}  // namespace brasko
