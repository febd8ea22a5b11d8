#pragma once
// The older-layer mirror of the geometry classes, base of their own mirrors; it declares no
// property of its own. For the SDK's own sources only.

#include "core/object/kviz_object_internal.h"
#include "scene/kviz_node_attribute_internal.h"

class KVizGeometry_internal : public KVizNodeAttribute_internal {
public:
    static TypeInfo& GetTypeRecord();

    explicit KVizGeometry_internal(KVizObject* owner);
    ~KVizGeometry_internal() override;
    TypeInfo* GetClassTypeInfo() const override;
};

// A mirror of a class that adds nothing to its base mirror but its own type record, named
// RecordName ("KVizMesh_internal", ...).
template <class Base, const char* RecordName>
class KVizSceneMirror : public Base {
public:
    static KPlug::TypeInfo& GetTypeRecord() {
        static KPlug::TypeInfo& record = KVizSceneMirrorRecord(RecordName);
        return record;
    }
    explicit KVizSceneMirror(KVizObject* owner) : Base(owner) { GetTypeRecord(); }
    KPlug::TypeInfo* GetClassTypeInfo() const override { return &GetTypeRecord(); }
};
