#pragma once
// The full-screen form that edits and saves the conversion defaults.

#include "frame/settings.h"

namespace brasko {

// Draws the whole form with the current values.
void draw_options_screen(const Settings& settings);

// Shows the form; digits 0-8 edit, 9 toggles force_plain, S saves (to
// `save_to`) and ends, Esc ends.
void options_screen(Settings& settings, const SettingsPlace& save_to = {});

}  // namespace brasko
