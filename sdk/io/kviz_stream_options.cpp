/*
 * Holds the options of stream readers and writers as typed properties of a scene object. A VIZ
 * options constructor creates one property per row of its table and then calls Reset, which zeroes
 * the properties and switches the bool ones on except for a few. Creation order matters
 * afterwards, because copying pairs options by index, while setting a single option goes by name.
 * Cloning makes a fresh object through the manager, copies the option values over its defaults,
 * then adds the takes and scene information that the VIZ sets keep in KVizStreamTakeList. Take
 * records are owned copies; the scene information is a plain shared pointer.
 */
#include "io/kviz_stream_options.h"

#include <new>

#include "core/object/kviz_object_internal.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "scene/kviz_node_attribute_internal.h"
#include "scene/kviz_scene_settings.h"

// The options' older-layer mirror: it adds nothing to the plain one but its own class record.
class KVizStreamOptions_internal : public KVizObject_internal {
public:
    // The record is looked up on the first call only and kept as a static reference, so later
    // calls answer the same record.
    static TypeInfo& GetTypeRecord() {
        static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizStreamOptions_internal");
        return record;
    }
    // Asking for the record here makes sure it has been looked up by the time the first mirror
    // exists, even if nobody calls GetClassTypeInfo.
    explicit KVizStreamOptions_internal(KVizObject* owner) : KVizObject_internal(owner) {
        GetTypeRecord();
    }
    TypeInfo* GetClassTypeInfo() const override { return &GetTypeRecord(); }
};

namespace {

// Copies one value of the kind between two properties of that kind.
template <class T>
bool CopyValueAs(const KVizProperty& source, KVizProperty& target, int valueType) {
    // T must be the C++ type that valueType stands for, since both calls get only an address and
    // that code. A failed Get ends the expression before Set, so the target keeps its value.
    T value{};
    return source.Get(&value, valueType) && target.Set(&value, valueType);
}

// The row order becomes the order of creation, and so of the indices that copying relies on. The
// two tables don't line up throughout: row 13, counted from zero, is "TEMPLATE" here and
// "EMBEDDED" in the writer's table, though both reach "MODEL COUNT" at row 16. Copy by index only
// between objects of the same class.
const KVizStreamOptionRow kVizReaderOptions[] = {
    {"PASSWORD", &DTKString, "VIZ Reader Password Option"},
    {"PASSWORD ENABLE", &DTBool, "VIZ Reader Password Enable Option"},
    {"MODEL", &DTBool, "VIZ Reader Model Option"},
    {"TEXTURE", &DTBool, "VIZ Reader Texture Option"},
    {"MATERIAL", &DTBool, "VIZ Reader Material Option"},
    {"MEDIA", &DTBool, "VIZ Reader Media Option"},
    {"LINK", &DTBool, "VIZ Reader Link Option"},
    {"SHAPE", &DTBool, "VIZ Reader Shape Option"},
    {"GOBO", &DTBool, "VIZ Reader Gobo Option"},
    {"ANIMATION", &DTBool, "VIZ Reader Animation Option"},
    {"CHARACTER", &DTBool, "VIZ Reader Character Option"},
    {"GLOBAL SETTINGS", &DTBool, "VIZ Reader Global Settings Option"},
    {"PIVOT", &DTBool, "VIZ Reader Pivot Option"},
    {"TEMPLATE", &DTBool, "VIZ Reader Template Option"},
    {"MERGE LAYER AND TIMEWARP", &DTBool, "VIZ Reader Merge Layer and Timewarp Option"},
    {"CONSTRAINT", &DTBool, "VIZ Reader Constraint Option"},
    {"MODEL COUNT", &DTInteger, "VIZ Reader Model Count"},
    {"DEVICE COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"CHARACTER COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"ACTOR COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"CONSTRAINT_COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"MEDIA COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"CURRENT TAKE NAME", &DTKString, "VIZ Reader Current Take Name"},
};

// The counts and the take name keep the reader's labels.
const KVizStreamOptionRow kVizWriterOptions[] = {
    {"PASSWORD", &DTKString, "VIZ Writer Password Option"},
    {"PASSWORD ENABLE", &DTBool, "VIZ Writer Password Enable Option"},
    {"MODEL", &DTBool, "VIZ Writer Model Option"},
    {"TEXTURE", &DTBool, "VIZ Writer Texture Option"},
    {"MATERIAL", &DTBool, "VIZ Writer Material Option"},
    {"MEDIA", &DTBool, "VIZ Writer Media Option"},
    {"LINK", &DTBool, "VIZ Writer Link Option"},
    {"SHAPE", &DTBool, "VIZ Writer Shape Option"},
    {"GOBO", &DTBool, "VIZ Writer Gobo Option"},
    {"ANIMATION", &DTBool, "VIZ Writer Animation Option"},
    {"CHARACTER", &DTBool, "VIZ Writer Character Option"},
    {"GLOBAL SETTINGS", &DTBool, "VIZ Writer Global Settings Option"},
    {"PIVOT", &DTBool, "VIZ Writer Pivot Option"},
    {"EMBEDDED", &DTBool, "VIZ Writer Embedded Option"},
    {"CONSTRAINT", &DTBool, "VIZ Writer Constraint Option"},
    {"TEMPLATE", &DTBool, "VIZ Writer Template Option"},
    {"MODEL COUNT", &DTInteger, "VIZ Reader Model Count"},
    {"DEVICE COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"CHARACTER COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"ACTOR COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"CONSTRAINT_COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"MEDIA COUNT", &DTInteger, "VIZ Reader Constraint Count"},
    {"CURRENT TAKE NAME", &DTKString, "VIZ Reader Current Take Name"},
};

}  // namespace

// ---- options base -------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions)

KVizStreamOptions::KVizStreamOptions(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mInternal(new (std::nothrow) KVizStreamOptions_internal(this)) {}

KVizStreamOptions::~KVizStreamOptions() = default;

void KVizStreamOptions::Destruct(bool recursive, bool dependents) {
    KVizObject::Destruct(recursive, dependents);
    // Cleared after the base call, which released the mirror; a kept pointer would dangle, and
    // both mirror getters hand it out.
    mInternal = nullptr;
}

// Null also when the object has no manager or the manager makes no object of this class. The
// derived Clone methods build on this one and add their take lists to the result.
KVizObject* KVizStreamOptions::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizSdkManagerBase* manager = GetSdkManager();
    KVizObject* made = manager ? manager->CreateObject(GetClassId(), GetName()) : nullptr;
    auto* copy = dynamic_cast<KVizStreamOptions*>(made);
    if (copy) copy->CopyOptionsFrom(*this);
    return copy;
}

// Can be null: the constructor allocates the mirror with nothrow new, and Destruct clears the
// pointer.
KVizObject_internal* KVizStreamOptions::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizStreamOptions::GetInternalObjectImpl() const {
    return mInternal;
}

void KVizStreamOptions::Reset() {
    const bool no = false;
    const int zero = 0;
    const double real = 0.0;
    const float single = 0.0f;
    const KString empty;
    const KTime start;
    // Each branch passes the address of a local together with the kind of value it holds; the two
    // must agree. A new data type needs its own local and branch here, or its options keep their
    // value through a reset.
    for (int i = 0; i < GetPropertyCount(); ++i) {
        KVizProperty option = GetProperty(i);
        const KVizPropertyDataType type = option.GetPropertyDataType();
        if (!type.IsValid()) continue;
        if (type == DTBool) {
            option.Set(&no, eVizValueBool);
        } else if (type == DTInteger) {
            option.Set(&zero, eVizValueInteger);
        } else if (type == DTNumber) {
            option.Set(&real, eVizValueDouble);
        } else if (type == DTFloat) {
            option.Set(&single, eVizValueFloat);
        } else if (type == DTKString) {
            option.Set(&empty, eVizValueString);
        } else if (type == DTTime) {
            option.Set(&start, eVizValueTime);
        }
    }
}

KVizProperty KVizStreamOptions::GetOption(const char* name) const {
    return FindProperty(name, true);
}

bool KVizStreamOptions::CopyOption(int index, const KVizProperty& source) {
    KVizProperty target = GetProperty(index);
    if (!source.IsValid() || !target.IsValid()) return false;
    const int valueType = source.GetPropertyDataType().GetType();
    // Compares the kind of value, not the data type handle or the name, so two differently named
    // options of one kind at the same index do copy.
    if (target.GetPropertyDataType().GetType() != valueType) return false;
    switch (valueType) {
        case eVizValueBool:
            return CopyValueAs<bool>(source, target, valueType);
        case eVizValueInteger:
            return CopyValueAs<int>(source, target, valueType);
        case eVizValueDouble:
            return CopyValueAs<double>(source, target, valueType);
        case eVizValueFloat:
            return CopyValueAs<float>(source, target, valueType);
        case eVizValueString:
            return CopyValueAs<KString>(source, target, valueType);
        case eVizValueTime:
            return CopyValueAs<KTime>(source, target, valueType);
        default:
            return false;
    }
}

// Rows made before a failing one stay on the object. The constructors call this, so there the
// exception ends the construction.
void KVizStreamOptions::CreateOptions(const KVizStreamOptionRow* rows, std::size_t count) {
    // Options short of one would run the reader or writer on its default unasked: not made.
    for (std::size_t i = 0; i < count; ++i) {
        if (!KVizProperty::Create(this, rows[i].mName, *rows[i].mType, rows[i].mLabel).IsValid())
            throw std::bad_alloc();
    }
}

// An unknown name or an option of another type is passed over silently, so a misspelt name shows
// up only as an option that keeps its value.
void KVizStreamOptions::SetBoolOption(const char* name, bool value) {
    KVizProperty option = GetOption(name);
    if (option.GetPropertyDataType() == DTBool) option.Set(&value, eVizValueBool);
}

void KVizStreamOptions::SetAllBoolOptions(bool value) {
    for (int i = 0; i < GetPropertyCount(); ++i) {
        KVizProperty option = GetProperty(i);
        if (option.GetPropertyDataType() == DTBool) option.Set(&value, eVizValueBool);
    }
}

// Options not named keep their value; this never switches one off.
void KVizStreamOptions::SwitchOn(const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) SetBoolOption(names[i], true);
}

void KVizStreamOptions::CopyOptionsFrom(const KVizStreamOptions& source) {
    // The loop runs over this object's options. Where the source has none at an index, or one of
    // another kind, CopyOption refuses and this object's value stays; the refusal is not reported.
    for (int i = 0; i < GetPropertyCount(); ++i) CopyOption(i, source.GetProperty(i));
}

// ---- take list ----------------------------------------------------------------------------------

KVizStreamTakeList::KVizStreamTakeList() = default;

// Clearing by hand keeps the last-to-first order, which the vector's own destructor does not
// promise.
KVizStreamTakeList::~KVizStreamTakeList() {
    ClearTakeInfo();
}

// With three records, 0 to 2 answer a record, -1 and 3 null. The pointer survives later additions,
// since the vector moves only its owning pointers, but not a clear, a reset or a copy into this
// list.
KVizTakeRecord* KVizStreamTakeList::GetTakeInfo(int index) const {
    if (index < 0 || index >= GetTakeInfoCount()) return nullptr;
    return mTakeInfo[static_cast<std::size_t>(index)].get();
}

KVizTakeRecord* KVizStreamTakeList::AddTakeInfo(const KVizTakeRecord& record) {
    mTakeInfo.push_back(std::make_unique<KVizTakeRecord>(record));
    return mTakeInfo.back().get();
}

void KVizStreamTakeList::ClearTakeInfo() {
    while (!mTakeInfo.empty()) mTakeInfo.pop_back();
}

void KVizStreamTakeList::ResetTakeList() {
    ClearTakeInfo();
    mSceneInfo = nullptr;
}

void KVizStreamTakeList::CopyTakeListFrom(const KVizStreamTakeList& other) {
    // Without this check, copying a list onto itself would clear the records before reading them.
    if (&other == this) return;
    ClearTakeInfo();
    mTakeInfo.reserve(other.mTakeInfo.size());
    for (const auto& record : other.mTakeInfo) AddTakeInfo(*record);
    // Set last: if copying a record throws, this list holds the records copied so far and still
    // its earlier scene information.
    mSceneInfo = other.mSceneInfo;
}

// ---- VIZ reader options -------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsVizReader)

KVizStreamOptionsVizReader::KVizStreamOptionsVizReader(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    // The options must exist before Reset, which only sets properties it finds. Reset is virtual,
    // but during this constructor the call reaches this class's version; a class derived from this
    // one has to apply its own defaults.
    CreateOptions(kVizReaderOptions);
    Reset();
}

KVizStreamOptionsVizReader::~KVizStreamOptionsVizReader() = default;

KVizObject* KVizStreamOptionsVizReader::Clone(int cloneType) {
    auto* copy = dynamic_cast<KVizStreamOptionsVizReader*>(KVizStreamOptions::Clone(cloneType));
    // The copy was just constructed with an empty list. Its records are its own afterwards, while
    // the scene information is the same object for both.
    if (copy) copy->CopyTakeListFrom(*this);
    return copy;
}

void KVizStreamOptionsVizReader::Reset() {
    ResetTakeList();
    KVizStreamOptions::Reset();
    // The order counts, as each step overrides the one before: "TEMPLATE" goes false, true, false,
    // while "MODEL" goes false, true and stays on. A bool option added to the table is on by
    // default unless it is switched off below.
    SetAllBoolOptions(true);
    SetBoolOption("MERGE LAYER AND TIMEWARP", false);
    SetBoolOption("TEMPLATE", false);
}

// ---- VIZ writer options -------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsVizWriter)

KVizStreamOptionsVizWriter::KVizStreamOptionsVizWriter(KVizSdkManagerBase* manager,
                                                       const char* name)
    : KVizStreamOptions(manager, name) {
    // As for the reader, the options are made first so that Reset has something to set.
    CreateOptions(kVizWriterOptions);
    Reset();
}

KVizStreamOptionsVizWriter::~KVizStreamOptionsVizWriter() = default;

KVizObject* KVizStreamOptionsVizWriter::Clone(int cloneType) {
    auto* copy = dynamic_cast<KVizStreamOptionsVizWriter*>(KVizStreamOptions::Clone(cloneType));
    if (copy) copy->CopyTakeListFrom(*this);
    return copy;
}

void KVizStreamOptionsVizWriter::Reset() {
    ResetTakeList();
    KVizStreamOptions::Reset();
    // Must follow the base reset, which turns the bool options off, and precede the two
    // exceptions, which it would otherwise switch on again.
    SetAllBoolOptions(true);
    SetBoolOption("TEMPLATE", false);
    SetBoolOption("EMBEDDED", false);
}
