#pragma once
// KVizCharacterParameterTable: the character solver's settings as a flat table of named
// parameters, each a (mode, value) pair, beside the static description of every parameter
// (name, accepted modes, value kind, range, defaults).
//
// The description is prepared once per process before first use: fractions are held as
// percentages, so their maximum and default are scaled by 100 in single precision.
//
// Indexes outside 0..GetCount()-1 are refused everywhere: look-ups answer 0, null or -1 and
// changes do nothing, since readers take indexes from files.

#include <array>

class KVizCharacterParameterTable {
public:
    static constexpr int kCount = 177;

    // Which modes a parameter accepts.
    enum EModeKind { eNoMode = 0, eOffOn = 1, eOffAutoUser = 2, eAutoUser = 3 };
    // What a parameter's value holds.
    enum EValueKind {
        eOnOff = 0,       // the setting is the mode; the value is unused
        ePercentage = 1,  // a fraction shown as 0 to 100
        eDuration = 2,
        eDistance = 3,
        eAngle = 4,        // degrees
        eEnumeration = 5,  // an index; the maximum is the number of choices
        eNumber = 6,
    };

    // One row of the description, as stored before the preparation.
    struct Description {
        int mModeKind;
        int mValueKind;
        int mComponentFlag;
        float mMinimum;
        float mMaximum;
        int mDefaultMode;
        float mDefaultValue;
        const char* mName;
    };

    struct Entry {
        int mMode;
        double mValue;
    };

    // ---- the description (prepared) ----
    static int GetCount() { return kCount; }
    static const char* GetParameterName(int index);
    // The first row whose name equals the text byte for byte; -1 for none or null.
    static int FindParameter(const char* name);
    static int GetParameterModeKind(int index);
    static int GetParameterValueKind(int index);
    static int GetParameterComponentFlag(int index);
    static double GetParameterMinimum(int index);
    static double GetParameterMaximum(int index);
    static int GetParameterDefaultMode(int index);
    static double GetParameterDefaultValue(int index);
    // The rows as stored, before the preparation.
    static const Description& GetStoredDescription(int index);

    // ---- one character's table ----
    // At the defaults.
    KVizCharacterParameterTable();
    // Every entry back to its default.
    void Create();
    // Nothing is held outside the object; kept for the callers that pair it with Create.
    void Destroy() {}

    int GetMode(int index) const;
    double GetValue(int index) const;
    // Stored as given; the range is not enforced.
    void SetValue(int index, double value);
    // Stored only when the row's mode kind accepts the mode; every other call is ignored.
    void SetMode(int index, int mode);
    // Every mode and value of the other, by parameter name, modes through SetMode.
    void CopyFrom(const KVizCharacterParameterTable& other);

    static bool IsValidIndex(int index) { return index >= 0 && index < kCount; }

private:
    std::array<Entry, kCount> mEntries;
};
