/*
 * Keeps the objects of one VIZ file findable by name and loads property blocks into KProperty
 * objects. Recording and lookup share one table and both drop the five-character suffix, so either
 * form of a name leads to the same entry. Property reading picks its path by the old-format flag:
 * the older block is searched for the fields of known properties, while the newer one is walked
 * entry by entry, finding or creating a property for each. The reads move a cursor inherited from
 * KViz, so fields and blocks must be closed in reverse order of opening.
 */
#include "file/iviz_object.h"

#include <cstring>
#include <new>
#include <string>

#include "core/plug/kdata_type.h"
#include "core/plug/kobject.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kstring_list.h"
#include "file/ktemporary_file_manager.h"

namespace {

// Counts both ampersands and the three characters between them.
constexpr int kSuffixLength = 5;
// State flags of the older property layer that the block reading uses.
constexpr std::uint32_t kStateModified = 8;
// Only the reading of the older block checks this flag; the newer block stores into such
// properties too.
constexpr std::uint32_t kStateNotRead = 16;
// Info flag of a property a block created that is not user-defined.
constexpr std::uint32_t kInfoCreatedByBlock = 0x80;
constexpr int kTableBlockSize = 20;

// The three characters between the ampersands are not checked. "Model::Cube&abc&" has 16
// characters with ampersands at indexes 11 and 15, so it counts as suffixed and StripSuffix keeps
// the first 11, "Model::Cube".
bool HasSuffix(const char* name) {
    const std::size_t n = std::strlen(name);
    return std::strstr(name, "::") && n >= kSuffixLength && name[n - 1] == '&' &&
           name[n - kSuffixLength] == '&';
}

// A value buffer large enough for any stored kind, zeroed.
struct ZeroBuffer {
    alignas(16) unsigned char mBytes[256] = {};
};

}  // namespace

void KVizObjectHolder::Release() {
    if (!mObject || !mOwned) return;
    // Both members are cleared before Destroy, so a Release reached again from the object's own
    // destruction finds nothing to do. An object that is not owned stays set.
    IKObject* object = mObject;
    mObject = nullptr;
    mOwned = false;
    object->Destroy();
}

IVizObject* IVizObject::Create() {
    return new (std::nothrow) IVizObject();
}

IVizObject::IVizObject() : mObjects(kTableBlockSize) {
    mObjects.SetCaseSensitive(true);
}

IVizObject::~IVizObject() {
    // The table is emptied before the held object goes, so no name can be looked up while that
    // object is being destroyed.
    mObjects.Clear();
    mHolder.Release();
}

IKObject* IVizObject::GetInterface(int id) {
    if (id == kInterfaceIKObject || id == kInterfaceIVizObject) {
        // IKObject is a base twice over, through ICallback and through IFBObjectHolder, so the
        // cast has to say which of the two is meant.
        return static_cast<ICallback*>(this);
    }
    if (id == kInterfaceIFBObjectHolder) return static_cast<IFBObjectHolder*>(this);
    return nullptr;
}

void IVizObject::Destroy() {
    delete this;
}

KString IVizObject::StripSuffix(const char* name) {
    if (!name) return KString();
    if (!HasSuffix(name)) return KString(name);
    return KString(name, static_cast<int>(std::strlen(name) - kSuffixLength));
}

void** IVizObject::AddObjectReference(const char* name, IKObject* object) {
    if (!RecordObjectReference(name, object)) return nullptr;
    int index = -1;
    // Recording yields no index, so the name is looked up again. Callers that need no slot use
    // RecordObjectReference and save this step.
    mObjects.Find(name, &index);
    return mObjects.GetValueRefAt(index);
}

namespace {

// An object the table could not file would leave every connection naming it unmade, and the
// read would end as a success short of them: a name that cannot be stored fails the read.
void Insert(KSortedNameMap& objects, const char* name, void* object) {
    if (!objects.Insert(name, object)) throw std::bad_alloc();
}

}  // namespace

// A name without "::" is stored as it stands. "Model::Cube&abc&" is stored only as "Model::Cube"
// and answers false, which is how AddObjectReference knows there is no slot to give.
bool IVizObject::RecordObjectReference(const char* name, IKObject* object) {
    if (!name) return false;
    if (!std::strstr(name, "::")) {
        Insert(mObjects, name, object);
        return true;
    }
    const bool suffixed = HasSuffix(name);
    if (suffixed) Insert(mObjects, StripSuffix(name).Buffer(), object);
    KObject* older = object ? static_cast<KObject*>(object->GetInterface(kInterfaceKObject))
                            : nullptr;
    if (older) {
        const char* full = older->GetFullName();
        // The alias must be shorter than the given name and must not displace an object already
        // found under it. An object whose full name is "Cube", recorded as "Model::Cube" (4
        // against 11 characters), is found under both.
        if (full && full[0] && std::strlen(full) < std::strlen(name) && !mObjects.Find(full)) {
            Insert(mObjects, full, object);
        }
    }
    if (suffixed) return false;
    Insert(mObjects, name, object);
    return true;
}

IKObject* IVizObject::FindObjectReference(const char* name) {
    if (!name) return nullptr;
    return static_cast<IKObject*>(mObjects.Find(StripSuffix(name).Buffer()));
}

void IVizObject::RemoveObjectReference(const char* name) {
    int index = -1;
    // The index decides, not the value Find answers, since an entry may hold a null object. The
    // name is matched as given, without stripping, so pass it as stored.
    if (name && (mObjects.Find(name, &index), index >= 0)) mObjects.RemoveAt(index);
}

bool IVizObject::ExtractEmbeddedMedia(KString& fileName, KString& relativeName,
                                      const char* targetFolder, bool& written) {
    if (!KViz::ExtractEmbeddedMedia(fileName, relativeName, targetFolder, written)) return false;
    // Registered only after a successful extraction, when fileName and written have their final
    // values.
    KTemporaryFileManager::GetInstance()->Register(fileName, written);
    return true;
}

// Property blocks. ----------------------------------------------------------------------------

bool IVizObject::ReadProperties(KObject* object) {
    // A snapshot taken before the read: properties created from the block do not join it. A null
    // object gives an empty list and no owner, so nothing is stored or created.
    std::vector<KProperty*> existing;
    if (object) {
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            existing.push_back(object->GetPropertyAt(i));
        }
    }
    return ReadProperties(existing, object);
}

// A missing block is no failure, so every path answers true. The owner matters only to the newer
// layout.
bool IVizObject::ReadProperties(const std::vector<KProperty*>& existing, KObject* owner) {
    if (IsOldFormat()) {
        if (!FieldReadBegin("Properties")) return true;
        if (FieldReadBlockBegin()) {
            // With a version of 99 or less the properties keep their values, but the block and
            // field are still closed below.
            if (FieldReadNamedInt("Version", 0) > 99) {
                for (KProperty* property : existing) {
                    if (property && !property->HasFlag(kStateNotRead)) FieldReadProperty(property);
                }
            }
            FieldReadBlockEnd();
        }
        FieldReadEnd();
        return true;
    }
    if (!FieldReadBegin("Properties60")) return true;
    if (FieldReadBlockBegin()) {
        // Entries come in two layouts. Either each is a field called "Property" whose first value
        // is the property's name, or the field itself bears that name and its values start with
        // the type.
        if (FieldReadGetCountOf("Property") > 0) {
            while (FieldReadBegin("Property")) {
                // Separate statements fix the order of the reads; as arguments of one call they
                // could be evaluated in any order.
                const std::string name = FieldReadString();
                const std::string type = FieldReadString();
                const std::string flags = FieldReadString();
                ReadOneProperty(name.c_str(), type.c_str(), flags.c_str(), existing, owner);
                FieldReadEnd();
            }
        } else {
            for (int i = 0; i < FieldReadGetCount(); ++i) {
                const std::string name = FieldReadGetName(i);
                // A field that did not open must not be closed, hence the continue past
                // FieldReadEnd.
                if (!FieldReadBeginAt(i, 0)) continue;
                const std::string type = FieldReadString();
                const std::string flags = FieldReadString();
                ReadOneProperty(name.c_str(), type.c_str(), flags.c_str(), existing, owner);
                FieldReadEnd();
            }
        }
        FieldReadBlockEnd();
    }
    FieldReadEnd();
    return true;
}

void IVizObject::ReadOneProperty(const char* name, const char* typeName, const char* flags,
                                 const std::vector<KProperty*>& existing, KObject* owner) {
    // The flags are single letters in any order: "A+" means animatable and modified but not
    // user-defined.
    const bool animatable = std::strchr(flags, 'A') != nullptr;
    const bool user = std::strchr(flags, 'U') != nullptr;
    const bool modified = std::strchr(flags, '+') != nullptr;
    KDataType* dataType = animatable ? KDataType::Find(typeName) : nullptr;
    const int code =
        animatable ? KDataType::GetPropertyTypeCode(dataType) : KPropertyTypeFromName(typeName);
    KProperty* property = nullptr;
    for (KProperty* candidate : existing) {
        if (candidate && std::strcmp(candidate->GetName(), name) == 0) {
            property = candidate;
            break;
        }
    }
    if (!property && owner) {
        property = owner->CreateProperty(name, code, dataType, animatable, user);
        // If no animatable property can be made, a plain one of the same type code takes the value
        // instead. StoreValue therefore asks the property itself whether it is animatable, not the
        // flags.
        if (!property && animatable) property = owner->CreateProperty(name, code, dataType, false, user);
        if (property && !user) property->ModifyInfoFlag(kInfoCreatedByBlock, true);
    }
    if (!property) return;
    // The flag is only ever raised here; an entry without "+" does not clear it.
    if (modified) property->ModifyFlag(kStateModified, true);
    // The value precedes the enum list or the limits in the field, so it must be read first.
    StoreValue(property, code);
    if (user) {
        KDataType* enumType = KDataType::Find("Enum");
        if (enumType && property->GetDataType() == enumType) {
            if (KStringList* list = property->GetEnumList()) list->SetText(FieldReadString());
        } else {
            // Two statements, so that the minimum is surely read before the maximum.
            const double minimum = FieldReadDouble();
            const double maximum = FieldReadDouble();
            property->SetMinMax(minimum, maximum);
        }
    }
}

// Values of the older layer go through the setter that fits how the property stores them; a
// value whose kind does not match what the property holds is read and dropped.
void IVizObject::StoreValue(KProperty* property, int code) {
    const bool animatable = property->IsAnimatable();
    const KPropertyValueKind kind = property->GetValueKind();
    switch (code) {
        case eKPropertyInt:
        case eKPropertyEnum: property->SetAsInt(FieldReadInt()); return;
        case eKPropertyBool:
        case eKPropertyAction: property->SetAsInt(FieldReadInt() != 0 ? 1 : 0); return;
        case eKPropertyDouble: {
            // Read before the kind is looked at, so that the cursor moves past the value whichever
            // setter is used.
            const double value = FieldReadDouble();
            if (animatable && kind == KPropertyValueKind::eDouble) {
                property->Set(&value);
            } else {
                property->SetAsDouble(value);
            }
            return;
        }
        case eKPropertyCharPtr:
        case eKPropertyString: {
            const KString text(FieldReadString());
            if (kind == KPropertyValueKind::eString) property->Set(&text);
            return;
        }
        case eKPropertyTime: {
            const KTime time = FieldReadTime();
            if (kind == KPropertyValueKind::eTime) property->Set(&time);
            return;
        }
        case eKPropertyVector3D:
        case eKPropertyColorRGB:
        case eKPropertyColorRGBA: {
            double values[4] = {0.0, 0.0, 0.0, 1.0};
            // Starting from the current value preserves the fourth component when only three are
            // stored: 0.2, 0.4, 0.6 read into a property holding (1, 1, 1, 0.5) give (0.2, 0.4,
            // 0.6, 0.5).
            if (kind == KPropertyValueKind::eVector4) property->Get(values);
            const int count = code == eKPropertyColorRGBA ? 4 : 3;
            for (int i = 0; i < count; ++i) values[i] = FieldReadDouble();
            if (kind == KPropertyValueKind::eVector4 ||
                (animatable && kind == KPropertyValueKind::eDouble)) {
                property->Set(values);
            }
            return;
        }
        case eKPropertyObject:
        case eKPropertyReference:
            if (animatable &&
                (kind == KPropertyValueKind::eObject || kind == KPropertyValueKind::eProperty)) {
                // No value is read from the field for these types; the property is set to all zero
                // bytes.
                const ZeroBuffer zero;
                property->Set(zero.mBytes);
            }
            return;
        default: return;
    }
}

// False means that the property was unsuitable, its field absent or its type not handled. Object
// and reference types answer true although nothing is stored.
bool IVizObject::FieldReadProperty(KProperty* property) {
    if (!property || property->HasFlag(kStateNotRead) || property->IsAnimatable()) return false;
    if (!FieldReadBegin(property->GetName())) return false;
    const KPropertyValueKind kind = property->GetValueKind();
    bool result = true;
    auto left = [this] { return FieldReadGetRemainingValueCount() > 0; };
    switch (property->GetType()) {
        case eKPropertyInt:
        case eKPropertyBool:
        case eKPropertyEnum: {
            // A field without values leaves the number as it was, because the current one is
            // written back.
            const int value = left() ? FieldReadInt() : property->GetAsInt();
            property->SetAsInt(value);
            break;
        }
        case eKPropertyDouble: {
            const double value = left() ? FieldReadDouble() : property->GetAsDouble();
            property->SetAsDouble(value);
            break;
        }
        case eKPropertyTime: {
            const KTime time = FieldReadTime();
            if (kind == KPropertyValueKind::eTime) property->Set(&time);
            break;
        }
        case eKPropertyString: {
            if (kind == KPropertyValueKind::eString && left()) {
                const KString text(FieldReadString());
                property->Set(&text);
            }
            break;
        }
        case eKPropertyVector4D:
        case eKPropertyColorRGBA:
        case eKPropertyVector3D:
        case eKPropertyColorRGB: {
            if (kind != KPropertyValueKind::eVector4) break;
            double values[4];
            property->Get(values);
            const int type = property->GetType();
            const int count = type == eKPropertyVector4D || type == eKPropertyColorRGBA ? 4 : 3;
            // A short field changes only the leading components: 0.5 and 0.6 read into (1, 2, 3,
            // 4) give (0.5, 0.6, 3, 4).
            for (int i = 0; i < count && left(); ++i) values[i] = FieldReadDouble();
            property->Set(values);
            break;
        }
        case eKPropertyObject:
        case eKPropertyReference: break;
        default: result = false; break;
    }
    FieldReadEnd();
    return result;
}
