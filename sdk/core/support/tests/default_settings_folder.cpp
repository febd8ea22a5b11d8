// The core tests print numbers, whose decimals come from the user's settings file. Point the
// settings folder at a place that does not exist so every run sees the default of 2, whatever the
// machine holds; tests that need a settings file set up their own folder.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kDefaultSettingsFolder =
    setenv("XDG_CONFIG_HOME", "/nonexistent-trevane-test-settings", 1) == 0;

}  // namespace
