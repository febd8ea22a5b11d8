// What the round-trip comparison takes for the same scene and what for a difference: shape keys
// by the shapes they give (whatever the host stores), meshes whose import numbers the points by
// their first use, and the still values of cameras and lights in formats compared by place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../round_trip.h"
#include "../scene_description.h"
#include "../scene_text.h"
#include "platform/halvex/halvex_host.h"

namespace round_trip_compare_test {

using namespace Halvex;

// The lines of the scene text about the object, its name left out.
std::vector<std::string> LinesOf(const std::string& text, const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : SceneText::Split(text, '\n')) {
        const std::vector<std::string> words = SceneText::Split(line, ' ');
        if (words.size() < 3 || words[1] != path || (words[0] != "cluster" && words[0] != "clusterprop")) continue;
        std::string kept = words[0];
        for (std::size_t i = 2; i < words.size(); ++i) kept += " " + words[i];
        out.push_back(kept);
    }
    return out;
}

X3DObject Square(const wchar_t* name) {
    MATH::CVector3Array points;
    for (const auto& p : {MATH::CVector3(0, 0, 0), MATH::CVector3(1, 0, 0), MATH::CVector3(1, 1, 0), MATH::CVector3(0, 1, 0)})
        points.push_back(p);
    return Application().GetActiveSceneRoot().AddPolygonMesh(points, {4, 0, 1, 2, 3}, name);
}

// The same shape stored as offsets of two points and as the places of every point dumps alike.
TEST(RoundTripCompare, ShapeKeysShowTheShapesTheyGive) {
    Host::NewScene();
    const X3DObject offsets = Square(L"offsets"), places = Square(L"places");
    offsets.GetActivePrimitive().GetGeometry().SaveShapeKey(0, -1.0, 0, 2, L"smile", CLongArray({1, 3}),
                                                           CDoubleArray({0, 0, 1, 0, 0, 2}));
    places.GetActivePrimitive().GetGeometry().SaveShapeKey(0, -1.0, 0, 1, L"smile", CLongArray({0, 1, 2, 3}),
                                                          CDoubleArray({0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 2}));
    const std::string text = HostSceneText();
    ASSERT_FALSE(LinesOf(text, "offsets").empty()) << text;
    EXPECT_EQ(LinesOf(text, "offsets"), LinesOf(text, "places")) << text;
}

// A mesh whose points come back numbered by their first use (and without the point no polygon
// uses) is the same mesh through OBJ; a mesh of another shape is not.
TEST(RoundTripCompare, PointsRenumberedByFirstUseAreTheSameShape) {
    const RoundTripFormat* obj = FindRoundTripFormat("obj");
    ASSERT_NE(obj, nullptr);
    const std::string before =
        "mesh plate 5 0 0 0 1 0 0 1 1 0 0 1 0 9 9 9 8 3 2 1 0 3 0 3 2\n"
        "world plate 5 0 0 0 1 0 0 1 1 0 0 1 0 9 9 9\n";
    const std::string after =
        "mesh plate 4 1 1 0 1 0 0 0 0 0 0 1 0 8 3 0 1 2 3 2 3 0\n"
        "world plate 4 1 1 0 1 0 0 0 0 0 0 1 0\n";
    EXPECT_TRUE(CompareSceneTexts(before, after, *obj).Same());
    const std::string other =
        "mesh plate 4 1 1 0 1 0 0 0 0 0 0 1 0 8 3 0 1 2 3 2 0 3\n"
        "world plate 4 1 1 0 1 0 0 0 0 0 0 1 0\n";
    EXPECT_FALSE(CompareSceneTexts(before, other, *obj).Same());
}

// The still values a file holds are compared through COLLADA and 3DS, whatever the path above
// the object: a changed field of view, colour or multiplier, or an aspect that came back square,
// is a difference.
TEST(RoundTripCompare, CameraAndLightValuesAreCompared) {
    const std::string before =
        "camera cam cam_aim\nvalue cam fov still 30\nvalue cam aspect still 1.3333333333333333\n"
        "object light-point bulb\nvalue bulb shader.color.green still 0.5\nvalue bulb shader.intensity still 0.5\n"
        "value bulb shader.color.red still 1\n";
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"field of view", "fov still 30", "fov still 20"},
        {"aspect", "aspect still 1.3333333333333333", "aspect still 1"},
        {"colour", "red still 1", "red still 0.2"},
        {"multiplier", "intensity still 0.5", "intensity still 1"},
    };
    for (const char* format : {"dae", "3ds"}) {
        const RoundTripFormat* table = FindRoundTripFormat(format);
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(CompareSceneTexts(before, before, *table).Same()) << format;
        // Below a model of another name, with the noise of a float: the same values.
        std::string moved = before;
        for (std::size_t at = 0; (at = moved.find("value ", at)) != std::string::npos; at += 6) moved.insert(at + 6, "Scene_Root/");
        moved.replace(moved.find("0.5"), 3, "0.50000000298023224");
        EXPECT_TRUE(CompareSceneTexts(before, moved, *table).Same()) << format << "\n" << moved;
        for (const auto& c : cases) {
            std::string after = before;
            after.replace(after.find(c.from), std::string(c.from).size(), c.to);
            EXPECT_FALSE(CompareSceneTexts(before, after, *table).Same()) << format << ": " << c.name;
        }
    }
}

}  // namespace round_trip_compare_test
