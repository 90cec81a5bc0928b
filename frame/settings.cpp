#include "frame/settings.h"

#include "frame/file_replacement.h"
#include "frame/text_file.h"

namespace brasko {

namespace {

void write_settings(TextFile& file, const Settings& settings) {
    write_record(file, {settings_title});
    write_record(file, {settings.font_table});
    write_record(file, {settings.pica_font, settings.elite_font, settings.condensed_font, settings.expanded_font});
    write_record(file, {settings.left_margin});
    write_record(file, {settings.top_margin, settings.bottom_margin, settings.header_margin, settings.footer_margin});
    write_record(file, {settings.force_plain});
}

}  // namespace

void load_settings(Settings& settings) {
    if (!file_exists(settings_file_name)) return;
    TextFile file;
    open_for_reading(file, settings_file_name);
    read_settings(settings, file);
    close_file(file);
}

void read_settings(Settings& settings, TextFile& file) {
    read_item(file);  // the title: read and ignored
    settings.font_table = read_item(file);
    settings.pica_font = read_item(file);
    settings.elite_font = read_item(file);
    settings.condensed_font = read_item(file);
    settings.expanded_font = read_item(file);
    settings.left_margin = read_item(file);
    settings.top_margin = read_item(file);
    settings.bottom_margin = read_item(file);
    settings.header_margin = read_item(file);
    settings.footer_margin = read_item(file);
    settings.force_plain = read_item(file);
}

void save_settings(const Settings& settings) {
    FileReplacement replacement;
    open_replacement(replacement, settings_file_name, WithoutOldFile::write_beside);
    write_settings(replacement.file, settings);
    finish_replacement(replacement, true);
}

}  // namespace brasko
