// A parameter looked up by name is the first live one of that name in the owner's parameter list,
// for 3D objects (own parameters, then the local kinematic state's), properties and compound
// parameters alike.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"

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

// The limits of an object that never set one read, through the object and through its local
// state, as the values and types the made parameters hold; making them changes no value.
TEST(HalvexParameterLookup, LimitsReadBeforeTheyAreMadeAsAfter) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    X3DObject fresh(root.AddNull(L"fresh"));
    X3DObject made(root.AddNull(L"made"));
    const CRefArray listed = made.GetKinematics().GetLocal().GetParameters();
    for (const wchar_t* kind : {L"pos", L"rot"})
        for (const wchar_t* axis : {L"x", L"y", L"z"})
            for (const wchar_t* end : {L"min", L"max"})
                for (const wchar_t* part : {L"active", L"limit"}) {
                    const CString name(std::wstring(kind) + axis + end + part);
                    const CValue expected = Parameter(listed.GetItem(name)).GetValue();
                    ASSERT_FALSE(expected.IsEmpty()) << name.ToUtf8();
                    const CValue throughObject = fresh.GetParameterValue(name);
                    const CValue throughState = fresh.GetKinematics().GetLocal().GetParameterValue(name);
                    for (const CValue& read : {throughObject, throughState}) {
                        EXPECT_EQ(read, expected) << name.ToUtf8();
                        EXPECT_EQ(read.GetType(), expected.GetType()) << name.ToUtf8();
                    }
                }
    // A near-miss name is no limit: it reads as nothing.
    EXPECT_TRUE(fresh.GetKinematics().GetLocal().GetParameterValue(L"posxmidactive").IsEmpty());
    // Once listed, the fresh object's limits hold those same values, in the made one's order.
    const CRefArray freshListed = fresh.GetKinematics().GetLocal().GetParameters();
    ASSERT_EQ(freshListed.GetCount(), listed.GetCount());
    for (long i = 0; i < listed.GetCount(); ++i) {
        EXPECT_EQ(HXObject(freshListed.GetItem(i)).GetName(), HXObject(listed.GetItem(i)).GetName());
        EXPECT_EQ(Parameter(freshListed.GetItem(i)).GetValue(), Parameter(listed.GetItem(i)).GetValue());
    }
}

// Names one character off a parameter's, at either end, in the middle or in length, name no
// parameter, whether the limits are made yet or not; each real name still finds its own.
TEST(HalvexParameterLookup, NearMissNamesFindNothing) {
    const wchar_t* const nearMisses[] = {
        L"",           L"posxmidactive", L"posqminactive", L"sclxminactive", L"posxminactiv", L"posxminlimi",
        L"posxminlimitx", L"Posxminactive", L"posxminactivE", L"pzsx",       L"posX",         L"r0tx",
        L"posxx",      L"osx",           L"posxmaxlimiT",
    };
    const wchar_t* const realNames[] = {L"posx", L"rotz", L"sclz", L"posxminactive", L"rotzmaxlimit", L"poszmaxactive"};
    for (const bool limitsMade : {false, true}) {
        SCOPED_TRACE(limitsMade ? "limits made" : "limits still to be made");
        Host::Reset();
        X3DObject null(Application().GetActiveSceneRoot().AddNull(L"null"));
        KinematicState local = null.GetKinematics().GetLocal();
        if (limitsMade) {
            ASSERT_GT(local.GetParameters().GetCount(), 24);
        }
        for (const wchar_t* name : nearMisses) {
            SCOPED_TRACE(CString(name).ToUtf8());
            EXPECT_TRUE(null.GetParameterValue(name).IsEmpty());
            EXPECT_TRUE(local.GetParameterValue(name).IsEmpty());
            EXPECT_FALSE(null.GetParameter(name).IsValid());
        }
        for (const wchar_t* name : realNames) {
            SCOPED_TRACE(CString(name).ToUtf8());
            const Parameter found = null.GetParameter(name);
            ASSERT_TRUE(found.IsValid());
            EXPECT_EQ(found.GetScriptName(), CString(name));
            EXPECT_FALSE(local.GetParameterValue(name).IsEmpty());
        }
    }
}

// A local state's value read by name is its list's first live parameter of that name whatever
// happened to the list: limits made or not, a custom parameter added after them, a standard
// parameter deleted or renamed (the rename last: it changes how every later look-up goes).
TEST(HalvexParameterLookup, LocalValuesReadAsTheListsFirstLiveParameter) {
    const wchar_t* const names[] = {L"posx",         L"rotz",          L"sclx",         L"pposz",
                                    L"protx",        L"psclz",         L"rotorder",     L"posxminactive",
                                    L"posxminlimit", L"rotzmaxactive", L"rotzmaxlimit", L"extra"};
    const struct {
        const char* what;
        std::function<void(KinematicState&)> change;
    } cases[] = {
        {"limits still to be made", [](KinematicState&) {}},
        {"limits made", [](KinematicState& local) { local.GetParameters(); }},
        {"a custom parameter added",
         [](KinematicState& local) {
             Parameter added;
             ASSERT_TRUE(CustomProperty(local).AddParameter(L"extra", CValue::siDouble, 4, L"extra", CString(),
                                                            CValue(7.0), added).Succeeded());
         }},
        {"a standard parameter deleted", [](KinematicState& local) { detail::DeleteObject(local.GetParameter(L"rotz").Data()); }},
        {"a limit deleted", [](KinematicState& local) { detail::DeleteObject(local.GetParameter(L"posxminlimit").Data()); }},
        {"a parameter renamed to another's name",
         [](KinematicState& local) {
             local.GetParameters();
             ASSERT_TRUE(HXObject(local.GetParameter(L"posy")).PutName(L"rotzmaxlimit").Succeeded());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host::Reset();
        X3DObject null(Application().GetActiveSceneRoot().AddNull(L"null"));
        KinematicState local = null.GetKinematics().GetLocal();
        for (const wchar_t* name : {L"posx", L"rotz", L"pposz", L"rotorder", L"posy"})
            ASSERT_TRUE(local.PutParameterValue(name, CValue(static_cast<int>(std::wcslen(name)) + 0.5)).Succeeded());
        c.change(local);
        const bool limitsMade = local.Data()->parameters.size() > 19;
        const CRefArray listed = limitsMade ? local.GetParameters() : CRefArray();
        for (const wchar_t* name : names) {
            SCOPED_TRACE(CString(name).ToUtf8());
            const CValue read = local.GetParameterValue(name);
            if (!limitsMade) {
                // Before they are made, limits read as they will once made; others as listed.
                X3DObject twin(Application().GetActiveSceneRoot().AddNull(L"twin"));
                const CRefArray made = twin.GetKinematics().GetLocal().GetParameters();
                const bool limit = std::wcslen(name) > 8;
                EXPECT_EQ(read, limit ? Parameter(made.GetItem(name)).GetValue() : local.GetParameter(name).GetValue());
                continue;
            }
            EXPECT_EQ(read, Parameter(FirstNamed(listed, name)).GetValue());
        }
    }
}

// Every standard value of a local state, each holding a value of its own, reads as its list's first
// live parameter of that name: read before the limits are made and after, with a parameter added,
// a standard one deleted, and after renames (the layout no longer tells where a name is).
TEST(HalvexParameterLookup, EveryStandardLocalValueReadsItsListsParameter) {
    const wchar_t* const standard[] = {L"posx",  L"posy",  L"posz",  L"rotx",  L"roty",  L"rotz",  L"sclx",
                                       L"scly",  L"sclz",  L"pposx", L"pposy", L"pposz", L"protx", L"proty",
                                       L"protz", L"psclx", L"pscly", L"psclz", L"rotorder"};
    const auto rename = [](KinematicState& local, const wchar_t* from, const wchar_t* to) {
        ASSERT_TRUE(HXObject(local.GetParameter(from)).PutName(to).Succeeded());
    };
    const struct {
        const char* what;
        std::function<void(KinematicState&)> change;
    } cases[] = {
        {"as made", [](KinematicState&) {}},
        {"a parameter added",
         [](KinematicState& local) {
             Parameter added;
             ASSERT_TRUE(CustomProperty(local).AddParameter(L"extra", CValue::siDouble, 4, L"extra", CString(),
                                                            CValue(7.0), added).Succeeded());
         }},
        {"a standard parameter deleted", [](KinematicState& local) { detail::DeleteObject(local.GetParameter(L"roty").Data()); }},
        {"a parameter renamed to a later one's name", [&rename](KinematicState& local) { rename(local, L"posy", L"sclz"); }},
        {"a parameter renamed away", [&rename](KinematicState& local) { rename(local, L"rotx", L"turned"); }},
        {"two parameters swapping names",
         [&rename](KinematicState& local) {
             rename(local, L"pposx", L"swap");
             rename(local, L"pposy", L"pposx");
             rename(local, L"swap", L"pposy");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host::Reset();
        X3DObject null(Application().GetActiveSceneRoot().AddNull(L"null"));
        KinematicState local = null.GetKinematics().GetLocal();
        for (std::size_t i = 0; i < std::size(standard); ++i) {
            const CValue value = i + 1 < std::size(standard) ? CValue(static_cast<double>(i) + 0.25) : CValue(3);
            ASSERT_TRUE(local.PutParameterValue(standard[i], value).Succeeded());
        }
        c.change(local);
        for (const bool limitsMade : {false, true}) {
            SCOPED_TRACE(limitsMade ? "limits made" : "limits still to be made");
            std::vector<CValue> read;
            for (const wchar_t* name : standard) read.push_back(local.GetParameterValue(name));
            const CRefArray listed = limitsMade ? local.GetParameters() : CRefArray();
            for (std::size_t i = 0; i < std::size(standard); ++i) {
                SCOPED_TRACE(CString(standard[i]).ToUtf8());
                // Before the limits are made the list is read in place, as the look-up's oracle.
                const detail::ObjectPtr* first = nullptr;
                for (const auto& item : local.Data()->parameters)
                    if (!first && item && !item->deleted && item->name == CString(standard[i])) first = &item;
                const CValue expected = first ? Parameter(CRef(*first)).GetValue() : CValue();
                EXPECT_EQ(read[i], expected);
                EXPECT_EQ(read[i].GetType(), expected.GetType());
                if (limitsMade) {
                    EXPECT_EQ(read[i], Parameter(FirstNamed(listed, standard[i])).GetValue());
                }
            }
            // And so do the limits once made.
            for (const wchar_t* name : {L"posxminactive", L"posyminlimit", L"rotzmaxlimit"}) {
                if (!limitsMade) break;
                SCOPED_TRACE(CString(name).ToUtf8());
                EXPECT_EQ(local.GetParameterValue(name), Parameter(FirstNamed(listed, name)).GetValue());
            }
        }
    }
}

// A compound parameter's component read by name (GetParameterValue) is what its first live
// component of that name reads (GetParameter(name).GetValue()): after the components change, at a
// given time when one is keyed, and empty for a name none has.
TEST(HalvexParameterLookup, ComponentValuesReadAsTheComponentsHold) {
    const auto added = [](Parameter& colour, const wchar_t* name, double value) {
        detail::MakeParameter(colour.Data(), name, CValue(value));
    };
    const struct {
        const char* what;
        std::function<void(Parameter&)> change;
    } cases[] = {
        {"as made", [](Parameter&) {}},
        {"a value put", [](Parameter& colour) { ASSERT_TRUE(colour.PutParameterValue(L"green", CValue(0.25)).Succeeded()); }},
        {"a second of the name after the first",
         [&added](Parameter& colour) { added(colour, L"green", 0.5); }},
        {"the first of a name deleted",
         [&added](Parameter& colour) {
             added(colour, L"green", 0.5);
             detail::DeleteObject(colour.GetParameter(L"green").Data());
         }},
        {"every one of a name deleted", [](Parameter& colour) { detail::DeleteObject(colour.GetParameter(L"blue").Data()); }},
        {"renamed", [](Parameter& colour) { ASSERT_TRUE(HXObject(colour.GetParameter(L"red")).PutName(L"blue").Succeeded()); }},
        {"keyed",
         [](Parameter& colour) {
             CRef made;
             ASSERT_TRUE(colour.GetParameter(L"red").AddFCurve(20, made).Succeeded());
             FCurve curve(made);
             curve.AddKey(CTime(0.0), CValue(0.0), 2);
             curve.AddKey(CTime(10.0), CValue(1.0), 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host::Reset();
        Light spot(Application().GetActiveSceneRoot().AddLight(L"Light_Spot", false, L"spot"));
        Parameter colour = Shader(spot.GetShaders().GetItem(0L)).GetParameter(L"color");
        ASSERT_TRUE(colour.IsValid());
        c.change(colour);
        for (const wchar_t* name : {L"red", L"green", L"blue", L"alpha_of_nothing"}) {
            SCOPED_TRACE(CString(name).ToUtf8());
            for (const double time : {kCurrentTime, 4.0}) {
                const CValue expected = colour.GetParameter(name).GetValue(time);
                EXPECT_EQ(colour.GetParameterValue(name, time), expected);
                EXPECT_EQ(colour.GetParameterValue(name, time).GetType(), expected.GetType());
            }
        }
    }
    // A parameter of no components, and no parameter at all, read nothing.
    Host::Reset();
    X3DObject null(Application().GetActiveSceneRoot().AddNull(L"null"));
    EXPECT_TRUE(null.GetParameter(L"posx").GetParameterValue(L"red").IsEmpty());
    EXPECT_TRUE(Parameter().GetParameterValue(L"red").IsEmpty());
}

// Objects made alike hold parameters of the same definition; a value put on one object's moves
// neither the other's value nor either default, script name or type.
TEST(HalvexParameterLookup, AlikeParametersKeepTheirOwnValues) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    X3DObject first(root.AddNull(L"first"));
    X3DObject second(root.AddNull(L"second"));
    const struct {
        const wchar_t* name;
        CValue rest, put;
    } cases[] = {{L"posx", CValue(0.0), CValue(3.0)}, {L"sclx", CValue(1.0), CValue(2.0)}, {L"rotorder", CValue(0), CValue(4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        ASSERT_TRUE(first.PutParameterValue(c.name, c.put).Succeeded());
        EXPECT_EQ(first.GetParameterValue(c.name), c.put);
        EXPECT_EQ(second.GetParameterValue(c.name), c.rest);
        for (const X3DObject& object : {first, second}) {
            const Parameter parameter = object.GetParameter(c.name);
            EXPECT_EQ(parameter.GetDefaultValue(), c.rest);
            EXPECT_EQ(parameter.GetScriptName(), CString(c.name));
            EXPECT_EQ(parameter.GetValueType(), c.rest.GetType());
        }
    }
    const Property visibility(second.GetProperties().GetItem(CString(L"Visibility")));
    ASSERT_TRUE(Parameter(visibility.GetParameter(L"viewvis")).PutValue(CValue(false)).Succeeded());
    const Property firstVisibility(first.GetProperties().GetItem(CString(L"Visibility")));
    EXPECT_EQ(firstVisibility.GetParameterValue(L"viewvis"), CValue(true));
}

// An object is animated by its kinematics (source 1) or by any of its parameters (otherwise)
// when one of them holds a keyed curve: a keyed limit counts as any other parameter.
TEST(HalvexParameterLookup, NodeAnimatedByTheParametersThatHoldKeys) {
    const struct {
        const char* what;
        const wchar_t* keyed;
        bool kinematics, any;
    } cases[] = {
        {"nothing keyed", nullptr, false, false},
        {"a local value", L"posx", true, true},
        {"a limit", L"rotzmaxlimit", true, true},
        {"a camera setting", L"fov", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host::Reset();
        Camera camera(Application().GetActiveSceneRoot().AddCamera(L"Camera", L"cam"));
        if (c.keyed) {
            CRef made;
            ASSERT_TRUE(camera.GetParameter(c.keyed).AddFCurve(20, made).Succeeded());
            FCurve(made).AddKey(CTime(0.0), CValue(1.0), 2);
        }
        EXPECT_EQ(camera.IsNodeAnimated(1), c.kinematics);
        EXPECT_EQ(camera.IsNodeAnimated(0), c.any);
    }
}

}  // namespace halvex_parameter_lookup_test

namespace halvex_parameter_lookup_test {

// Parameters made alike share one definition; changing one parameter's definition (a command
// editing its description) changes it alone, also for parameters made after the change, and
// also when that parameter was the definition's only user at the time.
TEST(HalvexParameterDefinition, AChangedDefinitionStaysWithItsParameter) {
    Host::Reset();
    const auto owner = detail::MakeObject("Property", L"owner");
    const auto first = detail::MakeParameter(owner, L"posxminlimit", CValue(-100.0));
    first->Define().description = L"edited";
    const auto later = detail::MakeParameter(owner, L"posxminlimit", CValue(-100.0));
    EXPECT_EQ(first->Defined().description, CString(L"edited"));
    EXPECT_TRUE(later->Defined().description.IsEmpty());
    EXPECT_EQ(later->Defined().scriptName, CString(L"posxminlimit"));
    EXPECT_EQ(static_cast<double>(later->Defined().defaultValue), -100.0);
    // The first parameter, now with a definition of its own, still changes only itself.
    first->Define().description = L"again";
    EXPECT_TRUE(detail::MakeParameter(owner, L"posxminlimit", CValue(-100.0))->Defined().description.IsEmpty());
}

}  // namespace halvex_parameter_lookup_test
