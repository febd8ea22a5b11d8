#include "io/kviz_scene_renamer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/object/kviz_connection.h"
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
// life). The classes an object is one of are found once for each class of object met.
std::vector<std::vector<KVizObject*>> SourcesByClass(KVizScene* scene,
                                                     const std::vector<KClassId>& classes) {
    std::vector<std::vector<KVizObject*>> sources(classes.size());
    std::vector<std::pair<KClassId, std::vector<std::size_t>>> kinds;
    const KVizConnectionView connections = KVizConnectionsOf(scene, KClassId(), true);
    const int count = connections.GetCount();
    for (int i = 0; i < count; ++i) {
        KVizObject* object = KVizObjectOfClass(connections.GetAt(i), KClassId());
        if (!object) continue;
        const KClassId runtime = object->GetRuntimeClassId();
        auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [runtime](const auto& known) { return known.first == runtime; });
        if (kind == kinds.end()) {
            std::vector<std::size_t> of;
            for (std::size_t c = 0; c < classes.size(); ++c) {
                // A class the program never registered has no objects; its null id would mean all.
                if (classes[c].IsValid() && object->IsRuntime(classes[c])) of.push_back(c);
            }
            kind = kinds.insert(kinds.end(), {runtime, std::move(of)});
        }
        for (const std::size_t c : kind->second) sources[c].push_back(object);
    }
    return sources;
}

// The object takes the encoded name, and the name space it holds; most names come out of a pass
// as they went in, and those are not stored again.
void TakeName(const KVizRenamingStrategy& strategy, KVizObject* object, const std::string& name) {
    if (std::strcmp(object->GetName(), name.c_str()) != 0) object->SetName(name.c_str(), false);
    const std::size_t end = strategy.NameSpaceEnd(name);
    // Most names have no name space, and most objects none to forget.
    if (end == std::string::npos && object->GetNameRecord().GetNameSpace().IsEmpty()) return;
    object->SetNameSpace(end == std::string::npos ? KString()
                                                  : KString(name.substr(0, end).c_str()));
}

// The case pass, then the duplicate pass, over one class's objects, each name prepared once (and
// again for the second pass only where preparing a prepared name changes it). An object whose
// name the target holds as it is keeps it: when encoding makes another name equal to it, the
// other one takes the mark. Compared with regard to case, the case pass marks nothing and what it
// records is forgotten with its mode: it only gives each object its prepared name. Only the
// names that preparing changes are kept aside: most are the objects' own.
void EncodeClass(KVizRenamingStrategy& strategy, const std::vector<KVizObject*>& objects,
                 bool caseSensitive) {
    std::vector<KVizObject*> ordered;
    ordered.reserve(objects.size());
    std::vector<std::pair<KVizObject*, std::string>> prepared;
    for (KVizObject* object : objects) {
        std::string text = strategy.PrepareName(object->GetName());
        if (text == object->GetName()) {
            ordered.push_back(object);
        } else {
            prepared.emplace_back(object, std::move(text));
        }
    }
    const std::size_t keeping = ordered.size();
    for (const auto& name : prepared) ordered.push_back(name.first);
    std::string text;
    const bool stay = strategy.PreparedNamesStay();
    strategy.ReserveKnown(ordered.size());
    const auto secondPass = [&strategy, &text, stay](KVizObject* object) {
        text = stay ? object->GetName() : strategy.PrepareName(object->GetName());
        strategy.EncodePrepared(text);
        TakeName(strategy, object, text);
    };
    strategy.SetMode(2);
    if (caseSensitive) {
        // The case pass records nothing then, and each object's second pass reads only what its
        // own first pass left: both passes are made object by object, each object's memory read
        // while it is at hand rather than once more after every other object's.
        // An object that keeps its name takes nothing in the case pass that its second pass
        // does not set again.
        strategy.SetMode(1);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (i >= keeping) TakeName(strategy, ordered[i], prepared[i - keeping].second);
            secondPass(ordered[i]);
        }
        return;
    }
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        text = i < keeping ? ordered[i]->GetName() : prepared[i - keeping].second;
        strategy.EncodePrepared(text);
        TakeName(strategy, ordered[i], text);
    }
    strategy.SetMode(1);
    for (KVizObject* object : ordered) secondPass(object);
}

void DecodeEach(KVizRenamingStrategy& strategy, const std::vector<KVizObject*>& objects) {
    for (KVizObject* object : objects) {
        KVizObjectName name(object->GetName());
        strategy.Rename(name);
        object->SetNameSpace(name.GetNameSpace());
        if (std::strcmp(object->GetName(), name.GetCurrentName()) != 0) {
            object->SetName(name.GetCurrentName(), false);
        }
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
        if (decode) {
            DecodeEach(strategy, sources[c]);
        } else {
            EncodeClass(strategy, sources[c], caseSensitive);
        }
    }
    if (nameSpacePass) strategy.DecodeNameSpace(mScene->GetRootNode(), true);
    if (removeClashMarkers) strategy.RemoveNameSpaceClash(mScene->GetRootNode());
}
