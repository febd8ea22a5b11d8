/*
 * Builds the named option sets for motion, 3DS, DXF, OBJ and Collada files on top of
 * KVizStreamOptions. A constructor hands its table to CreateOptions, which has to run before
 * anything looks an option up by name; outside the DXF pair it then calls Reset. A Reset lets the
 * base class clear the values first and then puts the format's defaults back, through a list of
 * names for SwitchOn or through the frame-rate helpers. The motion and Collada sets hold a time
 * mode in a member beside the "FRAME RATE" option, and the helpers return the mode so that both
 * change together. Clone copies such members itself, since they are not options.
 */
#include "io/kviz_stream_options_formats.h"

#include <cmath>

namespace {

// ---- tables -------------------------------------------------------------------------------------

const KVizStreamOptionRow kMotionReaderOptions[] = {
    {"TRANSLATION", &DTBool, "Motion Reader Translation Option"},
    {"ROTATION", &DTBool, "Motion Reader Rotation Option"},
    {"SCALING", &DTBool, "Motion Reader Scaling Option"},
    {"UNUSED SEGMENTS", &DTBool, "Motion Reader Unused Segment Option"},
    {"AS OPTICAL SEGMENTS", &DTBool, "Motion Reader As Optical Segments Option"},
    {"EXACT ZERO AS OCCLUDED", &DTBool, "Motion Reader Exact Zero as Occluded Option"},
    {"SET OCCLUDED TO LAST VALID POSITION", &DTBool,
     "Motion Reader Set Occluded to Last Valid Position Option"},
    {"ACTOR PREFIX", &DTBool, "Motion Reader Actor Prefix Option"},
    {"CREATE REFERENCE NODE", &DTBool, "Motion Reader Create Reference Node Option"},
    {"DUMMY NODES", &DTBool, "Motion Reader Dummy Nodes Option"},
    {"LIMITS", &DTBool, "Motion Reader Limits Option"},
    {"RENAME DUPLICATE NAMES", &DTBool, "Motion Reader Rename Duplicate Names Option"},
    {"BASE T IN OFFSET", &DTBool, "Motion Reader Base T in Offset Option"},
    {"BASE R IN PREROTATION", &DTBool, "Motion Reader Base R in Prerotation Option"},
    {"TAKE NAME", &DTKString, "Motion Reader Take Name"},
    {"START", &DTTime, "Motion Reader Start Time"},
    {"FRAME COUNT", &DTInteger, "Motion Reader Frame Count"},
    {"FRAME RATE", &DTNumber, "Motion Reader Frame Rate"},
    {"ASF SCENE OWNED", &DTBool, "Motion Reader ASF Scene Owned"},
};

// "FRAME RATE USED" is a switch of its own, apart from the number in "FRAME RATE". Reset fills in
// the number and leaves the switch off.
const KVizStreamOptionRow kMotionWriterOptions[] = {
    {"TRANSLATION", &DTBool, "Motion Writer Translation Option"},
    {"ROTATION", &DTBool, "Motion Writer Rotation Option"},
    {"SCALING", &DTBool, "Motion Writer Scaling Option"},
    {"UNUSED SEGMENTS", &DTBool, "Motion Writer Unused Segment Option"},
    {"GAPS AS VALID DATA", &DTBool, "Motion Writer Gaps As Valid Data Option"},
    {"C3D REAL FORMAT", &DTBool, "Motion Writer C3d Real Format Option"},
    {"FROM GLOBAL POSITION", &DTBool, "Motion Writer From Global Position Option"},
    {"REQUIRE SINGLE ROOT NODE", &DTBool, "Motion Writer Require Single Root Node Option"},
    {"FRAME RATE USED", &DTBool, "Motion Writer Frame Rate Used Option"},
    {"FRAME RANGE", &DTBool, "Motion Writer Frame Range Option"},
    {"RENAME DUPLICATE NAMES", &DTBool, "Motion Writer Rename Duplicate Names Option"},
    {"TAKE NAME", &DTKString, "Motion Writer Take Name"},
    {"START", &DTTime, "Motion Writer Start Time"},
    {"FRAME COUNT", &DTInteger, "Motion Writer Frame Count"},
    {"FRAME RATE", &DTNumber, "Motion Writer Frame Rate"},
    {"ASF SCENE OWNED", &DTBool, "Motion Writer ASF Scene Owned"},
};

// "Ambiant" is the label's own spelling.
const KVizStreamOptionRow k3dsReaderOptions[] = {
    {"REFERENCENODE", &DTBool, "3ds Reader Reference Option"},
    {"MATERIAL", &DTBool, "3ds Reader Material Option"},
    {"TEXTURE", &DTBool, "3ds Reader Texture Option"},
    {"ANIMATION", &DTBool, "3ds Reader Animation Option"},
    {"MESH", &DTBool, "3ds Reader Mesh Option"},
    {"LIGHT", &DTBool, "3ds Reader Light Option"},
    {"CAMERA", &DTBool, "3ds Reader Camera Option"},
    {"AMBIENT LIGHT", &DTBool, "3ds Reader Ambiant Light Option"},
    {"RESCALING", &DTBool, "3ds Reader Rescaling Option"},
    {"FILTER", &DTBool, "3ds Reader Filter Option"},
    {"SMOOTHGROUP", &DTBool, "3ds Reader Smooth Group Option"},
    {"MESH COUNT", &DTInteger, "3ds Reader Mesh Count"},
    {"LIGHT COUNT", &DTInteger, "3ds Reader Light Count"},
    {"CAMERA COUNT", &DTInteger, "3ds Reader Camera Count"},
    {"TAKE NAME", &DTKString, "3ds Reader Take Name"},
};

const KVizStreamOptionRow k3dsWriterOptions[] = {
    {"REFERENCENODE", &DTBool, "3ds Writer Reference Option"},
    {"MATERIAL", &DTBool, "3ds Writer Material Option"},
    {"TEXTURE", &DTBool, "3ds Writer Texture Option"},
    {"ANIMATION", &DTBool, "3ds Writer Animation Option"},
    {"MESH", &DTBool, "3ds Writer Mesh Option"},
    {"LIGHT", &DTBool, "3ds Writer Light Option"},
    {"CAMERA", &DTBool, "3ds Writer Camera Option"},
    {"AMBIENT LIGHT", &DTBool, "3ds Writer Ambiant Light Option"},
    {"RESCALING", &DTBool, "3ds Writer Rescaling Option"},
    {"FILTER", &DTBool, "3ds Writer Filter Option"},
    {"TEXUVBYPOLY", &DTBool, "3ds Writer Texture UV by Polygon Option"},
    {"MESH COUNT", &DTInteger, "3ds Writer Mesh Count"},
    {"LIGHT COUNT", &DTInteger, "3ds Writer Light Count"},
    {"CAMERA COUNT", &DTInteger, "3ds Writer Camera Count"},
    {"TAKE NAME", &DTKString, "3ds Writer Take Name"},
};

// Each name here must also stand in k3dsReaderOptions, spelled the same way, since the two are
// tied together by text alone. The counts and the take name are not switches and so have no place
// in this list.
const char* const k3dsReaderOn[] = {"MATERIAL", "TEXTURE",       "ANIMATION", "MESH",       "LIGHT",
                                    "CAMERA",   "AMBIENT LIGHT", "RESCALING", "SMOOTHGROUP"};
// The writer's own list: "SMOOTHGROUP" is not in the writer's table and "TEXUVBYPOLY" is not in
// the reader's, so the two lists cannot be shared.
const char* const k3dsWriterOn[] = {"MATERIAL", "TEXTURE",       "ANIMATION", "MESH",       "LIGHT",
                                    "CAMERA",   "AMBIENT LIGHT", "RESCALING", "TEXUVBYPOLY"};

// Both derivation options carry the same label.
const KVizStreamOptionRow kDxfReaderOptions[] = {
    {"REFERENCENODE", &DTBool, "Dxf Reader Reference Node Option"},
    {"WELD VERTICES", &DTBool, "Dxf Reader Weld Vertices Option"},
    {"OBJECT DERIVATION LABEL", &DTBool, "Dxf Reader Object Derivation Option"},
    {"OBJECT DERIVATION", &DTInteger, "Dxf Reader Object Derivation Option"},
};
// The derivation options are left out, so after a reset the label switch is false and the
// derivation number is 0.
const char* const kDxfReaderOn[] = {"REFERENCENODE", "WELD VERTICES"};

const KVizStreamOptionRow kDxfWriterOptions[] = {
    {"TRIANGULATE", &DTBool, "Dxf Writer Triangulate Option"},
    {"DEFORMATION", &DTBool, "Dxf Writer Deformation Option"},
};
const char* const kDxfWriterOn[] = {"TRIANGULATE", "DEFORMATION"};

const KVizStreamOptionRow kObjReaderOptions[] = {
    {"REFERENCENODE", &DTBool, "Object Reader Reference Node Option"},
};
const char* const kObjReaderOn[] = {"REFERENCENODE"};

const KVizStreamOptionRow kObjWriterOptions[] = {
    {"TRIANGULATE", &DTBool, "Object Writer Triangulate Option"},
    {"DEFORMATION", &DTBool, "Object Writer Deformation Option"},
};
// "TRIANGULATE" is in the table but not here, which is what keeps it off after a reset; adding it
// would change the default of each new writer, as the constructor runs Reset.
const char* const kObjWriterOn[] = {"DEFORMATION"};

// "FRAME COUNT" has no "Reader" in its label.
const KVizStreamOptionRow kColladaReaderOptions[] = {
    {"TAKE NAME", &DTKString, "Collada Reader Take Name"},
    {"START", &DTTime, "Collada Reader Start Time"},
    {"FRAME COUNT", &DTInteger, "Collada Frame Count"},
    {"FRAME RATE", &DTNumber, "Collada Reader Frame Rate"},
};

// "FRAME RATE" has to stay a DTNumber row: SetFrameRateOption passes over an option of another
// type, and the 30 set by Reset would then be lost without an error.
const KVizStreamOptionRow kColladaWriterOptions[] = {
    {"TRIANGULATE", &DTBool, "Collada Writer Triangulate Option"},
    {"SINGLE MATRIX", &DTBool, "Collada Writer Single Matrix Option"},
    {"FRAME RATE", &DTNumber, "Collada Writer Frame Rate"},
};

// The motion and Collada sets find their rate by this text, so it must match the name in their
// four tables.
const char kFrameRate[] = "FRAME RATE";
// Shared by the Collada reader and writer, and used both for the option's value and for the mode
// lookup, so the two cannot drift apart.
constexpr double kColladaFrameRate = 30.0;
// How far a rate may lie from a mode's own rate and still count as that mode, in frames a second.
// 30.0005 is 0.0005 away from 30 and matches it; 29.97 is 0.03 away and does not.
constexpr double kFrameRateTolerance = 0.001;

// ---- shared steps -------------------------------------------------------------------------------

void SetFrameRateOption(const KVizStreamOptions& options, double rate) {
    KVizProperty option = options.GetOption(kFrameRate);
    // The type is checked before the write, so an option that is not a DTNumber is left as it was
    // and the caller is not told.
    if (option.GetPropertyDataType() == DTNumber) option.SetDouble(rate);
}

// Starts from 0.0, so that is the answer when GetDouble stores nothing.
double FrameRateOption(const KVizStreamOptions& options) {
    double rate = 0.0;
    options.GetOption(kFrameRate).GetDouble(rate);
    return rate;
}

// The process-wide time mode, with its rate in "FRAME RATE"; answers the mode.
int UseGlobalTimeMode(const KVizStreamOptions& options) {
    // The mode is read once and used for both the rate and the answer, so the option and the
    // caller's mTimeMode describe the same mode even if the process-wide one changes later.
    const int mode = KTime::GetGlobalTimeMode();
    SetFrameRateOption(options, KTime::GetFrameRate(mode));
    return mode;
}

// 30 frames a second in "FRAME RATE"; answers the mode of that rate.
int UseColladaRate(const KVizStreamOptions& options) {
    SetFrameRateOption(options, kColladaFrameRate);
    // The mode is looked up by rate and not named outright, so it follows from kColladaFrameRate:
    // changing that constant changes the option and the mode together.
    return KTime::GetTimeModeFromFrameRate(kColladaFrameRate, kFrameRateTolerance);
}

}  // namespace

// ---- motion -------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsMotionReader)

KVizStreamOptionsMotionReader::KVizStreamOptionsMotionReader(KVizSdkManagerBase* manager,
                                                             const char* name)
    : KVizStreamOptions(manager, name) {
    // The options must exist before Reset, which looks up "FRAME RATE" and writes to it.
    CreateOptions(kMotionReaderOptions);
    // A virtual call made in a constructor runs this class's own Reset, not one from a class
    // derived from it. A derived set with further defaults has to apply them in its own
    // constructor.
    Reset();
}

// mAsfScene is a plain pointer, so destroying the set leaves the scene alone.
KVizStreamOptionsMotionReader::~KVizStreamOptionsMotionReader() = default;

KVizObject* KVizStreamOptionsMotionReader::Clone(int cloneType) {
    // The cast gives null when the base class returns null or an object of another type; null is
    // then what the caller gets.
    auto* copy = dynamic_cast<KVizStreamOptionsMotionReader*>(KVizStreamOptions::Clone(cloneType));
    if (copy) {
        // The scene pointer and the mode are members and not options, so they are copied here by
        // hand. A new member of this class needs a line here too.
        copy->mAsfScene = mAsfScene;
        copy->mTimeMode = mTimeMode;
    }
    return copy;
}

void KVizStreamOptionsMotionReader::Reset() {
    KVizStreamOptions::Reset();
    // Has to follow the base Reset, which sets the options back to zero and would wipe a rate
    // written before it.
    mTimeMode = UseGlobalTimeMode(*this);
    mAsfScene = nullptr;
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsMotionWriter)

KVizStreamOptionsMotionWriter::KVizStreamOptionsMotionWriter(KVizSdkManagerBase* manager,
                                                             const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(kMotionWriterOptions);
    Reset();
}

KVizStreamOptionsMotionWriter::~KVizStreamOptionsMotionWriter() = default;

KVizObject* KVizStreamOptionsMotionWriter::Clone(int cloneType) {
    auto* copy = dynamic_cast<KVizStreamOptionsMotionWriter*>(KVizStreamOptions::Clone(cloneType));
    if (copy) {
        // Only the pointer is copied: the set and its copy refer to one scene, which must outlive
        // the use of both.
        copy->mAsfScene = mAsfScene;
        copy->mTimeMode = mTimeMode;
    }
    return copy;
}

void KVizStreamOptionsMotionWriter::Reset() {
    KVizStreamOptions::Reset();
    // Fills the option and the member in one step. The process-wide mode is taken at the moment of
    // the reset, so a later change to it does not reach this set until the next Reset.
    mTimeMode = UseGlobalTimeMode(*this);
    mAsfScene = nullptr;
}

// ---- 3DS ----------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions3dsReader)

KVizStreamOptions3dsReader::KVizStreamOptions3dsReader(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(k3dsReaderOptions);
    Reset();
}

void KVizStreamOptions3dsReader::Reset() {
    KVizStreamOptions::Reset();
    // Comes after the base Reset, because that clears the switches; in the other order the set
    // would end with everything off.
    SwitchOn(k3dsReaderOn);
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions3dsWriter)

KVizStreamOptions3dsWriter::KVizStreamOptions3dsWriter(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(k3dsWriterOptions);
    Reset();
}

void KVizStreamOptions3dsWriter::Reset() {
    KVizStreamOptions::Reset();
    SwitchOn(k3dsWriterOn);
}

// ---- DXF: no reset on construction --------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsDxfReader)

KVizStreamOptionsDxfReader::KVizStreamOptionsDxfReader(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    // There is no Reset here, so "REFERENCENODE" and "WELD VERTICES" are false on a new set and
    // turn true only once a caller runs Reset.
    CreateOptions(kDxfReaderOptions);
}

void KVizStreamOptionsDxfReader::Reset() {
    KVizStreamOptions::Reset();
    SwitchOn(kDxfReaderOn);
}

int KVizStreamOptionsDxfReader::GetObjectDerivation() const {
    // The answer when GetInt stores nothing, the same number the option holds after a reset.
    int derivation = 0;
    GetOption("OBJECT DERIVATION").GetInt(derivation);
    return derivation;
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsDxfWriter)

KVizStreamOptionsDxfWriter::KVizStreamOptionsDxfWriter(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(kDxfWriterOptions);
}

void KVizStreamOptionsDxfWriter::Reset() {
    KVizStreamOptions::Reset();
    // Turns on both rows of the table, so a reset writer differs from a newly made one in each of
    // its options.
    SwitchOn(kDxfWriterOn);
}

// ---- OBJ ----------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsObjReader)

KVizStreamOptionsObjReader::KVizStreamOptionsObjReader(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(kObjReaderOptions);
    Reset();
}

void KVizStreamOptionsObjReader::Reset() {
    KVizStreamOptions::Reset();
    SwitchOn(kObjReaderOn);
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsObjWriter)

KVizStreamOptionsObjWriter::KVizStreamOptionsObjWriter(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(kObjWriterOptions);
    Reset();
}

void KVizStreamOptionsObjWriter::Reset() {
    KVizStreamOptions::Reset();
    SwitchOn(kObjWriterOn);
}

// ---- Collada ------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsColladaReader)

KVizStreamOptionsColladaReader::KVizStreamOptionsColladaReader(KVizSdkManagerBase* manager,
                                                               const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(kColladaReaderOptions);
    Reset();
}

KVizStreamOptionsColladaReader::~KVizStreamOptionsColladaReader() = default;

KVizObject* KVizStreamOptionsColladaReader::Clone(int cloneType) {
    auto* copy = dynamic_cast<KVizStreamOptionsColladaReader*>(KVizStreamOptions::Clone(cloneType));
    // The copy takes the mode as it stands, which may come from SetFrameRate and not from the 30
    // frames a second of a reset.
    if (copy) copy->mTimeMode = mTimeMode;
    return copy;
}

void KVizStreamOptionsColladaReader::Reset() {
    KVizStreamOptions::Reset();
    // The returned mode has to be stored: the helper changes the option alone, and GetTimeMode
    // answers from the member.
    mTimeMode = UseColladaRate(*this);
}

void KVizStreamOptionsColladaReader::SetFrameRate(int timeMode, double frameRate) {
    // A given mode wins over a given rate: frameRate is then ignored, and the option gets the
    // mode's own rate even when the two disagree.
    if (timeMode != KTime::eDefaultMode) {
        mTimeMode = timeMode;
        SetFrameRateOption(*this, KTime::GetFrameRate(timeMode));
    } else if (std::isfinite(frameRate) && frameRate > 0.0) {
        // The rate comes from the file read: one that cannot time anything counts as none.
        mTimeMode = KTime::GetTimeModeFromFrameRate(frameRate, kFrameRateTolerance);
        // The rate is kept exactly as given, not rounded to that of the mode found: 30.0005 stays
        // 30.0005 beside the mode for 30. When no mode is close enough, the option is the one
        // place that holds the rate.
        SetFrameRateOption(*this, frameRate);
    } else {
        // Reached for 0.0, a negative rate, infinity or NaN when no mode is given. An earlier rate
        // is replaced too, so nothing is left over from a previous call.
        mTimeMode = UseGlobalTimeMode(*this);
    }
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsColladaWriter)

KVizStreamOptionsColladaWriter::KVizStreamOptionsColladaWriter(KVizSdkManagerBase* manager,
                                                               const char* name)
    : KVizStreamOptions(manager, name) {
    CreateOptions(kColladaWriterOptions);
    Reset();
}

KVizStreamOptionsColladaWriter::~KVizStreamOptionsColladaWriter() = default;

KVizObject* KVizStreamOptionsColladaWriter::Clone(int cloneType) {
    auto* copy = dynamic_cast<KVizStreamOptionsColladaWriter*>(KVizStreamOptions::Clone(cloneType));
    if (copy) copy->mTimeMode = mTimeMode;
    return copy;
}

void KVizStreamOptionsColladaWriter::Reset() {
    KVizStreamOptions::Reset();
    // Reset and Clone are the places in this class that set the mode. Writing "FRAME RATE" through
    // the option leaves mTimeMode as it was.
    mTimeMode = UseColladaRate(*this);
}

// The mode is asked first, so while one is set the number in "FRAME RATE" has no effect on the
// result.
KTime KVizStreamOptionsColladaWriter::GetFramePeriod() const {
    const double rate = FrameRateOption(*this);
    KTime period;
    if (mTimeMode != KTime::eDefaultMode) {
        // One frame and zero for the other parts, counted in the mode: with the mode for 30 frames
        // a second, the period is 1/30 of a second.
        period.SetTime(0, 0, 0, 1, 0, mTimeMode);
    } else {
        // For rates that no mode stands for; a rate of 25 would give 1.0 / 25 = 0.04 seconds.
        period.SetSeconds(1.0 / rate);
    }
    return period;
}
