// The parts of KProperty that work through its owner object.
#include <string>

#include "core/plug/kobject.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"

// Ties a property to the object that owns it: finding that object, joining its property list,
// looking for another property of the same name, and making a like property on a given object.
// GetOwnerObject asks the owner for its KObject interface and answers null when there is no owner
// or the owner is no KObject, in which case AddToOwner does nothing and the name check answers
// false. CloneInto works on the object passed to it and relies on the KPropertyTemplate
// constructor to set the owner and call AddToOwner.
KObject* KProperty::GetOwnerObject() const {
    KPlug* owner = GetOwner();
    if (!owner) return nullptr;
    return dynamic_cast<KObject*>(owner->GetInterface(kInterfaceKObject));
}

KString KProperty::ObjectFullName(KObject* object) {
    return object ? KString(object->GetFullName()) : KString();
}

void KProperty::AddToOwner(KPlug* owner) {
    if (!owner) return;
    // The object comes from the stored owner, not from the argument, so the owner must be set
    // first; the KPropertyTemplate constructor runs InitCreated before this call.
    if (KObject* object = GetOwnerObject()) object->AddProperty(this);
}

bool KProperty::OwnerHasOtherPropertyNamed(const std::string& name) const {
    KObject* object = GetOwnerObject();
    if (!object) return false;
    // The object's look-up answers the first holder of the name; only when that is this
    // property can another one hide behind it.
    const KProperty* first = object->FindProperty(name.c_str());
    if (!first) return false;
    if (first != this) return true;
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        const KProperty* other = object->GetPropertyAt(i);
        if (other && other != this && name == other->GetName()) return true;
    }
    return false;
}

namespace {

// Each constructor used here adds the new property to the object itself. A type without a case,
// such as eKPropertyMatrix4x4, answers null and leaves the object unchanged.
KProperty* NewPropertyOfType(int type, KObject* object, const char* name, bool user,
                             KProperty* referenceTarget) {
    switch (type) {
        case eKPropertyInt:
            return new KPropertyTemplate<int>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyBool:
        case eKPropertyAction:
            return new KPropertyTemplate<bool>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyDouble:
            return new KPropertyTemplate<double>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyCharPtr:
        case eKPropertyString:
            return new KPropertyTemplate<KString>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyEnum:
            return new KPropertyTemplate<int>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyTime:
            return new KPropertyTemplate<KTime>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyObject:
            return new KPropertyTemplate<KObject*>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyVector3D:
            return new KPropertyTemplate<KgeTVector>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyColorRGB:
            return new KPropertyTemplate<KgeRGBVector>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyColorRGBA:
            return new KPropertyTemplate<KgeRGBAVector>(object, name, nullptr, user, nullptr, 0);
        case eKPropertyReference:
            return new KPropertyTemplate<KProperty*>(object, name, nullptr, user, referenceTarget,
                                                     0);
        default:
            return nullptr;
    }
}

// Types a clone keeps although its class would give another code.
int CloneTypeOverride(int type) {
    return type == eKPropertyEnum || type == eKPropertyAction ? type : 0;
}

}  // namespace

KProperty* KProperty::CloneInto(KObject* object) {
    if (!object || IsAnimatable()) return nullptr;
    std::string name = GetName();
    for (int next = 0; object->FindProperty(name.c_str()); ++next) {
        // The suffixes add up: with "Size" taken the next try is "Size 0", and with that taken too
        // it is "Size 0 1".
        name += " " + std::to_string(next);
    }
    KProperty* clone = NewPropertyOfType(GetType(), object, name.c_str(), IsUser(),
                                         IsReference() ? GetReferenceTarget() : nullptr);
    if (!clone) return nullptr;
    // The constructor gave the clone the code of its stored value type, int for an enumeration and
    // bool for an action, so the source's own code is put back here; 0 means there is nothing to
    // put back.
    if (const int type = CloneTypeOverride(GetType())) clone->SetType(type);
    clone->SetMinMax(GetMin(), GetMax());
    return clone;
}
