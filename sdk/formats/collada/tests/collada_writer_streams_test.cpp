// A mesh's arrays and polygon lists are printed into the file while the document is saved: the
// replacement of their markers in the saved pieces, the texts of a mesh large enough to span many
// pieces, a write that fails anywhere in them, and values that are not numbers.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "formats/collada/kviz_collada_dae_streams_internal.h"
#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_scene_info.h"

namespace {

using Writer = ColladaWriterTest;

std::string Marker(DaeStreamedTexts& texts, const std::string& text) {
    xmlNode* node =
        texts.Add(nullptr, [text](DaeTextPrinter& out) { out.Text(text.data(), text.size()); });
    const std::string marker = reinterpret_cast<const char*>(node->content);
    xmlFreeNode(node);
    return marker;
}

// The saved pieces, cut anywhere (a marker or the "<" before one split between two pieces, or
// passed byte by byte), come out with each marker replaced by its text and everything else as
// it was, a lone byte 1 and a "<" ending the document included.
TEST(StreamedTexts, MarkersAreReplacedWhereverThePiecesAreCut) {
    DaeStreamedTexts texts;
    const std::string first = Marker(texts, "\n1.000000 2.000000\n");
    const std::string second = Marker(texts, "<p>0 1 2</p>");
    const std::string saved = "<a>\x01<b>" + first + "</b><c x=\"&lt;\x01\">" + second + "</c><";
    const std::string expected =
        "<a>\x01<b>\n1.000000 2.000000\n</b><c x=\"&lt;\x01\"><p>0 1 2</p></c><";
    for (std::size_t step : {saved.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        for (std::size_t cut = 0; cut <= saved.size(); ++cut) {
            SCOPED_TRACE("step " + std::to_string(step) + " cut " + std::to_string(cut));
            DaeStreamedTexts again;
            Marker(again, "\n1.000000 2.000000\n");
            Marker(again, "<p>0 1 2</p>");
            std::string out;
            const DaeByteOutput output = [&out](const char* bytes, std::size_t size) {
                out.append(bytes, size);
                return true;
            };
            // One cut where the pieces of that step start over.
            for (std::size_t at = 0; at < saved.size();) {
                const std::size_t size = at < cut ? std::min(step, cut - at) : step;
                ASSERT_TRUE(
                    again.Pass(saved.data() + at, std::min(size, saved.size() - at), output));
                at += size;
            }
            ASSERT_TRUE(again.Finish(output));
            EXPECT_EQ(out, expected);
        }
    }
    // A marker of no text, or of one already printed, fails the save.
    std::string out;
    const DaeByteOutput output = [&out](const char* bytes, std::size_t size) {
        out.append(bytes, size);
        return true;
    };
    EXPECT_TRUE(texts.Pass(first.data(), first.size(), output));
    EXPECT_FALSE(texts.Pass(first.data(), first.size(), output));
    texts.Clear();
    EXPECT_FALSE(texts.Pass(second.data(), second.size(), output));
}

// A grid of points with a normal and a colour per point, a UV per polygon vertex through an
// index, and two materials alternating by polygon: a document of many saved pieces.
KVizMesh* AddGrid(Writer& test, KVizScene* scene, int side) {
    std::vector<KVizVec4> points;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            points.emplace_back(x * 0.125, y * -0.25, std::sin(x + y), 1);
    }
    std::vector<std::vector<int>> quads;
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x;
            quads.push_back({a, a + 1, a + side + 1, a + side});
        }
    }
    KVizMesh* mesh = test.AddMesh(scene, "Grid", points, quads);
    KVizSdkManager& manager = test.Manager();
    std::vector<KVizVec4> normals;
    std::vector<KVizColorRGBA> colors;
    for (std::size_t i = 0; i < points.size(); ++i) {
        normals.emplace_back(0, std::cos(i * 0.01), std::sin(i * 0.01), 0);
        colors.emplace_back(i % 7 / 7.0, 0.5, 1.0, 1.0);
    }
    std::vector<int> uvIndex;
    for (std::size_t i = 0; i < 4 * quads.size(); ++i) uvIndex.push_back(static_cast<int>(i % 4));
    auto* normalElement = AddLayerElement(mesh, 0, manager.CreateLayerElementNormal(""),
                                          eByControlPoint, eDirect, normals);
    auto* colorElement = AddLayerElement(mesh, 0, manager.CreateLayerElementVertexColor(""),
                                         eByControlPoint, eDirect, colors);
    auto* uvElement =
        AddLayerElement(mesh, 0, manager.CreateLayerElementUV(""), eByPolygonVertex, eIndexToDirect,
                        std::vector<KVizVec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, uvIndex);
    mesh->GetLayer(0)->SetNormals(normalElement);
    mesh->GetLayer(0)->SetVertexColors(colorElement);
    mesh->GetLayer(0)->SetUVs(uvElement);
    std::vector<int> materialIndex;
    for (std::size_t i = 0; i < quads.size(); ++i) materialIndex.push_back(static_cast<int>(i % 2));
    test.SetMaterials(mesh, 0, eByPolygon, eIndexToDirect,
                      {test.Lambert("Red", {1, 0, 0}), test.Lambert("Blue", {0, 0, 1})},
                      materialIndex);
    return mesh;
}

std::string Fixed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The text of an array of count items of the given components, one item a line.
template <class Get>
std::string ArrayText(bool leadingBreak, int count, int components, Get get) {
    std::string text = leadingBreak ? "\n" : "";
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < components; ++c) {
            text += Fixed(get(i, c)) + (c + 1 == components ? "\n" : " ");
        }
    }
    return text;
}

class StreamedWriter : public Writer {
protected:
    KVizScene* GridScene() {
        KVizScene* scene = mManager->CreateKVizScene();
        mMesh = AddGrid(*this, scene, 60);
        return scene;
    }
    KVizMesh* mMesh = nullptr;
};

// Every array and polygon list of a mesh large enough to span many saved pieces comes out whole,
// number for number as "%f" prints it, where its element is.
TEST_F(StreamedWriter, LargeTextsComeOutWholeWhereTheirElementsAre) {
    KVizScene* scene = GridScene();
    const std::string path = Path("grid.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ExpectValid(path);
    ColladaDocument document(path);
    ASSERT_TRUE(document.IsValid());
    const int points = mMesh->GetControlPointsCount();
    const KVizLayer* layer = mMesh->GetLayer(0);
    const std::string mesh = "library_geometries/geometry#Grid-lib/mesh/";
    const struct {
        const char* mSource;
        std::string mText;
    } arrays[] = {
        {"source#Grid-lib-Position",
         ArrayText(true, points, 3,
                   [this](int i, int c) { return mMesh->GetControlPoints()[i][c]; })},
        {"source#Grid-lib-Normal0",
         ArrayText(true, points, 3,
                   [layer](int i, int c) { return layer->GetNormals()->GetDirectAt(i)[c]; })},
        {"source#Grid-lib-UV0",
         "\n0.000000 0.000000\n1.000000 0.000000\n1.000000 1.000000\n"
         "0.000000 1.000000\n"},
        {"source#Grid-lib-VertexColors0",
         ArrayText(
             false, points, 4,
             [layer](int i, int c) { return layer->GetVertexColors()->GetDirectAt(i).Get(c); })},
    };
    for (const auto& array : arrays) {
        SCOPED_TRACE(array.mSource);
        xmlNode* source = document.Find(mesh + array.mSource);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(ColladaDocument::Text(DaeFindChildByName(source, "float_array")), array.mText);
    }
    // The polygons alternate between the materials: each list holds every other one, its
    // corners' points, normals (the point's), UVs (the corner's own) and colours (the point's).
    const std::vector<xmlNode*> lists =
        ColladaDocument::Children(document.Find(mesh.substr(0, mesh.size() - 1)), "polygons");
    ASSERT_EQ(lists.size(), 2u);
    for (int m = 0; m < 2; ++m) {
        const std::vector<xmlNode*> written = ColladaDocument::Children(lists[m], "p");
        ASSERT_EQ(written.size(), static_cast<std::size_t>((mMesh->GetPolygonCount() + 1 - m) / 2));
        for (std::size_t k = 0; k < written.size(); ++k) {
            const int p = static_cast<int>(2 * k) + m;
            std::string expected;
            for (int j = 0; j < 4; ++j) {
                const std::string c = std::to_string(mMesh->GetPolygonVertex(p, j));
                expected += (j ? " " : "") + c + " " + c + " " + std::to_string(j) + " " + c;
            }
            ASSERT_EQ(ColladaDocument::Text(written[k]), expected) << "polygon " << p;
        }
    }
}

// A writer whose output takes only so many bytes: a disk that fills up there.
class CappedWriter : public KVizWriterCollada {
public:
    CappedWriter(KVizSdkManager* manager, std::size_t cap)
        : KVizWriterCollada(manager), mCap(cap) {}

protected:
    bool WriteBytes(const char* bytes, std::size_t size) override {
        if (mTaken + size > mCap) return false;
        mTaken += size;
        return KVizWriterCollada::WriteBytes(bytes, size);
    }

private:
    std::size_t mCap;
    std::size_t mTaken = 0;
};

// A disk that fills up anywhere, in the middle of a printed array or polygon list too, fails the
// write as "Out of disk space" and leaves the previous file; a disk of just the document's size
// takes it whole. Either way every value written as 0 is counted, those after the failure too.
TEST_F(StreamedWriter, ADiskFillingUpAnywhereFailsTheWriteAndKeepsThePreviousFile) {
    KVizScene* scene = GridScene();
    mMesh->GetControlPoints()[3][1] = std::numeric_limits<double>::quiet_NaN();
    const int last = mMesh->GetControlPointsCount() - 1;
    mMesh->GetLayer(0)->GetNormals()->SetDirectAt(
        last, KVizVec4(0, std::numeric_limits<double>::infinity(), 0, 0));
    const std::string zeros =
        "Warning: Values that are not numbers or are infinite were written as 0: 2";
    ASSERT_TRUE(WriteScene(scene, Path("whole.dae"))) << Messages();
    int writes = 1;
    const std::string whole = ReadText(Path("whole.dae"));
    const std::size_t size = whole.size();
    const std::size_t positions = whole.find("<float_array id=\"Grid-lib-Position-array\"");
    const std::size_t normals = whole.find("<float_array id=\"Grid-lib-Normal0-array\"");
    const std::size_t polygons = whole.find("<p>");
    ASSERT_NE(positions, std::string::npos);
    ASSERT_NE(normals, std::string::npos);
    ASSERT_NE(polygons, std::string::npos);
    const std::string path = WriteFile("scene.dae", "previous document");
    for (std::size_t cap : {std::size_t{0}, positions + 100, positions + 20000, normals + 30000,
                            polygons + 5, polygons + 30000, size - 20, size - 1}) {
        SCOPED_TRACE("cap " + std::to_string(cap) + " of " + std::to_string(size));
        CappedWriter writer(mManager.get(), cap);
        EXPECT_FALSE(WriteWith(writer, scene, path, [](KVizStreamOptions&) {}));
        EXPECT_EQ(mWriterError, KVizWriter::eOutOfDiskSpace);
        EXPECT_EQ(CountMessage(zeros), ++writes) << Messages();
        EXPECT_EQ(ReadText(path), "previous document");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder),
                                std::filesystem::directory_iterator()),
                  2);
    }
    CappedWriter writer(mManager.get(), size);
    ASSERT_TRUE(WriteWith(writer, scene, path, [](KVizStreamOptions&) {})) << Messages();
    EXPECT_EQ(ReadText(path).size(), size);
    EXPECT_EQ(CountMessage(zeros), ++writes);
}

// Text of the scene that looks like a marker is written as the text it is.
TEST_F(Writer, TextLikeAMarkerIsNotReplaced) {
    KVizScene* scene = mManager->CreateKVizScene();
    AddQuadAndTriangle(scene, "Body");
    const std::string lookalike = std::string("<\x01") + "0000000000";
    KVizSceneInfo* info = KVizSceneInfo::Create(mManager.get(), "");
    info->mTitle = lookalike.c_str();
    scene->SetSceneInfo(info);
    const std::string path = Path("title.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    EXPECT_NE(ReadText(path).find("<title>&lt;\x01"
                                  "0000000000</title>"),
              std::string::npos);
}

// Values of a mesh's arrays that are not numbers or are infinite are written as 0 and counted
// in the warning, whichever array holds them.
TEST_F(Writer, NonFiniteValuesOfMeshArraysAreWrittenAsZeroAndCounted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    KVizScene* scene = mManager->CreateKVizScene();
    KVizMesh* mesh =
        AddMesh(scene, "Odd", {{nan, 1, 0, 1}, {1, -inf, 0, 1}, {0, 1, inf, 1}}, {{0, 1, 2}});
    auto* normals =
        AddLayerElement(mesh, 0, mManager->CreateLayerElementNormal(""), eByControlPoint, eDirect,
                        std::vector<KVizVec4>{{0, 0, 1, 0}, {0, nan, 1, 0}, {0, 0, 1, 0}});
    auto* uvs = AddLayerElement(mesh, 0, mManager->CreateLayerElementUV(""), eByControlPoint,
                                eDirect, std::vector<KVizVec2>{{inf, 0}, {0, 0}, {1, 1}});
    mesh->GetLayer(0)->SetNormals(normals);
    mesh->GetLayer(0)->SetUVs(uvs);
    const std::string path = Path("odd.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    const std::string meshPath = "library_geometries/geometry#Odd-lib/mesh/";
    EXPECT_EQ(
        ColladaDocument::Text(document.Find(meshPath + "source#Odd-lib-Position/float_array")),
        "\n0.000000 1.000000 0.000000\n1.000000 0.000000 0.000000\n"
        "0.000000 1.000000 0.000000\n");
    EXPECT_EQ(ColladaDocument::Text(document.Find(meshPath + "source#Odd-lib-UV0/float_array")),
              "\n0.000000 0.000000\n0.000000 0.000000\n1.000000 1.000000\n");
    EXPECT_TRUE(
        HasMessage("Warning: Values that are not numbers or are infinite were written as 0: 5"))
        << Messages();
    ExpectValid(path);
}

}  // namespace
