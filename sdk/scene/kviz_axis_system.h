#pragma once
// The scene-wide conventions that the global settings record: the axis system (which axis points
// up, which to the front, and the handedness of the frame) and the unit of length, with their
// preset constants.

// Six signed fields: up axis and sign, front axis and sign, coordinate axis and sign. Axes are
// 0 X, 1 Y, 2 Z; signs +1 or -1. The frame is right-handed when the signed coordinate vector
// crossed with the signed up vector gives the signed front vector.
class KVizAxisSystem {
public:
    // up: 1, 2, 3 (X, Y, Z), negative for pointing down that axis; front: 1 or 2, the first or
    // second of the two axes left once the up axis is taken out of (X, Y, Z), negative for the
    // opposite direction; handedness 0 right-handed, any other value left-handed. The arguments
    // come from files too: any other up or front value gives the default frame (Y up, front +Z,
    // coordinate +X) with the asked handedness, never a field read outside the axis codes.
    KVizAxisSystem(int up, int front, int handedness);
    KVizAxisSystem(const KVizAxisSystem&) = default;
    KVizAxisSystem& operator=(const KVizAxisSystem&) = default;
    virtual ~KVizAxisSystem() = default;

    // The six fields as stored, unchecked: what a file's properties hold.
    static KVizAxisSystem FromFields(int upAxis, int upSign, int frontAxis, int frontSign,
                                     int coordAxis, int coordSign);

    // The up sign into sign; 1 for an up axis 0, 3 for 2, and 2 for any other stored value.
    int GetUpVector(int& sign) const;
    // True when the frame is left-handed. Any sign of 0, or up and front on one axis, counts as
    // odd: the test is the sign product of the fields, not a check of them.
    bool HasOddParity() const;

    int GetUpAxis() const { return mUpAxis; }
    int GetUpSign() const { return mUpSign; }
    int GetFrontAxis() const { return mFrontAxis; }
    int GetFrontSign() const { return mFrontSign; }
    int GetCoordAxis() const { return mCoordAxis; }
    int GetCoordSign() const { return mCoordSign; }

    bool operator==(const KVizAxisSystem& other) const;
    bool operator!=(const KVizAxisSystem& other) const { return !(*this == other); }

    // The seven presets built at load, in their order: Z up front -Y, Y up front +Z (twice),
    // the default of the global settings (Y up, front +Z, right-handed), and Y up front +Z
    // left-handed (twice). Out of range: the default.
    static constexpr int kPresetCount = 7;
    static const KVizAxisSystem& GetPreset(int index);
    // The fourth preset.
    static const KVizAxisSystem& GetDefault() { return GetPreset(3); }

private:
    KVizAxisSystem() = default;

    int mUpAxis = 1;
    int mUpSign = 1;
    int mFrontAxis = 2;
    int mFrontSign = 1;
    int mCoordAxis = 0;
    int mCoordSign = 1;
};

// The length of one scene unit in centimetres (1.0 the centimetre, 100.0 the metre). The scene's
// system unit travels in it; DoubleCell is its other name.
class KVizUnitScale {
public:
    constexpr explicit KVizUnitScale(double centimetersPerUnit = 1.0)
        : mValue(centimetersPerUnit) {}

    double GetScaleFactor() const { return mValue; }
    // Stores the value bit for bit (never through single precision) and answers the record.
    KVizUnitScale& Set(double value) {
        mValue = value;
        return *this;
    }
    double Get() const { return mValue; }

    // The eight constants built at load, in table order: millimetre, centimetre, metre,
    // kilometre, inch, foot, yard, mile (the US survey mile). Out of range: the centimetre.
    static constexpr int kUnitCount = 8;
    static const KVizUnitScale& GetUnit(int index);

private:
    double mValue;
};

using DoubleCell = KVizUnitScale;

extern const KVizUnitScale KVizMillimeters;
extern const KVizUnitScale KVizCentimeters;
extern const KVizUnitScale KVizMeters;
extern const KVizUnitScale KVizKilometers;
extern const KVizUnitScale KVizInches;
extern const KVizUnitScale KVizFeet;
extern const KVizUnitScale KVizYards;
extern const KVizUnitScale KVizMiles;
