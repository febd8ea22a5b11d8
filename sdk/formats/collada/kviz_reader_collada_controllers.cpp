// Skin and morph controllers: a skin becomes one cluster per joint (weights, bind matrices and a
// placeholder link node named by the joint) with a bind pose, a morph its target ids and weights.
// Nothing is attached to a geometry here: the nodes that instance a controller do that.
#include <cstdint>

#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"

namespace {

// The source an input names, among the children of the skin or morph.
xmlNode* InputSource(const xmlNode* owner, const xmlNode* input) {
    // A source attribute is a reference such as "#skin-weights"; ColladaReference turns it into
    // the id that is matched against the owner's children.
    return DaeFindChildById(owner, ColladaReference(DaeGetAttribute(input, "source")).Buffer());
}

// One influence of a vertex_weights list.
struct Influence {
    // An index into the weights array, already checked against its size. The weight itself is
    // fetched when the clusters are filled.
    int mWeightIndex;
    int mVertex;
};

}  // namespace

// There are three outcomes: false ends with an error, true with the record registered at the end
// is the normal case, and true without registering it means that the skin had bad indexes and was
// dropped with a warning.
bool KVizReaderCollada::ReadController(xmlNode* element) {
    auto record = std::make_unique<ColladaController>();
    record->mId = DaeGetAttribute(element, "id");
    const KString& id = record->mId;
    bool skinRead = false;
    bool morphRead = false;
    for (xmlNode* child : ColladaChildren(element)) {
        if (DaeIsNamed(child, "skin")) {
            if (skinRead) {
                AddError(KString("more than one skin defined for library ") + id);
                return false;
            }
            skinRead = true;
            bool dropped = false;
            if (!ReadSkin(child, *record, dropped)) return false;
            if (dropped) {
                AddWarning(KString("Controller ") + id +
                           " has indices out of range; it is not read.");
                return true;
            }
        } else if (DaeIsNamed(child, "morph")) {
            if (morphRead) {
                AddError(KString("more than one morph defined for library ") + id);
                return false;
            }
            morphRead = true;
            const KString method = DaeGetAttribute(child, "method");
            // A missing method counts as NORMALIZED, which is COLLADA's default, so it gives no
            // warning. Other unknown methods are read the same way but are reported.
            record->mRelative = method == "RELATIVE";
            if (!record->mRelative && method != "NORMALIZED" && !method.IsEmpty()) {
                AddWarning(KString("Morph ") + id + " has method " + method +
                           ", which is not supported." + " Morph will be read as NORMALIZED.");
            }
            record->mSource = DaeGetAttribute(child, "source");
            mStatus = ReadMorphTargets(child, *record);
            if (!mStatus) return false;
            // Runs after ReadMorphTargets because it judges by the target ids and rewrites the
            // weights, both of which that call fills in.
            if (record->mRelative && IsOlderOwnDocument()) ReadOlderOwnMorph(*record);
        } else {
            AddWarning(KString("unknown structure in controller: <") + DaeName(child) + ">");
        }
    }
    // Tested after the loop, so it also catches a controller that has neither a skin nor a morph.
    if (record->mSource.IsEmpty()) {
        AddError("Controller is missing a source");
        return false;
    }
    // ReadSkinJoints has given each link its bind transform, and the links have no parent at this
    // point, so their global transforms are the bind matrices the pose needs.
    if (skinRead) {
        KVizPose* pose = KVizPose::Create(GetSdkManager(), id.Buffer());
        if (pose) {
            pose->SetIsBindPose(true);
            for (KVizCluster* cluster : record->mClusters) {
                if (KVizNode* link = cluster->GetLink()) {
                    pose->Add(link, link->EvaluateGlobalTransform(), false);
                }
            }
        }
        record->mBindPose = pose;
    }
    // The list of records owns the controller while mControllers holds a plain pointer to it. The
    // pointer must be taken first, since record is empty after the move.
    mControllers.Add(id, record.get());
    mControllerRecords.push_back(std::move(record));
    return true;
}

// The order is fixed: ReadSkinVertexWeights makes the clusters, ReadSkinJoints gives them links
// and bind matrices by position, and the bind shape is set on them last.
bool KVizReaderCollada::ReadSkin(xmlNode* skin, ColladaController& record, bool& dropped) {
    record.mSource = DaeGetAttribute(skin, "source");
    // COLLADA's own default when the document gives none: the identity.
    KVizAffineMatrix bindShape;
    if (xmlNode* matrix = DaeFindChildByName(skin, "bind_shape_matrix")) {
        const KString text = DaeGetContent(matrix);
        const char* cursor = text.Buffer();
        DaeNextMatrix(cursor, bindShape);
    }
    record.mBindShapeMatrix = bindShape;
    mStatus = ReadSkinVertexWeights(skin, record, dropped);
    // When the skin is dropped the status is still good, so this returns true and leaves it to the
    // caller to look at the flag.
    if (!mStatus || dropped) return mStatus;
    mStatus = ReadSkinJoints(skin, record);
    if (!mStatus) return false;
    for (KVizCluster* cluster : record.mClusters) cluster->SetTransformMatrix(bindShape);
    return true;
}

bool KVizReaderCollada::ReadSkinVertexWeights(xmlNode* skin, ColladaController& record,
                                              bool& dropped) {
    xmlNode* weightsElement = DaeFindChildByName(skin, "vertex_weights");
    if (!weightsElement) {
        AddError(KString("<") + "vertex_weights" + "> node not found in controller\n");
        return false;
    }
    std::vector<xmlNode*> inputs;
    DaeFindChildrenByName(weightsElement, "input", inputs);
    // The number of inputs is the stride through the v list. It also serves as the "not found"
    // value of both offsets, because a usable offset must be smaller than the stride.
    const std::int64_t inputCount = static_cast<std::int64_t>(inputs.size());
    std::int64_t jointOffset = inputCount;
    std::int64_t weightOffset = inputCount;
    std::vector<KString> names;
    std::vector<double> weights;
    for (xmlNode* input : inputs) {
        const KString semantic = DaeGetAttribute(input, "semantic");
        const bool joint = semantic == "JOINT";
        if (!joint && semantic != "WEIGHT") {
            AddError(semantic + " not supported in <input>");
            return false;
        }
        xmlNode* source = InputSource(skin, input);
        if (!(joint ? DaeReadNameSource(source, names) : DaeReadFloatSource(source, weights))) {
            AddError(KString("reading array in <source>: ") + DaeGetAttribute(input, "source"));
            return false;
        }
        (joint ? jointOffset : weightOffset) = DaeGetOffset(input);
    }
    if (jointOffset >= inputCount || weightOffset >= inputCount) {
        AddError(KString("Controller: could not find ") + "JOINT" + " or " + "WEIGHT");
        return false;
    }
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> values;
    DaeReadInts(DaeGetContent(DaeFindChildByName(weightsElement, "vcount")).Buffer(), counts);
    DaeReadInts(DaeGetContent(DaeFindChildByName(weightsElement, "v")).Buffer(), values);
    // A negative offset would give negative positions in the v list, which the upper bound checks
    // below would let through.
    if (jointOffset < 0 || weightOffset < 0) {
        dropped = true;
        return true;
    }
    // Every index is checked before anything is made: one out of range drops the controller.
    const std::int64_t valueCount = static_cast<std::int64_t>(values.size());
    // One list per joint name, including joints that end up with no influence, so a list's index
    // remains the joint's index.
    std::vector<std::vector<Influence>> influences(names.size());
    std::int64_t position = 0;
    for (std::size_t vertex = 0; vertex < counts.size(); ++vertex) {
        const std::int64_t count = counts[vertex];
        // An influence takes up at least one number of the v list, so a count above the length of
        // that list cannot be right. Refusing it here also keeps the position arithmetic small.
        if (count < 0 || count > valueCount) {
            dropped = true;
            return true;
        }
        for (std::int64_t k = 0; k < count; ++k) {
            // With JOINT at 0, WEIGHT at 1, vcount "2 1" and v "0 0 1 1 0 2", vertex 0 reads its
            // pairs at 0, 1 and 2, 3. The position then moves by 2 * 2 to 4, and vertex 1 reads
            // its joint at 4 and its weight at 5.
            const std::int64_t jointAt = position + jointOffset + k * inputCount;
            const std::int64_t weightAt = position + weightOffset + k * inputCount;
            if (jointAt >= valueCount || weightAt >= valueCount) {
                dropped = true;
                return true;
            }
            const std::int32_t jointIndex = values[static_cast<std::size_t>(jointAt)];
            const std::int32_t weightIndex = values[static_cast<std::size_t>(weightAt)];
            // A bad weight index drops the whole controller, whereas a joint index outside the
            // names merely skips that influence.
            if (weightIndex < 0 || static_cast<std::size_t>(weightIndex) >= weights.size()) {
                dropped = true;
                return true;
            }
            // The bind shape (joint -1), or a joint without a name, influences nothing.
            if (jointIndex >= 0 && static_cast<std::size_t>(jointIndex) < names.size()) {
                influences[static_cast<std::size_t>(jointIndex)].push_back(
                    {weightIndex, static_cast<int>(vertex)});
            }
        }
        position += inputCount * count;
    }
    // With no weights, a single influence has already dropped the controller in the loop, so that
    // error is reached only when the counts hold no influences. Missing names do reach it, because
    // their influences are skipped.
    if (weights.empty() || names.empty()) {
        AddError("Unable to find weight or jointIds for controller");
        return false;
    }
    // A cluster is made even for a joint without influences: ReadSkinJoints compares the number of
    // clusters with the number of bind matrices and pairs them by index.
    for (const std::vector<Influence>& joint : influences) {
        KVizCluster* cluster = KVizCluster::Create(GetSdkManager(), "");
        if (!cluster) return false;
        cluster->SetLinkMode(KVizCluster::eNormalize);
        for (const Influence& influence : joint) {
            cluster->AddControlPointIndex(
                influence.mVertex, weights[static_cast<std::size_t>(influence.mWeightIndex)]);
        }
        record.mClusters.push_back(cluster);
        // The cluster is noted twice: in the record for this controller's joints and pose, and in
        // the reader's own list, which gathers the clusters of the skins it reads.
        mClusters.push_back(cluster);
    }
    return true;
}

// Fills in the clusters that ReadSkinVertexWeights made, so it must run after it. Names, matrices
// and clusters are matched purely by position.
bool KVizReaderCollada::ReadSkinJoints(xmlNode* skin, ColladaController& record) {
    xmlNode* joints = DaeFindChildByName(skin, "joints");
    if (!joints) {
        AddError(KString("<") + "joints" + "> node not found in controller\n");
        return false;
    }
    std::vector<KString> names;
    std::vector<KVizAffineMatrix> matrices;
    for (xmlNode* input : ColladaChildren(joints)) {
        if (!DaeIsNamed(input, "input")) continue;
        const KString semantic = DaeGetAttribute(input, "semantic");
        bool read = false;
        if (semantic == "JOINT") {
            read = DaeReadNameSource(InputSource(skin, input), names);
        } else if (semantic == "INV_BIND_MATRIX") {
            read = DaeReadMatrixSource(InputSource(skin, input), matrices);
        } else {
            AddError(semantic + " not supported in <input>");
            return false;
        }
        if (!read) {
            AddError(KString("reading array in <source>: ") + DaeGetAttribute(input, "source"));
            return false;
        }
    }
    const int matrixCount = static_cast<int>(matrices.size());
    const int nameCount = static_cast<int>(names.size());
    const int clusterCount = static_cast<int>(record.mClusters.size());
    // An input that is absent leaves its list empty, so this also covers a joints element lacking
    // one of the two.
    if (matrixCount == 0 || nameCount == 0) {
        AddError("Unable to find weight or bind matrices for controller");
        return false;
    }
    if (nameCount != matrixCount) {
        AddError(KString("in controller, number of joints ") + nameCount +
                 " is different than number of bind pose matrices " + matrixCount);
        return false;
    }
    // With the check above, this makes the three counts equal, so that one index j is valid in the
    // names, the matrices and the clusters.
    if (matrixCount != clusterCount) {
        AddError(KString("in controller, number of links ") + clusterCount +
                 " is different than number of bind pose matrices " + matrixCount);
        return false;
    }
    for (int j = 0; j < matrixCount; ++j) {
        // The document stores the inverse of the joint's bind transform, so it is inverted back: a
        // stored translation of (0, -5, 0) puts the joint at (0, 5, 0).
        const KVizAffineMatrix bind = matrices[static_cast<std::size_t>(j)].Inverse();
        KVizCluster* cluster = record.mClusters[static_cast<std::size_t>(j)];
        cluster->SetTransformLinkMatrix(bind);
        KVizNode* link = KVizMadeOrOutOfMemory(
            KVizNode::Create(GetSdkManager(), names[static_cast<std::size_t>(j)].Buffer()));
        // ReadController evaluates this node's global transform for the bind pose, so the
        // transform has to be in place before the pose is made.
        SetNodeTransformFromMatrix(link, bind);
        cluster->SetLink(link);
    }
    return true;
}

bool KVizReaderCollada::ReadMorphTargets(xmlNode* morph, ColladaController& record) {
    xmlNode* targets = DaeFindChildByName(morph, "targets");
    if (!targets) {
        AddError(KString("<") + "targets" + "> node not found in controller\n");
        return false;
    }
    for (xmlNode* input : ColladaChildren(targets)) {
        if (!DaeIsNamed(input, "input")) continue;
        const KString semantic = DaeGetAttribute(input, "semantic");
        const KString url = DaeGetAttribute(input, "source");
        bool read = false;
        if (semantic == "MORPH_TARGET") {
            read = DaeReadNameSource(InputSource(morph, input), record.mMorphTargetIds);
            // The ids also go into a set shared by the whole reader, so that a geometry can be
            // recognised as a morph target without searching the controllers.
            for (const KString& target : record.mMorphTargetIds) {
                mMorphTargetGeometries.insert(target.Buffer());
            }
        } else if (semantic == "MORPH_WEIGHT") {
            read = DaeReadFloatSource(InputSource(morph, input), record.mMorphWeights);
            // The id is kept because an animation of a morph weight names the weight source, as in
            // "weights(3)", and not the controller.
            record.mWeightSourceId = ColladaReference(url);
        } else {
            AddError(semantic + " not supported in <input>");
            return false;
        }
        if (!read) {
            AddError(KString("reading array in <source>: ") + url);
            return false;
        }
    }
    const int targetCount = static_cast<int>(record.mMorphTargetIds.size());
    const int weightCount = static_cast<int>(record.mMorphWeights.size());
    if (targetCount == 0 || weightCount == 0) {
        AddError("Unable to find weight or bind matrices for controller");
        return false;
    }
    // Targets and weights are paired by position, so one without its partner makes the controller
    // unusable.
    if (targetCount != weightCount) {
        AddError(KString("in controller, number of targets ") + targetCount +
                 " is different than number of weights " + weightCount);
        return false;
    }
    return true;
}

// This SDK's writer made COLLADA 1.4.0 documents under its own name; before its morphs were
// NORMALIZED it called whole targets RELATIVE.
bool KVizReaderCollada::IsOlderOwnDocument() {
    // The answer depends on the document alone, so it is worked out once, at the first relative
    // morph, and then reused.
    if (mOwnDocumentKnown) return mOlderOwnDocument;
    mOwnDocumentKnown = true;
    xmlNode* root = mXmlDocument ? xmlDocGetRootElement(mXmlDocument.get()) : nullptr;
    xmlNode* asset = root ? DaeFindChildByName(root, "asset") : nullptr;
    xmlNode* contributor = asset ? DaeFindChildByName(asset, "contributor") : nullptr;
    xmlNode* tool = contributor ? DaeFindChildByName(contributor, "authoring_tool") : nullptr;
    // Both the version and the tool's text must match exactly. A missing element on the way down
    // leaves tool null, and the answer is false.
    mOlderOwnDocument = root && DaeGetAttribute(root, "version") == "1.4.0" && tool &&
                        DaeGetContent(tool) == "VIZ COLLADA exporter";
    return mOlderOwnDocument;
}

// Such a morph's targets are whole shapes. Its weights were percentages at first; later they
// were fractions, when the target ids began with the node's name (the controller's id without
// "-lib-morph").
void KVizReaderCollada::ReadOlderOwnMorph(ColladaController& record) {
    // Cleared whatever the weights turn out to be, since the targets are whole shapes in both
    // cases.
    record.mRelative = false;
    const KString suffix = "-lib-morph";
    const int length = record.mId.GetLen() - suffix.GetLen();
    // For the id "Face-lib-morph" the suffix takes 10 of 14 characters, so length is 4 and the
    // prefix is "Face-". An id that is nothing but the suffix has length 0 and counts as
    // percentages.
    bool fractions = length > 0 && record.mId.Mid(length) == suffix;
    const KString prefix = fractions ? record.mId.Left(length) + "-" : KString();
    for (const KString& target : record.mMorphTargetIds) {
        // One target that fails settles it for the whole morph: with prefix "Face-", "Face-smile"
        // passes, while "smile" or a bare "Face-" does not.
        fractions = fractions && target.GetLen() > prefix.GetLen() &&
                    target.Left(prefix.GetLen()) == prefix;
    }
    if (fractions) return;
    // Brings percentages to the fractions used elsewhere: 40 becomes 0.4. Weights that are
    // fractions already have returned above, as dividing them again would make them a hundred
    // times too small.
    for (double& weight : record.mMorphWeights) weight /= 100.0;
}
