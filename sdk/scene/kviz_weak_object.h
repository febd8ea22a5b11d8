#pragma once
// A reference to a scene object that answers null once the object is destroyed. The scene and its
// settings keep their fixed members (root, camera switcher, producer nodes, scene information)
// through it: every one of them is a manager object that a caller may destroy on its own, and a
// destruction in any order must not leave the scene holding a dangling pointer.

#include <new>

#include "core/object/kviz_object.h"
#include "core/plug/kplug_link.h"

template <class T>
class KVizWeakObject {
public:
    KVizWeakObject() = default;
    explicit KVizWeakObject(T* object) { Reset(object); }

    // Throws std::bad_alloc, the reference unchanged, when the handle cannot be had: a member
    // that reads as destroyed would leave the scene without its root or switcher.
    void Reset(T* object = nullptr) {
        KPlug* mirror = object ? object->GetInternalPlug() : nullptr;
        HdlKObject handle(mirror);
        if (mirror && !handle.Get()) throw std::bad_alloc();
        mHandle = handle;
    }
    T* Get() const {
        KPlug* mirror = mHandle.Get();
        return mirror ? dynamic_cast<T*>(KVizObjectFromPlug(mirror)) : nullptr;
    }

private:
    HdlKObject mHandle;
};
