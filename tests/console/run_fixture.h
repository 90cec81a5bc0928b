#pragma once
// What the conversion-run tests share: a short document head, a screen that
// records the progress figures written, and keys that count the looks at them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/conversion_screen.h"
#include "console/screen_model.h"
#include "frame/console_port.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace brasko::test {

// Records every progress figure written, to see which are written at all.
class RecordingScreen : public ScreenModel {
public:
    std::vector<std::string> figures;
    void write(std::string_view bytes) override {
        if (bytes.find("% Completed") != std::string_view::npos) figures.emplace_back(bytes);
        ScreenModel::write(bytes);
    }
};

// Scripted keys that count how often the keyboard was looked at, by a read or a peek.
class CountedKeys : public ScriptedKeys {
public:
    int looks = 0;
    std::optional<KeyPress> next_key(bool wait) override {
        ++looks;
        return ScriptedKeys::next_key(wait);
    }
    std::optional<KeyPress> peek() override {
        ++looks;
        return ScriptedKeys::peek();
    }
};

// A scratch directory, the recording screen installed as the console, and a run's state.
struct ConversionFixture : ::testing::Test {
    ScratchDirectory scratch;
    RecordingScreen screen;
    CountedKeys keys;
    ConsolePort* previous = nullptr;
    ConversionState state;
    Settings settings;

    void SetUp() override {
        keys.set_redirected(true);
        screen.set_keys(&keys);
        previous = &install_console(screen);
    }
    void TearDown() override { install_console(*previous); }
};

}  // namespace brasko::test
