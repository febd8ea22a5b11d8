#pragma once
// The class identity every scene class declares:
// - ClassId: the class handle, null until the first SDK manager registers the classes;
// - Allocate: the allocator registered with the class: a new object constructed with the
//   manager and the name, its mirror attached;
// - Create: an object of the class made and registered by the manager; null when nothing was
//   made or what was made is not of this class (the manager owns it all the same);
// - GetClassId: the class the object was built as;
// - GetObjectTypeCode: the type code behind the object's name prefix, given with the identity so
//   that no class can leave it out (0 for the classes without a prefix of their own).

#include <new>
#include <typeinfo>

#include "core/object/kclass_id.h"
#include "core/object/kviz_sdk_manager_base.h"

// The object as one of Class, or null. Create answers what the class's allocator made, which is
// nearly always an object of exactly that class: comparing the type alone settles it, where the
// full run-time cast searches the class graph on every object a reader makes. Any other object
// (an allocator replaced by one making a subclass or no subclass at all) takes the full cast.
// (The object's type is a parameter so that the scene object class need not be complete here.)
template <class Class, class Object>
Class* KVizCreatedAs(Object* object) {
    if (object && typeid(*object) == typeid(Class)) return static_cast<Class*>(object);
    return dynamic_cast<Class*>(object);
}

// Inside the class body; leaves the access at public.
#define TREVANE_VIZ_CLASS_DECLARE(Class, TypeCode)                            \
public:                                                                       \
    static KClassId ClassId;                                                  \
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name); \
    static Class* Create(KVizSdkManagerBase* manager, const char* name);      \
    int GetObjectTypeCode() const override {                                  \
        return TypeCode;                                                      \
    }                                                                         \
    KClassId GetClassId() const override

// For a class whose construction is its parent's: the identity, and the parent's constructors
// (with their own access). The class's .cpp then holds only TREVANE_VIZ_CLASS_IMPLEMENT.
#define TREVANE_VIZ_CLASS(Class, Parent, TypeCode) \
    TREVANE_VIZ_CLASS_DECLARE(Class, TypeCode);    \
                                                   \
protected:                                         \
    using Parent::Parent;                          \
                                                   \
public:                                            \
    static_assert(true, "")

// In the class's .cpp; the class needs a (manager, name) constructor.
#define TREVANE_VIZ_CLASS_IMPLEMENT(Class)                                             \
    KClassId Class::ClassId;                                                           \
    KVizPlug* Class::Allocate(KVizSdkManagerBase* manager, const char* name) {         \
        Class* object = new (std::nothrow) Class(manager, name);                       \
        if (object) object->CreateInternalObject();                                    \
        return object;                                                                 \
    }                                                                                  \
    Class* Class::Create(KVizSdkManagerBase* manager, const char* name) {              \
        KVizObject* object = manager ? manager->CreateObject(ClassId, name) : nullptr; \
        return KVizCreatedAs<Class>(object);                                           \
    }                                                                                  \
    KClassId Class::GetClassId() const {                                               \
        return ClassId;                                                                \
    }
