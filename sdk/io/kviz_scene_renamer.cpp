#include "io/kviz_scene_renamer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "io/kviz_renaming_strategy.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

struct RenamingMode {
    int mMode;
    bool mDecode;
    bool mCaseSensitive;
    const char* mSourceSeparator;
    const char* mTargetSeparator;
    bool mReplaceNonAlphaNum;
    bool mFirstNotNumeric;
    bool mNameSpacePass;
    bool mRemoveClashMarkers;
    // Cleaning replaces control characters only: the host plug-in's modes, whose names travel
    // through a VIZ file, which holds any printable name, and back to the host, whose own rule
    // the import applies.
    bool mKeepPrintable;
};

constexpr bool kYes = true;
constexpr bool kNo = false;

const RenamingMode kModes[] = {
    // mode, decode, case-sensitive, source, target, clean, first not numeric, name-space pass,
    // remove clash markers, keep printable
    {1, kNo, kNo, ":", ":", kYes, kNo, kYes, kNo, kNo},
    {3, kNo, kNo, ":", ":", kYes, kNo, kYes, kNo, kNo},
    {2, kNo, kNo, ":", ":", kYes, kNo, kNo, kNo, kNo},
    {6, kNo, kNo, ":", ":", kYes, kNo, kNo, kNo, kNo},
    {4, kNo, kYes, ":", ":", kNo, kNo, kYes, kNo, kNo},
    {7, kYes, kNo, ":", ":", kYes, kNo, kNo, kYes, kNo},
    {10, kNo, kYes, ".", ":", kYes, kNo, kNo, kYes, kYes},
    {11, kYes, kNo, ":", ".", kYes, kNo, kYes, kNo, kYes},
    {12, kNo, kYes, ":", ":", kNo, kNo, kNo, kNo, kNo},
    {13, kYes, kYes, ":", ":", kNo, kNo, kNo, kYes, kNo},
    {16, kNo, kYes, ":", ":", kYes, kNo, kNo, kNo, kNo},
    {17, kNo, kYes, ":", "_", kYes, kYes, kNo, kYes, kNo},
};

// The COLLADA modes: their names are XML names, which hold letters beyond ASCII.
constexpr int kModesKeepingNameLetters[] = {16, 17};

// The classes whose objects are renamed, in this order; names are unique within a class only.
std::vector<KClassId> RenamedClasses() {
    return {KVizNode::ClassId,           KVizNodeAttribute::ClassId,   KVizPose::ClassId,
            KVizGlobalSettings::ClassId, KVizSurfaceMaterial::ClassId, KVizTexture::ClassId,
            KVizVideo::ClassId,          KVizDeformer::ClassId,        KVizSubDeformer::ClassId,
            KVizConstraint::ClassId};
}

// The scene's objects of each class, in the scene's order: one walk over its objects, not one
// filtered list per class (each of which the scene would keep up to date for the rest of its
// life).
std::vector<std::vector<KVizObject*>> SourcesByClass(KVizScene* scene,
                                                     const std::vector<KClassId>& classes) {
    std::vector<std::vector<KVizObject*>> sources(classes.size());
    const int count = scene->GetSrcObjectCount(KVizObject::ClassId);
    for (int i = 0; i < count; ++i) {
        KVizObject* object = scene->GetSrcObject(KVizObject::ClassId, i);
        if (!object) continue;
        for (std::size_t c = 0; c < classes.size(); ++c) {
            // A class the program never registered has no objects; its null id would mean all.
            if (classes[c].IsValid() && object->IsRuntime(classes[c])) sources[c].push_back(object);
        }
    }
    return sources;
}

// Whether encoding leaves the name as it is, unless another object holds it already.
bool KeepsItsName(KVizRenamingStrategy& strategy, const char* name, const std::string& source,
                  const std::string& target, bool clean, bool firstNotNumeric) {
    std::string text = name;
    if (source != target && !source.empty()) {
        for (std::size_t at = text.find(source); at != std::string::npos; at = text.find(source, at + target.size()))
            text.replace(at, source.size(), target);
    }
    KString cleaned(text.c_str());
    if (clean) strategy.CleanName(cleaned, "_", true);
    if (firstNotNumeric && !cleaned.IsEmpty() && std::isdigit(static_cast<unsigned char>(cleaned.Buffer()[0])))
        return false;
    return std::strcmp(cleaned.Buffer(), name) == 0;
}

// Most names come out of a pass as they went in: those are not stored again.
void KeepName(KVizObject* object, const char* name) {
    if (std::strcmp(object->GetName(), name) != 0) object->SetName(name, false);
}

void EncodeEach(KVizRenamingStrategy& strategy, const std::vector<KVizObject*>& objects) {
    for (KVizObject* object : objects) {
        KVizObjectName name(object->GetName());
        strategy.Rename(name);
        KeepName(object, name.GetCurrentName());
        object->SetNameSpace(name.GetNameSpace());
    }
}

void DecodeEach(KVizRenamingStrategy& strategy, const std::vector<KVizObject*>& objects) {
    for (KVizObject* object : objects) {
        KVizObjectName name(object->GetName());
        strategy.Rename(name);
        object->SetNameSpace(name.GetNameSpace());
        KeepName(object, name.GetCurrentName());
    }
}

}  // namespace

void KVizSceneRenamer::RenameFor(int mode) {
    for (const RenamingMode& row : kModes) {
        if (row.mMode != mode) continue;
        mKeepPrintable = row.mKeepPrintable;
        mKeepNameLetters = std::find(std::begin(kModesKeepingNameLetters),
                                     std::end(kModesKeepingNameLetters), mode) !=
                           std::end(kModesKeepingNameLetters);
        RenameObjects(row.mDecode, row.mCaseSensitive, row.mReplaceNonAlphaNum,
                      row.mFirstNotNumeric, row.mSourceSeparator, row.mTargetSeparator,
                      row.mNameSpacePass, row.mRemoveClashMarkers);
        mKeepPrintable = false;
        mKeepNameLetters = false;
        return;
    }
}

void KVizSceneRenamer::RenameObjects(bool decode, bool caseSensitive, bool replaceNonAlphaNum,
                                     bool firstNotNumeric, KString sourceSeparator,
                                     KString targetSeparator, bool nameSpacePass,
                                     bool removeClashMarkers) {
    if (!mScene) return;
    KVizRenamingStrategy strategy(decode ? 1 : 0);
    strategy.SetCaseSensitive(caseSensitive);
    strategy.SetSourceNameSpaceSeparator(sourceSeparator);
    strategy.SetTargetNameSpaceSeparator(targetSeparator);
    strategy.SetReplaceNonAlphaNum(replaceNonAlphaNum);
    strategy.SetFirstNotNumeric(firstNotNumeric);
    strategy.SetKeepPrintable(mKeepPrintable);
    strategy.SetKeepNameLetters(mKeepNameLetters);
    const std::vector<KClassId> classes = RenamedClasses();
    const std::vector<std::vector<KVizObject*>> sources = SourcesByClass(mScene, classes);
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const std::vector<KVizObject*>& objects = sources[c];
        if (decode) {
            DecodeEach(strategy, objects);
            continue;
        }
        // An object whose name the target holds as it is keeps it: when encoding makes another
        // name equal to it, the other one takes the mark.
        std::vector<KVizObject*> ordered = objects;
        std::stable_partition(ordered.begin(), ordered.end(), [&](KVizObject* object) {
            return KeepsItsName(strategy, object->GetName(), sourceSeparator.Buffer(), targetSeparator.Buffer(),
                                replaceNonAlphaNum, firstNotNumeric);
        });
        strategy.SetMode(2);
        EncodeEach(strategy, ordered);
        strategy.SetMode(1);
        EncodeEach(strategy, ordered);
    }
    if (nameSpacePass) strategy.DecodeNameSpace(mScene->GetRootNode(), true);
    if (removeClashMarkers) strategy.RemoveNameSpaceClash(mScene->GetRootNode());
}
