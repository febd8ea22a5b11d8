/*
 * Runs GetSettingsFolder() under pairs of XDG_CONFIG_HOME and HOME values. The first counts only
 * when it is an absolute path; otherwise .config under an absolute HOME is expected, and with
 * neither an empty string.
 */
#include "core/support/ksettings_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears one environment variable for the scope of a test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : mName(name) {
        // Copied into a string at once, because the setenv or unsetenv below may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) mSaved = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (mSaved) {
            setenv(mName.c_str(), mSaved->c_str(), 1);
        } else {
            unsetenv(mName.c_str());
        }
    }

private:
    std::string mName;
    std::optional<std::string> mSaved;
};

TEST(KSettingsFolder, FollowsTheUsersConfigurationFolder) {
    const struct {
        const char* configHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/Trevane"},
        {"/cfg/", "/home/u", "/cfg/Trevane"},
        {"relative/cfg", "/home/u", "/home/u/.config/Trevane"},
        {"", "/home/u/", "/home/u/.config/Trevane"},
        {nullptr, "/home/u", "/home/u/.config/Trevane"},
        {nullptr, nullptr, ""},
        {"", "relative", ""},
        {"/", nullptr, "/Trevane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "<unset>") + " | " +
                     (c.home ? c.home : "<unset>"));
        // Both guards are destroyed at the end of each pass, so no case sees the variables the one
        // before it set.
        ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_STREQ(GetSettingsFolder(), c.folder);
    }
}

}  // namespace
