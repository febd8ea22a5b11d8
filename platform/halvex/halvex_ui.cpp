/*
 * Stands in for the host's progress bar and file browser without drawing anything. Progress bar
 * calls write to one shared state that can be read back. For the browser, a caller creates the
 * toolkit, asks it for its FileBrowser, puts options on that, calls ShowOpen or ShowSave and then
 * reads FilePathName. The reply comes from a queue filled beforehand through ScriptFileBrowser,
 * and each show is recorded for FileBrowserShows. ResetHost clears both states.
 */
#include "platform/halvex/halvex_ui.h"

#include <deque>

namespace Halvex {

namespace {

// Answers are used up from the front, one per show; shows only grows until ResetHost.
struct BrowserScript {
    std::deque<CString> answers;
    std::vector<std::map<CString, CValue>> shows;
};

BrowserScript& Browser() {
    static BrowserScript script;
    return script;
}

}  // namespace

// One state serves every ProgressBar object, so what is put through one is seen through another.
ProgressBar::State& ProgressBar::HostState() {
    static State state;
    return state;
}

// The comma operator does the assignment first and then yields OK as the result; the other setters
// work alike.
CStatus ProgressBar::PutVisible(bool visible) { return HostState().visible = visible, CStatus::OK; }
bool ProgressBar::GetVisible() const { return HostState().visible; }
CStatus ProgressBar::PutCancelEnabled(bool enabled) { return HostState().cancelEnabled = enabled, CStatus::OK; }
CStatus ProgressBar::PutCaption(const CString& text) { return HostState().caption = text, CStatus::OK; }
CStatus ProgressBar::PutStatusText(const CString& text) { return HostState().statusText = text, CStatus::OK; }
CStatus ProgressBar::PutMinimum(int value) { return HostState().minimum = value, CStatus::OK; }
CStatus ProgressBar::PutMaximum(int value) { return HostState().maximum = value, CStatus::OK; }
CStatus ProgressBar::PutStep(int value) { return HostState().step = value, CStatus::OK; }
CStatus ProgressBar::PutValue(int value) { return HostState().value = value, CStatus::OK; }

CStatus ProgressBar::Increment(int by) {
    State& state = HostState();
    // Stops at the maximum: at 95 of 100, a step of 10 gives 100. PutValue has no such limit and
    // stores what it is given.
    state.value = state.value + by > state.maximum ? state.maximum : state.value + by;
    return CStatus::OK;
}

CStatus CComAPIHandler::CreateInstance(const CString& progId) {
    // An unknown id fails before object_ is touched, so the handler keeps whatever it held.
    if (progId != CString(L"Halvex.UIToolkit")) return CStatus::Fail;
    object_ = std::make_shared<Object>();
    object_->kind = progId;
    return CStatus::OK;
}

CValue CComAPIHandler::GetProperty(const CString& name) const {
    if (!object_) return CValue();
    auto found = object_->properties.find(name);
    return found == object_->properties.end() ? CValue() : found->second;
}

CComAPIHandler CComAPIHandler::GetObjectProperty(const CString& name) const {
    CComAPIHandler out;
    if (object_ && object_->kind == CString(L"Halvex.UIToolkit") && name == CString(L"FileBrowser")) {
        // Each request makes a new browser with no properties, so options, show and result must go
        // through the same handler. Any other name gives a handler without an object, on which
        // PutProperty and Call fail.
        out.object_ = std::make_shared<Object>();
        out.object_->kind = L"FileBrowser";
    }
    return out;
}

CStatus CComAPIHandler::PutProperty(const CString& name, const CValue& value) {
    if (!object_) return CStatus::Fail;
    object_->properties[name] = value;
    return CStatus::OK;
}

CStatus CComAPIHandler::Call(const CString& method, CValue& returned, const CValueArray&) {
    // Cleared before the checks, so a failed call leaves no old value behind. The chosen path is
    // not returned here but put in the FilePathName property.
    returned = CValue();
    if (!object_ || object_->kind != CString(L"FileBrowser")) return CStatus::Fail;
    if (method != CString(L"ShowOpen") && method != CString(L"ShowSave")) return CStatus::Fail;
    BrowserScript& script = Browser();
    // A copy, so that "Method" goes into the record and not onto the browser. It is taken before
    // the answer is stored: a first show records only what the caller had put.
    auto shown = object_->properties;
    shown[L"Method"] = CValue(method);
    script.shows.push_back(shown);
    CString answer;
    // With the queue empty the show still succeeds, and FilePathName is set to an empty text.
    if (!script.answers.empty()) {
        answer = script.answers.front();
        script.answers.pop_front();
    }
    object_->properties[L"FilePathName"] = CValue(answer);
    return CStatus::OK;
}

void CComAPIHandler::ScriptFileBrowser(const CString& answer) { Browser().answers.push_back(answer); }
// Refers to the live list: a later show may move its entries, and ResetHost empties it.
const std::vector<std::map<CString, CValue>>& CComAPIHandler::FileBrowserShows() { return Browser().shows; }

void CComAPIHandler::ResetHost() {
    // Drops unused answers along with the recorded shows. Browsers already handed out own their
    // properties and keep them.
    Browser() = BrowserScript();
    ProgressBar::HostState() = ProgressBar::State();
}

}  // namespace Halvex
