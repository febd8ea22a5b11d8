// Background, mesh settings, materials and meshes: records read from hand-made files, put into
// databases, and carried through files.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_background.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_mesh_settings.h"
#include "formats/3dsftk/tests/ftk_sample_scene.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

using namespace FtkTag;

// Records are compared with the chunks they are read from and written to. Small builders make
// colours, materials, faces and points as byte strings, LoadMeshData wraps them into a file and
// loads it, and a Get or Read call turns the chunks into a record. The other way round, a test
// fills a record, puts it into a database and often sends that through Reload, so that the values
// checked come from a file. Records belong to the test, which releases them after the last
// comparison that needs them. Errors are looked up in the shared error list.
std::string ColorF(unsigned tag, float r, float g, float b) {
    return Chunk(tag, F32(r) + F32(g) + F32(b));
}
std::string Color24(unsigned tag, int r, int g, int b) {
    // The braces make a string of exactly three bytes, so a colour part of 0 is kept as a byte and
    // does not end the text.
    return Chunk(tag,
                 std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)});
}

// Gives the tests two ways to a loaded database: from chunks written by hand, or from another
// database saved and read again. Both take file names from one counter, so a test can load several
// files without writing over one whose database is still in use.
class FtkEntities : public FtkTest {
protected:
    // The chunks given become the children of MDATA, with no version chunks around them, so a test
    // sees what the library makes of their absence.
    FtkDatabase* LoadMeshData(const std::string& children) {
        const std::string path = Path("m" + std::to_string(mFiles++) + ".3ds");
        WriteBytes(path, Chunk(M3DMAGIC, Chunk(MDATA, children)));
        return Load(path);
    }
    // Saves and loads a database, so that records come from a file.
    FtkDatabase* Reload(FtkDatabase* database) {
        const std::string path = Path("r" + std::to_string(mFiles++) + ".3ds");
        // A failed save gives null, which the callers' assertions catch like a failed load.
        return Save(database, path) ? Load(path) : nullptr;
    }
    int mFiles = 0;
};

TEST_F(FtkEntities, BackgroundColoursPreferTheirLinearFormAndSelectorsTheBitmap) {
    // The solid colour is red in its plain form and green in its linear form, so the record shows
    // which one was used. The gradient gives only two colours, taken as top and middle in that
    // order, and both a gradient and a bitmap selector are present.
    FtkDatabase* database = LoadMeshData(
        Chunk(SOLID_BGND, ColorF(COLOR_F, 1, 0, 0) + ColorF(LIN_COLOR_F, 0, 1, 0)) +
        Chunk(V_GRADIENT,
              F32(0.25f) + ColorF(COLOR_F, 1, 1, 1) + ColorF(COLOR_F, 0.5f, 0.5f, 0.5f)) +
        Chunk(USE_V_GRADIENT, "") + Chunk(USE_BIT_MAP, "") + Chunk(BIT_MAP, Text("SKY.GIF")));
    ASSERT_NE(database, nullptr);
    FtkBackgroundRecord* background = nullptr;
    FtkGetBackground(database, &background);
    ASSERT_NE(background, nullptr);
    EXPECT_FLOAT_EQ(background->solidColor.red, 0);
    EXPECT_FLOAT_EQ(background->solidColor.green, 1);
    EXPECT_FLOAT_EQ(background->gradientMidpoint, 0.25f);
    EXPECT_FLOAT_EQ(background->gradientTop.blue, 1);
    EXPECT_FLOAT_EQ(background->gradientMiddle.blue, 0.5f);
    // There is no third colour in the chunk, so the bottom keeps 0.
    EXPECT_FLOAT_EQ(background->gradientBottom.blue, 0);
    EXPECT_EQ(background->activeBackground, kFtkBitmapBackground);
    EXPECT_STREQ(background->bitmapName, "SKY.GIF");
    FtkReleaseBackground(&background);
}

TEST_F(FtkEntities, PuttingABackgroundReplacesTheSelector) {
    FtkDatabase* database = LoadMeshData(Chunk(USE_SOLID_BGND, ""));
    ASSERT_NE(database, nullptr);
    FtkBackgroundRecord* background = nullptr;
    FtkInitBackground(&background);
    // The record is as initialised, with no active background, so the put must take away the
    // USE_SOLID_BGND that was loaded and write no selector in its place.
    FtkPutBackground(database, background);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    FtkChunk* mdata = Find(reloaded->root, MDATA);
    EXPECT_EQ(ChildTags(mdata),
              (std::vector<std::int32_t>{MESH_VERSION, SOLID_BGND, BIT_MAP, V_GRADIENT}));
    // Three gradient colours make six chunks, two for each colour.
    EXPECT_EQ(ChildTags(Find(mdata, V_GRADIENT)).size(), 6u);

    FtkDatabase* fresh = NewDatabase(kFtkMeshDatabase);
    background->activeBackground = kFtkGradientBackground;
    background->gradientMiddle = {0.25f, 0.5f, 0.75f};
    FtkPutBackground(fresh, background);
    // With a gradient active, its selector follows the three backgrounds. They are written whether
    // or not they are active.
    EXPECT_EQ(
        ChildTags(Find(fresh->root, MDATA)),
        (std::vector<std::int32_t>{MESH_VERSION, SOLID_BGND, BIT_MAP, V_GRADIENT, USE_V_GRADIENT}));
    FtkBackgroundRecord* read = nullptr;
    FtkGetBackground(Reload(fresh), &read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->activeBackground, kFtkGradientBackground);
    EXPECT_FLOAT_EQ(read->gradientMiddle.green, 0.5f);
    FtkReleaseBackground(&read);

    // A material library has no place for a background, so the put records an error. The same
    // record is used for this last call and is released only after it.
    FtkPutBackground(NewDatabase(kFtkMaterialLibrary), background);
    EXPECT_EQ(FtkErrorList[0].code, ERR_WRONG_DATABASE);
    FtkReleaseBackground(&background);
}

TEST_F(FtkEntities, MeshSettingsReadTheirDefaultsAndByteColours) {
    FtkDatabase* database = LoadMeshData(Chunk(AMBIENT_LIGHT, Color24(COLOR_24, 255, 128, 0)) +
                                         Chunk(MASTER_SCALE, F32(0.5f)));
    ASSERT_NE(database, nullptr);
    FtkMeshSettingsRecord* settings = nullptr;
    FtkGetMeshSettings(database, &settings);
    ASSERT_NE(settings, nullptr);
    // Byte colours of the mesh settings are divided by 256: 255 gives 0.99609375 and 128 gives
    // exactly 0.5. Material colours below are scaled differently, with 255 giving 1.
    EXPECT_FLOAT_EQ(settings->ambientColor.red, 0.99609375f);
    EXPECT_FLOAT_EQ(settings->ambientColor.green, 0.5f);
    EXPECT_FLOAT_EQ(settings->ambientColor.blue, 0.0f);
    EXPECT_FLOAT_EQ(settings->masterScale, 0.5f);
    // The file says nothing about shadows, so these two are the defaults.
    EXPECT_EQ(settings->shadowMapSize, 512);
    EXPECT_FLOAT_EQ(settings->shadowFilter, 3.0f);
    FtkReleaseMeshSettings(&settings);

    WriteBytes(Path("nomdata.3ds"), Chunk(M3DMAGIC, ""));
    // Without an MDATA chunk there is nothing to read: the pointer stays null and no error is
    // recorded, so callers have to check the pointer.
    FtkMeshSettingsRecord* untouched = nullptr;
    FtkGetMeshSettings(Load(Path("nomdata.3ds")), &untouched);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_FALSE(FtkErrorFlag);
}

TEST_F(FtkEntities, SettingsAndBackgroundStandInTheChunkOrder) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    FtkMeshSettingsRecord* settings = nullptr;
    FtkInitMeshSettings(&settings);
    settings->shadowMapSize = 1024;
    settings->objectConstants = {1, 2, 3};
    FtkPutMeshSettings(database, settings);
    FtkBackgroundRecord* background = nullptr;
    FtkInitBackground(&background);
    background->activeBackground = kFtkSolidBackground;
    FtkPutBackground(database, background);
    FtkReleaseBackground(&background);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    FtkChunk* mdata = Find(reloaded->root, MDATA);
    // The settings come before the background, each chunk at its fixed place, and the selector
    // comes last.
    EXPECT_EQ(ChildTags(mdata), (std::vector<std::int32_t>{
                                    MESH_VERSION, MASTER_SCALE, LO_SHADOW_BIAS, SHADOW_MAP_SIZE,
                                    SHADOW_FILTER, RAY_BIAS, O_CONSTS, AMBIENT_LIGHT, SOLID_BGND,
                                    BIT_MAP, V_GRADIENT, USE_SOLID_BGND}));
    // The ambient colour is written twice, in plain and in linear form, and the reader accepts
    // either.
    EXPECT_EQ(ChildTags(Find(mdata, AMBIENT_LIGHT)),
              (std::vector<std::int32_t>{COLOR_F, LIN_COLOR_F}));
    EXPECT_EQ(static_cast<FtkIntData*>(FtkReadChunkData(Find(mdata, MESH_VERSION)))->value, 3);
    FtkMeshSettingsRecord* read = nullptr;
    FtkGetMeshSettings(reloaded, &read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->shadowMapSize, 1024);
    EXPECT_FLOAT_EQ(read->objectConstants.y, 2);
    // The comparison needs the record that was put, which is why that one is released last.
    EXPECT_FLOAT_EQ(read->ambientColor.red, settings->ambientColor.red);
    FtkReleaseMeshSettings(&read);
    FtkReleaseMeshSettings(&settings);
}

std::string Material(const std::string& children) {
    return Chunk(MAT_ENTRY, Chunk(MAT_NAME, Text("M")) + children);
}

FtkMaterialRecord* ReadFirstMaterial(FtkDatabase* database) {
    FtkMaterialRecord* material = nullptr;
    // The pointer starts as null, so a failed read can be told from a good one. The caller
    // releases the record.
    FtkGetMaterialByIndex(database, 0, &material);
    return material;
}

TEST_F(FtkEntities, MaterialColoursPercentagesAndTiling) {
    const struct {
        unsigned tiling;
        int expectedTiling;
        int expectedTint;
    } tilings[] = {{0x11, 2, 0}, {0x01, 3, 0}, {0xC0, 1, 3}, {0x200, 1, 4}, {0x40, 1, 1}};
    for (const auto& entry : tilings) {
        // The diffuse colour is red in plain and green in linear form, and the linear one must
        // win. MAT_MAP_COL1 holds its three bytes directly, without a colour chunk inside.
        FtkDatabase* database = LoadMeshData(Material(
            Chunk(MAT_DIFFUSE, Color24(COLOR_24, 255, 0, 0) + Color24(LIN_COLOR_24, 0, 255, 0)) +
            Chunk(MAT_SHININESS, Chunk(INT_PERCENTAGE, U16(45))) +
            Chunk(MAT_TEXMAP, Chunk(MAT_MAPNAME, Text("A.TGA")) +
                                  Chunk(MAT_MAP_TILING, U16(entry.tiling)) +
                                  Color24(MAT_MAP_COL1, 0, 0, 255))));
        ASSERT_NE(database, nullptr);
        FtkMaterialRecord* material = ReadFirstMaterial(database);
        ASSERT_NE(material, nullptr);
        EXPECT_FLOAT_EQ(material->diffuse.green, 1.0f);
        EXPECT_FLOAT_EQ(material->diffuse.red, 0.0f);
        // No ambient colour is in the file, so the record keeps 0. The percentage 45 comes back as
        // the fraction 0.45.
        EXPECT_FLOAT_EQ(material->ambient.red, 0.0f);
        EXPECT_FLOAT_EQ(material->shininess, 0.45f);
        EXPECT_EQ(material->texMap.tiling, entry.expectedTiling) << entry.tiling;
        EXPECT_EQ(material->texMap.tint, entry.expectedTint) << entry.tiling;
        EXPECT_FLOAT_EQ(material->texMap.col1.blue, 1.0f);
        FtkReleaseMaterial(&material);
    }
}

TEST_F(FtkEntities, MaterialsPassOverChunksTheyDoNotHoldAndReadFloatColours) {
    const struct {
        std::string children;
        float ambientRed;
    } cases[] = {{Chunk(MAT_DECAL, ""), 0.0f},
                 {Chunk(MAT_BUMP_PERCENT, U16(5)), 0.0f},
                 {Chunk(0xA0FF, U16(7)), 0.0f},
                 {Chunk(MAT_AMBIENT, ColorF(COLOR_F, 0.25f, 1, 1)), 0.25f},
                 {Chunk(MAT_AMBIENT, ColorF(COLOR_F, 0.25f, 1, 1) + ColorF(LIN_COLOR_F, 0.5f, 1, 1)),
                  0.5f}};
    for (const auto& entry : cases) {
        // Errors outlast a round, so they are cleared for one case not to be blamed on the next.
        FtkClearErrors();
        FtkDatabase* database = LoadMeshData(
            Material(Chunk(MAT_TWO_SIDE, "") + entry.children + Chunk(MAT_ADDITIVE, "")));
        ASSERT_NE(database, nullptr);
        FtkMaterialRecord* material = ReadFirstMaterial(database);
        EXPECT_FALSE(FtkErrorPending()) << FtkErrorList[0].code;
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->twoSide, 1);
        EXPECT_EQ(material->additive, 1);
        EXPECT_FLOAT_EQ(material->ambient.red, entry.ambientRed);
        FtkReleaseMaterial(&material);
    }
    FtkClearErrors();
}

TEST_F(FtkEntities, MaterialRecordsComeBackThroughAFile) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    FtkMaterialRecord* material = nullptr;
    FtkInitMaterial(&material);
    std::strcpy(material->name, "GLASS");
    material->diffuse = {0.2f, 0.4f, 0.6f};
    material->xpFall = -0.3f;
    material->refBlur = 0.1f;
    material->shading = 2;
    material->wireSize = 2.5f;
    material->selfIllum = material->faceMap = material->phongSoft = material->useXpFall = 1;
    std::strcpy(material->specMask.name, "SPEC.TGA");
    material->specMask.tiling = 2;
    material->specMask.tilingBit8 = 1;
    material->specMask.tint = 4;
    material->specMask.gCol = {0, 0.5f, 0};
    const char block[] = "procedural";
    // The size counts the closing zero, 11 bytes for ten letters, so that the block read back can
    // be compared as text. The record gets its own copy because releasing it releases the block
    // too.
    material->specMask.sxpSize = sizeof block;
    material->specMask.sxpData = FtkStrDup(block);
    material->texMap.percent = 0.9f;  // no name: not written
    material->useAutoCubic = 1;
    material->autoCubicParam1 = 256;
    FtkPutMaterial(database, material);
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    FtkChunk* entry = Find(reloaded->root, MAT_ENTRY);
    // The fall-off is negative, and the sign is carried by the choice of chunk: MAT_XPFALLIN holds
    // the amount, and reading it back gives -0.3.
    EXPECT_NE(Find(entry, MAT_XPFALLIN), nullptr);
    EXPECT_NE(Find(entry, MAT_SXP_SPEC_MASKDATA), nullptr);
    EXPECT_EQ(Find(entry, MAT_TEXMAP), nullptr);
    FtkChunk* reflection = Find(entry, MAT_REFLMAP);
    ASSERT_NE(reflection, nullptr);
    // An automatic cubic map makes the material write a reflection map although that map has no
    // name. Its name chunk is empty, as the check of reflMap.name at the end shows.
    EXPECT_EQ(ChildTags(reflection), (std::vector<std::int32_t>{INT_PERCENTAGE, MAT_MAPNAME}));
    EXPECT_EQ(static_cast<FtkAutoCubicData*>(FtkReadChunkData(Find(entry, MAT_ACUBIC)))->flags, 1);
    FtkMaterialRecord* read = ReadFirstMaterial(reloaded);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "GLASS");
    // Colours are stored as bytes, so they come back within one step of 1/255. The mask's 0.5 lies
    // between 127/255 and 128/255 and could not match exactly.
    EXPECT_NEAR(read->diffuse.blue, 0.6f, 1.0f / 255);
    EXPECT_FLOAT_EQ(read->xpFall, -0.3f);
    EXPECT_FLOAT_EQ(read->transparency, 0.0f);
    EXPECT_EQ(read->shading, 2);
    EXPECT_FLOAT_EQ(read->wireSize, 2.5f);
    // Four flags were set to 1, and the sum is 4 only if they come back together.
    EXPECT_EQ(read->selfIllum + read->faceMap + read->phongSoft + read->useXpFall, 4);
    EXPECT_STREQ(read->specMask.name, "SPEC.TGA");
    EXPECT_EQ(read->specMask.tiling, 2);
    EXPECT_EQ(read->specMask.tilingBit8, 1);
    EXPECT_EQ(read->specMask.tint, 4);
    EXPECT_NEAR(read->specMask.gCol.green, 0.5f, 1.0f / 255);
    // This must hold before the block is read as text, since the closing zero is part of its 11
    // bytes.
    ASSERT_EQ(read->specMask.sxpSize, sizeof block);
    EXPECT_STREQ(static_cast<const char*>(read->specMask.sxpData), block);
    EXPECT_EQ(read->useAutoCubic, 1);
    EXPECT_EQ(read->autoCubicParam1, 256);
    EXPECT_STREQ(read->reflMap.name, "");
    FtkReleaseMaterial(&read);
    FtkReleaseMaterial(&material);
}

TEST_F(FtkEntities, MapScalesAreWrittenOnlyWhenTheyDiffer) {
    const struct {
        float u, v;
        // The scales go together: with u = 1 and v = 2 both chunks are written, though u is the
        // default. NaN is unequal to 1 and counts as different.
        bool written;
    } cases[] = {{1, 2, true}, {1, 1, false}, {NAN, 1, true}};
    for (const auto& entry : cases) {
        FtkChunk* map = nullptr;
        // The chunk belongs to no database here, so the test releases it, and the children written
        // below it go with it.
        FtkInitChunkAs(&map, MAT_TEXMAP);
        FtkTextureMapRecord record;
        FtkInitTextureMap(&record);
        std::strcpy(record.name, "X.TGA");
        record.uScale = entry.u;
        record.vScale = entry.v;
        FtkWriteTextureMap(map, &record);
        EXPECT_EQ(Find(map, MAT_MAP_USCALE) != nullptr, entry.written);
        EXPECT_EQ(Find(map, MAT_MAP_VSCALE) != nullptr, entry.written);
        FtkReleaseChunk(&map);
    }
}

TEST_F(FtkEntities, PuttingAMaterialTwiceReplacesItInPlace) {
    FtkDatabase* database = LoadMeshData(
        Material(Chunk(XDATA_SECTION, Chunk(XDATA_ENTRY, Chunk(XDATA_APPNAME, Text("APP"))))) +
        Chunk(MAT_ENTRY, Chunk(MAT_NAME, Text("OTHER"))));
    ASSERT_NE(database, nullptr);
    FtkMaterialRecord* material = nullptr;
    FtkInitMaterial(&material);
    std::strcpy(material->name, "M");
    // The first put meets an entry loaded from a file, the second one that a put has written. In
    // both cases the entry keeps its place at index 0 and "OTHER" stays beside it.
    FtkPutMaterial(database, material);
    FtkPutMaterial(database, material);
    EXPECT_EQ(FtkGetMaterialCount(database), 2u);
    FtkChunk* first = FtkGetMaterialChunkByIndex(database, 0);
    ASSERT_NE(first, nullptr);
    // The record knows nothing of the application data in the loaded entry, so the puts have to
    // carry it over from the old chunk.
    EXPECT_NE(Find(first, XDATA_APPNAME), nullptr);
    FtkReleaseMaterial(&material);
    EXPECT_FALSE(FtkErrorFlag);
}

TEST_F(FtkEntities, MeshRecordsSizeTheirArrays) {
    FtkMeshRecord* mesh = nullptr;
    FtkInitMesh(&mesh, 3, 1, kFtkMeshTexVertices | kFtkMeshSmoothGroups);
    ASSERT_NE(mesh, nullptr);
    // Asking for texture vertices gives as many as there are vertices. A new face refers to
    // vertices 0, 1 and 2, and arrays that were not asked for, such as the vertex flags, stay
    // null.
    EXPECT_EQ(mesh->texVertexCount, 3);
    EXPECT_FLOAT_EQ(mesh->vertices[2].z, 0.0f);
    EXPECT_EQ(mesh->faces[0].b, 1);
    EXPECT_EQ(mesh->faces[0].c, 2);
    EXPECT_EQ(mesh->smoothGroups[0], 0u);
    EXPECT_EQ(mesh->vertexFlags, nullptr);
    mesh->vertexCount = 0;
    // The arrays follow the counts in the record, so the count is set first and then the call is
    // made. A count of 0 releases the array and leaves null.
    FtkSizeMeshArrays(mesh, kFtkMeshVertices);
    EXPECT_EQ(mesh->vertices, nullptr);
    mesh->materialFaceCount = 1;
    FtkSizeMeshArrays(mesh, kFtkMeshMaterialFaces);
    // With one group the only valid index is 0, so index 1 is refused with an error and the error
    // is cleared before going on.
    FtkInitMeshMaterialFaces(mesh, 1, 4);
    EXPECT_EQ(FtkErrorList[0].code, ERR_INVALID_DATA);
    FtkClearErrors();
    FtkInitMeshMaterialFaces(mesh, 0, 4);
    ASSERT_NE(mesh->materialFaces[0].faces, nullptr);
    mesh->materialFaceCount = 3;
    FtkSizeMeshArrays(mesh, kFtkMeshMaterialFaces);
    // Groups added by growing from 1 to 3 start without a face list, so releasing the mesh does
    // not meet a stray pointer.
    EXPECT_EQ(mesh->materialFaces[2].faces, nullptr);
    FtkReleaseMesh(&mesh);
    EXPECT_EQ(mesh, nullptr);
}

TEST_F(FtkEntities, MeshRecordsComeBackThroughAFile) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    PutBox(database, "BOX");
    FtkDatabase* reloaded = Reload(database);
    ASSERT_NE(reloaded, nullptr);
    FtkMeshRecord* mesh = nullptr;
    FtkGetMeshByIndex(reloaded, 0, &mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "BOX");
    ASSERT_EQ(mesh->vertexCount, kBoxVertices);
    ASSERT_EQ(mesh->faceCount, kBoxFaces);
    ASSERT_EQ(mesh->vertexFlagCount, kBoxVertices);
    for (int i = 0; i < kBoxVertices; ++i) {
        const FtkPoint vertex = BoxVertex(i);
        // Vertices are compared bit for bit, since floats are stored in the file as they are.
        EXPECT_EQ(std::memcmp(&mesh->vertices[i], &vertex, sizeof vertex), 0);
        EXPECT_EQ(mesh->vertexFlags[i], i);
    }
    for (int i = 0; i < kBoxFaces; ++i) {
        const FtkFace face = BoxFace(i);
        EXPECT_EQ(std::memcmp(&mesh->faces[i], &face, sizeof face), 0);
        // Two faces share a group bit: faces 0 and 1 have 1, faces 2 and 3 have 2, and so on.
        EXPECT_EQ(mesh->smoothGroups[i], 1u << (i / 2));
    }
    ASSERT_EQ(mesh->materialFaceCount, 2);
    EXPECT_STREQ(mesh->materialFaces[1].name, "BRICK");
    EXPECT_EQ(mesh->materialFaces[1].faces[5], 11);
    EXPECT_EQ(mesh->hidden, 1);
    EXPECT_EQ(mesh->meshColor, 3);
    EXPECT_FLOAT_EQ(mesh->matrix[11], 30.0f);
    FtkReleaseMesh(&mesh);
}

TEST_F(FtkEntities, OnlyNamedObjectsWithAMeshAreMeshes) {
    const std::string tri =
        Chunk(N_TRI_OBJECT,
              Chunk(POINT_ARRAY, U16(1) + F32(1) + F32(2) + F32(3)) + Chunk(OLD_MAT_GROUP, "junk"));
    FtkDatabase* database =
        LoadMeshData(Chunk(NAMED_OBJECT, Text("FIRST") + tri) +
                     Chunk(NAMED_OBJECT, Text("CAM") + Chunk(N_CAMERA, std::string(32, '\0'))) +
                     Chunk(NAMED_OBJECT, Text("SECOND") + tri + Chunk(OBJ_FROZEN, "")));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(FtkGetMeshCount(database), 2u);
    FtkMeshRecord* mesh = nullptr;
    // The index counts meshes and not named objects: "SECOND" is the third object but mesh number
    // 1, because the camera between is passed over.
    FtkGetMeshByIndex(database, 1, &mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "SECOND");
    EXPECT_EQ(mesh->frozen, 1);
    EXPECT_FLOAT_EQ(mesh->vertices[0].y, 2.0f);
    FtkChunk* camera = nullptr;
    FtkFindNamedObject(database, "CAM", &camera);
    // Reading an object without a mesh directly is an error, while counting and indexing simply
    // leave such objects out.
    FtkReadMesh(camera, &mesh);
    EXPECT_EQ(FtkErrorList[0].code, ERR_WRONG_OBJECT);
    FtkReleaseMesh(&mesh);
}

// A face array of faces given as index triples, with the material groups given.
std::string Faces(const std::vector<std::vector<int>>& faces, const std::string& children) {
    // The body is the face count, then three vertex indexes and a flag word of 0 for each face.
    // The child chunks follow within the same FACE_ARRAY.
    std::string body = U16(static_cast<unsigned>(faces.size()));
    for (const auto& face : faces) body += U16(face[0]) + U16(face[1]) + U16(face[2]) + U16(0);
    return Chunk(FACE_ARRAY, body + children);
}

std::string Group(const std::string& name, const std::vector<int>& faces) {
    std::string body = Text(name) + U16(static_cast<unsigned>(faces.size()));
    for (int face : faces) body += U16(face);
    return Chunk(MSH_MAT_GROUP, body);
}

std::string Points(int count) {
    std::string body = U16(count);
    // The points lie on the x axis at 0, 1, 2 and so on, so each can be told from the others.
    for (int i = 0; i < count; ++i) body += F32(i) + F32(0) + F32(0);
    return Chunk(POINT_ARRAY, body);
}

TEST_F(FtkEntities, MeshesDropWhatDoesNotHoldTogether) {
    // There are three smoothing values for four faces in the file.
    std::string smooth;
    for (int i = 0; i < 3; ++i) smooth += U32(1u << i);
    // Face 1 names vertex 9, but there are only four points. Group "A" names that face and also a
    // face 40 that does not exist, and group "C" is empty.
    const std::string faces = Faces(
        {{0, 1, 2}, {0, 9, 2}, {1, 2, 3}, {3, 2, 1}},
        Group("A", {0, 1, 2, 40}) + Group("B", {3}) + Group("C", {}) + Chunk(SMOOTH_GROUP, smooth));
    const std::string texels = Chunk(TEX_VERTS, U16(2) + std::string(16, '\0'));
    FtkDatabase* database = LoadMeshData(
        Chunk(NAMED_OBJECT, Text("BAD") + Chunk(N_TRI_OBJECT, Points(4) + texels + faces)));
    ASSERT_NE(database, nullptr);
    FtkMeshRecord* mesh = nullptr;
    FtkGetMeshByIndex(database, 0, &mesh);
    ASSERT_NE(mesh, nullptr);
    ASSERT_FALSE(FtkErrorFlag);
    EXPECT_EQ(mesh->faceCount, 3);
    // Faces 0, 2 and 3 remain and move up to 0, 1 and 2, so index 1 now holds the face {1, 2, 3}.
    EXPECT_EQ(mesh->faces[1].a, 1);
    EXPECT_EQ(mesh->droppedFaces, 1u);
    // The smoothing list is measured against the four faces of the file and dropped whole,
    // although three faces remain in the end. The two texture vertices for four points fare the
    // same.
    EXPECT_EQ(mesh->smoothGroups, nullptr);
    EXPECT_EQ(mesh->droppedSmoothGroups, 1);
    EXPECT_EQ(mesh->texVertexCount, 0);
    EXPECT_EQ(mesh->droppedTexVertices, 1);
    ASSERT_EQ(mesh->materialFaceCount, 3);
    // Group entries are renumbered with the faces: "A" goes from {0, 1, 2, 40} to {0, 1}, since
    // old face 2 is now 1, and "B" goes from {3} to {2}. The two entries lost from "A" are the
    // count checked below, and the empty "C" stays as a group.
    EXPECT_EQ(mesh->materialFaces[0].faceCount, 2);
    EXPECT_EQ(mesh->materialFaces[0].faces[1], 1);
    EXPECT_EQ(mesh->materialFaces[1].faces[0], 2);
    EXPECT_EQ(mesh->materialFaces[2].faceCount, 0);
    EXPECT_EQ(mesh->materialFaces[2].faces, nullptr);
    EXPECT_EQ(mesh->droppedMaterialFaces, 2u);
    FtkReleaseMesh(&mesh);
}

TEST_F(FtkEntities, PuttingMeshesWritesOnlyWhatTheyHold) {
    FtkDatabase* database = LoadMeshData(
        Chunk(NAMED_OBJECT,
              Text("M") + Chunk(N_TRI_OBJECT, "") +
                  Chunk(XDATA_SECTION, Chunk(XDATA_ENTRY, Chunk(XDATA_APPNAME, Text("A"))))));
    ASSERT_NE(database, nullptr);
    FtkMeshRecord* mesh = nullptr;
    // The mesh has points but no faces, so its smoothing groups and its one material group have
    // nothing to refer to.
    FtkInitMesh(&mesh, 3, 0, kFtkMeshSmoothGroups);
    std::strcpy(mesh->name, "M");
    mesh->procedural = 1;
    mesh->materialFaceCount = 1;
    FtkSizeMeshArrays(mesh, kFtkMeshMaterialFaces);
    FtkPutMesh(database, mesh);
    FtkPutMesh(database, mesh);
    ASSERT_FALSE(FtkErrorFlag);
    EXPECT_EQ(FtkGetMeshCount(database), 1u);
    FtkChunk* named = nullptr;
    FtkFindNamedObject(database, "M", &named);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(ChildTags(named), (std::vector<std::int32_t>{N_TRI_OBJECT}));
    // Nothing is written for faces, smoothing or material groups. The application data was loaded
    // as a child of the named object and now stands below N_TRI_OBJECT, once, even after two puts.
    EXPECT_EQ(ChildTags(named->children),
              (std::vector<std::int32_t>{POINT_ARRAY, MESH_MATRIX, MESH_COLOR, XDATA_SECTION}));
    FtkReleaseMesh(&mesh);
}

}  // namespace
}  // namespace ftk_test
