// Cameras, lights, keyframer motions and keyframe settings: records read from hand-made files,
// put into databases, and carried through files.
#include <cstring>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/tests/ftk_sample_scene.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

using namespace FtkTag;

// Exercises cameras, lights, motions and keyframe settings at the level of single chunks. Inputs
// are either byte strings assembled from nested Chunk calls and loaded through LoadFile, or
// records filled in and put into a new database, which Reload then saves and loads again. Checks
// look both at the records read back and at the chunk tree, to see which chunks were written and
// whether decoded data is dropped. Errors collect in the shared FtkErrorFlag and FtkErrorList, so
// an expectation on them depends on the calls made before it.
class FtkObjects : public FtkTest {
protected:
    // Takes the complete bytes of a file, root chunk included, and loads them from disk, so
    // hand-made input goes through the same reader as a saved file.
    FtkDatabase* LoadFile(const std::string& root) {
        const std::string path = Path("o" + std::to_string(mFiles++) + ".3ds");
        WriteBytes(path, root);
        return Load(path);
    }
    // Returns a second database read from the saved file and leaves the first as it is. A failed
    // save gives null, which the callers catch with a fatal check.
    FtkDatabase* Reload(FtkDatabase* database) {
        const std::string path = Path("r" + std::to_string(mFiles++) + ".3ds");
        return Save(database, path) ? Load(path) : nullptr;
    }
    // Whether any chunk of the tree holds data.
    static bool HoldsData(FtkChunk* chunk) {
        // Siblings are handled by the loop and children by recursion, and a null list gives false,
        // so a leaf needs no special case. The search stops at the first chunk with data.
        for (; chunk; chunk = chunk->next) {
            if (chunk->data || HoldsData(chunk->children)) return true;
        }
        return false;
    }
    // Numbers the files of one test. LoadFile and Reload share it, so a test that writes several
    // files gets a new name each time.
    int mFiles = 0;
};

// A small extended-data section, three chunks deep, used to see whether such data outlives a
// replaced object.
std::string Xdata() {
    return Chunk(XDATA_SECTION, Chunk(XDATA_ENTRY, Chunk(XDATA_APPNAME, Text("APP"))));
}

// A named light at (1, 2, 3). The position has to come first inside the light chunk, with the
// optional child chunks after it.
std::string Light(const std::string& name, const std::string& children) {
    return Chunk(NAMED_OBJECT,
                 Text(name) + Chunk(N_DIRECT_LIGHT, F32(1) + F32(2) + F32(3) + children));
}

// Puts a camera with default values into a file and checks the stored form as well as the record.
TEST_F(FtkObjects, CameraLensesAreFieldsOfView) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    FtkCameraRecord* camera = nullptr;
    FtkInitCamera(&camera);
    std::strcpy(camera->name, "C");
    FtkPutCamera(database, camera);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    // The pointer refers to data held by the chunk, so its checks come before FtkGetCameraByIndex,
    // after which no chunk holds data any more.
    const auto* data =
        static_cast<FtkCameraData*>(FtkReadChunkData(Find(reloaded->root, N_CAMERA)));
    ASSERT_NE(data, nullptr);
    // A default field of view of 45 degrees is stored as 2400 / 45, about 53.33.
    EXPECT_NEAR(data->lens, 2400.0f / 45.0f, 1e-4);
    EXPECT_FLOAT_EQ(data->target.x, 1.0f);
    FtkCameraRecord* read = nullptr;
    FtkGetCameraByIndex(reloaded, 0, &read);
    ASSERT_NE(read, nullptr);
    EXPECT_NEAR(read->fov, 45.0f, 1e-4);
    EXPECT_FLOAT_EQ(read->farRange, 1000.0f);
    EXPECT_FALSE(HoldsData(reloaded->root));
    FtkReleaseCamera(&read);
    // Cameras are refused by a project database, while the light test below puts its lights into
    // one without an error.
    FtkPutCamera(NewDatabase(kFtkProjectDatabase), camera);
    EXPECT_EQ(FtkErrorList[0].code, ERR_WRONG_DATABASE);
    FtkReleaseCamera(&camera);
}

// When a light has both colour chunks, the later one wins whichever kind it is. A has red bytes
// and then float green; B has float blue and then green bytes; both must read as green.
TEST_F(FtkObjects, LightChildrenApplyInTheirOrder) {
    // The byte strings are built with an explicit length because they contain zero bytes, at which
    // a plain C string would end. DEEP places its light chunk inside a mesh chunk instead of
    // directly under the named object.
    FtkDatabase* database = LoadFile(Chunk(
        M3DMAGIC,
        Chunk(MDATA, Light("A", Chunk(COLOR_24, std::string("\xFF\x00\x00", 3)) +
                                    Chunk(COLOR_F, F32(0) + F32(1) + F32(0)) +
                                    Chunk(DL_EXCLUDE, Text("X")) + Chunk(DL_EXCLUDE, Text("Y")) +
                                    Chunk(DL_ATTENUATE, "") + Chunk(DL_INNER_RANGE, F32(7))) +
                         Light("B", Chunk(COLOR_F, F32(0) + F32(0) + F32(1)) +
                                        Chunk(COLOR_24, std::string("\x00\xFF\x00", 3))) +
                         Chunk(NAMED_OBJECT,
                               Text("DEEP") + Chunk(N_TRI_OBJECT, Chunk(N_DIRECT_LIGHT,
                                                                        std::string(12, '\0')))))));
    ASSERT_NE(database, nullptr);
    // DEEP is counted although it cannot be read, so a count is no promise that each index gives a
    // record.
    EXPECT_EQ(FtkGetOmnilightCount(database), 3u);
    FtkLightRecord* light = nullptr;
    FtkGetOmnilightByIndex(database, 0, &light);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->color.green, 1.0f);
    EXPECT_FLOAT_EQ(light->position.z, 3.0f);
    ASSERT_EQ(light->exclude->count, 2u);
    EXPECT_STREQ(light->exclude->items[1], "Y");
    EXPECT_EQ(light->attenuationOn, 1);
    EXPECT_FLOAT_EQ(light->innerRange, 7.0f);
    // Only the inner range is in the file, so the outer one keeps its default of 100.
    EXPECT_FLOAT_EQ(light->outerRange, 100.0f);
    FtkGetOmnilightByIndex(database, 1, &light);
    EXPECT_FLOAT_EQ(light->color.green, 1.0f);
    EXPECT_FLOAT_EQ(light->color.blue, 0.0f);
    // The record is reused from light A, whose two excluded names must not carry over to B.
    EXPECT_EQ(light->exclude->count, 0u);
    // The nested light at index 2 is reported as an error, because its named object is a mesh and
    // not a light.
    FtkGetOmnilightByIndex(database, 2, &light);
    EXPECT_EQ(FtkErrorList[0].code, ERR_WRONG_OBJECT);
    FtkReleaseLight(&light);
}

// The record's spot part decides what is written, not the function used: S goes in through
// FtkPutOmnilight and still comes back as a spotlight. The test also pins down which optional
// chunks are left out.
TEST_F(FtkObjects, LightsComeBackThroughAFileAsOmniOrSpot) {
    FtkDatabase* database = NewDatabase(kFtkProjectDatabase);
    FtkLightRecord* light = nullptr;
    FtkInitSpotlight(&light);
    std::strcpy(light->name, "S");
    // An aspect of exactly 1 is not written, while 1.0001 below is, so the comparison has no
    // tolerance.
    light->spot->aspect = 1.0f;
    light->spot->overshoot = 1;
    light->spot->projector = 1;
    light->spot->projectorName = FtkStrDup("GOBO.TGA");
    light->spot->rayShadows = 1;
    light->attenuationOn = 2;  // only exactly 1 is written
    FtkPutOmnilight(database, light);
    // A new name makes the second put add another object; keeping S would replace the first.
    std::strcpy(light->name, "T");
    light->spot->aspect = 1.0001f;
    FtkPutSpotlight(database, light);
    ASSERT_FALSE(FtkErrorFlag) << FtkErrorList[0].code;
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(FtkGetOmnilightCount(reloaded), 0u);
    EXPECT_EQ(FtkGetSpotlightCount(reloaded), 2u);
    FtkChunk* first = nullptr;
    FtkFindNamedObject(reloaded, "S", &first);
    EXPECT_EQ(Find(first, DL_SPOT_ASPECT), nullptr);
    // The exclude list was left empty, so it must leave no chunk behind.
    EXPECT_EQ(Find(first, DL_EXCLUDE), nullptr);
    EXPECT_EQ(Find(first, DL_ATTENUATE), nullptr);
    FtkChunk* second = nullptr;
    FtkFindNamedObject(reloaded, "T", &second);
    EXPECT_NE(Find(second, DL_SPOT_ASPECT), nullptr);
    FtkLightRecord* read = nullptr;
    FtkGetSpotlightByIndex(reloaded, 1, &read);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->spot, nullptr);
    EXPECT_STREQ(read->name, "T");
    EXPECT_FLOAT_EQ(read->spot->aspect, 1.0001f);
    EXPECT_EQ(read->spot->overshoot, 1);
    EXPECT_EQ(read->spot->rayShadows, 1);
    EXPECT_EQ(read->spot->projector, 1);
    EXPECT_STREQ(read->spot->projectorName, "GOBO.TGA");
    // Never set in this test, so 44 is the value that FtkInitSpotlight gave, carried through the
    // file.
    EXPECT_FLOAT_EQ(read->spot->hotspot, 44.0f);
    // The light's chunks keep no data once it is read.
    EXPECT_EQ(second->data, nullptr);
    EXPECT_FALSE(HoldsData(second->children));
    FtkReleaseLight(&read);
    FtkReleaseLight(&light);
}

// Loads objects whose extended data sits beside the camera or light chunk, puts new records under
// the same names, and expects one object of each kind with that data still present.
TEST_F(FtkObjects, PuttingUnderAnExistingNameReplacesTheObjectAndKeepsItsExtendedData) {
    FtkDatabase* database = LoadFile(Chunk(
        M3DMAGIC,
        Chunk(MDATA,
              Chunk(NAMED_OBJECT, Text("CAM") + Chunk(N_CAMERA, std::string(32, '\0')) + Xdata()) +
                  Chunk(NAMED_OBJECT,
                        Text("LAMP") + Chunk(N_DIRECT_LIGHT, std::string(12, '\0')) + Xdata()))));
    ASSERT_NE(database, nullptr);
    FtkCameraRecord* camera = nullptr;
    FtkInitCamera(&camera);
    std::strcpy(camera->name, "CAM");
    FtkPutCamera(database, camera);
    FtkLightRecord* light = nullptr;
    FtkInitOmnilight(&light);
    std::strcpy(light->name, "LAMP");
    FtkPutLight(database, light);
    ASSERT_FALSE(FtkErrorFlag);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(FtkGetCameraCount(reloaded), 1u);
    EXPECT_EQ(FtkGetOmnilightCount(reloaded), 1u);
    FtkChunk* object = nullptr;
    FtkFindNamedObject(reloaded, "CAM", &object);
    ASSERT_NE(object, nullptr);
    // The first child of the named object is the camera chunk, so these are the camera's own
    // children. The extended data has moved from beside the camera chunk to inside it, after the
    // ranges.
    EXPECT_EQ(ChildTags(object->children), (std::vector<std::int32_t>{CAM_RANGES, XDATA_SECTION}));
    FtkFindNamedObject(reloaded, "LAMP", &object);
    ASSERT_NE(object, nullptr);
    // The light gets the same treatment: the application name must be found below the light chunk
    // itself.
    EXPECT_NE(Find(Find(object, N_DIRECT_LIGHT), XDATA_APPNAME), nullptr);
    FtkReleaseCamera(&camera);
    FtkReleaseLight(&light);
}

// The numbers passed to each init call are key counts, one for each track. Keys are created with
// default values, and a count of 0 leaves the track without arrays.
TEST_F(FtkObjects, MotionRecordsStartWithTheirDefaults) {
    FtkCameraMotionRecord* camera = nullptr;
    FtkInitCameraMotion(&camera, 2, 1, 0, 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->position.keyCount, 2u);
    EXPECT_EQ(camera->position.keys[1].frame, 0u);
    EXPECT_FLOAT_EQ(camera->fov.values[0], 60.0f);
    // No roll keys were asked for, so the pointer is null and must not be indexed.
    EXPECT_EQ(camera->roll.keys, nullptr);
    EXPECT_EQ(camera->targetPosition.keyCount, 0u);
    FtkReleaseCameraMotion(&camera);
    FtkObjectMotionRecord* object = nullptr;
    FtkInitObjectMotion(&object, 0, 1, 1, 3, 1);
    ASSERT_NE(object, nullptr);
    // An unset morph target name is a single space, not an empty string.
    EXPECT_STREQ(object->morph.values[2].name, " ");
    EXPECT_FLOAT_EQ(object->rotation.values[0].z, 1.0f);
    EXPECT_FLOAT_EQ(object->scale.values[0].y, 1.0f);
    EXPECT_FLOAT_EQ(object->morphSmooth, 24.0f);
    FtkReleaseObjectMotion(&object);
    FtkSpotlightMotionRecord* spot = nullptr;
    FtkInitSpotlightMotion(&spot, 0, 1, 1, 0, 0, 0);
    // Default colours differ by kind: black for a spotlight key here, white for an omnilight key
    // below.
    EXPECT_FLOAT_EQ(spot->color.values[0].red, 0.0f);
    EXPECT_FLOAT_EQ(spot->hotspot.values[0], 90.0f);
    FtkReleaseSpotlightMotion(&spot);
    FtkOmnilightMotionRecord* omni = nullptr;
    FtkInitOmnilightMotion(&omni, 0, 1);
    EXPECT_FLOAT_EQ(omni->color.values[0].red, 1.0f);
    FtkReleaseOmnilightMotion(&omni);
}

// Reads the sample scene's tracks back by index and ends with the animation length and segment,
// read straight from their chunks.
TEST_F(FtkObjects, MotionsComeBackThroughAFile) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    PutSampleScene(database);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    FtkObjectMotionRecord* object = nullptr;
    FtkGetObjectMotionByIndex(reloaded, 0, &object);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->name, "BOX");
    EXPECT_FLOAT_EQ(object->pivot.x, 0.5f);
    ASSERT_EQ(object->position.keyCount, 3u);
    EXPECT_EQ(object->position.keys[1].flags, 0x05);
    EXPECT_FLOAT_EQ(object->position.keys[1].bias, -0.5f);
    EXPECT_FLOAT_EQ(object->position.values[2].z, 6.0f);
    EXPECT_FLOAT_EQ(object->rotation.values[1].angle, 1.0f);
    EXPECT_EQ(object->morph.keyCount, 0u);
    // Without morph keys the value comes back as 0, not as the 24 that FtkInitObjectMotion sets.
    EXPECT_FLOAT_EQ(object->morphSmooth, 0.0f);
    FtkReleaseObjectMotion(&object);
    FtkCameraMotionRecord* camera = nullptr;
    FtkGetCameraMotionByIndex(reloaded, 0, &camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->position.keys[1].frame, 30u);
    EXPECT_FLOAT_EQ(camera->roll.values[0], 15.0f);
    EXPECT_FLOAT_EQ(camera->targetPosition.values[0].z, 1.0f);
    FtkReleaseCameraMotion(&camera);
    FtkSpotlightMotionRecord* spot = nullptr;
    FtkGetSpotlightMotionByIndex(reloaded, 0, &spot);
    ASSERT_NE(spot, nullptr);
    EXPECT_FLOAT_EQ(spot->falloff.values[0], 40.0f);
    // The target's key lives in a node of its own in the file and has to be joined to the
    // spotlight's record.
    EXPECT_EQ(spot->targetPosition.keyCount, 1u);
    FtkReleaseSpotlightMotion(&spot);
    FtkChunk* kfdata = Find(reloaded->root, KFDATA);
    EXPECT_EQ(static_cast<FtkKfHeaderData*>(FtkReadChunkData(Find(kfdata, KFHDR)))->animationLength,
              100);
    EXPECT_EQ(static_cast<FtkKfSegmentData*>(FtkReadChunkData(Find(kfdata, KFSEG)))->last, 20);
    EXPECT_FALSE(FtkErrorFlag);
}

// One track with a single key. The fields are the track flags, two unused words, a key count of 1,
// then the key's frame 0 and its spline flags, followed by the value. With flags of 0, no spline
// terms stand between them and the value.
std::string Track(unsigned tag, const std::string& value) {
    return Chunk(tag, U16(0) + U32(0) + U32(0) + U32(1) + U32(0) + U16(0) + value);
}

// One keyframer node: its id, then a header with the name, two flag words and the parent, then its
// tracks. A parent of 0xFFFF means none.
std::string NodeOf(unsigned tag, const std::string& name, int id, const std::string& tracks) {
    return Chunk(tag, Chunk(NODE_ID, U16(id)) +
                          Chunk(NODE_HDR, Text(name) + U16(0) + U16(0) + U16(0xFFFF)) + tracks);
}

// Uses duplicate names to tell the two kinds of lookup apart. The x value, 1 for the first node
// and 4 for the second, shows which node was read.
TEST_F(FtkObjects, MotionsAreFoundByNameOrByPosition) {
    const std::string position = Track(POS_TRACK_TAG, F32(1) + F32(2) + F32(3));
    const std::string other = Track(POS_TRACK_TAG, F32(4) + F32(5) + F32(6));
    FtkDatabase* database =
        LoadFile(Chunk(M3DMAGIC, Chunk(KFDATA, NodeOf(CAMERA_NODE_TAG, "C", 0, position) +
                                                   NodeOf(CAMERA_NODE_TAG, "C", 1, other) +
                                                   NodeOf(SPOTLIGHT_NODE_TAG, "S", 2, position) +
                                                   NodeOf(OBJECT_NODE_TAG, "O", 3, position) +
                                                   NodeOf(OBJECT_NODE_TAG, "O", 4, other))));
    ASSERT_NE(database, nullptr);
    FtkCameraMotionRecord* camera = nullptr;
    FtkGetCameraMotionByIndex(database, 1, &camera);
    ASSERT_NE(camera, nullptr);
    // Index 1 still gives the first camera's key: the index only yields the name C, and the first
    // node of that name is then read.
    EXPECT_FLOAT_EQ(camera->position.values[0].x, 1.0f);
    EXPECT_EQ(camera->targetPosition.keyCount, 0u);
    EXPECT_STREQ(camera->targetParent, "");
    FtkReleaseCameraMotion(&camera);
    FtkSpotlightMotionRecord* spot = nullptr;
    FtkGetSpotlightMotionByIndex(database, 0, &spot);
    // S has a spotlight node but no target node. The result is no record, and the check at the end
    // shows that no error is raised for it.
    EXPECT_EQ(spot, nullptr);
    FtkObjectMotionRecord* object = nullptr;
    FtkGetObjectMotionByIndex(database, 1, &object);
    ASSERT_NE(object, nullptr);
    // Objects are read by position, so the second O gives its own values even though the names are
    // equal.
    EXPECT_FLOAT_EQ(object->position.values[0].x, 4.0f);
    FtkReleaseObjectMotion(&object);
    EXPECT_FALSE(FtkErrorFlag);
}

// Compares the chunks under each node with what the record held, then covers repeated puts and
// puts into a project database.
TEST_F(FtkObjects, PuttingMotionsWritesWhatTheyHold) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    FtkObjectMotionRecord* object = nullptr;
    FtkInitObjectMotion(&object, 1, 0, 0, 0, 0);
    std::strcpy(object->name, "$$$DUMMY");
    // With flags2 set, the first node gets the bounding box and morph smoothing chunks; the second
    // clears it and gets neither.
    object->flags2 = 1;
    object->boundMax = {1, 2, 3};
    FtkPutObjectMotion(database, object);
    std::strcpy(object->name, "$$$DUMMYX");
    std::strcpy(object->instance, "I");
    object->flags2 = 0;
    FtkFree(object->position.values);
    // Cleared right after the free, so that the release below does not free the same array again.
    object->position.values = nullptr;  // keys without values: no track
    FtkPutObjectMotion(database, object);
    FtkReleaseObjectMotion(&object);
    std::vector<FtkChunk*> nodes = Children(Find(database->root, KFDATA));
    // Two motions give three children, because the first one is not a node. The checks therefore
    // start at index 1.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(ChildTags(nodes[1]), (std::vector<std::int32_t>{NODE_ID, NODE_HDR, BOUNDBOX,
                                                              MORPH_SMOOTH, PIVOT, POS_TRACK_TAG}));
    EXPECT_EQ(ChildTags(nodes[2]),
              (std::vector<std::int32_t>{NODE_ID, NODE_HDR, INSTANCE_NAME, PIVOT}));

    FtkCameraMotionRecord* camera = nullptr;
    FtkInitCameraMotion(&camera, 1, 0, 0, 1);
    std::strcpy(camera->name, "CAM");
    FtkPutCameraMotion(database, camera);
    // The second put must replace the first, so that the reloaded file has one camera node and one
    // target node.
    FtkPutCameraMotion(database, camera);
    FtkPutCameraMotion(NewDatabase(kFtkProjectDatabase), camera);
    EXPECT_EQ(FtkErrorList[0].code, ERR_INVALID_DATA);
    // Clears the camera's error so that the flag checked after the omnilight put speaks for that
    // call alone. The same kind of database refuses a camera motion and takes an omnilight motion
    // without an error.
    FtkClearErrors();
    FtkReleaseCameraMotion(&camera);
    FtkOmnilightMotionRecord* omni = nullptr;
    FtkInitOmnilightMotion(&omni, 1, 0);
    FtkPutOmnilightMotion(NewDatabase(kFtkProjectDatabase), omni);
    EXPECT_FALSE(FtkErrorFlag);
    FtkReleaseOmnilightMotion(&omni);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(FtkGetNodeCount(reloaded, CAMERA_NODE_TAG), 1u);
    EXPECT_EQ(FtkGetNodeCount(reloaded, TARGET_NODE_TAG), 1u);
    EXPECT_EQ(FtkGetObjectMotionCount(reloaded), 2u);
}

// Starts from a header with revision 6, the name "kept" and length 10, plus a segment. Putting
// settings must change the length only and keep the name, while the old segment, which these
// settings do not ask for, disappears.
TEST_F(FtkObjects, KeyframeSettingsKeepTheHeaderAndSetTheSegment) {
    FtkDatabase* database =
        LoadFile(Chunk(M3DMAGIC, Chunk(KFDATA, Chunk(KFHDR, U16(6) + Text("kept") + U32(10)) +
                                                   Chunk(KFSEG, U32(1) + U32(2)))));
    ASSERT_NE(database, nullptr);
    FtkKeyframeSettingsRecord* settings = nullptr;
    FtkInitKeyframeSettings(&settings);
    settings->animationLength = 90;
    FtkPutKeyframeSettings(database, settings);
    // The revision is stamped while saving, so the header has to be checked on a reloaded copy.
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    FtkChunk* kfdata = Find(reloaded->root, KFDATA);
    EXPECT_EQ(Find(kfdata, KFSEG), nullptr);
    const auto* header = static_cast<FtkKfHeaderData*>(FtkReadChunkData(Find(kfdata, KFHDR)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->animationLength, 90);
    EXPECT_STREQ(header->fileName, "kept");
    EXPECT_EQ(header->revision, 5);  // the save stamps release level 2
    EXPECT_NE(Find(kfdata, KFCURTIME), nullptr);
    FtkReleaseKeyframeSettings(&settings);
}

}  // namespace
}  // namespace ftk_test
