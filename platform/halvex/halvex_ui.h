#pragma once

#include <vector>
#include <map>
#include <memory>

#include "platform/halvex/halvex_status.h"
#include "platform/halvex/halvex_value.h"

namespace Halvex {

// The host's progress bar. One per host.
class ProgressBar {
public:
    struct State {
        bool visible = false;
        bool cancelEnabled = true;
        int minimum = 0;
        int maximum = 100;
        int step = 1;
        int value = 0;
        CString caption;
        CString statusText;
    };
    CStatus PutVisible(bool visible);
    bool GetVisible() const;
    CStatus PutCancelEnabled(bool enabled);
    CStatus PutCaption(const CString& text);
    CStatus PutStatusText(const CString& text);
    CStatus PutMinimum(int value);
    CStatus PutMaximum(int value);
    CStatus PutStep(int value);
    CStatus PutValue(int value);
    CStatus Increment(int by);
    static State& HostState();
};

class UIToolkit {
public:
    ProgressBar GetProgressBar() const { return ProgressBar(); }
};

// Late-bound host automation objects, reached by programmatic id. "Halvex.UIToolkit" offers the
// property "FileBrowser", whose "ShowOpen"/"ShowSave" take the next scripted answer as
// "FilePathName".
class CComAPIHandler {
public:
    CComAPIHandler() = default;
    CStatus CreateInstance(const CString& progId);
    CValue GetProperty(const CString& name) const;
    // A property that is itself an automation object (the toolkit's "FileBrowser").
    CComAPIHandler GetObjectProperty(const CString& name) const;
    CStatus PutProperty(const CString& name, const CValue& value);
    CStatus Call(const CString& method, CValue& returned, const CValueArray& arguments = CValueArray());
    bool IsValid() const { return object_ != nullptr; }

    struct Object {
        CString kind;
        std::map<CString, CValue> properties;
    };
    // The file browser's answers, taken one per ShowOpen/ShowSave; none left answers "cancelled".
    static void ScriptFileBrowser(const CString& answer);
    static const std::vector<std::map<CString, CValue>>& FileBrowserShows();
    static void ResetHost();

private:
    std::shared_ptr<Object> object_;
};

}  // namespace Halvex
