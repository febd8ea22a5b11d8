#pragma once
// Scene objects for the tests of the object layer: they record the connection events they
// receive, refuse chosen codes, and stand in for the scene classes that live in later subsystems
// (node, node attribute, geometry, deformer, skin, cluster, constraint, weighted map), so that the
// rules that name those classes can be exercised here. Nothing stands in for the scene: the object
// layer converts to it, so scene membership is tested with the real class.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kplug.h"

namespace kviz_test {

// One connection event as its receiver saw it.
struct SeenEvent {
    std::string mReceiver;
    int mCode;
    std::string mSource;
    std::string mDestination;

    bool operator==(const SeenEvent& o) const {
        return mReceiver == o.mReceiver && mCode == o.mCode && mSource == o.mSource &&
               mDestination == o.mDestination;
    }
};

inline std::ostream& operator<<(std::ostream& out, const SeenEvent& e) {
    return out << e.mReceiver << ":" << e.mCode << "(" << e.mSource << "->" << e.mDestination
               << ")";
}

using EventLog = std::vector<SeenEvent>;

inline std::string NameOf(KVizPlug* plug) {
    if (auto* object = dynamic_cast<KVizObject*>(plug)) return object->GetName();
    if (auto* property = dynamic_cast<KVizProperty*>(plug)) {
        return std::string("property ") + property->GetName().Buffer();
    }
    return plug ? "?" : "null";
}

// Stand-ins for classes of later subsystems, registered under their real names.
inline KClassId gNodeClass;
inline KClassId gAttributeClass;
inline KClassId gGeometryClass;
inline KClassId gDeformerClass;
inline KClassId gSkinClass;
inline KClassId gClusterClass;
inline KClassId gConstraintClass;
inline KClassId gWeightedMapClass;
// A class without allocator under TestObject: objects come from TestObject's allocator.
inline KClassId gDerivedClass;

class TestObject : public KVizObject {
public:
    static inline KClassId ClassId;

    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        return Build(manager, name, nullptr);
    }
    // Objects that answer the class the handle holds.
    template <KClassId* Class>
    static KVizPlug* AllocateAs(KVizSdkManagerBase* manager, const char* name) {
        return Build(manager, name, Class);
    }

    KClassId GetClassId() const override { return mClassId.IsValid() ? mClassId : ClassId; }
    int GetObjectTypeCode() const override { return mTypeCode; }
    bool OnConnectionEvent(const ConnectionEvent& event) override {
        if (mLog) mLog->push_back({GetName(), event.mType, NameOf(event.mSrc), NameOf(event.mDst)});
        if (mRefuse.count(event.mType)) return false;
        return KVizObject::OnConnectionEvent(event);
    }
    void PropertyAdded(KVizProperty* property) override {
        ++mPropertyAddedCount;
        KVizObject::PropertyAdded(property);
    }
    void PropertyRemoved(KVizProperty* property) override {
        KVizObject::PropertyRemoved(property);
        if (mOnPropertyRemoved) mOnPropertyRemoved();
    }
    void AddPropertyToTakes(KVizProperty* property) override {
        mChangedProperties.push_back(property ? property->GetName().Buffer() : "(null)");
        KVizObject::AddPropertyToTakes(property);
    }

    EventLog* mLog = nullptr;
    std::function<void()> mOnPropertyRemoved;
    std::set<int> mRefuse;
    int mTypeCode = 0;
    int mPropertyAddedCount = 0;
    std::vector<std::string> mChangedProperties;

private:
    TestObject(KVizSdkManagerBase* manager, const char* name) : KVizObject(manager, name) {}
    static KVizPlug* Build(KVizSdkManagerBase* manager, const char* name, const KClassId* classId) {
        auto* object = new TestObject(manager, name);
        if (classId) object->mClassId = *classId;
        object->CreateInternalObject();
        return object;
    }

    KClassId mClassId;
};

// Registers the test classes once per process; the manager must exist (classes registered).
inline void RegisterTestClasses(KVizSdkManagerBase& manager) {
    static bool done = false;
    if (done) return;
    done = true;
    TestObject::ClassId =
        manager.RegisterClass("TestObject", KVizObject::ClassId, &TestObject::Allocate);
    gDerivedClass = manager.RegisterClass("TestDerived", TestObject::ClassId, nullptr);
    struct Row {
        const char* name;
        KClassId* handle;
        const char* parent;
        KVizClassAllocator allocator;
    };
    const Row rows[] = {
        {"KVizNode", &gNodeClass, "KVizObject", &TestObject::AllocateAs<&gNodeClass>},
        {"KVizNodeAttribute", &gAttributeClass, "KVizObject",
         &TestObject::AllocateAs<&gAttributeClass>},
        {"KVizGeometry", &gGeometryClass, "KVizNodeAttribute",
         &TestObject::AllocateAs<&gGeometryClass>},
        {"KVizDeformer", &gDeformerClass, "KVizObject", &TestObject::AllocateAs<&gDeformerClass>},
        {"KVizSkin", &gSkinClass, "KVizDeformer", &TestObject::AllocateAs<&gSkinClass>},
        {"KVizCluster", &gClusterClass, "KVizObject", &TestObject::AllocateAs<&gClusterClass>},
        {"KVizConstraint", &gConstraintClass, "KVizObject",
         &TestObject::AllocateAs<&gConstraintClass>},
        {"KVizGeometryWeightedMap", &gWeightedMapClass, "KVizObject",
         &TestObject::AllocateAs<&gWeightedMapClass>},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(KVizAddStandardClass(row.name, row.handle, row.parent, row.allocator))
            << row.name;
        ASSERT_TRUE(row.handle->IsValid()) << row.name;
    }
}

// A manager with the test classes, whose objects are all destroyed after each test.
class KVizFixture : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManagerBase>();
        RegisterTestClasses(*mManager);
    }

    void TearDown() override {
        while (mManager->GetObjectCount() > 0) mManager->GetObject(KClassId(), 0)->Destroy();
        mManager.reset();
        KPlug::LibraryRelease();
    }

    TestObject* Make(const char* name, KClassId classId = TestObject::ClassId,
                     EventLog* log = nullptr) {
        auto* object = static_cast<TestObject*>(mManager->CreateObject(classId, name));
        if (object) object->mLog = log;
        return object;
    }

    // A property handle owned by the test that outlives every object (objects keep the handles
    // of their properties, and are destroyed in TearDown).
    KVizProperty* Keep(KVizProperty* property) {
        mHandles.emplace_back(property);
        return property;
    }

    std::unique_ptr<KVizSdkManagerBase> mManager;
    std::vector<std::unique_ptr<KVizProperty>> mHandles;
};

}  // namespace kviz_test
