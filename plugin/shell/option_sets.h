#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/halvex/halvex_object.h"

// Names one parameter of one of the two option sets.
using OptionIndex = int;

enum LoadMode { kExclusiveMerge = 0, kMerge = 1, kCreate = 2 };

struct OptionDefinition {
    const wchar_t* name;
    Halvex::CValue::DataType type;
    Halvex::CValue defaultValue;  // empty: none is put
    OptionIndex index;            // -1: read by nobody
};

extern const wchar_t* const kExportSetName;
extern const wchar_t* const kImportSetName;
const std::vector<OptionDefinition>& ExportOptionDefinitions();
const std::vector<OptionDefinition>& ImportOptionDefinitions();

// The option store: every read and write goes to the host parameter at once; nothing is cached,
// but while an OptionHold lives.
class OptionSets {
public:
    OptionSets();

    void EnsureExportSet();
    void EnsureImportSet();

    Halvex::Parameter FindParameter(OptionIndex index);
    Halvex::CValue GetValue(OptionIndex index);
    // GetValue of a store made for the one read: only the option's own set is looked up.
    static Halvex::CValue ReadValue(OptionIndex index);
    // Refused (and nothing written) when the index names no parameter or the value does not
    // convert to the parameter's type.
    Halvex::CStatus SetValue(OptionIndex index, const Halvex::CValue& value);

    int GetLoadMode();
    void SetLoadMode(int mode);
    static Halvex::CString GetLoadModeName(int mode);
    // The display names and the k-names; nothing for any other text.
    static std::optional<int> GetLoadModeFromName(const Halvex::CString& name);

    Halvex::CString GetMasterUnitString(bool import);
    double GetMasterScale(bool import);
    void SetMasterScale(double scale, bool import);
    double GetResamplingRate(bool import);
    void SetResamplingRate(double rate, bool import);
    static double GetBoneSize() { return 10.0; }

private:
    struct Unlooked {};
    // Both sets still to be looked up, as FindParameter does when it first needs one.
    explicit OptionSets(Unlooked) {}
    Halvex::Property& Ensure(bool import);

    Halvex::Property export_;
    Halvex::Property import_;
};

// While one lives, each option read (through any store) is read from the host once and answered
// from then on as read; a write through a store is read afresh at the next read. For a pass
// during which nothing else changes an option, whose converters read some for every object.
// Holds nest: the inner one keeps its own reads.
class OptionHold {
public:
    OptionHold();
    ~OptionHold();
    OptionHold(const OptionHold&) = delete;
    OptionHold& operator=(const OptionHold&) = delete;

    // The value read of the index while this hold is the innermost; null when not read yet.
    static const Halvex::CValue* Held(OptionIndex index);
    // What the innermost hold answers for the index from now on; Forget: it reads it afresh.
    // Nothing while no hold lives.
    static void Keep(OptionIndex index, const Halvex::CValue& value);
    static void Forget(OptionIndex index);

private:
    std::vector<std::pair<OptionIndex, Halvex::CValue>> mValues;
    OptionHold* mOuter;
};
