#pragma once

#include <memory>
#include <string>

#include "platform/halvex/halvex_ui.h"

// The process-wide progress of the import and export passes: the host's progress bar while it is
// shown, lines in the host log while it is hidden (silent runs).
class ProgressReporter {
public:
    static ProgressReporter& Instance();
    static void DestroyInstance();
    static bool Exists();

    void Show(bool visible);
    void Hide();
    void SetCaption(std::string text);
    void SetStatusText(std::string text, bool withPercentage);
    void SetMinimum(int value, bool reset);
    void SetMaximum(int value, bool reset);
    void Reset();
    void Step();
    void Update();
    void SaveState();

    struct Values {
        int maximum = 100;
        int minimum = 0;
        int step = 1;
        int value = 0;
        std::string statusText;  // UTF-8, never with the percentage
        std::string caption;
    };
    const Values& Current() const { return current_; }

private:
    ProgressReporter();
    bool Visible() const { return bar_.GetVisible(); }
    void Log(const std::string& line) const;
    std::string StatusSuffix() const;
    std::string LogSuffix() const;

    // The last line a hidden bar logged, as its parts and as the host text: a silent run logs a
    // line at every step, and the line changes only once in many steps.
    struct LoggedLine {
        std::string caption;
        std::string statusText;
        std::string suffix;
        Halvex::CString text;
        bool made = false;
    };
    void LogLine(const std::string& suffix);
    Values current_;
    Values saved_;
    LoggedLine logged_;
    Halvex::ProgressBar bar_;
};
