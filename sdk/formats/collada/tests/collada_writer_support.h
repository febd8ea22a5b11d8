#pragma once
// The write of a scene through the Collada writer's KVizWriter operations, and a look at the
// written document through libxml2.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/tests/collada_test_support.h"
#include "io/kviz_stream_options.h"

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

private:
    xmlDoc* mDocument;
};

class ColladaWriterTest : public ColladaTest {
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
