// The VIZ 5 writer end to end: the full test scene written binary and ASCII through the exporter
// and directly, its blocks read back record by record (binary) and through the container (both
// forms), the scene left as it was, and failed writes.
#include "formats/viz/kviz_writer_viz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_exporter.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_parameter_table.h"
#include "rigging/kviz_character_pose.h"
#include "scene/kviz_limits.h"
#include "scene/kviz_scene_settings.h"

namespace {

using viz6_test::Record;

// These are the format numbers that Export takes. WriteDirectly takes KVizWriterViz::eBinary or
// eAscii instead, so a test that uses both paths has to map one to the other.
constexpr int kViz5Binary = 3;
constexpr int kViz5Ascii = 4;

class KVizWriterVizTest : public viz_test::VizFileTest {
protected:
    // Runs the VIZ 5 writer without the exporter, so its bytes can be compared with an exported
    // file. A caller that needs particular stream options passes them in given and still has to
    // destroy them afterwards.
    bool WriteDirectly(KVizScene* scene, const std::string& path, int mode,
                       KVizStreamOptions* given = nullptr) {
        return WriteWith<KVizWriterViz>(scene, path, mode, {}, given);
    }

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failed
    // read is reported and the test goes on with whatever was parsed. Find and Named hand out
    // pointers into this tree, so callers keep the returned record in a local for as long as they
    // use them.
    static Record Top(const std::string& path) {
        Record top;
        EXPECT_TRUE(viz6_test::MainSection(path, top)) << path;
        return top;
    }

    // The full test scene with its look and rig, and what only VIZ 5 files carry: a gobo, a
    // look-at target, a user property, limits, a character pose, a time marker, a shadow plane.
    KVizScene* Scene() {
        // The scene is built afresh for each test and its details are what the expectations below
        // count on. Changing a name, a limit or a key here means changing the matching checks.
        KVizScene* scene = viz6_test::FullScene(*mManager);
        const std::string image = Path("tiles.tif");
        // The image is written to disk before the textures that use it are added. The embedding
        // test later reads this same "tiles.tif" back to compare its bytes with the file's
        // content.
        EXPECT_TRUE(viz6_test::WriteImage(image));
        viz6_test::AddLookAndRig(*mManager, scene, image);
        KVizNode* lamp = scene->FindNodeByName("Lamp");
        lamp->GetLight()->SetFileName("C:/gobos/stars.tif");
        KVizNode* eye = scene->FindNodeByName("Eye");
        eye->SetLookAtTarget(scene->FindNodeByName("Body"));
        eye->SetPostTargetRotation(KVizVec4(180.0, 0.0, 180.0));
        // The label carries a "(Real)" suffix on purpose: the file is expected to name the
        // property just "Height".
        KVizProperty height = KVizProperty::Create(eye, "Height (Real)", DTNumber, "");
        height.ModifyFlag(KVizProperty::eUser, true);
        // Only the lower limit is set, so the layout test can expect a "Min" field and no "Max"
        // field.
        height.SetMinLimit(0.0);
        // The accessor is a temporary working on the camera's own limits. Turning the flag off for
        // index 0 is what the layout test finds as a "TAuto" of 0.
        KVizNodeLimitsAccessor(&eye->GetLimits()).SetAuto(0, false);
        scene->CreateCharacterPose("Stand");
        KVizTimeMarker marker;
        marker.mName = "Mark";
        marker.mTime = KTime(KTime::kTicksPerSecond);
        scene->GetGlobalTimeSettings().AddTimeMarker(marker);
        scene->GetGlobalLightSettings().AddShadowPlane(KVizShadowPlane());
        // A shininess channel keyed in a take, which the file keeps in hundredths.
        KVizSurfaceMaterial* material = scene->FindMaterial("Shiny");
        KVizProperty shininess = KVizProperty::Create(material, "Shininess", DTNumber, "");
        // The property is made animatable before channels are requested for it in the takes.
        shininess.ModifyFlag(KVizProperty::eAnimatable, true);
        auto* shiny = dynamic_cast<KVizTakeNodeContainer*>(material);
        // If the material is not a take node container, the keys are left out without a message
        // here; the shininess test then fails because it finds no key values.
        if (shiny) shiny->AddPropertyChannelsToTakes(&shininess);
        if (KVizTakeNode* take = shiny ? shiny->CreateTakeNode("Walk") : nullptr) {
            // Three keys starting at 0 and rising by 0.3 give the values 0, 0.3 and 0.6, which the
            // file should hold as 0, 30 and 60.
            viz6_test::AddKeys(take->GetShininessCurve(), 3, 0, 1, 0.3f);
        }
        return scene;
    }
};

// Lists the child names in file order with each run of equal neighbours reduced to one: Media,
// Model, Model, Takes gives Media, Model, Takes. A name that comes back after a different one is
// listed again, so a block in the wrong place still shows. A skipped child does not break a run.
std::vector<std::string> TopNamesWithout(const Record& top, const std::string& skip) {
    std::vector<std::string> names;
    for (const Record& child : top.mChildren) {
        if (child.mName != skip && (names.empty() || names.back() != child.mName)) {
            names.push_back(child.mName);
        }
    }
    return names;
}

// Looks at direct children only and returns the first one whose field name and text both match, or
// null. The pointer leads into parent and is valid only while that record lives.
const Record* Named(const Record& parent, const std::string& field, const std::string& value) {
    for (const Record& child : parent.mChildren) {
        if (child.mName == field && child.Text() == value) return &child;
    }
    return nullptr;
}

// A null record gives an empty list, so a missing field shows up as a failed comparison instead of
// a crash.
std::vector<double> Doubles(const Record* record) {
    std::vector<double> values;
    if (record) {
        for (const viz6_test::Value& value : record->mValues) values.push_back(value.mDouble);
    }
    return values;
}

// The container's view of a block: every field's name and value count, recursively; the same for
// both forms of a file.
void Outline(KViz& viz, std::vector<std::string>& out, int depth = 0) {
    // Fields are visited by index and then by instance, so all instances of one field come out
    // together. The outline therefore compares structure, not how fields of different names are
    // interleaved in the file.
    for (int i = 0; i < viz.FieldReadGetCount(); ++i) {
        const std::string name = viz.FieldReadGetName(i);
        // The identification fields are the container's, and differ between the two forms.
        if (depth == 0 && (name == "FileId" || name == "CreationTime" || name == "Creator" ||
                           name == "VIZHeaderExtension")) {
            continue;
        }
        // The instance loop ends at the first one that cannot be opened. Each successful begin
        // needs its end, and each opened block its block end, or the following reads would start
        // from the wrong place.
        for (int instance = 0; viz.FieldReadBeginAt(i, instance); ++instance) {
            // The line is indented by one space per level: a "Version" field with a single value,
            // one level down, becomes " Version 1". The values themselves are left out, so the
            // outline can match while the numbers differ.
            out.push_back(std::string(static_cast<std::size_t>(depth), ' ') + name + " " +
                          std::to_string(viz.FieldReadGetValueCount()));
            if (viz.FieldReadIsBlock() && viz.FieldReadBlockBegin()) {
                Outline(viz, out, depth + 1);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
    }
}

// Opens the file through the container and outlines it from the top. If the file cannot be opened,
// the list is empty and version is left untouched, so callers start it at a value no real file
// would give.
std::vector<std::string> OutlineOf(const std::string& path, std::uint32_t* version = nullptr) {
    std::vector<std::string> out;
    // Container objects are released through Destroy, so the pointer gets a deleter that calls it;
    // this also covers the early return below.
    std::unique_ptr<IVizObject, void (*)(IVizObject*)> file(IVizObject::Create(),
                                                            [](IVizObject* f) { f->Destroy(); });
    KVizHeaderInfo info;
    if (!file->OpenFile(path.c_str(), false, true, &info)) return out;
    if (version) *version = file->GetVersion();
    Outline(*file, out);
    file->CloseFile();
    return out;
}

TEST_F(KVizWriterVizTest, BinaryLayoutBlockByBlock) {
    KVizScene* scene = Scene();
    const std::string path = Path("scene5.viz");
    ASSERT_TRUE(Export(scene, path, kViz5Binary)) << mExportError;
    // The temporary file beside the target must be gone once the export has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".part.tmp"));
    const Record top = Top(path);

    // The top-level rows in their order; one "Model" per node below the root.
    const std::vector<std::string> rows = {
        "VIZHeaderExtension", "FileId",         "CreationTime",
        "Creator",            "Media",          "Switcher",
        "Model",              "Takes",          "GoboManager",
        "CHARACTER",          "SceneGenericPersistence", "Constraints",
        "AmbientRenderSettings", "FogOptions",  "ShadowPlanes",
        "RendererSetting",    "Settings"};
    // All the models appear as one "Model" row here because neighbouring equal names are merged;
    // the next check counts them one by one.
    EXPECT_EQ(TopNamesWithout(top, ""), rows);
    EXPECT_EQ(top.Count("Model"), scene->GetRootNode()->GetChildCount(true));

    // Depth-first order and the hierarchy in "Children".
    std::vector<std::string> models;
    for (const Record& child : top.mChildren) {
        if (child.mName == "Model") models.push_back(child.Text());
    }
    // Stops the test before the fixed indices below could run past the end.
    ASSERT_GE(models.size(), 3u);
    EXPECT_EQ(models[0], "Model::Body");
    EXPECT_EQ(models[1], "Model::Arm");
    const Record* body = Named(top, "Model", "Model::Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Find("Children")->Text(), "Model::Arm");
    // A node without children has no "Children" field at all, rather than an empty one.
    EXPECT_EQ(Named(top, "Model", "Model::Arm")->Find("Children"), nullptr);
    EXPECT_NE(Named(top, "Model", "Model::Arm")->Find("Hidden"), nullptr);

    // The mesh model: node fields, then the geometry with what it carries, then the channels.
    const std::vector<std::string> bodyStart = {"Version", "MultiLayer", "MultiTake", "Shading",
                                                "Culling", "Limits", "AnimatedProperty",
                                                "Animated", "Material"};
    const std::vector<std::string> bodyFields = body->Names();
    // The range below takes the first nine names, so the list has to be at least that long. Only
    // the start is compared; the geometry and channel fields that follow are checked one by one.
    ASSERT_GE(bodyFields.size(), bodyStart.size());
    EXPECT_EQ(std::vector<std::string>(bodyFields.begin(), bodyFields.begin() + 9), bodyStart);
    EXPECT_EQ(body->Find("Version")->Ints(), std::vector<std::int64_t>{194});
    // The shading mode is stored as a character, so its integer value is compared with a character
    // code.
    EXPECT_EQ(body->Find("Shading")->mValues.at(0).mInt, 'F');
    EXPECT_EQ(body->Find("Properties"), nullptr) << "files of this writer have the older layout";
    EXPECT_EQ(body->Find("GeometryVersion")->Ints(), std::vector<std::int64_t>{123});
    // The last index of each polygon is stored as its bitwise complement, which makes it negative
    // and marks the end. ~1 is -2 and ~3 is -4, so the list reads as two quads: 0, 2, 3, 1 and 2,
    // 4, 5, 3.
    EXPECT_EQ(body->Find("PolygonVertexIndex")->Ints(),
              (std::vector<std::int64_t>{0, 2, 3, ~1, 2, 4, 5, ~3}));
    EXPECT_EQ(body->Find("MaterialAssignation")->Text(), "AllSame");
    EXPECT_EQ(body->Count("Material"), 1) << "the layer-0 materials";
    EXPECT_EQ(body->Count("Texture"), 2) << "one per use";
    const Record* skin = Named(*body, "Material", "Material::Skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->Find("ShadingModel")->Text(), "lambert");
    EXPECT_DOUBLE_EQ(skin->Find("Alpha")->mValues.at(0).mDouble, 0.75);
    // A Lambert material has no specular colour of its own, yet the field is still written, as
    // black.
    EXPECT_EQ(Doubles(skin->Find("Specular")), (std::vector<double>{0.0, 0.0, 0.0}));
    const Record* link = body->Find("Link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Text(), "Model::Arm") << "a link names its link node";
    EXPECT_EQ(link->Find("Indexes")->Ints(), (std::vector<std::int64_t>{1, 3}));
    // Sixteen numbers make up one 4x4 matrix.
    EXPECT_EQ(link->Find("Transform")->mValues.size(), 16u);
    const Record* shape = body->Find("Shape");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Text(), "Smile");
    EXPECT_EQ(shape->Find("Indexes")->Ints(), std::vector<std::int64_t>{3});
    const Record* uvInfo = body->Find("GeometryUVInfo");
    ASSERT_NE(uvInfo, nullptr);
    EXPECT_EQ(uvInfo->Find("MappingInformationType")->Text(), "ByPolygon");
    EXPECT_EQ(uvInfo->Find("TextureUV")->mValues.size(), 8u);
    EXPECT_GT(body->Count("Channel"), 0) << "the default take's channels";
    // The default take's channels are written without keys.
    EXPECT_EQ(body->Find("Channel")->Find("Key"), nullptr);

    // The two textures on one image share one media entry, named after the file.
    const Record* media = top.Find("Media");
    ASSERT_NE(media, nullptr);
    // The outer "Video" is the group and the inner ones are its clips, hence the doubled lookup.
    // Two textures with a single clip show that the entry is shared.
    ASSERT_EQ(media->Find("Video")->Count("Video"), 1);
    EXPECT_EQ(media->Find("Video")->Find("Video")->Text(), "tiles");
    for (const Record& texture : body->mChildren) {
        if (texture.mName == "Texture") {
            EXPECT_EQ(texture.Find("Media")->Text(), "tiles");
        }
    }

    // Other attributes.
    const Record* eye = Named(top, "Model", "Model::Eye");
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->Find("LookAtModel")->Text(), "Model::Body");
    EXPECT_NE(eye->Find("PostTargetRotation"), nullptr);
    // The name is the last value of the field, and it comes without the "(Real)" suffix given in
    // Scene().
    EXPECT_EQ(eye->Find("Animated")->mValues.back().mText, "Height");
    EXPECT_EQ(eye->Find("UserProperty")->Find("Name")->Text(), "Height");
    EXPECT_NE(eye->Find("UserProperty")->Find("Min"), nullptr);
    EXPECT_EQ(eye->Find("UserProperty")->Find("Max"), nullptr);
    EXPECT_EQ(eye->Find("Limits")->Find("TAuto")->Ints(), std::vector<std::int64_t>{0});
    EXPECT_NE(eye->Find("Limits")->Find("TEnable"), nullptr);
    EXPECT_EQ(eye->Find("Version")->Ints(), std::vector<std::int64_t>{194});
    EXPECT_EQ(eye->Find("TypeFlags")->Text(), "Camera");
    EXPECT_EQ(eye->Count("Type"), 2) << "the attribute kind, then the projection";
    EXPECT_NE(eye->Find("CameraAndLens")->Find("OverSampling"), nullptr);
    EXPECT_EQ(Named(top, "Model", "Model::Sheet")->Find("NurbVersion")->Ints(),
              std::vector<std::int64_t>{100});
    EXPECT_EQ(Named(top, "Model", "Model::Sheet")->Find("Points")->mValues.size(), 64u);
    EXPECT_EQ(Named(top, "Model", "Model::Cloth")->Find("PatchVersion")->Ints(),
              std::vector<std::int64_t>{100});
    EXPECT_EQ(Named(top, "Model", "Model::Null")->Find("Type")->Text(), "Null");
    EXPECT_EQ(Named(top, "Model", "Model::Lamp")->Find("LightTypeVersion")->Ints(),
              std::vector<std::int64_t>{202});
    EXPECT_EQ(top.Find("Switcher")->Find("CameraIndexName")->Text(), "Model::Eye");

    // Gobos, characters and constraints.
    const Record* gobos = top.Find("GoboManager");
    // The gobo and the light are tied together by name only: the second value of "LightGobo" has
    // to equal the "GoboName" of the entry.
    EXPECT_EQ(gobos->Find("Gobo")->Find("GoboName")->Text(), "gobo-0");
    EXPECT_EQ(gobos->Find("LightGobo")->Text(1), "gobo-0");
    const Record* hero = top.Find("CHARACTER");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->Find("CONSTRAINT")->Text(), "Constraint::Hero");
    // Eighteen children are two sets of nine offsets.
    EXPECT_EQ(hero->Find("REFERENCE")->mChildren.size(), 18u) << "the offsets twice";
    // The expected count comes from the parameter table, so a parameter added to the table must
    // also reach the file for this to hold.
    EXPECT_EQ(hero->Find("FILTERSET")->Count("PARAM"), KVizCharacterParameterTable::GetCount());
    EXPECT_NE(hero->Find("MB_CONTROLSET")->Find("EFFECTOR_AUX1"), nullptr);
    // The character is listed a second time among the constraints, under the same name as in its
    // own "CHARACTER" block.
    const Record* constraint = top.Find("Constraints")->Find("Group")->Find("Constraint");
    EXPECT_EQ(constraint->Text(), "Constraint::Hero");
    EXPECT_EQ(constraint->Find("Type")->Text(), "Character");

    // Poses: the character pose's scene nested without geometry; bind and rest poses.
    const Record* persistence = top.Find("SceneGenericPersistence");
    ASSERT_NE(persistence, nullptr);
    const Record* stand = Named(*persistence, "Pose", "Pose::Stand");
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->Find("Type")->Text(), "CharacterPose");
    const Record* body5 = stand->Find("PoseScene");
    ASSERT_NE(body5, nullptr);
    // The nested scene leaves out media and takes but keeps its character, so it is not simply a
    // copy of the outer file's blocks.
    EXPECT_EQ(body5->Find("Media"), nullptr);
    EXPECT_EQ(body5->Find("Takes"), nullptr);
    EXPECT_NE(body5->Find("CHARACTER"), nullptr);
    // The "Local" field is what sets the two pose kinds apart: a bind pose node lacks it, a rest
    // pose node has it.
    EXPECT_EQ(Named(*persistence, "Pose", "Pose::Bind")->Find("PoseNode")->Find("Local"), nullptr);
    EXPECT_NE(Named(*persistence, "Pose", "Pose::Rest")->Find("PoseNode")->Find("Local"), nullptr);
    EXPECT_NE(persistence->Find("SceneInfo"), nullptr);

    // Settings: the producer cameras, shown hidden in wire frame, and the time marker.
    const Record* settings = top.Find("Settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Count("Camera"), 7);
    const Record* perspective = settings->Find("Camera");
    EXPECT_EQ(perspective->Text(), "Producer Perspective");
    EXPECT_EQ(perspective->Find("Hidden")->Text(), "True");
    EXPECT_EQ(perspective->Find("Shading")->mValues.at(0).mInt, 'W');
    // The scene camera "Eye" has two "Type" fields, while a producer camera has one. Code that
    // reads the projection cannot rely on it being the second.
    EXPECT_EQ(perspective->Count("Type"), 1) << "no attribute kind";
    EXPECT_EQ(settings->Find("TimeMarker")->Text(), "Mark");
    EXPECT_EQ(top.Find("FogOptions")->Find("FogColor")->mValues.back().mDouble, 1.0);
}

TEST_F(KVizWriterVizTest, TakesKeepEveryAnimatedObjectAndShininessInHundredths) {
    KVizScene* scene = Scene();
    const std::string path = Path("takes5.viz");
    ASSERT_TRUE(Export(scene, path, kViz5Binary));
    const Record top = Top(path);
    const Record* takes = top.Find("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->Find("Current")->Text(), "Walk");
    ASSERT_EQ(takes->Count("Take"), 2);
    const Record* run = Named(*takes, "Take", "Run cycle");
    ASSERT_NE(run, nullptr);
    // The file name is made from the take name: the space in "Run cycle" becomes an underscore and
    // ".tak" is added.
    EXPECT_EQ(run->Find("FileName")->Text(), "Run_cycle.tak");
    // The span runs from frame 20 to frame 23 at 30 frames per second, given in ticks.
    EXPECT_EQ(run->Find("LocalTime")->Ints(),
              (std::vector<std::int64_t>{KTime::kTicksPerSecond / 30 * 20,
                                         KTime::kTicksPerSecond / 30 * 23}));
    const Record* walk = Named(*takes, "Take", "Walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->Find("Comments")->Text(), "slow");
    // Depth first from the root; only animated models carry channels.
    const Record* body = Named(*walk, "Model", "Model::Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Find("Version")->mValues.at(0).mDouble, 1.1);
    EXPECT_GT(body->Count("Channel"), 0);
    const Record* shiny = Named(*walk, "Material", "Material::Shiny");
    ASSERT_NE(shiny, nullptr);
    // The keys 0, 0.3 and 0.6 are in the file as 0, 30 and 60.
    std::vector<double> keyValues;
    // Searches the material's whole tree, since the shininess channel may sit inside other
    // channels. It is a std::function because the lambda has to call itself by name, which also
    // means it must be captured by reference.
    std::function<void(const Record&)> collect = [&](const Record& record) {
        if (record.mName == "Channel" && record.Text() == "Shininess") {
            const Record* key = record.Find("Key");
            // Only floating-point entries are collected, so integer and character entries in the
            // key list are passed over. The key pointer is part of the loop condition because a
            // channel can come without keys.
            for (std::size_t i = 1; key && i < key->mValues.size(); i += 1) {
                if (key->mValues[i].mType == 'F' || key->mValues[i].mType == 'D') {
                    keyValues.push_back(key->mValues[i].mDouble);
                }
            }
        }
        for (const Record& child : record.mChildren) collect(child);
    };
    collect(*shiny);
    ASSERT_FALSE(keyValues.empty());
    // The third key, 0.6, must appear as 60. A small tolerance is needed because 0.3 has no exact
    // float form, and the value is searched for because the list may hold other floating-point
    // numbers than key values.
    EXPECT_NE(std::find_if(keyValues.begin(), keyValues.end(),
                           [](double v) { return std::abs(v - 60.0) < 1e-3; }),
              keyValues.end())
        << ::testing::PrintToString(keyValues);
}

TEST_F(KVizWriterVizTest, BinaryAndAsciiCarryTheSameBlocksAndWritesRepeat) {
    KVizScene* scene = Scene();
    const std::string binary = Path("b.viz");
    const std::string ascii = Path("a.viz");
    ASSERT_TRUE(Export(scene, binary, kViz5Binary));
    ASSERT_TRUE(Export(scene, ascii, kViz5Ascii));
    // Starting from 0 makes a file that cannot be opened fail the version checks below.
    std::uint32_t binaryVersion = 0;
    std::uint32_t asciiVersion = 0;
    const std::vector<std::string> fromBinary = OutlineOf(binary, &binaryVersion);
    const std::vector<std::string> fromAscii = OutlineOf(ascii, &asciiVersion);
    EXPECT_EQ(binaryVersion, 5800u);
    EXPECT_EQ(asciiVersion, 5800u);
    // Without a lower bound, two empty outlines would count as equal.
    EXPECT_GT(fromBinary.size(), 500u);
    // The form with both end iterators is safe for lists of different length. If one outline is
    // merely the start of the other, only one iterator reaches its end and the check fails,
    // printing the first difference and its position.
    const auto [atBinary, atAscii] = std::mismatch(fromBinary.begin(), fromBinary.end(),
                                                   fromAscii.begin(), fromAscii.end());
    EXPECT_TRUE(atBinary == fromBinary.end() && atAscii == fromAscii.end())
        << (atBinary == fromBinary.end() ? std::string("(end)") : *atBinary) << " | "
        << (atAscii == fromAscii.end() ? std::string("(end)") : *atAscii) << " at "
        << (atBinary - fromBinary.begin());
    const auto text = viz6_test::ReadBytes(ascii);
    const std::string body(text.begin(), text.end());
    // The text form has no summary, but it does carry the section comments.
    EXPECT_EQ(body.find("Summary"), std::string::npos);
    EXPECT_NE(body.find(";Takes and animation section"), std::string::npos);

    // The writer used directly gives the exporter's bytes, and a second write the same bytes:
    // the first write changed nothing the second one reads.
    for (int mode : {KVizWriterViz::eBinary, KVizWriterViz::eAscii}) {
        SCOPED_TRACE(mode);
        const std::string first = Path("first.viz");
        const std::string again = Path("again.viz");
        const std::string direct = Path("direct.viz");
        // Maps the writer's mode to the exporter's format number so that both paths write the same
        // form.
        const int index = mode == KVizWriterViz::eBinary ? kViz5Binary : kViz5Ascii;
        ASSERT_TRUE(Export(scene, first, index));
        ASSERT_TRUE(Export(scene, again, index));
        ASSERT_TRUE(WriteDirectly(scene, direct, mode));
        const auto bytes = viz6_test::ReadBytes(first);
        // Equal bytes mean that every field repeats, the creation time and file id included.
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(bytes == viz6_test::ReadBytes(again));
        EXPECT_TRUE(bytes == viz6_test::ReadBytes(direct));
    }
}

TEST_F(KVizWriterVizTest, SummaryInTheExtraSectionOfBinaryFiles) {
    KVizScene* scene = Scene();
    KVizStreamOptions* options = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    options->GetOption("PASSWORD ENABLE").SetBool(true);
    KString password("secret");
    // The option is set through a pointer together with its type tag, so the object pointed to has
    // to be a KString to match eVizValueString.
    options->GetOption("PASSWORD").Set(&password, eVizValueString);
    const std::string path = Path("summary.viz");
    ASSERT_TRUE(Export(scene, path, kViz5Binary, options));
    const std::vector<std::string> names = TopNamesWithout(Top(path), "");
    const auto model = std::find(names.begin(), names.end(), "Model");
    ASSERT_NE(model, names.end());
    // Since neighbouring equal names are merged, the element after "Model" is the first block that
    // follows all the models.
    EXPECT_EQ(*(model + 1), "NodeId") << "the password follows the models";

    std::unique_ptr<IVizObject, void (*)(IVizObject*)> file(IVizObject::Create(),
                                                            [](IVizObject* f) { f->Destroy(); });
    ASSERT_TRUE(file->OpenFile(path.c_str(), false, true, nullptr));
    ASSERT_EQ(file->GetExtraSectionCount(), 1);
    // The main section has to be left before the extra section, which holds the summary, can be
    // opened.
    file->EndSection();
    ASSERT_TRUE(file->OpenExtraSection(0));
    ASSERT_TRUE(file->FieldReadBegin("Summary"));
    ASSERT_TRUE(file->FieldReadBlockBegin());
    // The defaults in these reads differ from the expected values, so a missing field fails the
    // check instead of passing by chance.
    EXPECT_EQ(file->FieldReadNamedInt("Version", 0), 101);
    EXPECT_EQ(file->FieldReadNamedInt("Template", -1), 0);
    EXPECT_EQ(file->FieldReadNamedInt("PasswordProtection", -1), 1);
    ASSERT_TRUE(file->FieldReadBegin("ContentCount"));
    ASSERT_TRUE(file->FieldReadBlockBegin());
    // This version is a string, while the one in the enclosing summary is an integer.
    EXPECT_STREQ(file->FieldReadNamedString("Version", ""), "100");
    EXPECT_EQ(file->FieldReadNamedInt("Model", -1), scene->GetRootNode()->GetChildCount(true));
    EXPECT_EQ(file->FieldReadNamedInt("Character", -1), 1);
    EXPECT_EQ(file->FieldReadNamedInt("Constraint", -1), 1) << "the characters only";
    EXPECT_EQ(file->FieldReadNamedInt("Device", -1), 0);
    EXPECT_EQ(file->FieldReadNamedInt("Media", -1), 1);
    // "Takes" lies beside "ContentCount" in the summary, so the inner block and then its field are
    // closed before the search goes on.
    file->FieldReadBlockEnd();
    file->FieldReadEnd();
    ASSERT_TRUE(file->FieldReadBegin("Takes"));
    ASSERT_TRUE(file->FieldReadBlockBegin());
    EXPECT_EQ(file->FieldReadGetCountOf("Take"), 2);
    file->CloseFile();
    options->Destroy();
}

// What the write touches in the scene comes back exactly as it was.
TEST_F(KVizWriterVizTest, WritingLeavesTheSceneAsItWas) {
    KVizScene* scene = Scene();
    KVizNode* producer =
        scene->GetGlobalCameraSettings().GetProducerNode(KVizSceneCameraSettings::eTop);
    ASSERT_NE(producer, nullptr);
    // The file always shows this camera hidden and in wire frame, so it is given the opposite
    // visibility and another shading mode; settings left behind by the writer would show.
    producer->SetVisibility(true);
    producer->SetShadingMode(3);
    KVizTexture* tiles = scene->FindTexture("Tiles");
    tiles->SetMediaName("Video::MyClip");
    auto* material = dynamic_cast<KVizTakeNodeContainer*>(scene->FindMaterial("Shiny"));
    ASSERT_NE(material, nullptr);
    KFCurve* curve = material->GetTakeNode(1)->GetShininessCurve();
    ASSERT_NE(curve, nullptr);
    std::vector<float> before;
    // The values are compared exactly later on. Scaling by 100 and back may change the last bits
    // of a float, so the curve must get back its very own values.
    for (int k = 0; k < curve->GetKeyCount(); ++k) before.push_back(curve->GetKeyValue(k));
    const KString current(scene->GetCurrentTakeName());
    std::vector<std::string> names;
    for (int i = 0; i < scene->GetNodeCount(); ++i) names.push_back(scene->GetNode(i)->GetName());

    // Both forms are written before anything is checked, so a trace left by either one is found.
    ASSERT_TRUE(Export(scene, Path("once.viz"), kViz5Binary));
    ASSERT_TRUE(Export(scene, Path("twice.viz"), kViz5Ascii));

    std::vector<float> after;
    for (int k = 0; k < curve->GetKeyCount(); ++k) after.push_back(curve->GetKeyValue(k));
    EXPECT_EQ(after, before) << "the shininess is scaled for the file only";
    EXPECT_TRUE(producer->GetVisibility());
    EXPECT_EQ(producer->GetShadingMode(), 3);
    EXPECT_STREQ(tiles->GetMediaNameText().Buffer(), "Video::MyClip");
    EXPECT_STREQ(scene->GetCurrentTakeName(), current.Buffer());
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        EXPECT_EQ(names[static_cast<std::size_t>(i)], scene->GetNode(i)->GetName());
    }
    // Shape channels have their scene names again.
    auto* mesh = static_cast<KVizGeometry*>(scene->FindNodeByName("Body")->GetNodeAttribute());
    EXPECT_STREQ(mesh->GetShapeName(0), "Smile");
}

TEST_F(KVizWriterVizTest, FailedWritesKeepThePreviousFile) {
    KVizScene* scene = Scene();
    const std::string path = Path("kept.viz");
    { std::ofstream(path) << "the user's own file"; }
    // Reader options are of the wrong kind for a writer, which makes the write fail after the
    // target has been chosen.
    KVizStreamOptions* foreign = KVizStreamOptionsVizReader::Create(mManager.get(), "");
    EXPECT_FALSE(Export(scene, path, kViz5Binary, foreign));
    EXPECT_EQ(viz6_test::ReadBytes(path).size(), std::string("the user's own file").size());
    EXPECT_FALSE(std::filesystem::exists(path + ".part.tmp"));

    KVizWriterViz writer(mManager.get(), nullptr);
    // Creating the file succeeds even though the target already exists, and from here until the
    // close the old content must survive. The write fails, the close still returns true, and
    // neither may replace the target or leave the temporary file.
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    EXPECT_FALSE(writer.Write(scene, foreign));
    EXPECT_EQ(writer.GetLastErrorCode(), KVizWriter::eStreamOptionsNotSet);
    EXPECT_TRUE(writer.FileClose());
    EXPECT_EQ(viz6_test::ReadBytes(path).size(), std::string("the user's own file").size());
    EXPECT_FALSE(std::filesystem::exists(path + ".part.tmp"));
    foreign->Destroy();

    // A folder that does not exist: the creation fails, reported as such.
    KVizWriterViz lost(mManager.get(), nullptr);
    // Each case uses a fresh writer, so an error code cannot be left over from the one before.
    EXPECT_FALSE(lost.FileCreate(Path("no such folder/scene.viz").c_str()));
    EXPECT_EQ(lost.GetLastErrorCode(), KVizWriter::eFileNotCreated);
    KVizWriterViz unused(mManager.get(), nullptr);
    // Closing without a prior FileCreate is an error of its own, not a silent success.
    EXPECT_FALSE(unused.FileClose());
    EXPECT_EQ(unused.GetLastErrorCode(), KVizWriter::eFileNotOpened);

    // Motion options write what the VIZ defaults write.
    const std::string viaMotion = Path("motion.viz");
    const std::string viaDefaults = Path("defaults.viz");
    KVizStreamOptions* motion = KVizStreamOptionsMotionWriter::Create(mManager.get(), "");
    ASSERT_TRUE(WriteDirectly(scene, viaMotion, KVizWriterViz::eAscii, motion));
    ASSERT_TRUE(WriteDirectly(scene, viaDefaults, KVizWriterViz::eAscii));
    // Options of the motion kind are accepted, unlike the reader's, and have no influence on the
    // bytes written.
    EXPECT_TRUE(viz6_test::ReadBytes(viaMotion) == viz6_test::ReadBytes(viaDefaults));
    motion->Destroy();
}

TEST_F(KVizWriterVizTest, EmbeddedMediaInBinaryFilesOnly) {
    KVizScene* scene = Scene();
    KVizStreamOptions* options = KVizStreamOptionsVizWriter::Create(mManager.get(), "");
    options->GetOption("EMBEDDED").SetBool(true);
    const std::string image = Path("tiles.tif");
    const std::string binary = Path("embedded.viz");
    ASSERT_TRUE(Export(scene, binary, kViz5Binary, options));
    const Record top = Top(binary);
    const Record* clip = top.Find("Media")->Find("Video")->Find("Video");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Find("Type")->Text(), "Clip");
    // The clip keeps the full path of the image even though its content is embedded.
    EXPECT_EQ(clip->Find("OriginalFilename")->Text(), image);
    const auto bytes = viz6_test::ReadBytes(image);
    ASSERT_NE(clip->Find("Content"), nullptr);
    // The image must be embedded byte for byte. The expected string is built from a range, so zero
    // bytes in the image count as content and do not end it.
    EXPECT_EQ(clip->Find("Content")->mValues.at(0).mText, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(std::filesystem::exists(image)) << "the user's image stays";

    const std::string ascii = Path("named.viz");
    // The same options are used again, so the embedding flag is still on; the text form ignores it
    // and refers to the image by name.
    ASSERT_TRUE(Export(scene, ascii, kViz5Ascii, options));
    const auto text = viz6_test::ReadBytes(ascii);
    const std::string body(text.begin(), text.end());
    EXPECT_NE(body.find("RelativeFilename"), std::string::npos);
    // This searches the whole text, so it would also trip over any longer name that contains the
    // word.
    EXPECT_EQ(body.find("Content"), std::string::npos);
    options->Destroy();
}

// A scene read from a VIZ 6 file is written as VIZ 5 with its nodes, hierarchy, meshes, cameras
// and lights.
TEST_F(KVizWriterVizTest, SceneReadFromVizSixWritesAsVizFive) {
    KVizScene* original = viz6_test::FullScene(*mManager);
    const std::string six = Path("six.viz");
    {
        // The scope ends the writer's life before the reader opens the same file, and the close
        // inside it is checked first because the reader depends on a finished file.
        KVizWriterViz6 writer(mManager.get(), nullptr);
        ASSERT_TRUE(writer.FileCreate(six.c_str()));
        KVizStreamOptions* options = writer.GetWriteOptions();
        ASSERT_TRUE(writer.Write(original, options));
        options->Destroy();
        ASSERT_TRUE(writer.FileClose());
    }
    KVizReaderViz6 reader(mManager.get(), nullptr);
    ASSERT_TRUE(reader.FileOpen(six.c_str()));
    // The options are requested after the file is open and belong to the caller, who destroys them
    // once the read is done.
    KVizStreamOptions* readOptions = reader.GetReadOptions(true);
    ASSERT_NE(readOptions, nullptr);
    KVizScene* read = mManager->CreateKVizScene();
    ASSERT_TRUE(reader.Read(read, readOptions));
    readOptions->Destroy();
    reader.FileClose();

    const std::string five = Path("five.viz");
    ASSERT_TRUE(WriteDirectly(read, five, KVizWriterViz::eBinary));
    const Record top = Top(five);
    for (const char* name : {"Body", "Arm", "Null", "Lamp", "Eye", "Sheet", "Cloth"}) {
        SCOPED_TRACE(name);
        const Record* model = Named(top, "Model", std::string("Model::") + name);
        ASSERT_NE(model, nullptr);
    }
    EXPECT_EQ(Named(top, "Model", "Model::Body")->Find("Children")->Text(), "Model::Arm");
    // Eighteen numbers are six vertices of three coordinates, which fits the highest index, 5, in
    // the polygon list below.
    EXPECT_EQ(Named(top, "Model", "Model::Body")->Find("Vertices")->mValues.size(), 18u);
    EXPECT_EQ(Named(top, "Model", "Model::Body")->Find("PolygonVertexIndex")->Ints(),
              (std::vector<std::int64_t>{0, 2, 3, ~1, 2, 4, 5, ~3}));
    EXPECT_EQ(Named(top, "Model", "Model::Eye")->Find("TypeFlags")->Text(), "Camera");
    EXPECT_EQ(Named(top, "Model", "Model::Lamp")->Find("Type")->Text(), "Light");
    // The skeleton's kind survives: the same fields as the original scene's.
    const std::string direct = Path("direct5.viz");
    // The original scene is written directly as a reference, so the skeleton's type is compared
    // with what this writer gives for it instead of with a fixed text.
    ASSERT_TRUE(WriteDirectly(original, direct, KVizWriterViz::eBinary));
    const Record fromOriginal = Top(direct);
    EXPECT_EQ(Named(top, "Model", "Model::Arm")->Find("Type")->Text(),
              Named(fromOriginal, "Model", "Model::Arm")->Find("Type")->Text());
    EXPECT_EQ(Named(top, "Model", "Model::Arm")->Find("TypeFlags")->mValues.size(),
              Named(fromOriginal, "Model", "Model::Arm")->Find("TypeFlags")->mValues.size());
}

}  // namespace
