// Object lists: weak handles that stop resolving once their object is gone, the observer that is
// asked before and told after each change, and the destruction of listed objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/plug/kobject_list.h"
#include "kobject_test_util.h"

using kobject_test::LayerTest;
using kobject_test::RecordingObject;

namespace {

// Answers OnListChange from a table of refused codes and logs every call.
class Observer : public RecordingObject {
public:
    // Logs as "code@index" before answering, so a refused request is recorded as well.
    bool OnListChange(KGenericObjectList*, int code, KObject*, int index) override {
        calls.push_back(std::to_string(code) + "@" + std::to_string(index));
        return code != refusedCode;
    }
    // The default matches none of the codes the list sends in these tests, so every change is
    // accepted until a test sets it.
    int refusedCode = -1;
    std::vector<std::string> calls;
};

class KObjectListTest : public LayerTest {
protected:
    // An item whose object has been destroyed comes back as nullptr and keeps its position.
    static std::vector<KObject*> Items(const KGenericObjectList& list) {
        std::vector<KObject*> items;
        for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.GetObjectAt(i));
        return items;
    }
};

TEST_F(KObjectListTest, ChangesAreAskedAndToldInOrder) {
    KGenericObjectList* list = Make<KGenericObjectList>();
    Observer* observer = Make<Observer>();
    list->SetObserver(observer);
    RecordingObject* a = MakeObject("a");
    RecordingObject* b = MakeObject("b");
    RecordingObject* c = MakeObject("c");

    EXPECT_EQ(list->Add(a), 0);
    EXPECT_EQ(list->Add(c), 1);
    EXPECT_EQ(list->InsertAt(1, HdlKObject(b)), 1);
    // An index beyond the end is brought back to the end: with three items the new one lands at 3,
    // which is also the index the observer hears.
    EXPECT_EQ(list->InsertAt(99, HdlKObject(a)), 3);
    EXPECT_EQ(Items(*list), std::vector<KObject*>({a, b, c, a}));
    EXPECT_TRUE(list->Remove(HdlKObject(a)));  // the last equal item
    EXPECT_EQ(Items(*list), std::vector<KObject*>({a, b, c}));
    EXPECT_EQ(list->SetAt(2, HdlKObject(a)), 2);
    EXPECT_TRUE(list->RemoveAt(0));
    EXPECT_EQ(Items(*list), std::vector<KObject*>({b, a}));
    // Each change gives a question and then a notice with the same index: 1 and 4 for an item
    // coming in, 2 and 5 for one going out. SetAt is reported as an incoming item only ("1@2",
    // "4@2"), with no removal for the item it replaces. Remove of a finds the copy at 3, hence
    // "2@3", "5@3".
    const std::vector<std::string> expected = {"1@0", "4@0", "1@1", "4@1", "1@1", "4@1", "1@3",
                                               "4@3", "2@3", "5@3", "1@2", "4@2", "2@0", "5@0"};
    EXPECT_EQ(observer->calls, expected);
}

struct RefusalCase {
    const char* name;
    int refusedCode;
    // Returns whether the list reported or showed a change, so every refused case must give false.
    std::function<bool(KGenericObjectList*, KObject*)> change;
};

TEST_F(KObjectListTest, ARefusedChangeLeavesTheListAsItWas) {
    const RefusalCase cases[] = {
        {"Add", 1, [](KGenericObjectList* l, KObject* o) { return l->Add(o) != -1; }},
        {"InsertAt", 1,
         [](KGenericObjectList* l, KObject* o) { return l->InsertAt(0, HdlKObject(o)) != -1; }},
        {"SetAt", 1,
         [](KGenericObjectList* l, KObject* o) { return l->SetAt(0, HdlKObject(o)) != -1; }},
        {"RemoveAt", 2, [](KGenericObjectList* l, KObject*) { return l->RemoveAt(0); }},
        {"Remove", 2,
         [](KGenericObjectList* l, KObject*) { return l->Remove(HdlKObject(l->GetObjectAt(1))); }},
        {"Clear", 0,
         [](KGenericObjectList* l, KObject*) {
             // Clear is judged by its effect: the list starts with two items, so any other count
             // means that it went ahead.
             l->Clear(true);
             return l->GetCount() != 2;
         }},
    };
    for (const RefusalCase& c : cases) {
        KGenericObjectList* list = Make<KGenericObjectList>();
        Observer* observer = Make<Observer>();
        RecordingObject* first = MakeObject("first");
        RecordingObject* second = MakeObject("second");
        RecordingObject* newcomer = MakeObject("new");
        list->Add(first);
        list->Add(second);
        list->SetObserver(observer);
        observer->refusedCode = c.refusedCode;
        // Guards against a refused change that still destroys objects, above all Clear(true),
        // which would otherwise destroy the listed ones.
        const int live = KPlug::GetLivePlugCount();
        EXPECT_FALSE(c.change(list, newcomer)) << c.name;
        EXPECT_EQ(Items(*list), std::vector<KObject*>({first, second})) << c.name;
        EXPECT_EQ(KPlug::GetLivePlugCount(), live) << c.name;
    }
}

TEST_F(KObjectListTest, TheListIsItsOwnObserverByDefault) {
    // Overrides the list's own hook. No observer is set, so the list asks itself and its refusal
    // makes Add return -1.
    struct Refusing : KGenericObjectList {
        bool OnListChange(KGenericObjectList*, int code, KObject*, int) override {
            return code != kListAskInsert;
        }
    };
    Refusing* list = Make<Refusing>();
    RecordingObject* object = MakeObject("o");
    EXPECT_EQ(list->GetObserver(), list);
    EXPECT_EQ(list->Add(object), -1);
    EXPECT_EQ(list->GetCount(), 0);
    // Passing null does not leave the list without an observer; it goes back to being its own.
    list->SetObserver(nullptr);
    EXPECT_EQ(list->GetObserver(), list);
}

TEST_F(KObjectListTest, HandlesOfDestroyedObjectsResolveToNothing) {
    KGenericObjectList* list = Make<KGenericObjectList>();
    RecordingObject* kept = MakeObject("kept");
    RecordingObject* gone = MakeObject("gone");
    // The full name joins namespace and name with a colon. An object without a namespace, such as
    // "kept", is found by its plain name.
    gone->SetNameSpace("ns");
    list->Add(gone);
    list->Add(kept);
    EXPECT_TRUE(list->FindByFullName("ns:gone").IsValid());

    Drop(gone);
    // A new object may take the freed link record: the handle must still not resolve to it.
    RecordingObject* successor = MakeObject("successor");
    HdlKObject successorHandle(successor);
    // Destroying an object does not shrink the list. Its item stays at index 0 and resolves to
    // nothing, so "kept" remains at index 1.
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetObjectAt(0), nullptr);
    EXPECT_EQ(list->GetObjectAt(1), kept);
    EXPECT_FALSE(list->FindByFullName("ns:gone").IsValid());
    EXPECT_EQ(list->FindByFullName("kept"), list->GetAt(1));
    EXPECT_FALSE(list->FindByFullName("successor").IsValid());
    EXPECT_TRUE(successorHandle.IsValid());
    EXPECT_EQ(list->GetObjectAt(5), nullptr);
}

TEST_F(KObjectListTest, ClearDestroysEveryLiveObjectOnce) {
    // Destroying the last item destroys the first one with it: the walk must notice.
    struct Taking : RecordingObject {
        // Destroyed together with this object, which removes a second listed object while the list
        // is still being cleared.
        KPlug* other = nullptr;
        ~Taking() override {
            if (other) other->Destroy();
        }
    };
    KGenericObjectList* list = Make<KGenericObjectList>();
    // Created with plain new because Clear(true) destroys them.
    auto* first = new RecordingObject();
    auto* middle = new RecordingObject();
    auto* last = new Taking();
    last->other = first;
    auto* alreadyGone = new RecordingObject();
    list->Add(first);
    list->Add(alreadyGone);
    list->Add(middle);
    list->Add(last);
    alreadyGone->Destroy();
    // Taken after alreadyGone has been destroyed, so the expected drop is 3: first, middle and
    // last. Counting first twice, or touching the dead item, would break the sum.
    const int live = KPlug::GetLivePlugCount();

    list->Clear(true);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(KPlug::GetLivePlugCount(), live - 3);
    list->Clear(true);  // empty: nothing happens
}

TEST_F(KObjectListTest, AddAllAddsEveryItemEvenOfItself) {
    KGenericObjectList* list = Make<KGenericObjectList>();
    KGenericObjectList* other = Make<KGenericObjectList>();
    RecordingObject* a = MakeObject("a");
    RecordingObject* b = MakeObject("b");
    other->Add(a);
    other->Add(b);
    EXPECT_EQ(list->AddAll(*other), 2);
    // The list grows while it is also the source. Only the two items present at the start may be
    // added; reading up to the current count would never reach an end.
    EXPECT_EQ(list->AddAll(*list), 2);
    EXPECT_EQ(Items(*list), std::vector<KObject*>({a, b, a, b}));
}

TEST_F(KObjectListTest, DestroyHonoursTheDestroyableFlagAndClosingEmptiesTheList) {
    RecordingObject* object = MakeObject("o");
    auto* kept = new KObjectList();
    // Without this flag Destroy does nothing, so the test has to release the list itself with
    // delete.
    kept->ModifyPlugFlags(kPlugDestroyable, false);
    kept->Add(object);
    kept->Destroy();  // not destroyable: still alive
    EXPECT_EQ(kept->GetCount(), 1);
    // Closing empties the list and sets the closed flag, but the list object stays valid and can
    // still be queried.
    kept->Close();
    EXPECT_EQ(kept->GetCount(), 0);
    EXPECT_TRUE(kept->HasPlugFlag(kPlugClosed));
    delete kept;

    // Counted while the listed object is alive. Creating and destroying the list must bring the
    // count back to this value; one less would mean that the listed object had been destroyed too.
    const int live = KPlug::GetLivePlugCount();
    auto* destroyable = new KGenericObjectList();
    destroyable->Add(object);
    destroyable->Destroy();
    EXPECT_EQ(KPlug::GetLivePlugCount(), live);
}

TEST_F(KObjectListTest, TypeIdentity) {
    KObjectList* list = Make<KObjectList>();
    KGenericObjectList* generic = Make<KGenericObjectList>();
    EXPECT_GT(KGenericObjectList::sTypeId, 2);
    EXPECT_GT(KObjectList::sTypeId, 2);
    EXPECT_NE(KObjectList::sTypeId, KGenericObjectList::sTypeId);
    EXPECT_TRUE(list->IsA(KObjectList::sTypeId));
    EXPECT_TRUE(list->IsA(KGenericObjectList::sTypeId));
    // IsA accepts the ids of base types as well as the list's own, while the reverse fails: the
    // generic list is not a KObjectList.
    EXPECT_TRUE(list->IsA(1));
    EXPECT_TRUE(list->IsA(KPlug::sTypeId));
    EXPECT_FALSE(generic->IsA(KObjectList::sTypeId));
    EXPECT_STREQ(list->GetTypeName(), "KObjectList");
    EXPECT_STREQ(generic->GetTypeName(), "KGenericObjectList");
    EXPECT_EQ(list->GetClassNumber(), 1);
    // Registering again returns the id already assigned instead of a new one.
    EXPECT_EQ(KObjectList::RegisterClassTypeInfo(), KObjectList::sTypeId);
}

TEST_F(KObjectListTest, TheConnectionRequestFallbackIsTheObjectsOwnAnswer) {
    struct Refusing : RecordingObject {
        bool OnConnectionNotify(KPlug*, int, KObject*, int) override { return false; }
    };
    Refusing* object = Make<Refusing>();
    RecordingObject* other = MakeObject("other");
    // With an object as the first argument the request is accepted although the object's own hook
    // refuses. With null there, the answer comes from that hook, hence false.
    EXPECT_TRUE(KObjectList::OnConnectionRequest(object, object, 4, other, 0));
    EXPECT_FALSE(KObjectList::OnConnectionRequest(nullptr, object, 4, other, 0));
}

}  // namespace
