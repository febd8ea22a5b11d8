#include "plugin/shell/file_commands.h"

#include "plugin/shell/callback_guard.h"
#include "plugin/shell/host_text.h"
#include "plugin/shell/plugin_exports.h"
#include "plugin/shell/scene_converter.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>
#include <exception>
#include <string>

using namespace Halvex;

namespace {

const wchar_t* const kFilter = L"VIZ (*.viz)|*.viz||";
const wchar_t* const kInitialDirectory = L"Viz";
const wchar_t* const kBaseName = L"default";
constexpr int kErrorSeverity = 1;

FileConversion& Conversion() {
    static FileConversion conversion;
    return conversion;
}

int Convert(bool import, bool silent, const std::string& path, long long take) {
    if (Conversion()) return Conversion()(import, silent, path, take);
    return RunSceneConverter(import, silent, path, take);
}

// The take number as the user gave it: a whole number, or a text that reads whole as an integer.
// A word such as "abc" is no take (the host would read it as 0, the file's last take), nor is 1.5.
// The number is kept whole: a number no file has a take for must fail naming itself, not wrap
// round to the number of a take.
bool ReadTakeNumber(const CValue& argument, long long& number) {
    // Beyond 2^53 a double holds no longer every whole number; no file has takes that far.
    constexpr double kLargest = 9007199254740992.0;
    if (argument.GetType() != CValue::siString) {
        const double value = static_cast<double>(argument);
        if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > kLargest) return false;
        number = static_cast<long long>(value);
        return true;
    }
    const std::wstring text = argument.GetAsText().GetWideString();
    wchar_t* end = nullptr;
    errno = 0;
    const long long read = std::wcstoll(text.c_str(), &end, 10);
    while (end && (*end == L' ' || *end == L'\t')) ++end;
    if (end == text.c_str() || *end != L'\0' || errno == ERANGE || read == LLONG_MIN) return false;
    number = read;
    return true;
}

void InitCommand(const CRef& source, const wchar_t* description, bool import) {
    Command command(source);
    if (!command.IsValid()) return;
    command.PutDescription(description);
    command.EnableReturnValue(true);
    command.AddArgument(L"FilePathName", CValue(CString()));
    if (import) command.AddArgument(L"TakeNb", CValue(-1));
}

// The host calls the same callback for the command and for the menu of that name.
void InitMenu(const CRef& source, const wchar_t* label, const wchar_t* command) {
    Menu menu(source);
    if (menu.IsValid()) menu.AddCommandItem(label, command);
}

CStatus Execute(CRef& reference, bool import) {
    Context context(reference);
    const CValueArray arguments = context.GetAttribute(L"Arguments").GetArray();
    CString path = arguments.GetCount() > 0 ? arguments[0].GetAsText() : CString();
    CStatus status = CStatus::OK;
    bool result = false;
    const bool silent = !path.IsEmpty();
    const bool chosen = silent || !BrowseForVizFile(import ? L"Import VIZ file" : L"Export VIZ file",
                                                   kInitialDirectory, kBaseName, import, path);
    if (chosen) {
        long long take = -1;
        long long number = 0;
        const bool hasTake = import && arguments.GetCount() > 1 && !arguments[1].IsEmpty();
        if (hasTake && !ReadTakeNumber(arguments[1], number)) {
            Application().LogMessage(CString(L"VIZImport: \"") + arguments[1].GetAsText() +
                                         CString(L"\" is not a take number; nothing was imported."),
                                     kErrorSeverity);
            context.PutAttribute(L"ReturnValue", CValue(false));
            return CStatus::Fail;
        }
        if (hasTake) take = number - 1;
        // The result's place (and its name) are made before the conversion, so that handing the
        // result back needs no memory once the host scene or the file has changed.
        const CString returnValue(L"ReturnValue");
        context.PutAttribute(returnValue, CValue(false));
        result = Convert(import, silent, SdkText(path), take) == -1;
        if (!result) status = CStatus::Fail;
        try {
            context.PutAttribute(returnValue, CValue(result));
        } catch (const std::exception&) {
            ReportCallbackFailure(import ? "VIZImport" : "VIZExport", "the command's return value could not be set");
        }
        return status;
    }
    context.PutAttribute(L"ReturnValue", CValue(result));
    return status;
}

}  // namespace

void SetFileConversion(FileConversion conversion) { Conversion() = std::move(conversion); }

bool BrowseForVizFile(const CString& title, const CString& initialDirectory, const CString& baseName, bool open,
                      CString& path) {
    CComAPIHandler toolkit;
    toolkit.CreateInstance(L"Halvex.UIToolkit");
    CComAPIHandler browser = toolkit.GetObjectProperty(L"FileBrowser");
    browser.PutProperty(L"Filter", CValue(kFilter));
    browser.PutProperty(L"DialogTitle", CValue(title));
    browser.PutProperty(L"InitialDirectory", CValue(initialDirectory));
    browser.PutProperty(L"FileBaseName", CValue(baseName));
    CValue ignored;
    browser.Call(open ? L"ShowOpen" : L"ShowSave", ignored, CValueArray());
    const CString chosen = browser.GetProperty(L"FilePathName").GetAsText();
    if (chosen.IsEmpty()) return true;
    path = chosen;
    return false;
}

extern "C" CStatus VIZFileImport_Init(CRef& context) {
    return GuardCallback("VIZFileImport_Init", [&] {
        const CRef source = Context(context).GetSource();
        InitCommand(source, L"VIZ Import\t<viz file> <take nb>", true);
        InitMenu(source, L"Import VIZ...", L"VIZFileImport");
        return CStatus::OK;
    });
}

extern "C" CStatus VIZFileExport_Init(CRef& context) {
    return GuardCallback("VIZFileExport_Init", [&] {
        const CRef source = Context(context).GetSource();
        InitCommand(source, L"VIZ Export <viz file>", false);
        InitMenu(source, L"Export VIZ...", L"VIZFileExport");
        return CStatus::OK;
    });
}

extern "C" CStatus VIZFileImport_Execute(CRef& context) {
    return GuardCallback("VIZImport", [&] { return Execute(context, true); });
}
extern "C" CStatus VIZFileExport_Execute(CRef& context) {
    return GuardCallback("VIZExport", [&] { return Execute(context, false); });
}
