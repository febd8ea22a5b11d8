/*
 * Registers and runs the script commands that read or change one option each. A table describes
 * the commands, and a macro turns a stem into a pair of exported callbacks that look up their
 * table row by that stem. The init callback describes the command and its single argument to the
 * host. The execute callback answers the current value when the argument is empty; otherwise it
 * converts, checks and stores the argument before replying. A value that cannot be used is logged
 * and fails the command. The callbacks run their work inside GuardCallback.
 */
#include "plugin/shell/option_commands.h"

#include "plugin/shell/callback_guard.h"
#include "plugin/shell/plugin_exports.h"

#include <cmath>
#include <cwchar>
#include <limits>
#include <string>

using namespace Halvex;

// Built on the first call and never changed afterwards, so the references Find hands out stay
// valid. The stem is the lookup key, while scriptName goes into error messages; they differ for
// VIZImportSkeletonAsNulls and VIZImportProtectExprDriven, so one cannot stand in for the other.
const std::vector<OptionCommand>& OptionCommands() {
    using K = OptionCommand;
    static const std::vector<OptionCommand> table = {
        {L"VIZExportScaleFactor", L"VIZExportScaleFactor", L"VIZExportScaleFactor <float>", L"Factor", K::kReal, 6},
        {L"VIZExportGeometries", L"VIZExportGeometries", L"VIZExportGeometries <bool>", L"State", K::kBoolean, 13},
        {L"VIZExportShapes", L"VIZExportShapes", L"VIZExportShapes <bool>", L"State", K::kBoolean, 15},
        {L"VIZExportSkins", L"VIZExportSkins", L"VIZExportSkins <bool>", L"State", K::kBoolean, 14},
        {L"VIZExportCameras", L"VIZExportCameras", L"VIZExportCameras <bool>", L"State", K::kBoolean, 11},
        {L"VIZExportLights", L"VIZExportLights", L"VIZExportLights <bool>", L"State", K::kBoolean, 12},
        {L"VIZExportEmbedMedias", L"VIZExportEmbedMedias", L"VIZExportEmbedMedias <bool>", L"State", K::kBoolean, 9},
        {L"VIZExportConvert2Tif", L"VIZExportConvert2Tif", L"VIZExportConvert2Tif <bool>", L"State", K::kBoolean, 10},
        {L"VIZExportAnimation", L"VIZExportAnimation", L"VIZExportAnimation <bool>", L"State", K::kBoolean, 8},
        {L"VIZExportFrameRate", L"VIZExportFrameRate", L"VIZExportFrameRate <float>", L"Value", K::kReal, 7},
        {L"VIZExportKeepHalvexEffectors", L"VIZExportKeepHalvexEffectors", L"VIZExportKeepHalvexEffectors <bool>",
         L"State", K::kBoolean, 67},
        {L"VIZImportMode", L"VIZImportMode", L"VIZImportMode <kExclusiveMerge | kMerge | kCreate>", L"Mode",
         K::kLoadMode, 33},
        {L"VIZImportScaleFactor", L"VIZImportScaleFactor", L"VIZImportScaleFactor <float>", L"Factor", K::kReal, 34},
        {L"VIZImportCameras", L"VIZImportCameras", L"VIZImportCameras <bool>", L"State", K::kBoolean, 37},
        {L"VIZImportLights", L"VIZImportLights", L"VIZImportLights <bool>", L"State", K::kBoolean, 38},
        {L"VIZImportAnimation", L"VIZImportAnimation", L"VIZImportAnimation <bool>", L"State", K::kBoolean, 36},
        {L"VIZImportProtectExprDriven", L"VIZImportProtectExprDrivenFC", L"VIZImportProtectExprDrivenFC <bool>",
         L"State", K::kBoolean, 63},
        {L"VIZImportSkeletonAsNulls", L"VIZImportSkeletonsAsNulls", L"VIZImportSkeletonsAsNulls <bool>", L"State",
         K::kBoolean, 59},
        {L"VIZImportKeepHalvexEffectors", L"VIZImportKeepHalvexEffectors", L"VIZImportKeepHalvexEffectors <bool>",
         L"State", K::kBoolean, 60},
        {L"VIZImportSetEnvelopes", L"VIZImportSetEnvelopes", L"VIZImportSetEnvelopes <bool>", L"State", K::kBoolean, 40},
        {L"VIZImportForceNormEnvelope", L"VIZImportForceNormEnvelope", L"VIZImportForceNormEnvelope <bool>", L"State",
         K::kBoolean, 61},
        {L"VIZImportNamespaceReplacement", L"VIZImportNamespaceReplacement", L"VIZImportNamespaceReplacement <string>",
         L"Regex", K::kText, 64},
    };
    return table;
}

namespace {

constexpr int kErrorSeverity = 1;

// Searches by stem. Both sides are wrapped in CString because == on two wchar_t pointers would
// compare addresses, not characters.
const OptionCommand& Find(const wchar_t* stem) {
    for (const OptionCommand& command : OptionCommands())
        if (CString(command.stem) == CString(stem)) return command;
    return OptionCommands().front();  // unreachable: every caller passes a stem of the table
}

CStatus Init(const wchar_t* stem, CRef& reference) {
    const OptionCommand& definition = Find(stem);
    Command command(Context(reference).GetSource());
    command.PutDescription(definition.description);
    command.EnableReturnValue(true);
    // The default is empty, and Execute takes an empty argument as a question, so a command run
    // without one reads the option.
    command.AddArgument(definition.argument, CValue());
    return CStatus::OK;
}

// The type a value is converted to, both before it is stored and before it is answered. The load
// mode is text because scripts give it by name.
CValue::DataType ArgumentType(OptionCommand::Kind kind) {
    switch (kind) {
        case OptionCommand::kBoolean: return CValue::siBool;
        case OptionCommand::kReal: return CValue::siDouble;
        case OptionCommand::kText:
        case OptionCommand::kLoadMode: return CValue::siString;
    }
    return CValue::siString;
}

// A value that does not read as the option's kind (a typo, a text for a number) is refused with
// an error rather than stored as false or 0.
CStatus Refuse(const OptionCommand& definition, const CValue& argument) {
    Application().LogMessage(CString(definition.scriptName) + CString(L": \"") + argument.GetAsText() +
                                 CString(L"\" is not a valid value; the option is unchanged."),
                             kErrorSeverity);
    return CStatus::Fail;
}

// Whether a text reads as a number that is not finite ("nan", "inf"...), which no option holds.
bool NotFinite(const CValue& argument) {
    if (argument.GetType() != CValue::siString) {
        const CValue number = argument.ChangeType(CValue::siDouble);
        return !number.IsEmpty() && !std::isfinite(static_cast<double>(number));
    }
    const std::wstring text = argument.GetAsText().GetWideString();
    wchar_t* end = nullptr;
    const double number = std::wcstod(text.c_str(), &end);
    // Only a leading number counts. "true" gives wcstod nothing to read, so end stays at the start
    // and the answer is false; "nan", or "1e999", which overflows to infinity, is caught.
    return end != text.c_str() && !std::isfinite(number);
}

// The scale factors and the frame rate are positive finite numbers; a boolean is never read
// from a text that is not a finite number or a truth word. The options keep reals as floats, so
// the float is what is checked: a number that would become 0, the largest float or a denormal
// is refused rather than stored as something the user did not give.
bool Holdable(OptionCommand::Kind kind, const CValue& argument, const CValue& value) {
    switch (kind) {
        case OptionCommand::kReal: {
            const double number = static_cast<double>(value);
            // The range is tested on the double, before narrowing, because converting a double
            // beyond float's range is undefined. For example, 1e39 stops here, above the limit of
            // about 3.4e38.
            if (!std::isfinite(number) || number <= 0.0 || number > std::numeric_limits<float>::max()) return false;
            // 1e-50 passes the test above but becomes 0 as a float, and 1e-40 becomes a denormal;
            // isnormal turns both away.
            return std::isnormal(static_cast<float>(number));
        }
        case OptionCommand::kBoolean:
            // Tests the argument as given, not the converted value: once turned into true or
            // false, a "nan" can no longer be recognised.
            return !NotFinite(argument);
        case OptionCommand::kText:
        case OptionCommand::kLoadMode:
            return true;
    }
    return true;
}

CStatus Execute(const wchar_t* stem, CRef& reference) {
    const OptionCommand& definition = Find(stem);
    Context context(reference);
    const CValueArray arguments = context.GetAttribute(L"Arguments").GetArray();
    const CValue argument = arguments.GetCount() > 0 ? arguments[0] : CValue();
    OptionSets options;
    // Empty text, or no argument at all, means read: the current value is answered and nothing is
    // stored.
    if (argument.GetAsText().IsEmpty()) {
        const CValue stored = options.GetValue(definition.index);
        CValue result = definition.kind == OptionCommand::kLoadMode
                            ? CValue(OptionSets::GetLoadModeName(options.GetLoadMode()))
                            : stored.ChangeType(ArgumentType(definition.kind));
        context.PutAttribute(L"ReturnValue", result);
        return CStatus::OK;
    }
    if (definition.kind == OptionCommand::kLoadMode) {
        // An unknown name yields no mode and is refused before SetLoadMode runs. This kind returns
        // here, without the conversion and checks below.
        const auto mode = OptionSets::GetLoadModeFromName(argument.GetAsText());
        if (!mode) return Refuse(definition, argument);
        options.SetLoadMode(*mode);
        context.PutAttribute(L"ReturnValue", CValue(argument.GetAsText()));
        return CStatus::OK;
    }
    const CValue value = argument.ChangeType(ArgumentType(definition.kind));
    // The order matters: an empty value means the conversion gave nothing, and is caught before
    // Holdable casts it to a number. SetValue comes last, so a value that fails either check is
    // not stored. For example, 0 as a scale factor stops at Holdable.
    if (value.IsEmpty() || !Holdable(definition.kind, argument, value) ||
        !options.SetValue(definition.index, value).Succeeded())
        return Refuse(definition, argument);
    // The reply is what the option now holds, which may differ from the text given.
    context.PutAttribute(L"ReturnValue",
                         options.GetValue(definition.index).ChangeType(ArgumentType(definition.kind)));
    return CStatus::OK;
}

}  // namespace

// Defines both callbacks of one command. The stem is pasted into the function names, given to
// GuardCallback as a narrow label and passed on as the wide key for Find: VIZImportMode yields
// VIZImportMode_Init and VIZImportMode_Execute.
#define TREVANE_OPTION_COMMAND(stem)                                                              \
    extern "C" CStatus stem##_Init(CRef& context) {                                               \
        return GuardCallback(#stem "_Init", [&] { return Init(L## #stem, context); });            \
    }                                                                                             \
    extern "C" CStatus stem##_Execute(CRef& context) {                                            \
        return GuardCallback(#stem, [&] { return Execute(L## #stem, context); });                 \
    }

// Keep this list and the table in step. A stem without a row would make Find fall back to the
// first one, VIZExportScaleFactor, and a row without a line here would have no callbacks.
TREVANE_OPTION_COMMAND(VIZExportScaleFactor)
TREVANE_OPTION_COMMAND(VIZExportGeometries)
TREVANE_OPTION_COMMAND(VIZExportShapes)
TREVANE_OPTION_COMMAND(VIZExportSkins)
TREVANE_OPTION_COMMAND(VIZExportCameras)
TREVANE_OPTION_COMMAND(VIZExportLights)
TREVANE_OPTION_COMMAND(VIZExportEmbedMedias)
TREVANE_OPTION_COMMAND(VIZExportConvert2Tif)
TREVANE_OPTION_COMMAND(VIZExportAnimation)
TREVANE_OPTION_COMMAND(VIZExportFrameRate)
TREVANE_OPTION_COMMAND(VIZExportKeepHalvexEffectors)
TREVANE_OPTION_COMMAND(VIZImportMode)
TREVANE_OPTION_COMMAND(VIZImportScaleFactor)
TREVANE_OPTION_COMMAND(VIZImportCameras)
TREVANE_OPTION_COMMAND(VIZImportLights)
TREVANE_OPTION_COMMAND(VIZImportAnimation)
TREVANE_OPTION_COMMAND(VIZImportProtectExprDriven)
TREVANE_OPTION_COMMAND(VIZImportSkeletonAsNulls)
TREVANE_OPTION_COMMAND(VIZImportKeepHalvexEffectors)
TREVANE_OPTION_COMMAND(VIZImportSetEnvelopes)
TREVANE_OPTION_COMMAND(VIZImportForceNormEnvelope)
TREVANE_OPTION_COMMAND(VIZImportNamespaceReplacement)
