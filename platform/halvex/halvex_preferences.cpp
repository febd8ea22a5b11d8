// The host's user preferences, read and written by name through the commands GetUserPref and
// SetUserPref, and the selection command DeselectAll (the stand-in keeps no selection; the call
// is recorded).
#include <map>

#include "platform/halvex/halvex_commands.h"

namespace Halvex {

namespace {

// Preferences a fresh host starts with.
std::map<CString, CValue> DefaultPreferences() { return {{L"HX3D_NODETRANSFORM_CHILD_COMPENSATE", CValue(true)}}; }

std::map<CString, CValue>& Preferences() {
    static std::map<CString, CValue> preferences = DefaultPreferences();
    return preferences;
}

// A preference the host has is found and set in place: neither needs memory, so that a plug-in
// can put one back while the host has none left.
CStatus ReadPreference(const CValueArray& arguments, CValue& returned) {
    const CString* text = arguments[0].GetText();
    const auto found = text ? Preferences().find(*text) : Preferences().find(arguments[0].GetAsText());
    if (found == Preferences().end()) return CStatus::Fail;
    returned = found->second;
    return CStatus::OK;
}

CStatus WritePreference(const CValueArray& arguments, CValue&) {
    const CString* text = arguments[0].GetText();
    if (text && !text->IsEmpty()) {
        const auto found = Preferences().find(*text);
        if (found != Preferences().end()) {
            found->second = arguments[1];
            return CStatus::OK;
        }
    }
    const CString name = arguments[0].GetAsText();
    if (name.IsEmpty()) return CStatus::Fail;
    Preferences()[name] = arguments[1];
    return CStatus::OK;
}

CStatus GetUserPref(CValueArray& arguments, CValue& returned) { return ReadPreference(arguments, returned); }
CStatus SetUserPref(CValueArray& arguments, CValue& returned) { return WritePreference(arguments, returned); }

CStatus DeselectAll(CValueArray&, CValue&) { return CStatus::OK; }

}  // namespace

namespace detail {

ReadingHandler FindReadingHandler(const CString& name) {
    static const CString get(L"GetUserPref"), set(L"SetUserPref");
    if (name == get) return &ReadPreference;
    if (name == set) return &WritePreference;
    return nullptr;
}

void RegisterPreferenceCommands() {
    Preferences() = DefaultPreferences();
    const CValue none;
    // GetUserPref takes the same argument list as SetUserPref; its value is not read.
    Host::RegisterHostCommand(L"GetUserPref", L"GetUserPref", {{L"Name", none}, {L"Value", none}}, GetUserPref);
    Host::RegisterHostCommand(L"SetUserPref", L"SetUserPref", {{L"Name", none}, {L"Value", none}}, SetUserPref);
    Host::RegisterHostCommand(L"DeselectAll", L"DeselectAll", {}, DeselectAll);
}

}  // namespace detail

}  // namespace Halvex
