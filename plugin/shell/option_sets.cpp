/*
 * Builds the host properties that hold the export and import options, and reads and writes their
 * parameters by number. Two tables give an option's name, type, default and index; the Define
 * callbacks make the sets from them, and LookUp turns an index back into a set and a host name. A
 * read asks the innermost living hold first and then the host parameter, while a write drops the
 * held value before it reaches the host. Holds are chained through one global pointer, so they
 * have to end in the reverse order of their start.
 */
#include "plugin/shell/option_sets.h"

#include <stdexcept>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/callback_guard.h"
#include "plugin/shell/host_text.h"
#include "plugin/shell/plugin_exports.h"

using namespace Halvex;

const wchar_t* const kExportSetName = L"ExportVIZOptions";
const wchar_t* const kImportSetName = L"ImportVIZOptions";

namespace {

constexpr int kCapabilities = 4;
const wchar_t* const kMasterUnitText = L"Detected destination world unit = Unit\n1 centimeter = 1 unit";

// Marks a table row without a default: DefineSet then puts no value into the new parameter.
const CValue kNone;

}  // namespace

// Built at the first call and kept from then on, so references to the table and its rows stay
// valid. Apart from -1, an index must be unique across both tables, because LookUp stops at the
// first match and searches this table first.
const std::vector<OptionDefinition>& ExportOptionDefinitions() {
    static const std::vector<OptionDefinition> table = {
        {L"MasterUnitString", CValue::siString, CValue(kMasterUnitText), 0},
        {L"MasterScale", CValue::siFloat, CValue(1.0), 6},
        {L"ExportGeometry", CValue::siBool, CValue(true), 13},
        {L"ExportCameras", CValue::siBool, CValue(true), 11},
        {L"ExportLights", CValue::siBool, CValue(true), 12},
        {L"ExportShapes", CValue::siBool, CValue(true), 15},
        {L"ExportSkins", CValue::siBool, CValue(true), 14},
        {L"ExportAnimation", CValue::siBool, CValue(true), 8},
        {L"ResamplingRate", CValue::siFloat, CValue(30.0), 7},
        {L"AsciiVIZ", CValue::siBool, CValue(false), 5},
        {L"EmbedTextures", CValue::siBool, CValue(false), 9},
        {L"ConvertToTiff", CValue::siBool, CValue(false), 10},
        {L"KeepHalvexEffectors", CValue::siBool, CValue(true), -1},
        {L"ShowWarningDialog", CValue::siBool, CValue(true), -1},
        {L"BindPose", CValue::siBool, CValue(true), 16},
        {L"ExportShowWarningDialog", CValue::siBool, CValue(true), 66},
        {L"ExportKeepHalvexEffectors", CValue::siBool, CValue(true), 67},
    };
    return table;
}

// Some names stand in both tables, such as MasterScale with index 6 there and 34 here. The index
// therefore decides which set is meant; the name alone does not.
const std::vector<OptionDefinition>& ImportOptionDefinitions() {
    static const std::vector<OptionDefinition> table = {
        {L"MasterUnitString", CValue::siString, CValue(kMasterUnitText), 1},
        {L"UseMatrixFromBindPose", CValue::siBool, CValue(false), 3},
        {L"LoadMode", CValue::siInt4, CValue(static_cast<int>(kMerge)), 33},
        {L"MasterScale", CValue::siFloat, CValue(1.0), 34},
        {L"ImportCameras", CValue::siBool, CValue(true), 37},
        {L"ImportLights", CValue::siBool, CValue(true), 38},
        {L"ImportAnimation", CValue::siBool, CValue(true), 36},
        {L"ShowWarningDialog", CValue::siBool, CValue(true), 4},
        {L"ResamplingRate", CValue::siFloat, CValue(30.0), 35},
        {L"ConstantKeyReducer", CValue::siBool, kNone, 47},
        {L"KeyReducer", CValue::siBool, kNone, 52},
        {L"KeyReducerPrecision", CValue::siFloat, kNone, 53},
        {L"KeySync", CValue::siBool, kNone, 54},
        {L"KeysOnFrame", CValue::siBool, kNone, 55},
        {L"UnRoll", CValue::siBool, kNone, 56},
        {L"UnRollQuality", CValue::siFloat, kNone, 57},
        {L"UnRollPath", CValue::siBool, kNone, 58},
        {L"ImportSkelsAsNulls", CValue::siBool, CValue(true), 59},
        {L"KeepHalvexEffectors", CValue::siBool, CValue(true), 60},
        {L"ImportSkins", CValue::siBool, CValue(true), 40},
        {L"ForceWeightNormalize", CValue::siBool, CValue(false), 61},
        {L"Character", CValue::siBool, kNone, 62},
        {L"ProtectExpressionFCurve", CValue::siBool, CValue(false), 63},
        {L"NameSpaceReplacement", CValue::siString, kNone, 64},
    };
    return table;
}

namespace {

struct IndexEntry {
    bool import = false;
    const CString* name = nullptr;
};

// The host names of a table's options, in its order, made once: the converters read options for
// every object they convert.
std::vector<CString> HostNames(const std::vector<OptionDefinition>& table) {
    std::vector<CString> names;
    names.reserve(table.size());
    for (const OptionDefinition& option : table) names.emplace_back(option.name);
    return names;
}

// Searches the export table, then the import table, and gives the side with the host name at the
// same position. Index 34 matches no export row and is found in the fourth import row, giving
// import = true and "MasterScale". An index of neither table, such as 2, gives a null name, which
// callers must test.
IndexEntry LookUp(OptionIndex index) {
    static const std::vector<CString> exportNames = HostNames(ExportOptionDefinitions());
    static const std::vector<CString> importNames = HostNames(ImportOptionDefinitions());
    // Without this test -1 would match the first export row that carries it, KeepHalvexEffectors,
    // although that index means the option is not to be read.
    if (index < 0) return {};
    for (const bool import : {false, true}) {
        const std::vector<OptionDefinition>& table = import ? ImportOptionDefinitions() : ExportOptionDefinitions();
        const std::vector<CString>& names = import ? importNames : exportNames;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].index == index) return {import, &names[i]};
    }
    return {};
}

CStatus DefineSet(CRef& reference, const std::vector<OptionDefinition>& table) {
    CustomProperty set(Context(reference).GetSource());
    for (const OptionDefinition& option : table) {
        Parameter parameter;
        // The default argument stays empty here; the table's default is put into the returned
        // parameter by the next statement.
        set.AddParameter(option.name, option.type, kCapabilities, option.name, CString(), CValue(), parameter);
        if (!option.defaultValue.IsEmpty()) parameter.PutValue(option.defaultValue, kCurrentTime);
    }
    return CStatus::OK;
}

// Asks the scene that is active at the moment of the call. The result is invalid when that scene
// has no such set, so callers test IsValid.
Property FindSet(bool import) {
    static const CString exportName(kExportSetName), importName(kImportSetName);
    return Property(Application().GetActiveSceneRoot().GetProperties().GetItem(import ? importName : exportName));
}

}  // namespace

// The part of the name before _Define must equal kExportSetName, since the host finds the callback
// by the property's name when Ensure adds the set.
extern "C" CStatus ExportVIZOptions_Define(CRef& context) {
    return GuardCallback("ExportVIZOptions_Define", [&] { return DefineSet(context, ExportOptionDefinitions()); });
}
extern "C" CStatus ImportVIZOptions_Define(CRef& context) {
    return GuardCallback("ImportVIZOptions_Define", [&] { return DefineSet(context, ImportOptionDefinitions()); });
}

// Looks both sets up but adds neither: a missing one stays invalid until Ensure or FindParameter
// needs it.
OptionSets::OptionSets() : export_(FindSet(false)), import_(FindSet(true)) {}

Property& OptionSets::Ensure(bool import) {
    Property& set = import ? import_ : export_;
    const wchar_t* name = import ? kImportSetName : kExportSetName;
    // Looked up again even if the stored property is still valid, so a store kept while the active
    // scene changes moves to the new scene's set, and a set added elsewhere is found before a
    // second one is made.
    set = FindSet(import);
    if (!set.IsValid()) set = Application().GetActiveSceneRoot().AddProperty(name, false, CString());
    // Without its set a command would run on default options the user never chose (the set's
    // definition fails when memory runs out): the command fails instead.
    if (!set.IsValid()) throw std::runtime_error(SdkText(CString(L"the option set ") + name + L" cannot be made"));
    return set;
}

void OptionSets::EnsureExportSet() { Ensure(false); }
void OptionSets::EnsureImportSet() { Ensure(true); }

// Gives an empty Parameter for an unknown index. For a known one it may change the scene: reading
// an option where the set is missing adds the set with its defaults, or throws as Ensure does.
Parameter OptionSets::FindParameter(OptionIndex index) {
    const IndexEntry entry = LookUp(index);
    if (!entry.name) return Parameter();
    // A set added since the store was built is adopted rather than added a second time.
    Property& set = entry.import ? import_ : export_;
    // A set that is still valid is used as it is, which spares a scene lookup per read; moving to
    // another scene's set takes a call of Ensure.
    if (!set.IsValid()) Ensure(entry.import);
    return set.GetParameter(*entry.name);
}

CValue OptionSets::GetValue(OptionIndex index) {
    if (const CValue* held = OptionHold::Held(index)) return *held;
    Parameter parameter = FindParameter(index);
    CValue value = parameter.IsValid() ? parameter.GetValue(kCurrentTime) : CValue();
    // An empty value from a failed lookup is kept too, so the index goes on answering empty until
    // it is forgotten or the hold ends.
    OptionHold::Keep(index, value);
    return value;
}

CValue OptionSets::ReadValue(OptionIndex index) {
    // The converters read an option at every use: looking up the other set too would double
    // what each read costs.
    OptionSets options{Unlooked{}};
    return options.GetValue(index);
}

CStatus OptionSets::SetValue(OptionIndex index, const CValue& value) {
    // Dropped before the write, so that a refused or throwing write leaves no held value behind
    // and the next read fetches what the parameter really contains.
    OptionHold::Forget(index);
    Parameter parameter = FindParameter(index);
    return parameter.IsValid() ? parameter.PutValue(value, kCurrentTime) : CStatus(CStatus::Fail);
}

namespace {
// Head of the chain of living holds, linked outwards through mOuter; null while there is none.
OptionHold* gInnermostHold = nullptr;
}  // namespace

OptionHold::OptionHold() : mOuter(gInnermostHold) { gInnermostHold = this; }

// Right only for the innermost hold, as with local variables of nested scopes. Ending an outer
// hold first would later leave the pointer on a destroyed object.
OptionHold::~OptionHold() { gInnermostHold = mOuter; }

// Outer holds are not asked, so an inner one reads the host again for a value the outer already
// has. The pointer refers into the hold's vector and is good only until the next Keep or Forget.
const CValue* OptionHold::Held(OptionIndex index) {
    if (!gInnermostHold) return nullptr;
    for (const auto& [held, value] : gInnermostHold->mValues)
        if (held == index) return &value;
    return nullptr;
}

void OptionHold::Keep(OptionIndex index, const CValue& value) {
    if (!gInnermostHold) return;
    // Leaves at most one entry per index in a hold. It clears the index from the outer holds as
    // well, so they read it afresh once this one ends.
    Forget(index);
    gInnermostHold->mValues.emplace_back(index, value);
}

void OptionHold::Forget(OptionIndex index) {
    // Every hold forgets it: an outer one would otherwise answer the old value once the inner
    // one ends.
    for (OptionHold* hold = gInnermostHold; hold; hold = hold->mOuter) {
        auto& values = hold->mValues;
        for (auto held = values.begin(); held != values.end(); ++held)
            if (held->first == index) {
                values.erase(held);
                // The erase has invalidated the iterator, so the loop must stop here; Keep
                // guarantees there is no second entry to look for.
                break;
            }
    }
}

// 33 is the index of LoadMode in the import table; the export set has no such option.
int OptionSets::GetLoadMode() { return static_cast<int>(GetValue(33)); }
void OptionSets::SetLoadMode(int mode) { SetValue(33, CValue(mode)); }

namespace {

struct LoadModeName {
    int mode;
    const wchar_t* display;
    const wchar_t* kname;
};

constexpr LoadModeName kLoadModes[] = {
    {kExclusiveMerge, L"Exclusive merge", L"kExclusiveMerge"},
    {kMerge, L"Merge", L"kMerge"},
    {kCreate, L"Add to new scene", L"kCreate"},
};

}  // namespace

// Gives the display text, or an empty string for a number outside the table, such as 3.
CString OptionSets::GetLoadModeName(int mode) {
    for (const LoadModeName& entry : kLoadModes)
        if (entry.mode == mode) return entry.display;
    return CString();
}

// Takes back what GetLoadModeName gives, and the k-name too: "Add to new scene" and "kCreate" both
// yield 2.
std::optional<int> OptionSets::GetLoadModeFromName(const CString& name) {
    for (const LoadModeName& entry : kLoadModes)
        if (name == CString(entry.display) || name == CString(entry.kname)) return entry.mode;
    return std::nullopt;
}

// For options that both sets carry, the flag picks the index: GetMasterScale(true) reads 34 from
// the import set, GetMasterScale(false) reads 6 from the export set.
CString OptionSets::GetMasterUnitString(bool import) { return GetValue(import ? 1 : 0).GetAsText(); }
double OptionSets::GetMasterScale(bool import) { return static_cast<double>(GetValue(import ? 34 : 6)); }
void OptionSets::SetMasterScale(double scale, bool import) { SetValue(import ? 34 : 6, CValue(scale)); }
double OptionSets::GetResamplingRate(bool import) { return static_cast<double>(GetValue(import ? 35 : 7)); }
void OptionSets::SetResamplingRate(double rate, bool import) { SetValue(import ? 35 : 7, CValue(rate)); }
