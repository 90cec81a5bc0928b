/*
 * Chooses where the settings file lies, and loads or saves its values as plain text.
 * write_settings and read_settings share one fixed order of twelve items with no names in the
 * file, so a change to one needs the same change in the other. Loading goes through
 * settings_to_read unless a place is given.
 */
#include "frame/settings.h"

#include <cstdlib>

#include "frame/document_reader.h"
#include "frame/file_replacement.h"
#include "frame/output_file.h"
#include "frame/settings_items.h"

namespace brasko {

namespace {

// The grouping into records is only layout, since read_item takes a comma and a line end alike;
// the order of the items is what counts.
void write_settings(OutputFile& file, const Settings& settings) {
    write_record(file, {settings_title});
    write_record(file, {settings.font_table});
    write_record(file, {settings.pica_font, settings.elite_font, settings.condensed_font, settings.expanded_font});
    write_record(file, {settings.left_margin});
    write_record(file, {settings.top_margin, settings.bottom_margin, settings.header_margin, settings.footer_margin});
    write_record(file, {settings.force_plain});
}

}  // namespace

SettingsPlace settings_to_read(const std::optional<std::string>& given) {
    if (given) return {*given, NameRule::exact};
    // The empty braces stand for SettingsPlace's defaults: "BRASKO.inf", found by the DOS name
    // rule.
    if (file_exists(settings_file_name)) return {};
    // The user's own defaults, where today's tools keep them.
    std::string folder;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && *config_home != '\0') {
        folder = config_home;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        // With neither variable set, the default place is returned though no such file was found;
        // load_settings then leaves the values alone.
        return {};
    }
    return {folder + "/brasko/" + std::string(settings_file_name), NameRule::exact};
}

SettingsPlace settings_to_save(const std::optional<std::string>& given) {
    if (given) return {*given, NameRule::exact};
    return {};
}

void load_settings(Settings& settings) { load_settings(settings, settings_to_read(std::nullopt)); }

void load_settings(Settings& settings, const SettingsPlace& place) {
    // A missing file is no error: the values already in `settings` stay.
    if (!file_exists(place.name, place.rule)) return;
    DocumentReader file;
    open_for_reading(file, place.name, place.rule);
    read_settings(settings, file);
    close_file(file);
}

void read_settings(Settings& settings, DocumentReader& file) {
    SettingsItemReader items(file);
    read_item(items);  // the title: read and ignored
    // Each value is replaced as soon as it is read, so a file that ends early stops with an error
    // after the earlier fields have changed.
    settings.font_table = read_item(items);
    settings.pica_font = read_item(items);
    settings.elite_font = read_item(items);
    settings.condensed_font = read_item(items);
    settings.expanded_font = read_item(items);
    settings.left_margin = read_item(items);
    settings.top_margin = read_item(items);
    settings.bottom_margin = read_item(items);
    settings.header_margin = read_item(items);
    settings.footer_margin = read_item(items);
    settings.force_plain = read_item(items);
}

void save_settings(const Settings& settings, const SettingsPlace& place) {
    FileReplacement replacement;
    open_replacement(replacement, place.name, WithoutOldFile::write_beside, place.rule);
    write_settings(replacement.file, settings);
    finish_replacement(replacement, true);
}

}  // namespace brasko
