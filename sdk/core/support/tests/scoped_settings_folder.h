/*
 * Sets and restores process environment variables, and builds a temporary settings folder on top
 * of that. Construction saves XDG_CONFIG_HOME, makes the folder, then points the variable at its
 * root; destruction removes the folder first and restores the variable last. Nested objects must
 * end in reverse order of creation, because they share the one process environment.
 */
#pragma once
// Test helper: points the settings folder at a fresh temporary folder for one test and puts the
// environment back afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class ScopedEnvironmentVariable {
public:
    explicit ScopedEnvironmentVariable(const char* name) : mName(name) {
        // Copied because a later setenv may invalidate the pointer from getenv. An empty optional
        // means the variable was unset, which differs from set but empty.
        if (const char* value = std::getenv(name)) mSaved = value;
    }
    ~ScopedEnvironmentVariable() {
        if (mSaved) {
            setenv(mName.c_str(), mSaved->c_str(), 1);
        } else {
            unsetenv(mName.c_str());
        }
    }
    void Set(const std::string& value) { setenv(mName.c_str(), value.c_str(), 1); }
    void Unset() { unsetenv(mName.c_str()); }

private:
    std::string mName;
    std::optional<std::string> mSaved;
};

class ScopedSettingsFolder {
public:
    ScopedSettingsFolder() : mConfigHome("XDG_CONFIG_HOME") {
        char pattern[] = "/tmp/trevane_settings_XXXXXX";
        const char* made = mkdtemp(pattern);
        mRoot = made ? made : "/tmp";
        mFolder = mRoot / "Trevane";
        std::filesystem::create_directories(mFolder);
        mConfigHome.Set(mRoot.string());
    }
    ~ScopedSettingsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    const std::filesystem::path& Folder() const { return mFolder; }

    void WriteFile(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of this statement, so a ReadFile that follows
        // sees the content.
        std::ofstream(mFolder / name, std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(mFolder / name); }

private:
    ScopedEnvironmentVariable mConfigHome;
    std::filesystem::path mRoot;
    std::filesystem::path mFolder;
};
