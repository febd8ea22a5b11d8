#include "plugin/shell/progress_reporter.h"

#include <cmath>
#include <cstdio>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/host_text.h"

namespace {

constexpr int kLogSeverity = 8;

std::unique_ptr<ProgressReporter>& Slot() {
    static std::unique_ptr<ProgressReporter> reporter;
    return reporter;
}

}  // namespace

ProgressReporter& ProgressReporter::Instance() {
    if (!Slot()) Slot().reset(new ProgressReporter());
    return *Slot();
}

void ProgressReporter::DestroyInstance() { Slot().reset(); }
bool ProgressReporter::Exists() { return Slot() != nullptr; }

ProgressReporter::ProgressReporter() : bar_(Halvex::Application().GetUIToolkit().GetProgressBar()) {
    // Nothing reads the bar's Cancel button, so it is not offered.
    bar_.PutCancelEnabled(false);
    bar_.PutVisible(false);
    SetMinimum(current_.minimum, true);
    SetMaximum(current_.maximum, true);
    if (Visible()) bar_.PutStep(current_.step);
}

void ProgressReporter::Log(const std::string& line) const {
    Halvex::Application().LogMessage(HostText(line), kLogSeverity);
}

// An empty range shows 0 %.
std::string ProgressReporter::StatusSuffix() const {
    const int range = current_.maximum - current_.minimum;
    const int percent = range == 0 ? 0 : static_cast<int>(static_cast<float>(current_.value) / static_cast<float>(range) * 100.0f);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "  %d%%", percent);
    return buffer;
}

std::string ProgressReporter::LogSuffix() const {
    const int range = current_.maximum - current_.minimum;
    if (range == 0) return std::string();
    float x = static_cast<float>(current_.value * 100.0 / static_cast<double>(static_cast<float>(range)));
    if (x > 100.0f) x = 100.0f;
    if (x == 0.0f || std::isnan(x)) return std::string();
    // A whole percentage of one step or more, as "%.0f" rounds it (to the nearest, ties to even),
    // without formatting a real number on every step of a silent run.
    if (x >= 1.0f) {
        // Written from its end: " <whole> %", the whole number between 1 and 100.
        auto whole = static_cast<unsigned>(std::nearbyint(static_cast<double>(x)));
        char buffer[16];
        char* const end = buffer + sizeof buffer;
        char* at = end;
        *--at = '%';
        *--at = ' ';
        do {
            *--at = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        *--at = ' ';
        return std::string(at, end);
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %.0f %%", static_cast<double>(x));
    return buffer;
}

void ProgressReporter::Show(bool visible) { bar_.PutVisible(visible); }

// A hidden bar has nothing to hide: a blank line in the log would say nothing either.
void ProgressReporter::Hide() {
    if (Visible()) bar_.PutVisible(false);
}

void ProgressReporter::Update() {
    if (Visible()) {
        bar_.PutValue(current_.value);
        return;
    }
    LogLine(LogSuffix());
}

// A silent run logs every step: the line is made (in one piece) only when it differs from the
// last one logged. A line with no text and no percentage is not logged, and one with a caption
// only is the caption alone: a user reads no empty progress lines.
void ProgressReporter::LogLine(const std::string& suffix) {
    if (current_.caption.empty() && current_.statusText.empty() && suffix.empty()) return;
    if (!logged_.made || logged_.suffix != suffix || logged_.statusText != current_.statusText ||
        logged_.caption != current_.caption) {
        logged_.made = false;
        std::string line;
        line.reserve(current_.caption.size() + 1 + current_.statusText.size() + suffix.size());
        line.append(current_.caption);
        if (!current_.statusText.empty() || !suffix.empty()) line.append(1, ':').append(current_.statusText).append(suffix);
        logged_.text = HostText(line);
        logged_.caption = current_.caption;
        logged_.statusText = current_.statusText;
        logged_.suffix = suffix;
        logged_.made = true;
    }
    Halvex::Application().LogMessage(logged_.text, kLogSeverity);
}

void ProgressReporter::SetStatusText(std::string text, bool withPercentage) {
    current_.statusText = std::move(text);
    if (!Visible() || current_.statusText.empty()) return;
    bar_.PutStatusText(HostText(withPercentage ? current_.statusText + StatusSuffix() : current_.statusText));
}

void ProgressReporter::SetCaption(std::string text) {
    current_.caption = std::move(text);
    if (Visible())
        bar_.PutCaption(HostText(current_.caption.empty() ? std::string(" ") : current_.caption));
    else
        Update();
}

void ProgressReporter::Step() {
    current_.value += current_.step;
    if (!Visible()) {
        Update();
        return;
    }
    bar_.Increment(1);
    if (!current_.statusText.empty()) SetStatusText(current_.statusText, true);
}

void ProgressReporter::SetMinimum(int value, bool reset) {
    current_.minimum = value;
    if (Visible()) bar_.PutMinimum(value);
    if (reset) Reset();
}

void ProgressReporter::SetMaximum(int value, bool reset) {
    current_.maximum = value;
    if (Visible()) bar_.PutMaximum(value);
    if (reset) Reset();
}

void ProgressReporter::Reset() {
    current_.value = current_.minimum;
    Update();
}

void ProgressReporter::SaveState() { saved_ = current_; }
