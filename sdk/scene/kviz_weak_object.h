#pragma once
// A reference to a scene object that answers null once the object is destroyed. The scene and its
// settings keep their fixed members (root, camera switcher, producer nodes, scene information)
// through it: every one of them is a manager object that a caller may destroy on its own, and a
// destruction in any order must not leave the scene holding a dangling pointer.

#include "core/object/kviz_object.h"
#include "core/plug/kplug_link.h"

template <class T>
class KVizWeakObject {
public:
    KVizWeakObject() = default;
    explicit KVizWeakObject(T* object) { Reset(object); }

    void Reset(T* object = nullptr) {
        mHandle = HdlKObject(object ? object->GetInternalPlug() : nullptr);
    }
    T* Get() const {
        KPlug* mirror = mHandle.Get();
        return mirror ? dynamic_cast<T*>(KVizObjectFromPlug(mirror)) : nullptr;
    }

private:
    HdlKObject mHandle;
};
