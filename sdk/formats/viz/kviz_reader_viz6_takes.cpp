// The "Takes" section: each selected take becomes a take node of that name on every object it
// animates; time warps are resolved while the take is read, optionally baked with the layers,
// and the take is moved in time as its record asks.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "animation/kanimation_settings.h"
#include "animation/kfcurve.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "animation/kfcurve_filter_layer_merge.h"
#include "animation/kfcurve_filter_on_read.h"
#include "animation/kfcurve_filter_time_shift.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_geometry.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

namespace {

// Keeps a time warp alive for as long as the hold lasts. Baking lets go of the links that kept a
// warp, and a warp whose last link goes is deleted: the warps a take may still name, and the one
// a merge is passing down to children, are held so that nothing can reach a deleted node.
class WarpHold {
public:
    explicit WarpHold(KFCurveNode* warp) {
        if (!warp) return;
        mHolder.reset(KFCurveNode::Create("", nullptr));
        if (mHolder) mHolder->SetTimeWarp(warp);
    }

private:
    std::unique_ptr<KFCurveNode> mHolder;
};

// The published time-warp set of one take: installed while the take is read, removed before the
// holds on its warps go, on every path.
class PublishedWarps {
public:
    explicit PublishedWarps(KSortedMap& set) {
        mHolds.reserve(static_cast<std::size_t>(set.GetCount()));
        for (int i = 0; i < set.GetCount(); ++i) {
            mHolds.emplace_back(static_cast<KFCurveNode*>(set.GetAt(i)));
        }
        SetTimeWarpSet(&set);
    }
    ~PublishedWarps() { SetTimeWarpSet(nullptr); }
    PublishedWarps(const PublishedWarps&) = delete;
    PublishedWarps& operator=(const PublishedWarps&) = delete;

private:
    std::vector<WarpHold> mHolds;
};

bool CheckedSubtract(std::int64_t a, std::int64_t b, std::int64_t& out) {
    return !__builtin_sub_overflow(a, b, &out);
}

// The time moved by the shift, held at the ends of the range rather than wrapped.
KTime Shifted(KTime time, std::int64_t shift) {
    std::int64_t moved = 0;
    if (!__builtin_add_overflow(time.Get(), shift, &moved)) return KTime(moved);
    return shift > 0 ? KTIME_PLUS_INFINITY : KTIME_MINUS_INFINITY;
}

// The take node is the one of the take when its name says so (the default take node is take
// "Default" only when that is the take's name).
bool HasTakeNode(KVizTakeNodeContainer& container, const char* takeName) {
    KVizTakeNode* current = container.GetCurrentTakeNode();
    return current && KString(current->GetName()) == takeName;
}

}  // namespace

// ---- the section --------------------------------------------------------------------------------

bool KVizReaderViz6::ReadTakes(KVizScene& scene) {
    KViz& viz = Viz();
    // The first entry of each name: a file may hold as many takes as it likes, and each block
    // must not cost a search through all of them.
    std::unordered_map<std::string, KVizTakeRecord*> entries;
    for (int i = 0; i < mOptions->GetTakeInfoCount(); ++i) {
        KVizTakeRecord* entry = mOptions->GetTakeInfo(i);
        if (entry) entries.emplace(entry->mName.Buffer(), entry);
    }
    bool failed = false;
    if (viz.FieldReadBegin("Takes")) {
        if (viz.FieldReadBlockBegin()) {
            while (viz.FieldReadBegin("Take")) {
                const std::string name(viz.FieldReadString());
                const auto found = name.empty() ? entries.end() : entries.find(name);
                KVizTakeRecord* record = found == entries.end() ? nullptr : found->second;
                if (record && record->mSelect && viz.FieldReadBlockBegin()) {
                    if (ReadTake(scene, *record)) {
                        // The scene knows the take by the name its take nodes were given.
                        KVizTakeRecord copy(*record);
                        copy.mName = record->mImportName;
                        scene.SetTakeInfo(copy);
                    } else {
                        failed = true;
                    }
                    viz.FieldReadBlockEnd();
                }
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    const KString current = mOptions->GetOption("CURRENT TAKE NAME").GetString();
    for (int i = 0; i < mOptions->GetTakeInfoCount(); ++i) {
        const KVizTakeRecord* entry = mOptions->GetTakeInfo(i);
        if (!entry || entry->mName != current) continue;
        if (scene.GetTakeInfo(entry->mImportName)) {
            scene.SetCurrentTakeName(entry->mImportName.Buffer());
        }
        break;
    }
    return !failed;
}

bool KVizReaderViz6::ReadTake(KVizScene& scene, KVizTakeRecord& record) {
    KViz& viz = Viz();
    bool read = false;
    if (viz.FieldReadBegin("FileName")) {
        const KString fileName(viz.FieldReadString());
        viz.FieldReadEnd();
        const KString path = TakeFilePath(fileName.Buffer());
        KViz take;
        if (!path.IsEmpty() && take.OpenFileDirect(path.Buffer(), false, true, nullptr)) {
            read = ReadTakeContent(take, scene, record);
            take.CloseFile();
        } else if (viz.IsVersion2000OrLater()) {
            // The take's data is in the main file.
            read = ReadTakeContent(viz, scene, record);
        } else if (path.IsEmpty()) {
            GetError().SetLastError(eFileNotOpened, "The take file is outside the file's folder");
        } else {
            const int code = take.GetLastErrorCode();
            GetError().SetLastError(code == eFileCorrupted || code == eFileNotOpened
                                        ? code
                                        : static_cast<int>(eUnidentifiedError),
                                    take.GetLastErrorString());
        }
    } else {
        read = ReadTakeContent(viz, scene, record);
    }
    return read && ApplyTakeTimeOffset(scene, record);
}

bool KVizReaderViz6::ReadTakeContent(KViz& viz, KVizScene& scene, KVizTakeRecord& record) {
    const KString takeName = record.mImportName;
    KSortedMap warps(16);
    ReadTimeWarps(viz, warps);
    PublishedWarps published(warps);
    const bool merge = OptionBool("MERGE LAYER AND TIMEWARP");
    // The channel trees to merge once every object of the take is read, so that the warps no
    // channel links to can be told apart first.
    std::vector<KFCurveNode*> toMerge;
    auto read = [&](KVizObject* object, bool honourMerge) {
        KFCurveNode* root = ReadTakeNode(viz, object, takeName.Buffer());
        if (root && honourMerge && merge) toMerge.push_back(root);
    };

    const int total = viz.FieldReadGetCountOf("Model") + viz.FieldReadGetCountOf("Texture") +
                      viz.FieldReadGetCountOf("Material");
    if (mImporter) {
        mImporter->ProgressReport((KString("Retrieving take ") + takeName).Buffer(), nullptr, 0.0f);
    }
    record.SetTakeThumbnail(ReadThumbnail());
    int index = 0;
    auto progress = [&]() {
        if (mImporter && total > 0) {
            mImporter->ProgressReport(nullptr, nullptr,
                                      static_cast<float>(index * 100.0 / total));
        }
    };

    while (viz.FieldReadBegin("Model")) {
        progress();
        KString name(viz.FieldReadString());
        // Older files record their models under bare names.
        if (IsViz5Reader()) name = KVizObject::StripNamePrefix(name);
        KVizNode* node = nullptr;
        if (name == "Camera Switcher" || name == "Model::Camera Switcher") {
            node = scene.GetCameraSwitcherNode();
        } else {
            node = dynamic_cast<KVizNode*>(LookUp(name.Buffer()));
        }
        if (node) read(node, true);
        // The old generation names shape channels by position; the geometry knows their names.
        if (node && IsViz5Reader() && IsOldFormat() && node->GetGeometry()) {
            node->SetCurrentTakeNode(takeName.Buffer());
            node->GetGeometry()->RenameShapeChannelsAfterRead(node->GetCurrentTakeNode());
            node->SetCurrentTakeNode(0);
        }
        viz.FieldReadEnd();
        ++index;
    }
    while (viz.FieldReadBegin("GenericNode")) {
        const KString name = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        if (KVizGenericNode* node = scene.FindGenericNode(name.Buffer())) read(node, false);
        viz.FieldReadEnd();
    }
    while (viz.FieldReadBegin("Texture")) {
        progress();
        const KString name = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        if (KVizTexture* texture = scene.FindTexture(name.Buffer())) read(texture, true);
        viz.FieldReadEnd();
        ++index;
    }
    while (viz.FieldReadBegin("Material")) {
        progress();
        const KString name = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        if (KVizSurfaceMaterial* material = scene.FindMaterial(name.Buffer())) {
            read(material, true);
        }
        viz.FieldReadEnd();
        ++index;
    }
    while (viz.FieldReadBegin("Constraint")) {
        const KString name = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        if (KVizObject* constraint = scene.FindSrcObject(KVizConstraint::ClassId, name.Buffer())) {
            read(constraint, false);
        }
        viz.FieldReadEnd();
    }

    // Only the hold of the set itself is left on a warp no channel links to.
    for (int i = 0; i < warps.GetCount(); ++i) {
        if (static_cast<KFCurveNode*>(warps.GetAt(i))->GetUseCount() <= 1) {
            Warn("time warps that no channel uses were ignored");
            break;
        }
    }
    for (KFCurveNode* root : toMerge) MergeLayersAndTimeWarps(*root, nullptr);
    return true;
}

KFCurveNode* KVizReaderViz6::ReadTakeNode(KViz& viz, KVizObject* object, const char* takeName) {
    auto* container = dynamic_cast<KVizTakeNodeContainer*>(object);
    if (!container) return nullptr;
    // An existing take node of that name takes the channels; the container notes the refusal.
    container->CreateTakeNodeLeavingDefaultUnbuilt(takeName);
    container->SetCurrentTakeNode(takeName);
    KVizTakeNode* take = container->GetCurrentTakeNode();
    KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
    bool read = false;
    if (root && viz.FieldReadBlockBegin()) {
        ReadCurveNodeChannels(viz, *root);
        viz.FieldReadBlockEnd();
        read = true;
    }
    container->SetCurrentTakeNode(0);
    return read ? root : nullptr;
}

void KVizReaderViz6::ReadTimeWarps(KViz& viz, KSortedMap& set) {
    if (!viz.FieldReadBegin("TimeWarps")) return;
    if (viz.FieldReadBlockBegin()) {
        viz.FieldReadNamedInt("Version", 0);
        while (viz.FieldReadBegin("TW")) {
            const int id = viz.FieldReadInt();
            if (viz.FieldReadBlockBegin()) {
                if (KFCurveNode* warp = KFCurveNode::RetrieveNew(&viz, false)) {
                    if (!set.Add(KTimeWarpSetKey(id), warp)) delete warp;
                }
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
        viz.FieldReadBlockEnd();
    }
    viz.FieldReadEnd();
}

void KVizReaderViz6::ReadCurveNodeChannels(KViz& viz, KFCurveNode& node) {
    while (KFCurveNode::RetrieveChannel(&viz, &node, false, true)) {
    }
}

// ---- merging layers and baking time warps -------------------------------------------------------

void KVizReaderViz6::MergeLayersAndTimeWarps(KFCurveNode& node, KFCurveNode* inherited) {
    KFCurveNode* warp = node.GetTimeWarp() ? node.GetTimeWarp() : inherited;
    const WarpHold hold(warp);
    if (node.GetNextLayer()) {
        MergeLayers(node, warp);
    } else {
        // A node's own warp is passed down to its children and baked into them; the node lets it
        // go with them, or its values would be warped twice.
        const bool bake = inherited || (node.GetTimeWarp() && node.GetCount() > 0);
        if (bake) BakeTimeWarp(node, *warp);
        for (int i = 0; i < node.GetCount(); ++i) MergeLayersAndTimeWarps(*node.Get(i), warp);
        if (!bake) return;
    }
    ApplyRotationFilterOnNode(&node, KTIME_MINUS_INFINITY, KTIME_PLUS_INFINITY);
    if (GetConstantKeyReducerOnRead()) {
        KFCurveFilterConstantKeyReducer reducer;
        reducer.Apply(node, true);
    }
}

void KVizReaderViz6::MergeLayers(KFCurveNode& node, KFCurveNode* warp) {
    // An inherited warp becomes the node's own, so that it is sampled with the layers, and goes
    // on warping the node should they stay.
    if (warp && !node.GetTimeWarp()) node.SetTimeWarp(warp);
    KTime start = KTIME_PLUS_INFINITY;
    KTime stop = KTIME_MINUS_INFINITY;
    const bool keyed = warp ? warp->GetAnimationInterval(start, stop)
                            : node.GetAnimationInterval(start, stop);
    // Nothing to sample: the curves stay as they are rather than being emptied.
    if (!keyed) return;
    if (ResampleCurveNode(&node, start, stop, GetDefaultFramePeriod())) {
        // The layers and the warp now live in the node's own curves.
        node.SetNextLayer(nullptr, true);
        node.SetTimeWarp(nullptr);
    } else {
        Warn("animation layers over too long a time were not merged");
    }
}

void KVizReaderViz6::BakeTimeWarp(KFCurveNode& node, KFCurveNode& warp) {
    KFCurve* curve = node.GetCurve();
    KFCurve* warpCurve = warp.GetCurve();
    if (curve && warpCurve && curve->GetKeyCount() > 1 && warpCurve->GetKeyCount() > 1) {
        KTime start = KTIME_PLUS_INFINITY;
        KTime stop = KTIME_MINUS_INFINITY;
        warp.GetAnimationInterval(start, stop);
        const KTime period = GetDefaultFramePeriod();
        if (KFCurveFilterPeriodCount(start, stop, period) > kKFCurveFilterMaxSamples) {
            // Left to warp the curve as it is evaluated, in place of the link its parent lets go.
            Warn("a time warp over too long a time was not baked");
            node.SetTimeWarp(&warp);
            return;
        }
        if (KFCurve* baked = KFCurve::Create()) {
            // Default value, extrapolation and colour stay the curve's; only the keys change.
            baked->CopyFrom(*curve, false);
            KFCurveKeyRecord key;
            int cursor = 0;
            baked->KeyModifyBegin();
            for (KTime t = start; t < stop;) {
                KTime warped;
                warped.SetSeconds(static_cast<double>(warpCurve->Evaluate(t)));
                key.Set(t, curve->Evaluate(warped), KFCURVE_INTERPOLATION_CUBIC,
                        KFCURVE_TANGENT_AUTO, 0.0f, 0.0f, KFCURVE_WEIGHT_NONE,
                        KFCURVE_DEFAULT_WEIGHT, KFCURVE_DEFAULT_WEIGHT, 0.0f, 0.0f);
                baked->InsertKey(t, key, &cursor);
                std::int64_t next = 0;
                if (__builtin_add_overflow(t.Get(), period.Get(), &next)) break;
                t = KTime(next);
            }
            baked->KeyModifyEnd();
            curve->CopyFrom(*baked, true);
            KFCurve::Destroy(baked);
        }
    }
    node.SetTimeWarp(nullptr);
}

// ---- time offset --------------------------------------------------------------------------------

bool KVizReaderViz6::ApplyTakeTimeOffset(KVizScene& scene, KVizTakeRecord& record) {
    const KString take = record.mImportName;
    scene.SetCurrentTakeName(take.Buffer());
    // Only the objects the take animates move: another object's default take is not the take's.
    // Nothing below adds or removes an object: the count, a walk over the scene's list, is taken
    // once.
    std::vector<KVizTakeNodeContainer*> containers;
    const int containerCount = scene.GetTakeNodeContainerCount();
    for (int i = 0; i < containerCount; ++i) {
        KVizTakeNodeContainer* container = scene.GetTakeNodeContainer(i);
        if (container && HasTakeNode(*container, take.Buffer())) containers.push_back(container);
    }
    std::int64_t shift = record.mImportOffset.Get();
    if (record.mImportOffsetType != 1) {
        KTime start = KTIME_PLUS_INFINITY;
        KTime stop = KTIME_MINUS_INFINITY;
        bool keyed = false;
        for (KVizTakeNodeContainer* container : containers) {
            keyed = container->GetAnimationInterval(start, stop) || keyed;
        }
        // A take without keys has no start to move.
        if (!keyed) {
            shift = 0;
        } else if (!CheckedSubtract(record.mImportOffset.Get(), start.Get(), shift)) {
            Warn("a take offset out of the time range was not applied");
            shift = 0;
        }
    }
    if (shift != 0) {
        KFCurveFilterTimeShiftAndScale filter;
        filter.SetStartTime(KTIME_MINUS_INFINITY);
        filter.SetStopTime(KTIME_PLUS_INFINITY);
        filter.SetShift(KTime(shift));
        for (KVizTakeNodeContainer* container : containers) {
            KVizTakeNode* current = container->GetCurrentTakeNode();
            if (current && current->GetKFCurveNode()) filter.Apply(*current->GetKFCurveNode(), true);
        }
        record.mLocalTimeSpan.mStart = Shifted(record.mLocalTimeSpan.mStart, shift);
        record.mLocalTimeSpan.mStop = Shifted(record.mLocalTimeSpan.mStop, shift);
    }
    scene.SetCurrentTakeName("Default");
    return true;
}
