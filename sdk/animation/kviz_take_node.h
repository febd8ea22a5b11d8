#pragma once
// KVizTakeNode: the animation of one object in one take: the take's name and the root of the
// object's channel tree ("Defaults"), with look-ups of channel curves by names and data types.
// A plain class owned by its take-node container, not a scene object.
#include <memory>

#include "animation/kfcurve_node.h"
#include "core/support/kerror_state.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"

class KDataType;
class KFCurve;

class KVizTakeNode {
public:
    // Codes of the take node's error status.
    enum EError { eCurveNotFound = 0, eErrorCount };

    // A take with an empty "Defaults" root.
    explicit KVizTakeNode(const char* name);
    // A take whose "Defaults" root holds the entries' tree (parent -1: the root), made with the
    // root in one block (KFCurveNode::CreateWithTree). Throws std::bad_alloc.
    KVizTakeNode(const char* name, const KFCurveNode::TreeEntry* entries, int count,
                 KFCurve** curves);
    // The same, the tree's shape worked out once beforehand.
    KVizTakeNode(const char* name, const KFCurveNode::TreeLayout& layout, KFCurve** curves);
    // The other take's name and an independent copy of its whole channel tree, every curve with
    // its keys (layers and time warps are not copied).
    KVizTakeNode(const KVizTakeNode& other);
    KVizTakeNode& operator=(const KVizTakeNode&) = delete;
    ~KVizTakeNode();

    void SetName(const char* name) { mName = name ? name : ""; }
    const char* GetName() const { return mName.Buffer(); }
    // The root of the channel tree; never null.
    KFCurveNode* GetKFCurveNode() const { return mChannels.get(); }
    // Widens [start, stop] by the keys of the tree; false, with both untouched, without keys.
    bool GetAnimationInterval(KTime& start, KTime& stop) const;

    // Each given name (null skips a level) is looked up below the node reached so far with
    // KFCurveNode::Find; the curve of the node reached, or null with error 0 "Curve not found".
    KFCurve* GetChannelCurve(const char* group, const char* subgroup, const char* channel);
    // The same, the last step being the first descendant of the data type.
    KFCurve* GetChannelCurveByDataType(const char* group, const char* subgroup,
                                       const KDataType* dataType);
    // Whether the channel's curve exists and has at least one key.
    bool IsChannelAnimated(const char* group, const char* subgroup, const char* channel);
    bool IsChannelAnimatedByDataType(const char* group, const char* subgroup,
                                     const KDataType* dataType);

    KErrorState& GetError() { return mError; }
    const KErrorState& GetError() const { return mError; }

    // The geometry's curve of the shape in this take; null with error 0 "Curve not found" when
    // there is none. (A template: geometries live in a later library.)
    template <class Geometry>
    KFCurve* GetShapeChannel(Geometry* geometry, int shapeIndex) {
        KFCurve* curve = geometry ? geometry->GetShapeChannel(this, shapeIndex) : nullptr;
        if (!curve) mError.SetLastError(eCurveNotFound, "Curve not found");
        return curve;
    }

    // ---- named channels ----
    KFCurve* GetTranslationXCurve() { return GetChannelCurve("Transform", "T", "X"); }
    KFCurve* GetTranslationYCurve() { return GetChannelCurve("Transform", "T", "Y"); }
    KFCurve* GetTranslationZCurve() { return GetChannelCurve("Transform", "T", "Z"); }
    KFCurve* GetRotationXCurve() { return GetChannelCurve("Transform", "R", "X"); }
    KFCurve* GetRotationYCurve() { return GetChannelCurve("Transform", "R", "Y"); }
    KFCurve* GetRotationZCurve() { return GetChannelCurve("Transform", "R", "Z"); }
    KFCurve* GetScalingXCurve() { return GetChannelCurve("Transform", "S", "X"); }
    KFCurve* GetScalingYCurve() { return GetChannelCurve("Transform", "S", "Y"); }
    KFCurve* GetScalingZCurve() { return GetChannelCurve("Transform", "S", "Z"); }
    KFCurve* GetVisibilityCurve() { return GetCurveOfType("Visibility"); }
    KFCurve* GetColorXCurve() { return GetChannelCurve(nullptr, "Color", "X"); }
    KFCurve* GetColorYCurve() { return GetChannelCurve(nullptr, "Color", "Y"); }
    KFCurve* GetColorZCurve() { return GetChannelCurve(nullptr, "Color", "Z"); }
    KFCurve* GetIntensityCurve() { return GetChannelCurve(nullptr, nullptr, "Intensity"); }
    KFCurve* GetConeAngleCurve() { return GetChannelCurve(nullptr, nullptr, "Cone angle"); }
    KFCurve* GetFogCurve() { return GetChannelCurve(nullptr, nullptr, "Fog"); }
    KFCurve* GetFieldOfViewCurve() { return GetChannelCurve(nullptr, nullptr, "FieldOfView"); }
    KFCurve* GetFieldOfViewXCurve() { return GetChannelCurve(nullptr, nullptr, "FieldOfViewX"); }
    KFCurve* GetFieldOfViewYCurve() { return GetChannelCurve(nullptr, nullptr, "FieldOfViewY"); }
    KFCurve* GetFocalLengthCurve() { return GetChannelCurve(nullptr, nullptr, "FocalLength"); }
    KFCurve* GetOpticalCenterXCurve() {
        return GetChannelCurve(nullptr, nullptr, "OpticalCenterX");
    }
    KFCurve* GetOpticalCenterYCurve() {
        return GetChannelCurve(nullptr, nullptr, "OpticalCenterY");
    }
    KFCurve* GetRollCurve() { return GetChannelCurve(nullptr, nullptr, "Roll"); }
    KFCurve* GetTurnTableCurve() { return GetChannelCurve(nullptr, nullptr, "TurnTable"); }
    KFCurve* GetBackgroundColorXCurve() { return GetChannelCurve(nullptr, "BackgroundColor", "X"); }
    KFCurve* GetBackgroundColorYCurve() { return GetChannelCurve(nullptr, "BackgroundColor", "Y"); }
    KFCurve* GetBackgroundColorZCurve() { return GetChannelCurve(nullptr, "BackgroundColor", "Z"); }
    KFCurve* GetCameraIndexCurve() { return GetChannelCurve(nullptr, nullptr, "Camera Index"); }
    KFCurve* GetIKReachTranslationCurve() { return GetCurveOfType("IK Reach Translation"); }
    KFCurve* GetIKReachRotationCurve() { return GetCurveOfType("IK Reach Rotation"); }
    KFCurve* GetTextureTranslationXCurve() { return GetChannelCurve(nullptr, "Translation", "X"); }
    KFCurve* GetTextureTranslationYCurve() { return GetChannelCurve(nullptr, "Translation", "Y"); }
    KFCurve* GetTextureTranslationZCurve() { return GetChannelCurve(nullptr, "Translation", "Z"); }
    KFCurve* GetTextureRotationXCurve() { return GetChannelCurve(nullptr, "Rotation", "X"); }
    KFCurve* GetTextureRotationYCurve() { return GetChannelCurve(nullptr, "Rotation", "Y"); }
    KFCurve* GetTextureRotationZCurve() { return GetChannelCurve(nullptr, "Rotation", "Z"); }
    KFCurve* GetTextureScalingXCurve() { return GetChannelCurve(nullptr, "Scaling", "X"); }
    KFCurve* GetTextureScalingYCurve() { return GetChannelCurve(nullptr, "Scaling", "Y"); }
    KFCurve* GetTextureScalingZCurve() { return GetChannelCurve(nullptr, "Scaling", "Z"); }
    KFCurve* GetTextureAlphaCurve() { return GetChannelCurve(nullptr, nullptr, "Alpha"); }
    KFCurve* GetShininessCurve() { return GetChannelCurve(nullptr, nullptr, "Shininess"); }

private:
    struct NodeDeleter {
        void operator()(KFCurveNode* node) const { delete node; }
    };

    // The node below the root reached through the given names; null (error set) when one fails.
    KFCurveNode* FindGroup(const char* group, const char* subgroup);
    KFCurve* CurveOrError(const KFCurveNode* node);
    KFCurve* GetCurveOfType(const char* typeName);

    KString mName;
    std::unique_ptr<KFCurveNode, NodeDeleter> mChannels;
    KErrorState mError;
};
