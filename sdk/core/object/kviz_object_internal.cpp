/*
 * Gives a KVizObject its counterpart in the older plug layer and passes traffic between the two.
 * Construction registers the class type record, and the id gained there is what SafeCast tests
 * plugs against. Properties flow in when the older layer asks for pending ones and the newer
 * object mirrors them; changes flow out through one handler shared by the whole process.
 */
#include "core/object/kviz_object_internal.h"

#include "core/object/kviz_object.h"
#include "core/plug/kproperty.h"

int KVizObject_internal::sTypeId = 0;
KPlug::TypeInfo KVizObject_internal::sTypeInfo(&KVizObject_internal::sTypeId,
                                               &KPlug::sObjectTypeInfo, "KVizObject_internal");

namespace {

// Shared by every mirror: installing a handler replaces the previous one, and installing null
// turns the reports off.
KVizObject_internal::PropertyChangedHandler gPropertyChangedHandler = nullptr;

}  // namespace

int KVizObject_internal::RegisterClassTypeInfo() {
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

void KVizObject_internal::SetPropertyChangedHandler(PropertyChangedHandler handler) {
    gPropertyChangedHandler = handler;
}

KVizObject_internal::PropertyChangedHandler KVizObject_internal::GetPropertyChangedHandler() {
    return gPropertyChangedHandler;
}

KVizObject_internal::KVizObject_internal(KVizObject* owner) : mVizObject(owner) {
    RegisterClassTypeInfo();
}

KVizObject_internal::~KVizObject_internal() {
    // A mirror that was closed earlier skips this, so EndUpdate and Close do not run a second time
    // on it.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KVizObject_internal* KVizObject_internal::SafeCast(KPlug* plug) {
    // The type records answer faster than the run-time type information, asked on every
    // connection event. An id still 0 means no mirror was ever made, and 0 must not be asked for.
    if (!plug || sTypeId == 0 || !plug->IsA(sTypeId)) return nullptr;
    return static_cast<KVizObject_internal*>(plug);
}

void KVizObject_internal::Destroy() {
    if (HasPlugFlag(kPlugDestroyable)) delete this;
}

KPlug::TypeInfo* KVizObject_internal::GetClassTypeInfo() const {
    return &sTypeInfo;
}

KVizPlug* KVizObject_internal::GetLayerPlug() {
    return mVizObject;
}

KProperty* KVizObject_internal::NewProperty(const char* name, int typeCode, KDataType* dataType,
                                            bool animatable, bool user,
                                            KProperty* referenceTarget) {
    KProperty* property =
        CreateProperty(name, typeCode, dataType, false, user, referenceTarget, false);
    // CreateProperty is given false for animatable and may answer null, so the flag is set
    // afterwards and only on a property that was made.
    if (property && animatable) property->ModifyInfoFlag(kPropertyAnimatable, true);
    return property;
}

void KVizObject_internal::AddPendingProperties() {
    if (mVizObject) mVizObject->MirrorPendingProperties();
}

void KVizObject_internal::NotifyPropertyChanged(KProperty* property) {
    if (mVizObject && gPropertyChangedHandler) gPropertyChangedHandler(mVizObject, property);
}
