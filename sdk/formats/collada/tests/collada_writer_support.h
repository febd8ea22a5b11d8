#pragma once
// The write of a scene through the Collada writer's KVizWriter operations, and a look at the
// written document through libxml2.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/tests/collada_test_support.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

// Shorthands of the layer elements' modes, for the tests that build layers.
inline constexpr auto eByControlPoint = KVizLayerElement::eByControlPoint;
inline constexpr auto eByPolygon = KVizLayerElement::eByPolygon;
inline constexpr auto eByPolygonVertex = KVizLayerElement::eByPolygonVertex;
inline constexpr auto eAllSame = KVizLayerElement::eAllSame;
inline constexpr auto eDirect = KVizLayerElement::eDirect;
inline constexpr auto eIndex = KVizLayerElement::eIndex;
inline constexpr auto eIndexToDirect = KVizLayerElement::eIndexToDirect;

// A parsed document, freed with the object.
class ColladaDocument {
public:
    explicit ColladaDocument(const std::string& path)
        : mDocument(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {}
    ~ColladaDocument() {
        if (mDocument) xmlFreeDoc(mDocument);
    }
    ColladaDocument(const ColladaDocument&) = delete;
    ColladaDocument& operator=(const ColladaDocument&) = delete;

    bool IsValid() const { return mDocument != nullptr; }
    xmlNode* Root() const { return mDocument ? xmlDocGetRootElement(mDocument) : nullptr; }
    // The element at the path of child names from the root ("library_geometries/geometry"); an
    // entry "name#id" takes the child of that id.
    xmlNode* Find(const std::string& path) const {
        xmlNode* element = Root();
        std::size_t start = 0;
        while (element && start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string step = path.substr(start, end - start);
            const std::size_t hash = step.find('#');
            if (hash == std::string::npos) {
                element = DaeFindChildByName(element, step.c_str());
            } else {
                xmlNode* found = DaeFindChildById(element, step.substr(hash + 1).c_str());
                element = DaeIsNamed(found, step.substr(0, hash).c_str()) ? found : nullptr;
            }
            start = end + 1;
        }
        return element;
    }
    static std::vector<std::string> ChildNames(const xmlNode* parent) {
        std::vector<std::string> names;
        for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
            names.emplace_back(DaeName(child));
        }
        return names;
    }
    static std::vector<xmlNode*> Children(const xmlNode* parent, const char* name) {
        std::vector<xmlNode*> found;
        DaeFindChildrenByName(parent, name, found);
        return found;
    }
    static std::string Attribute(const xmlNode* element, const char* name) {
        return DaeGetAttribute(element, name).Buffer();
    }
    static std::string Text(const xmlNode* element) { return DaeGetContent(element).Buffer(); }

    // Every reference of the document that names nothing in it: a "#id" in a "url", "source" or
    // "target" attribute without an element of that id, a "texture" naming no image, a polygon
    // group's "material" that no "instance_material" binds.
    std::vector<std::string> DanglingReferences() const {
        std::set<std::string> ids;
        std::set<std::string> images;
        std::set<std::string> symbols;
        Walk(Root(), [&](xmlNode* element) {
            const std::string id = Attribute(element, "id");
            if (!id.empty()) ids.insert(id);
            if (!id.empty() && DaeIsNamed(element, "image")) images.insert(id);
            if (DaeIsNamed(element, "instance_material"))
                symbols.insert(Attribute(element, "symbol"));
        });
        std::vector<std::string> dangling;
        Walk(Root(), [&](xmlNode* element) {
            for (const char* name : {"url", "source", "target"}) {
                const std::string value = Attribute(element, name);
                if (!value.empty() && value[0] == '#' && !ids.count(value.substr(1))) {
                    dangling.push_back(std::string(DaeName(element)) + " " + name + "=" + value);
                }
            }
            if (DaeIsNamed(element, "texture") && DaeHasAttribute(element, "texture") &&
                !images.count(Attribute(element, "texture"))) {
                dangling.push_back("texture=" + Attribute(element, "texture"));
            }
            const std::string material = Attribute(element, "material");
            if (!material.empty() && !symbols.count(material)) {
                dangling.push_back(std::string(DaeName(element)) + " material=" + material);
            }
        });
        return dangling;
    }

    template <class Visit>
    static void Walk(xmlNode* element, Visit visit) {
        if (!element) return;
        visit(element);
        for (xmlNode* child = DaeFirstElement(element); child; child = DaeNextElement(child)) {
            Walk(child, visit);
        }
    }

private:
    xmlDoc* mDocument;
};

// A layer element of the mesh's layer (made when missing), with its modes, direct values and
// index entries.
template <class Element, class T>
Element* AddLayerElement(KVizMesh* mesh, int layer, Element* element,
                         KVizLayerElement::EMappingMode mapping,
                         KVizLayerElement::EReferenceMode reference, const std::vector<T>& direct,
                         const std::vector<int>& index = {}) {
    while (mesh->GetLayerCount() <= layer) mesh->CreateLayer();
    element->SetMappingMode(mapping);
    element->SetReferenceMode(reference);
    for (const T& value : direct) element->AddDirect(value);
    for (int entry : index) element->GetIndexArray().Add(entry);
    return element;
}

class ColladaWriterTest : public ColladaTest {
public:
    KVizSdkManager& Manager() { return *mManager; }
    // A node named name under the scene's root holding a mesh of the points and polygons.
    KVizMesh* AddMesh(KVizScene* scene, const char* name, const std::vector<KVizVec4>& points,
                      const std::vector<std::vector<int>>& polygons) {
        KVizNode* node = mManager->CreateKVizNode(name);
        KVizMesh* mesh = mManager->CreateKVizMesh("");
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) mesh->GetControlPoints()[i] = points[i];
        for (const std::vector<int>& polygon : polygons) {
            mesh->BeginPolygon();
            for (int index : polygon) mesh->AddPolygon(index);
        }
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        return mesh;
    }
    // A quad and a triangle sharing an edge: five points, seven polygon vertices.
    KVizMesh* AddQuadAndTriangle(KVizScene* scene, const char* name) {
        return AddMesh(scene, name,
                       {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {2, 0.5, 0.25, 1}},
                       {{0, 1, 2, 3}, {1, 4, 2}});
    }
    KVizLayerElementMaterial* SetMaterials(KVizMesh* mesh, int layer,
                                           KVizLayerElement::EMappingMode mapping,
                                           KVizLayerElement::EReferenceMode reference,
                                           const std::vector<KVizSurfaceMaterial*>& materials,
                                           const std::vector<int>& index = {}) {
        auto* element = AddLayerElement(mesh, layer, mManager->CreateLayerElementMaterial(""),
                                        mapping, reference, materials, index);
        mesh->GetLayer(layer)->SetMaterials(element);
        return element;
    }
    KVizLayerElementTexture* SetTextures(KVizMesh* mesh, int layer, int channel,
                                         KVizLayerElement::EMappingMode mapping,
                                         KVizLayerElement::EReferenceMode reference,
                                         const std::vector<KVizTexture*>& textures,
                                         const std::vector<int>& index = {}) {
        auto* element = AddLayerElement(mesh, layer, mManager->CreateLayerElementTexture(""),
                                        mapping, reference, textures, index);
        mesh->GetLayer(layer)->SetTextures(channel, element);
        return element;
    }
    KVizSurfaceLambert* Lambert(const char* name, vizVectorTemplate3<double> diffuse) {
        KVizSurfaceLambert* material = KVizSurfaceLambert::Create(mManager.get(), name);
        material->GetDiffuseColor().Set(diffuse);
        return material;
    }
    // A texture of the model's material (a new texture is its own material).
    KVizTexture* Texture(const char* name, const char* file) {
        KVizTexture* texture = KVizTexture::Create(mManager.get(), name);
        texture->SetFileName(file);
        texture->SetMaterialUse(KVizTexture::eModelMaterial);
        return texture;
    }

    // Whether xmllint finds the file well-formed (skipped when xmllint is missing) and valid
    // against the COLLADA 1.4.1 schema (when pycollada's copy of it was found).
    static void ExpectValid(const std::string& path) {
        if (std::system("command -v xmllint > /dev/null 2>&1") != 0) return;
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << path;
#ifdef TREVANE_COLLADA_SCHEMA
        const std::string validate = std::string("xmllint --noout --nonet --schema '") +
                                     TREVANE_COLLADA_SCHEMA + "' '" + path + "'";
        EXPECT_EQ(std::system(validate.c_str()), 0) << path;
#endif
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

protected:
    // Writes the scene to path with the writer's own options, changed by the setter when one is
    // given; true when FileCreate, Write and FileClose all succeed.
    template <class Setter>
    bool WriteScene(KVizScene* scene, const std::string& path, Setter setter) {
        KVizWriterCollada writer(mManager.get());
        return WriteWith(writer, scene, path, setter);
    }
    bool WriteScene(KVizScene* scene, const std::string& path) {
        return WriteScene(scene, path, [](KVizStreamOptions&) {});
    }
    template <class Setter>
    bool WriteWith(KVizWriterCollada& writer, KVizScene* scene, const std::string& path,
                   Setter setter) {
        if (!writer.FileCreate(path.c_str())) {
            mWriterError = writer.GetLastErrorCode();
            return false;
        }
        KVizStreamOptions* options = writer.GetWriteOptions();
        setter(*options);
        bool written = writer.Write(scene, options);
        options->Destroy();
        written = writer.FileClose() && written;
        mWriterError = writer.GetLastErrorCode();
        return written;
    }

    int mWriterError = -1;
};
