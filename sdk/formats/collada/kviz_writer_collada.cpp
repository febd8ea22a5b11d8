#include "formats/collada/kviz_writer_collada.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>
#include <stdexcept>

#include "core/object/kviz_user_notification.h"
#include "core/support/kfile_path.h"
#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_collada_dae_streams_internal.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_axis_system.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_surface_material.h"

namespace {

// The namespace of the COLLADA 1.4 schema.
const char kColladaNamespace[] = "http://www.collada.org/2005/11/COLLADASchema";
const char kColladaVersion[] = "1.4.0";
const char kAuthoringTool[] = "VIZ COLLADA exporter";
// The scene renamer's Collada-write mode: ':' becomes '_', every name a valid id.
constexpr int kRenameForColladaWrite = 17;
constexpr std::size_t kStreamBufferSize = 1 << 20;

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

xmlNode* AddTextChild(xmlNode* parent, const char* name, const char* text) {
    return xmlNewTextChild(parent, nullptr, X(name), X(text));
}

void InitXml() {
    // libxml2 is set up once for the process and never torn down here: a host may use it too.
    static const bool initialized = (xmlInitParser(), true);
    (void)initialized;
}

// "YYYY-MM-DDThh:mm:ssZ" of the current time in UTC.
KString UtcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[64] = "";
    if (gmtime_r(&now, &utc)) {
        std::snprintf(text, sizeof(text), "%d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    return KString(text);
}

// libxml2's own report of a failed write; the writer reports the failure itself.
void IgnoreXmlMessage(void* /*context*/, const char* /*format*/, ...) {}

// The names of a scene's objects, put back when the snapshot ends: the ids of a document come
// from names made valid for it, and the caller's scene keeps its own.
class SceneNames {
public:
    explicit SceneNames(KVizScene* scene) {
        const int count = scene->GetSrcObjectCount();
        mNames.reserve(static_cast<std::size_t>(count));
        std::unordered_set<const KVizObject*> kept;
        auto keep = [this, &kept](KVizObject* object) {
            if (object && kept.insert(object).second) {
                mNames.push_back({object, object->GetName(), object->GetNameSpace()});
            }
        };
        for (int i = 0; i < count; ++i) keep(scene->GetSrcObject(KClassId(), i));
        // Materials a mesh holds without the scene listing them take ids of the document too.
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            KVizMesh* mesh = scene->GetNode(i) ? scene->GetNode(i)->GetMesh() : nullptr;
            for (int l = 0; mesh && l < mesh->GetLayerCount(); ++l) {
                const KVizLayerElementMaterial* materials = mesh->GetLayer(l)->GetMaterials();
                for (int m = 0; materials && m < materials->GetDirectCount(); ++m) {
                    keep(materials->GetDirectAt(m));
                }
            }
        }
    }
    SceneNames(const SceneNames&) = delete;
    SceneNames& operator=(const SceneNames&) = delete;
    ~SceneNames() {
        for (const Name& name : mNames) {
            name.mObject->SetName(name.mName.Buffer(), false);
            name.mObject->SetNameSpace(name.mNameSpace);
        }
    }

private:
    struct Name {
        KVizObject* mObject;
        KString mName;
        KString mNameSpace;
    };
    std::vector<Name> mNames;
};

// What the save's output callback hands its bytes to.
struct SaveTarget {
    DaeStreamedTexts& mStreams;
    const DaeByteOutput& mOutput;
};

struct XmlNodeDeleter {
    void operator()(xmlNode* node) const { xmlFreeNode(node); }
};
struct XmlDocDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

}  // namespace

KVizWriterCollada::KVizWriterCollada(KVizSdkManagerBase* manager) : KVizWriter(manager) {
    mFramePeriod.SetSeconds(0.03333333333333333);
}

KVizWriterCollada::~KVizWriterCollada() {
    FreeDetachedLibraries();
    if (mXmlDocument) xmlFreeDoc(mXmlDocument);
    FileClose();
}

KVizWriter* KVizCreateColladaWriter(KVizSdkManagerBase* manager, KVizExporter* /*exporter*/,
                                    int /*subIndex*/) {
    return new (std::nothrow) KVizWriterCollada(manager);
}

// ---- file ----

bool KVizWriterCollada::FileCreate(const char* fileName) {
    if (IsFileOpen()) FileClose();
    mFailed = false;
    mWritten = false;
    const KString path = fileName ? KVizPathClean(fileName) : KString();
    if (path.IsEmpty() || !mFile.Create(path.Buffer())) {
        GetError().SetLastError(eFileNotCreated, NotCreatedText(fileName).Buffer());
        mFileName.Clear();
        return false;
    }
    // The document is saved in small pieces; a large stream buffer makes few writes of them.
    std::setvbuf(mFile.GetStream(), nullptr, _IOFBF, kStreamBufferSize);
    mFileName = path;
    return true;
}

bool KVizWriterCollada::FileClose() {
    if (!mFile.IsOpen()) return true;
    // Only a whole document replaces the target: a file whose write failed, or that no write
    // reached, is removed and the target stays as it was.
    bool done = !mFailed;
    if (mFailed || !mWritten) {
        mFile.Discard();
    } else {
        done = mFile.Commit();
        if (!done) GetError().SetLastError(eOutOfDiskSpace, NotWrittenText(mFileName.Buffer()).Buffer());
    }
    mFileName.Clear();
    mWritten = false;
    return done;
}

bool KVizWriterCollada::WriteBytes(const char* bytes, std::size_t size) {
    std::FILE* stream = mFile.GetStream();
    return stream && std::fwrite(bytes, 1, size, stream) == size;
}

int KVizWriterCollada::SaveCallback(void* context, const char* bytes, int size) {
    auto* target = static_cast<SaveTarget*>(context);
    // Nothing may be thrown through libxml2: memory running out fails the save.
    try {
        if (size < 0 ||
            !target->mStreams.Pass(bytes, static_cast<std::size_t>(size), target->mOutput)) {
            return -1;
        }
    } catch (...) {
        return -1;
    }
    return size;
}

KVizStreamOptions* KVizWriterCollada::GetWriteOptions() {
    return KVizStreamOptionsColladaWriter::Create(GetSdkManager(), "");
}

// ---- messages ----

void KVizWriterCollada::AddError(KString text) {
    KVizSdkManagerBase* manager = GetSdkManager();
    if (KVizUserNotification* notification = manager ? manager->GetUserNotification() : nullptr) {
        notification->AddDetail(KVizUserNotification::eFileIONotifications,
                                KString("ERROR: ") + text);
    }
}

void KVizWriterCollada::AddWarning(KString text) {
    KVizSdkManagerBase* manager = GetSdkManager();
    if (KVizUserNotification* notification = manager ? manager->GetUserNotification() : nullptr) {
        notification->AddDetail(KVizUserNotification::eFileIONotifications,
                                KString("Warning: ") + text);
    }
}

bool KVizWriterCollada::Fail(int error) {
    if (error >= 0) GetError().SetLastError(error);
    mFailed = true;
    return false;
}

// ---- write ----

void KVizWriterCollada::FreeDetachedLibraries() {
    xmlNode** libraries[] = {&mLibraryAnimations, &mLibraryCameras, &mLibraryControllers,
                             &mLibraryGeometries, &mLibraryImages,  &mLibraryLights,
                             &mLibraryMaterials,  &mLibraryEffects, &mLibraryVisualScenes};
    for (xmlNode** library : libraries) {
        // A library already in the document is freed with it.
        if (*library && !(*library)->parent) xmlFreeNode(*library);
        *library = nullptr;
    }
}

void KVizWriterCollada::ResetDocumentState() {
    FreeDetachedLibraries();
    mShapeGeometries.clear();
    mDocumentNames.clear();
    mScene = nullptr;
    mStatus = true;
}

bool KVizWriterCollada::Write(KVizScene* scene, KVizStreamOptions* options) {
    // The streamed texts read the scene and the meshes made for the document: they go when the
    // write is over, whatever its outcome.
    struct ClearStreams {
        std::unique_ptr<DaeStreamedTexts>& mStreams;
        ~ClearStreams() {
            if (mStreams) mStreams->Clear();
        }
    } clearStreams{mStreams};
    try {
        return WriteDocument(scene, options);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    mShapeGeometries.clear();
    // The reason is the write's error, not only a message beside it.
    const char* const reason = "Not enough memory to write the document";
    AddError(reason);
    GetError().SetLastError(eUnidentifiedError, reason);
    mFailed = true;
    return false;
}

bool KVizWriterCollada::WriteDocument(KVizScene* scene, KVizStreamOptions* options) {
    auto* colladaOptions = dynamic_cast<KVizStreamOptionsColladaWriter*>(options);
    if (!colladaOptions) return Fail(eStreamOptionsNotSet);
    if (!scene || !scene->GetRootNode()) return Fail(eUnidentifiedError);
    if (!mFile.IsOpen()) return Fail(eFileNotOpened);
    // One document per file: a second one would follow the first in it.
    if (mWritten) return Fail(eUnidentifiedError);
    InitXml();
    // Made here, where running out of memory fails the write, not the writer's creation.
    if (!mStreams) mStreams = std::make_unique<DaeStreamedTexts>();
    ResetDocumentState();
    if (!CreateDocument()) throw std::bad_alloc();
    // libxml2 keeps an element or attribute whose text it could not copy, without that text, and
    // only records the failure as its last error: it is looked at before the document is saved.
    xmlResetLastError();
    options->GetOption("TRIANGULATE").GetBool(mTriangulate);
    options->GetOption("SINGLE MATRIX").GetBool(mSingleMatrix);
    mFramePeriod = colladaOptions->GetFramePeriod();

    if (!CheckHierarchyDepth(scene->GetRootNode())) {
        mFailed = true;
        return false;
    }
    const long nonFinite = DaeNonFiniteWritten();
    const SceneNames names(scene);
    PreprocessScene(*scene);
    mScene = scene;

    // The root owns every element attached to it; the libraries stay apart until the end and are
    // freed by FreeDetachedLibraries when the write stops before.
    std::unique_ptr<xmlNode, XmlNodeDeleter> root(
        collada_writer::NewDocElement(mXmlDocument, "COLLADA"));
    if (!root) return Fail(eUnidentifiedError);
    xmlNewProp(root.get(), X("xmlns"), X(kColladaNamespace));
    xmlNewProp(root.get(), X("version"), X(kColladaVersion));

    // Only an element libxml2 could not allocate is missing: the write ran out of memory.
    xmlNode* asset = ExportAsset(root.get(), scene->GetSceneInfo());
    if (!asset) throw std::bad_alloc();
    xmlNode* visualScene = ExportVisualScene(root.get(), scene);
    if (!visualScene) return Fail(eUnidentifiedError);
    ExportAmbientLight();
    if (!ExportShapeGeometries(visualScene) || !ExportAnimations(scene->GetRootNode())) {
        return Fail(eUnidentifiedError);
    }
    if (const xmlError* error = xmlGetLastError(); error && error->code == XML_ERR_NO_MEMORY) {
        throw std::bad_alloc();
    }
    // Looked at while the libraries are still apart: a failed write frees them on their own.
    const xmlNode* const parts[] = {root.get(),         mLibraryImages,      mLibraryMaterials,
                                    mLibraryEffects,    mLibraryGeometries,  mLibraryControllers,
                                    mLibraryAnimations, mLibraryLights,      mLibraryCameras,
                                    mLibraryVisualScenes};
    for (const xmlNode* part : parts) {
        if (part && HoldsNamelessItem(part)) throw std::bad_alloc();
    }
    AttachLibraries(asset);
    const bool saved = SaveDocument(root.release());
    // The mesh arrays count their values as the save prints them; those the save did not reach
    // count as well, as every value of a document given up does.
    mStreams->CountUnprinted();
    if (DaeNonFiniteWritten() != nonFinite) {
        AddWarning(KString("Values that are not numbers or are infinite were written as 0: ") +
                   static_cast<int>(DaeNonFiniteWritten() - nonFinite));
    }
    return saved;
}

// The elements around a node (COLLADA, library_visual_scenes, visual_scene) and inside its deepest
// one (a pivot node, an instance, bind_material, technique_common, instance_material...).
constexpr int kElementsAroundNodes = 10;

bool KVizWriterCollada::CheckHierarchyDepth(KVizNode* root) {
    const int deepest = kDaeMaxElementDepth - kElementsAroundNodes;
    std::vector<std::pair<KVizNode*, int>> pending;
    if (root) pending.emplace_back(root, 0);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > deepest) {
            // A reader could not read the document back.
            const KString reason = KString("Node ") + node->GetName() + " lies more than " + deepest +
                                   " levels deep: the hierarchy cannot be written.";
            AddError(reason);
            GetError().SetLastError(eUnidentifiedError, reason.Buffer());
            return false;
        }
        for (int i = 0; i < node->GetChildCount(); ++i) {
            pending.emplace_back(node->GetChild(i), depth + 1);
        }
    }
    return true;
}

bool KVizWriterCollada::CreateDocument() {
    // Elements left from a failed write were freed by ResetDocumentState: nothing of the old
    // document is still in use.
    if (mXmlDocument) xmlFreeDoc(mXmlDocument);
    mXmlDocument = xmlNewDoc(X("1.0"));
    if (!mXmlDocument) return false;
    // Every element is made in the document from the start, so that its dictionary holds each
    // element and attribute name once: a large scene otherwise copies the same few names for
    // every element and attribute. The document frees the dictionary with itself.
    mXmlDocument->dict = xmlDictCreate();
    return mXmlDocument->dict != nullptr;
}

// libxml2 says nothing when its dictionary cannot hold an element's or attribute's name: the item
// is made without one. One look over the document before it is saved finds any.
bool KVizWriterCollada::HoldsNamelessItem(const xmlNode* root) {
    std::vector<const xmlNode*> pending{root};
    while (!pending.empty()) {
        const xmlNode* node = pending.back();
        pending.pop_back();
        if (!node->name) return true;
        if (node->type != XML_ELEMENT_NODE) continue;
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            if (!attribute->name) return true;
        }
        for (const xmlNode* child = node->children; child; child = child->next) pending.push_back(child);
    }
    return false;
}

bool KVizWriterCollada::SaveDocument(xmlNode* root) {
    // The libraries are in the tree now and go with it, whatever happens.
    std::unique_ptr<xmlNode, XmlNodeDeleter> rootOwner(root);
    mLibraryAnimations = mLibraryCameras = mLibraryControllers = mLibraryGeometries = nullptr;
    mLibraryImages = mLibraryLights = mLibraryMaterials = mLibraryEffects = nullptr;
    mLibraryVisualScenes = nullptr;
    std::unique_ptr<xmlDoc, XmlDocDeleter> document(mXmlDocument);
    if (!document) return Fail(eUnidentifiedError);
    xmlDocSetRootElement(document.get(), rootOwner.release());
    const DaeByteOutput bytes = [this](const char* data, std::size_t size) {
        return WriteBytes(data, size);
    };
    SaveTarget target{*mStreams, bytes};
    xmlOutputBuffer* output = xmlOutputBufferCreateIO(&SaveCallback, nullptr, &target, nullptr);
    void* const oldContext = xmlGenericErrorContext;
    const xmlGenericErrorFunc oldHandler = xmlGenericError;
    xmlSetGenericErrorFunc(nullptr, &IgnoreXmlMessage);
    const int saved = output ? xmlSaveFormatFileTo(output, document.get(), "utf-8", 1) : -1;
    xmlSetGenericErrorFunc(oldContext, oldHandler);
    mXmlDocument = nullptr;
    document.reset();
    if (saved < 0 || !mStreams->Finish(bytes)) return Fail(eOutOfDiskSpace);
    mWritten = true;
    return true;
}

bool KVizWriterCollada::AttachLibraries(xmlNode* asset) {
    xmlNode* const libraries[] = {mLibraryImages,     mLibraryMaterials,   mLibraryEffects,
                                  mLibraryGeometries, mLibraryControllers, mLibraryAnimations,
                                  mLibraryLights,     mLibraryCameras,     mLibraryVisualScenes};
    xmlNode* previous = asset;
    for (xmlNode* library : libraries) {
        if (!library) continue;
        // A library that is already in the tree would be moved, not copied: keep it in place.
        if (library->parent) continue;
        xmlAddNextSibling(previous, library);
        previous = library;
    }
    return true;
}

xmlNode* KVizWriterCollada::CreateVisualSceneElement(KVizNode* rootNode) {
    xmlNode* element = collada_writer::NewDocElement(mXmlDocument, "visual_scene");
    if (!element) return nullptr;
    const char* name = rootNode ? rootNode->GetName() : "";
    xmlNewProp(element, X("id"), X(name));
    xmlNewProp(element, X("name"), X(name));
    return element;
}

// ---- asset ----

xmlNode* KVizWriterCollada::ExportAsset(xmlNode* root, KVizSceneInfo* info) {
    xmlNode* asset = xmlNewChild(root, nullptr, X("asset"), nullptr);
    if (!asset) return nullptr;
    xmlNode* contributor = xmlNewChild(asset, nullptr, X("contributor"), nullptr);
    if (info) AddTextChild(contributor, "author", info->mAuthor.Buffer());
    AddTextChild(contributor, "authoring_tool", kAuthoringTool);
    // In the schema's order of the asset's children.
    const KString now = UtcTimestamp();
    AddTextChild(asset, "created", now.Buffer());
    if (info) AddTextChild(asset, "keywords", info->mKeywords.Buffer());
    AddTextChild(asset, "modified", now.Buffer());
    if (info) {
        AddTextChild(asset, "revision", info->mRevision.Buffer());
        AddTextChild(asset, "subject", info->mSubject.Buffer());
        AddTextChild(asset, "title", info->mTitle.Buffer());
        AddTextChild(contributor, "comments", info->mComment.Buffer());
    }
    xmlNode* unit = xmlNewChild(asset, nullptr, X("unit"), nullptr);
    double centimetres = 1.0;
    if (KVizGlobalSettings* settings = mScene ? mScene->GetGlobalSettings() : nullptr) {
        centimetres = settings->GetSystemUnit().GetScaleFactor();
    }
    xmlNewProp(unit, X("meter"), X(DaeFormatDouble(centimetres / 100.0).Buffer()));
    ExportUpAxis(asset);
    return asset;
}

void KVizWriterCollada::ExportUpAxis(xmlNode* asset) {
    static const char* const kUpAxes[] = {"X_UP", "Y_UP", "Z_UP"};
    int up = 2;
    int sign = 1;
    bool oddParity = false;
    if (KVizGlobalSettings* settings = mScene ? mScene->GetGlobalSettings() : nullptr) {
        const KVizAxisSystem axes = settings->GetAxisSystem();
        up = axes.GetUpVector(sign);
        oddParity = axes.HasOddParity();
    }
    if (up < 1 || up > 3) {
        AddWarning("Invalid up-axis: default Y up is used");
        up = 2;
    }
    if (sign < 0) AddWarning("Invalid direction for up-axis: exporter should convert scene.");
    if (oddParity) AddWarning("Axis system is Left Handed: exporter should convert scene.");
    AddTextChild(asset, "up_axis", kUpAxes[up - 1]);
}

// ---- scene preparation ----

bool KVizWriterCollada::PreprocessScene(KVizScene& scene) {
    KVizSceneRenamer(&scene).RenameFor(kRenameForColladaWrite);
    MakeIdsUnique(scene);
    // Nothing else of the scene changes: the pivots and the turn of cameras and lights to
    // COLLADA's axes are written from evaluated values (collada_writer::SceneTurn).
    return true;
}

// The renaming makes names unique within a class; a document's ids must be unique across all its
// libraries, and never empty. Nodes and materials give their names as ids as they are, so each
// takes a name no other took (nor the ambient light's); the other ids carry suffixes.
void KVizWriterCollada::MakeIdsUnique(KVizScene& scene) {
    std::unordered_set<std::string> taken = {"SceneAmbient"};
    std::unordered_set<const KVizObject*> claimed;
    auto claim = [this, &taken, &claimed](KVizObject* object, const char* fallback) {
        if (!claimed.insert(object).second) return;
        std::string base = *object->GetName() ? object->GetName() : fallback;
        std::string name = base;
        for (int n = 1; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
        if (name == object->GetName()) return;
        if (*object->GetName()) mDocumentNames[object] = object->GetName();
        object->SetName(name.c_str(), false);
    };
    if (KVizNode* root = scene.GetRootNode()) claim(root, "Scene");
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
        KVizNode* node = scene.GetNode(i);
        if (node && node != scene.GetRootNode()) claim(node, "node");
    }
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        if (KVizSurfaceMaterial* material = scene.GetMaterial(i)) claim(material, "material");
    }
    // Materials a mesh holds without the scene listing them.
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
        KVizMesh* mesh = scene.GetNode(i) ? scene.GetNode(i)->GetMesh() : nullptr;
        for (int l = 0; mesh && l < mesh->GetLayerCount(); ++l) {
            const KVizLayerElementMaterial* materials = mesh->GetLayer(l)->GetMaterials();
            for (int m = 0; materials && m < materials->GetDirectCount(); ++m) {
                if (KVizSurfaceMaterial* material = materials->GetDirectAt(m)) {
                    claim(material, "material");
                }
            }
        }
    }
}

bool KVizWriterCollada::PostprocessScene(KVizScene& /*scene*/) {
    return false;
}

