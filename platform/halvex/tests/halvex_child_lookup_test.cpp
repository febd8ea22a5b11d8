// A child found by name without listing the children (the runner's look-up by path) is the one
// the listed children give, whatever happened to a long child list since the last look-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"

using namespace Halvex;

namespace halvex_child_lookup_test {

CString Numbered(const char* stem, int i) { return CString::FromUtf8(stem + std::to_string(i)); }

// Every name the root's children have or had, and some no child ever had.
std::vector<CString> NamesToTry() {
    // "none" is never given to a child, and "model" is found only from the step that makes it. Of
    // the numbered names, n50 to n54 and n56 to n59 never stand under the root, so there they test
    // the failing look-up.
    std::vector<CString> names = {L"dup", L"renamed", L"model", L"none", L""};
    for (int i = 0; i < 60; ++i) names.push_back(Numbered("n", i));
    return names;
}

// Goes through the listed children, not Host::FindChild, so the steps pick their objects without
// relying on the look-up under test.
X3DObject RootChild(const char* name) {
    return X3DObject(X3DObject(Application().GetActiveSceneRoot()).GetChildren().GetItem(CString::FromUtf8(name)));
}

TEST(HalvexChildLookup, FindsTheFirstLiveChildOfTheNameAfterEveryChange) {
    // The steps build on one another in a single scene, so their order matters. Names are looked
    // up after each step, so a look-up that remembers anything meets the next change with old
    // knowledge.
    const struct {
        const char* what;
        std::function<void(X3DObject&)> change;
    } steps[] = {
        {"a long list", [](X3DObject& root) { for (int i = 0; i < 40; ++i) root.AddNull(Numbered("n", i)); }},
        {"children appended, two of one name",
         [](X3DObject& root) {
             for (int i = 40; i < 50; ++i) root.AddNull(Numbered("n", i));
             root.AddNull(L"dup");
             root.AddNull(L"dup");
         }},
        {"renamed, one to a later child's name",
         [](X3DObject&) {
             ASSERT_TRUE(RootChild("n5").PutName(L"renamed").Succeeded());
             // The former n6 stands before the original n7, so "n7" must now give the renamed
             // child and "n6" none.
             ASSERT_TRUE(RootChild("n6").PutName(L"n7").Succeeded());
         }},
        {"the first of two of a name deleted",
         [](X3DObject&) { detail::DeleteObject(RootChild("dup").Data()); }},
        {"the first child deleted and one appended",
         [](X3DObject& root) {
             // One child goes and one comes, so the number of children stays the same while the
             // remaining ones move up a place. Comparing counts would not reveal the change.
             detail::DeleteObject(RootChild("n0").Data());
             root.AddNull(L"n55");
         }},
        {"the last indexed child deleted and one of its name appended",
         [](X3DObject& root) {
             // Count, position and name all end up as before; only the object differs.
             detail::DeleteObject(RootChild("n55").Data());
             root.AddNull(L"n55");
         }},
        {"children moved into a new model",
         [](X3DObject& root) {
             CRefArray moved;
             moved.Add(RootChild("n10"));
             moved.Add(RootChild("n11"));
             root.AddModel(moved, L"model");
         }},
        {"the first of a name marked deleted where it stands, as a deleted object's children are",
         [](X3DObject&) {
             X3DObject model = RootChild("model");
             for (int i = 20; i < 60; ++i) model.AddNull(Numbered("n", i));
             model.AddNull(L"n10");
             // Looks the name up before the flag is set, so that anything remembered for "n10"
             // points at the child about to be marked. The flag is set directly, without the
             // removal that DeleteObject does, and the second n10 must then be found.
             Host::FindChild(model, L"n10");
             model.GetChildren().GetItem(0L).Data()->deleted = true;
         }},
    };
    Host::Reset();
    X3DObject root = Application().GetActiveSceneRoot();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(root);
        for (const X3DObject& parent : {root, RootChild("model")}) {
            if (!parent.IsValid()) continue;
            for (const CString& name : NamesToTry()) {
                SCOPED_TRACE(name.ToUtf8());
                // For a name without a child both sides are invalid objects, which must compare
                // equal.
                EXPECT_EQ(Host::FindChild(parent, name), X3DObject(parent.GetChildren().GetItem(name)));
            }
        }
    }
    EXPECT_FALSE(Host::FindChild(X3DObject(), L"n1").IsValid());
}

}  // namespace halvex_child_lookup_test
