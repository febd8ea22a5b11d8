// A parameter looked up by name is the first live one of that name in the owner's parameter list,
// for 3D objects (own parameters, then the local kinematic state's), properties and compound
// parameters alike.
#include <gtest/gtest.h>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

namespace halvex_parameter_lookup_test {

// The first item of the list with the name, as the host's name look-up of a list answers.
CRef FirstNamed(const CRefArray& items, const CString& name) { return items.GetItem(name); }

TEST(HalvexParameterLookup, ByNameAnswersTheListsFirstItemOfThatName) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    Camera camera(root.AddCamera(L"Camera", L"cam"));
    ASSERT_TRUE(camera.IsValid());
    const CRefArray parameters = camera.GetParameters();
    ASSERT_GT(parameters.GetCount(), 20);
    // Every name of the list, camera settings and local kinematic values alike.
    for (const CRef& item : parameters.Items()) {
        const CString name = HXObject(item).GetName();
        EXPECT_EQ(camera.GetParameter(name), FirstNamed(parameters, name)) << name.ToUtf8();
    }
    EXPECT_FALSE(camera.GetParameter(L"nosuchparameter").IsValid());

    Light spot(root.AddLight(L"Light_Spot", false, L"spot"));
    const Shader shader(spot.GetShaders().GetItem(0L));
    const Parameter color = shader.GetParameter(L"color");
    for (const wchar_t* component : {L"red", L"green", L"blue"})
        EXPECT_EQ(color.GetParameter(component), FirstNamed(color.GetParameters(), component));
    EXPECT_FALSE(color.GetParameter(L"alpha_of_nothing").IsValid());

    const Property visibility(camera.GetProperties().GetItem(CString(L"Visibility")));
    ASSERT_TRUE(visibility.IsValid());
    EXPECT_EQ(visibility.GetParameter(L"viewvis"), FirstNamed(visibility.GetParameters(), L"viewvis"));
}

TEST(HalvexParameterLookup, ObjectsLocalValuesReadThroughTheObject) {
    Host::Reset();
    X3DObject null(Application().GetActiveSceneRoot().AddNull(L"null"));
    ASSERT_TRUE(null.PutParameterValue(L"posy", CValue(2.5)).Succeeded());
    EXPECT_EQ(static_cast<double>(null.GetParameterValue(L"posy")), 2.5);
    EXPECT_EQ(static_cast<double>(null.GetKinematics().GetLocal().GetParameterValue(L"posy")), 2.5);
    EXPECT_EQ(null.GetParameter(L"posy"), null.GetKinematics().GetLocal().GetParameter(L"posy"));
}

}  // namespace halvex_parameter_lookup_test
