/*
 * Reads a COLLADA document into a scene: the file is parsed to an XML tree, the root's children
 * are handled in document order, and readers chosen by a table take the library elements.
 * Materials pull in their images and effects first, while animations are collected and read after
 * all root children. The scene element merges the visual scenes already read and must come last.
 * The document's information and the tree are held in members during the read; the information
 * reaches the scene only on success, and a failure drops it. ReadScene turns memory exhaustion
 * into an ordinary read error.
 */
#include "formats/collada/kviz_reader_collada.h"

#include <libxml/parser.h>

#include <cmath>
#include <new>
#include <stdexcept>

#include "core/object/kviz_user_notification.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_scene_renamer.h"
#include "io/kviz_stream_options_formats.h"
#include "scene/kviz_axis_system.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_scene_sources.h"
#include "scene/kviz_surface_material.h"

namespace {

// Serves as info text, last error and notification alike when a document cannot be parsed or
// imported.
const char kParseFailure[] = "Unable to parse xml/dae file\n";
const char kTakeName[] = "Take 001";
// The scene renamer's Collada-read mode: ':' as the name-space separator both ways.
constexpr int kRenameForColladaRead = 16;
// The smallest unit accepted, a single-precision 0.0001.
const double kSmallestMeter = static_cast<double>(0.0001f);

// libxml2 is set up once for the process and never torn down here: a host may be using it too.
void InitXml() {
    // A function-local static is initialized once, even when several threads arrive together.
    static const bool initialized = (xmlInitParser(), true);
    (void)initialized;
}

// What a library element holds and which reader takes each of its children.
enum class LibraryKind {
    eGeometry,
    eController,
    eAnimation,
    eMaterial,
    eEffect,
    eImage,
    eCamera,
    eLight,
    eVisualScene
};

// One row of the dispatch table: how a library is recognized, which child elements count, and the
// kind that picks their reader.
struct LibraryEntry {
    const char* mName;
    const char* mType;  // the COLLADA 1.3 "type" of a "library" element, or null
    // Children of the library with another element name are skipped.
    const char* mChild;
    LibraryKind mKind;
};

// In the order the names and types are tested.
const LibraryEntry kLibraries[] = {
    {"library_geometries", "GEOMETRY", "geometry", LibraryKind::eGeometry},
    {"library_controllers", "CONTROLLER", "controller", LibraryKind::eController},
    {"library_animations", "ANIMATION", "animation", LibraryKind::eAnimation},
    {"library_materials", "MATERIAL", "material", LibraryKind::eMaterial},
    {"library_effects", nullptr, "effect", LibraryKind::eEffect},
    {"library_images", "IMAGE", "image", LibraryKind::eImage},
    {"library_cameras", "CAMERA", "camera", LibraryKind::eCamera},
    {"library_lights", "LIGHT", "light", LibraryKind::eLight},
    {"library_visual_scenes", nullptr, "visual_scene", LibraryKind::eVisualScene},
};

// Libraries this reader does not read: skipped with one warning each.
const char* const kUnsupportedLibraries[] = {"library_nodes",          "library_physics_materials",
                                             "library_physics_models", "library_physics_scenes",
                                             "library_force_fields",   "library_animation_clips"};

// Each row is tested by name and then by type before the next row is looked at. A 1.3 "library"
// element matches no name, so its type decides: GEOMETRY finds the first row. Rows with a null
// type can be found by name only.
const LibraryEntry* FindLibrary(const char* name, const KString& type) {
    for (const LibraryEntry& entry : kLibraries) {
        if (std::strcmp(name, entry.mName) == 0) return &entry;
        if (entry.mType && type == entry.mType) return &entry;
    }
    return nullptr;
}

bool IsUnsupportedLibrary(const char* name) {
    for (const char* unsupported : kUnsupportedLibraries) {
        if (std::strcmp(name, unsupported) == 0) return true;
    }
    return false;
}

// The up axis of an up_axis text: up, front and parity codes of the axis system; false for an
// unknown text.
bool AxisCodes(const KString& text, int codes[3]) {
    static const struct {
        const char* mText;
        int mCodes[3];
    } kAxes[] = {{"X_UP", {1, 2, 0}}, {"Y_UP", {2, 2, 0}}, {"Z_UP", {3, -2, 0}}};
    // The comparison is exact, and codes is written only on a match, so the caller's defaults
    // survive an unknown text.
    for (const auto& axis : kAxes) {
        if (text == axis.mText) {
            for (int i = 0; i < 3; ++i) codes[i] = axis.mCodes[i];
            return true;
        }
    }
    return false;
}

int ScanInt(const KString& text) {
    const char* cursor = text.Buffer();
    return DaeNextInt(cursor);
}

}  // namespace

void KVizReaderCollada::XmlDocDeleter::operator()(xmlDoc* document) const {
    DaeFreeDocument(document);
}

// Closes a file the reader still holds when it is destroyed or replaced; FileClose takes the
// handle away first because it needs the result of fclose.
void KVizReaderCollada::FileCloser::operator()(std::FILE* file) const {
    std::fclose(file);
}

KVizReaderCollada::KVizReaderCollada(KVizSdkManagerBase* manager) : KVizReader(manager) {}

KVizReaderCollada::~KVizReaderCollada() = default;

KVizReader* KVizCreateColladaReader(KVizSdkManagerBase* manager, KVizImporter* /*importer*/,
                                    int /*subIndex*/) {
    // Running out of memory gives a null reader instead of an exception.
    return new (std::nothrow) KVizReaderCollada(manager);
}

// ---- file ----

bool KVizReaderCollada::FileOpen(const char* fileName) {
    // A file still open is closed first, so it is gone even when the new one cannot be opened.
    if (IsFileOpen()) FileClose();
    std::FILE* file = fileName ? std::fopen(fileName, "r") : nullptr;
    if (!file) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    mFile.reset(file);
    // The parser later opens the document by this name, not through mFile. FileClose clears the
    // name, so a read has to happen while the file is open.
    mFileName = fileName;
    return true;
}

bool KVizReaderCollada::FileClose() {
    if (!IsFileOpen()) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    // release() gives up ownership before the close, which keeps FileCloser from closing the same
    // handle again.
    const bool closed = std::fclose(mFile.release()) == 0;
    mFileName.Clear();
    return closed;
}

// Puts the time span and frame settings back to their defaults, so that nothing from an earlier
// document shows up in new options.
void KVizReaderCollada::ResetReadOptions() {
    mStartTime = KTime();
    mStopTime = KTime();
    mTakeSpanSet = false;
    mFrameCount = 0;
    mFrameRate = 0.0;
}

KVizStreamOptions* KVizReaderCollada::GetReadOptions(bool /*parseFile*/) {
    if (!IsFileOpen()) {
        GetError().SetLastError(eFileNotOpened);
        return nullptr;
    }
    // The reset comes before the options are filled, because the values set below are read from
    // these members.
    ResetReadOptions();
    auto* options = KVizStreamOptionsColladaReader::Create(GetSdkManager(), "");
    if (!options) {
        GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
        return nullptr;
    }
    options->GetOption("START").Set(&mStartTime, eVizValueTime);
    options->GetOption("FRAME COUNT").Set(&mFrameCount, eVizValueInteger);
    options->SetFrameRate(KTime::eDefaultMode, mFrameRate);
    return options;
}

// ---- messages ----

void KVizReaderCollada::AddError(const KString& text) {
    // Without a manager or a user notification the message is dropped; the result of the read does
    // not depend on it.
    KVizSdkManagerBase* manager = GetSdkManager();
    if (KVizUserNotification* notification = manager ? manager->GetUserNotification() : nullptr) {
        notification->AddDetail(KVizUserNotification::eFileIONotifications,
                                KString("ERROR: ") + text);
    }
}

void KVizReaderCollada::AddWarning(const KString& text) {
    KVizSdkManagerBase* manager = GetSdkManager();
    if (KVizUserNotification* notification = manager ? manager->GetUserNotification() : nullptr) {
        notification->AddDetail(KVizUserNotification::eFileIONotifications,
                                KString("Warning: ") + text);
    }
}

bool KVizReaderCollada::FirstReport(const char* key) {
    // insert reports whether the key was new, so this is true only the first time a key is seen. A
    // null key is stored as an empty string, since a string cannot be built from null.
    return mReportedUnsupported.insert(key ? key : "").second;
}

void KVizReaderCollada::AddWarningOnce(const char* key, const KString& text) {
    // Three library_nodes elements, for example, give one warning, as they share a key.
    if (FirstReport(key)) AddWarning(text);
}

// ---- read ----

bool KVizReaderCollada::ReadScene(KVizScene* scene, KVizStreamOptions* options) {
    // A document that asks for more memory than there is fails to read; it never ends the
    // process.
    try {
        return ReadDocument(scene, options);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Both exceptions end up here, after the stack has unwound. The information object read so far
    // is still owned by the reader and has to be destroyed.
    DropSceneInfoRead();
    mXmlDocument.reset();
    // These two point into the document just freed, so they must not outlive it.
    mSceneElement = nullptr;
    mVisualSceneElement = nullptr;
    // The document may be sound: the caller is told that memory, not the file, failed.
    AddError("Not enough memory to read the document");
    GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
    return false;
}

// Destroys the information object while the reader still owns it. Once the scene has taken the
// object, the pointer must be null, or this would destroy something the scene uses.
void KVizReaderCollada::DropSceneInfoRead() {
    if (mSceneInfoRead) mSceneInfoRead->Destroy();
    mSceneInfoRead = nullptr;
}

bool KVizReaderCollada::ReadDocument(KVizScene* scene, KVizStreamOptions* options) {
    if (!options) {
        GetError().SetLastError(eStreamOptionsNotSet);
        return false;
    }
    InitXml();
    // No network, no external DTD, no entities and a bounded depth: a hostile document fails to
    // parse instead of reaching anything, while large meshes parse whole.
    mXmlDocument.reset(DaeParseFile(mFileName.Buffer()));
    // Asked before the import, while the answer still describes only what the caller's scene held.
    // The null test is needed because a null scene is refused only further down.
    mTakeHeldBefore = scene && HoldsTake(scene);
    mTakeMade = false;
    // Clears information left from an earlier read before ImportCollada stores a new object in the
    // same member.
    DropSceneInfoRead();
    // The tests run left to right: the root is asked for only when there is a document, and the
    // import starts only with a scene.
    if (!mXmlDocument || !scene ||
        !ImportCollada(scene, xmlDocGetRootElement(mXmlDocument.get()))) {
        DropSceneInfoRead();
        GetInfoText() += kParseFailure;
        GetError().SetLastError(eFileCorrupted, kParseFailure);
        AddError(kParseFailure);
        return false;
    }
    FinishTake(scene);
    KVizSceneRenamer(scene).RenameFor(kRenameForColladaRead);
    // The document's information replaces the scene's last: a read that fails before keeps the
    // caller's.
    if (mSceneInfoRead) scene->SetSceneInfo(mSceneInfoRead);
    // The scene has the object now; forgetting it here keeps a later DropSceneInfoRead from
    // destroying it.
    mSceneInfoRead = nullptr;
    mXmlDocument.reset();
    mSceneElement = nullptr;
    mVisualSceneElement = nullptr;
    return true;
}

// Whether some object of the scene has the read's take; asked before the read adds any.
bool KVizReaderCollada::HoldsTake(KVizScene* scene) {
    KArrayTemplate<KString*> names;
    scene->FillTakeNameArray(names);
    bool held = false;
    for (int i = 0; i < names.GetCount(); ++i) {
        // The loop goes on after a match because each name in the array was allocated for the
        // caller and is deleted here.
        held = held || *names[i] == kTakeName;
        delete names[i];
    }
    return held;
}

// Records the time span for the read's take and makes that take current. The local and reference
// spans are both the start and stop times held by the reader.
void KVizReaderCollada::FinishTake(KVizScene* scene) {
    KVizTakeRecord record;
    record.mName = kTakeName;
    record.mLocalTimeSpan = {mStartTime, mStopTime};
    record.mReferenceTimeSpan = {mStartTime, mStopTime};
    // The scene keeps the record of a take some node has: a document without animation gives
    // the root the take. Asking the scene once, not listing its takes first, spares a pass over
    // every node; when nothing can hold the take yet, the scene is not asked at all.
    const bool held = mTakeHeldBefore || mTakeMade;
    // The root gets a take node in two cases: no holder of the take is known, or the scene refused
    // the record although one was expected. The record is then set again, now that a node has the
    // take.
    if (!(held && scene->SetTakeInfo(record)) && scene->GetRootNode()) {
        scene->GetRootNode()->CreateTakeNode(kTakeName);
        scene->SetTakeInfo(record);
    }
    scene->SetCurrentTakeName(kTakeName);
}

// Runs the import in a fixed order: version, asset, the other root children, the collected
// animations, and last the materials. A false from any of the readers ends it and makes the whole
// read fail.
bool KVizReaderCollada::ImportCollada(KVizScene* scene, xmlNode* root) {
    if (!DaeIsNamed(root, "COLLADA")) return false;
    mVersion = DaeGetAttribute(root, "version");
    mStatus = CheckColladaVersion();
    if (!mStatus) return false;
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0.0, 0.0, 0.0, 1.0));
    // A COLLADA 1.3 library may hold animations too.
    mAnimationsFollow = false;
    // The whole root is looked through before any library is read, so the flag is already right
    // for the first reader even when the animations stand at the end.
    for (xmlNode* child : ColladaChildren(root)) {
        if (DaeIsNamed(child, "library_animations") || DaeIsNamed(child, "library")) {
            mAnimationsFollow = true;
        }
    }

    KVizSceneInfo* info = nullptr;
    // A root without child elements is accepted: no information object is made, and the scene
    // keeps the one it has.
    if (xmlNode* first = DaeFirstElement(root)) {
        if (!DaeIsNamed(first, "asset")) {
            AddError(KString("<asset> node not found, at node: <") + DaeName(first) + ">");
            return false;
        }
        info = KVizSceneInfo::Create(GetSdkManager(), "");
        // Without it the read would end "ok" leaving the caller's information in place.
        if (!info) throw std::bad_alloc();
        // Stored before the asset is read, so that a failure or an exception from here on finds
        // the object and destroys it.
        mSceneInfoRead = info;
        ImportAsset(first, scene, info);
        for (xmlNode* child = DaeNextElement(first); child; child = DaeNextElement(child)) {
            // mSceneElement is set when the scene element is reached, so any element after it
            // fails the read.
            if (mSceneElement) {
                AddError(KString("extra structure at the end of the main structure: <") +
                         DaeName(child) + ">");
                return false;
            }
            if (!ImportRootChild(scene, root, child)) return false;
        }
    }
    // Animations wait until here, so the nodes of the visual scenes have been read wherever the
    // animation library stands in the document.
    for (xmlNode* animation : mAnimationElements) {
        if (!ReadAnimation(animation, scene)) return false;
    }
    KeepChildrenOfTurnedNodes();
    // Materials are hooked up through the nodes that own each geometry, and those connections must
    // be in place first.
    HookUpMaterials(scene);
    return true;
}

// Chooses what happens to one child of the root. Unsupported and unknown elements give a warning
// and the read goes on; false comes only from a library or scene that failed.
bool KVizReaderCollada::ImportRootChild(KVizScene* scene, xmlNode* root, xmlNode* child) {
    const char* name = DaeName(child);
    // Effects are not read at this point: library_materials brings them in itself. Without such a
    // library nothing would use them, which is worth only a warning.
    if (DaeIsNamed(child, "library_effects")) {
        if (!DaeFindChildByName(root, "library_materials")) {
            AddWarning(
                KString("library_effects exists but there is no library_materials using it.") +
                " This library will not be read.");
        }
        return true;
    }
    // Images follow the same rule one step down: they are read on the way to the effects, so only
    // a missing library_effects is reported.
    if (DaeIsNamed(child, "library_images")) {
        if (!DaeFindChildByName(root, "library_effects")) {
            AddWarning(KString("library_images exists but there is no library_effects using it.") +
                       " This library will not be read.");
        }
        return true;
    }
    if (DaeIsNamed(child, "library_materials")) return ImportMaterialLibraries(scene, root, child);
    if (IsUnsupportedLibrary(name)) {
        AddWarningOnce(name, KString("library type not supported: ") + name);
        return true;
    }
    if (DaeIsNamed(child, "library")) {
        AddWarningOnce("library",
                       KString("structure ") + "library" + " is deprecated in Collada 1.4.");
        return ImportLibrary(scene, child);
    }
    if (DaeIsNamed(child, "scene")) {
        // Set before the import, as the mark that no further root element may follow.
        mSceneElement = child;
        return ImportScene(scene, child);
    }
    // The effects, images and materials libraries were dealt with above, so those arriving here
    // can be read on their own, in document order.
    if (std::strncmp(name, "library_", 8) == 0 && FindLibrary(name, KString())) {
        return ImportLibrary(scene, child);
    }
    AddWarning(KString("unknown structure in the main structure: <") + name + ">");
    return true;
}

// Images, effects and materials are read together, in that order, wherever their libraries
// stand: a material needs its effect, an effect its images.
bool KVizReaderCollada::ImportMaterialLibraries(KVizScene* scene, xmlNode* root,
                                                xmlNode* materials) {
    // Images are optional, but library_effects is required: without it the materials cannot be
    // read and the import fails.
    if (xmlNode* images = DaeFindChildByName(root, "library_images")) {
        if (!ImportLibrary(scene, images)) return false;
    }
    xmlNode* effects = DaeFindChildByName(root, "library_effects");
    if (!effects || !ImportLibrary(scene, effects)) return false;
    return ImportLibrary(scene, materials);
}

// Finds the table row for the library and passes each child with the row's element name to its
// reader. It stops at the first child that fails.
bool KVizReaderCollada::ImportLibrary(KVizScene* scene, xmlNode* library) {
    const KString type = DaeGetAttribute(library, "type");
    const LibraryEntry* entry = FindLibrary(DaeName(library), type);
    if (!entry) {
        // A 1.3 physics library is known but not supported, so it is skipped with one warning; any
        // other unmatched type is an error.
        if (type == "PHYSICS") {
            AddWarningOnce("PHYSICS", KString("library type not supported: ") + "PHYSICS");
            return true;
        }
        AddError(KString("Unrecognized library element: ") + type);
        return false;
    }
    for (xmlNode* child = DaeFirstElement(library), *next = nullptr; child; child = next) {
        // The next sibling is taken before the child is read, because a geometry's element is
        // freed once its mesh is made and could no longer lead on.
        next = DaeNextElement(child);
        if (!DaeIsNamed(child, entry->mChild)) continue;
        switch (entry->mKind) {
            case LibraryKind::eGeometry:
                mStatus = ReadGeometry(child);
                // The mesh holds all that is read of a geometry: its elements, with their
                // attributes and numbers, cost more than the mesh.
                if (mStatus) FreeReadElement(child);
                break;
            case LibraryKind::eController:
                mStatus = ReadController(child);
                break;
            case LibraryKind::eAnimation:
                // Only the pointer is kept here. The element stays in the tree and is read after
                // the other root children.
                mAnimationElements.push_back(child);
                mStatus = true;
                break;
            case LibraryKind::eMaterial:
                mStatus = ReadMaterial(child);
                break;
            case LibraryKind::eEffect:
                mStatus = ReadEffect(child);
                break;
            case LibraryKind::eImage:
                mStatus = ReadImage(child);
                break;
            case LibraryKind::eCamera:
                mStatus = ReadCamera(child);
                break;
            case LibraryKind::eLight:
                mStatus = ReadLight(scene, child);
                break;
            case LibraryKind::eVisualScene:
                mVisualSceneElement = child;
                // What was gathered about instancing belongs to one visual scene, so the ids and
                // their flag are reset together before the next one is read.
                mInstancingIds.clear();
                mInstancingIndexed = false;
                mStatus = ReadVisualScene(child);
                break;
        }
        if (!mStatus) return false;
    }
    return true;
}

// Takes the axis system, the unit and the descriptive texts from the asset element. Bad values are
// replaced and reported, so the asset never makes the read fail by its return value.
bool KVizReaderCollada::ImportAsset(xmlNode* asset, KVizScene* scene, KVizSceneInfo* info) {
    for (xmlNode* child : ColladaChildren(asset)) {
        if (DaeIsNamed(child, "up_axis")) {
            const KString text = DaeGetContent(child);
            // These are the Y_UP codes. An unrecognized text leaves them as they are, so the scene
            // is given Y_UP along with the warning.
            int codes[3] = {2, 2, 0};
            if (!AxisCodes(text, codes)) {
                AddWarning(KString("Unrecognized up_axis value: ") + text);
            }
            if (KVizGlobalSettings* settings = scene->GetGlobalSettings()) {
                settings->SetAxisSystem(KVizAxisSystem(codes[0], codes[1], codes[2]));
            }
        } else if (DaeIsNamed(child, "unit")) {
            const KString meterText = DaeGetAttribute(child, "meter");
            const char* cursor = meterText.Buffer();
            double meter = DaeNextDouble(cursor);
            // The limit is the float nearest to 0.0001, which lies slightly below the double, so a
            // meter value of exactly 0.0001 passes. A NaN fails the finite test, and zero and
            // negative values fall under the limit.
            if (!std::isfinite(meter) || meter < kSmallestMeter) {
                AddWarning(KString("Meter conversion factor is too small or invalid: ") +
                           meterText + ". Using 1 instead.");
                meter = 1.0;
            }
            if (KVizGlobalSettings* settings = scene->GetGlobalSettings()) {
                // The document gives its unit in meters and the scale is in centimeters: 0.0254
                // for an inch becomes 2.54, and the fallback of 1 becomes 100.
                settings->SetSystemUnit(KVizUnitScale(meter * 100.0));
            }
        } else if (!info) {
            continue;
        } else if (DaeIsNamed(child, "contributor")) {
            if (xmlNode* author = DaeFindChildByName(child, "author")) {
                info->mAuthor = DaeGetContent(author);
            }
            if (xmlNode* comments = DaeFindChildByName(child, "comments")) {
                info->mComment = DaeGetContent(comments);
            }
        } else if (DaeIsNamed(child, "title")) {
            info->mTitle = DaeGetContent(child);
        } else if (DaeIsNamed(child, "subject")) {
            info->mSubject = DaeGetContent(child);
        } else if (DaeIsNamed(child, "keywords")) {
            info->mKeywords = DaeGetContent(child);
        } else if (DaeIsNamed(child, "revision")) {
            info->mRevision = DaeGetContent(child);
        }
    }
    return true;
}

// Only a version without a dot is refused. An older or newer one gets a warning and is read all
// the same.
bool KVizReaderCollada::CheckColladaVersion() {
    const int first = mVersion.Find('.');
    if (first < 0) {
        AddError(KString("Bad syntax for version number (") + mVersion + ")");
        return false;
    }
    const int second = mVersion.Find('.', first + 1);
    const int major = ScanInt(mVersion.Left(first));
    const int minor =
        ScanInt(second < 0 ? mVersion.Mid(first) : mVersion.Mid(first, second - first));
    if (major == 1 && minor == 4) return true;
    // Major 1 with minor 3 counts as old, while 1 with 5 or 2 with 0 falls to the newer branch.
    // The minor number matters only when the major is 1.
    if (major < 1 || (major == 1 && minor < 4)) {
        AddWarning(KString("Old Collada format (") + mVersion + "). " +
                   "This format is weakly supported and could cause read errors. " +
                   "There is strong support for Collada format " + "1" + "." + "4" + ".*.");
    } else {
        AddWarning(KString("Collada format ") + mVersion + " newer than supported format " + "1" +
                   "." + "4" + ".*." + " Might be weakly supported.");
    }
    return true;
}

// Works in two passes, because whether a visual scene may be moved depends on how often the whole
// element instances it.
bool KVizReaderCollada::ImportScene(KVizScene* scene, xmlNode* sceneElement) {
    // A visual scene instanced once gives the scene its own nodes; one instanced again gives
    // copies each time.
    std::unordered_map<std::string, int> instances;
    for (xmlNode* child : ColladaChildren(sceneElement)) {
        if (DaeIsNamed(child, "instance_visual_scene")) {
            // Counted by the URL's fragment, the same key used below to find the visual scene; a
            // new key starts at zero.
            ++instances[DaeGetUrl(child).mFragment.Buffer()];
        }
    }
    for (xmlNode* child : ColladaChildren(sceneElement)) {
        if (DaeIsNamed(child, "instance_visual_scene")) {
            const DaeUrl url = DaeGetUrl(child);
            ColladaVisualScene* visualScene = nullptr;
            // The visual scene must have been read already, so its library has to stand before the
            // scene element in the document.
            if (!mVisualScenes.Find(url.mFragment.Buffer(), visualScene) || !visualScene) {
                AddError(KString("Scene not found: ") + url.mUrl);
                return false;
            }
            // One instance moves the nodes. With two instances of the same visual scene the count
            // is 2 for both, so each is merged as a copy and the source remains for the other.
            const bool move = instances[url.mFragment.Buffer()] == 1;
            if (!MergeVisualScene(scene, *visualScene, move)) return false;
        } else if (DaeIsNamed(child, "instance_physics_scene")) {
            // Physics is passed over with a warning, whereas an unknown child of the scene element
            // fails the read.
            AddWarning(KString("structure ") + "instance_physics_scene" + " is not supported.");
        } else {
            AddError(KString("structure ") + DaeName(child) + " unknown");
            return false;
        }
    }
    return true;
}

// Every material the scene's geometries use becomes a source of each node of the geometry (nodes
// instancing one geometry share it) and belongs to this scene.
void KVizReaderCollada::HookUpMaterials(KVizScene* scene) {
    // The geometries with materials and an owning node, gathered first: hooking materials up
    // connects objects to the scene, which its walk must not see happen. Most geometries of a
    // large document have none.
    std::vector<KVizGeometry*> withMaterials;
    KVizVisitSceneSources(*scene, KVizGeometry::ClassId, [&withMaterials](KVizObject& object) {
        auto* geometry = static_cast<KVizGeometry*>(&object);
        if (geometry->GetNode() && geometry->GetLayerTypeCount(KVizLayerElement::eMaterial) > 0) {
            withMaterials.push_back(geometry);
        }
        return true;
    });
    for (KVizGeometry* geometry : withMaterials) {
        const int layers = geometry->GetLayerTypeCount(KVizLayerElement::eMaterial);
        // The nodes are listed once per geometry, before any material is connected, and the list
        // serves all its material layers.
        std::vector<KVizNode*> nodes;
        const int count = geometry->GetDstObjectCount(KVizNode::ClassId);
        nodes.reserve(static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n) {
            nodes.push_back(static_cast<KVizNode*>(geometry->GetDstObject(KVizNode::ClassId, n)));
        }
        for (int l = 0; l < layers; ++l) {
            KVizLayer* layer = geometry->GetLayerOfType(l, KVizLayerElement::eMaterial);
            KVizLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
            // In plain index mode the element does not hold materials of its own to connect, so
            // the layer is passed over.
            if (!element || element->GetReferenceMode() == KVizLayerElement::eIndex) continue;
            for (int m = 0; m < element->GetDirectCount(); ++m) {
                KVizSurfaceMaterial* material = element->GetDirectAt(m);
                if (!material) continue;
                for (KVizNode* node : nodes) {
                    // One material may appear in several layers or entries, and the test keeps it
                    // from being connected to a node twice.
                    if (!node->IsConnectedTo(material)) node->ConnectSrcObject(material);
                }
                KVizScene* owner = material->GetScene();
                // A material already in this scene needs nothing more. One held by another scene
                // is disconnected there first, so that it does not end up belonging to both; one
                // without a scene is simply connected.
                if (owner == scene) continue;
                if (owner) owner->DisconnectSrcObject(material);
                scene->ConnectSrcObject(material);
            }
        }
    }
}
