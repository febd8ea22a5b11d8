// The visual scene: one "node" element per scene node below the root, nested as in the scene, each
// with its transform elements (translate/rotate/scale with the sids the animations address, or
// one baked matrix) and the instance element of its node attribute.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/math/kviz_rotation.h"
#include "formats/collada/kviz_collada_dae_streams_internal.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_internal.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

using namespace collada_writer;

namespace {

constexpr double kTolerance = 1e-6;

// A mesh made for the document only, with its shapes (which the manager owns, not the mesh).
struct TemporaryMeshDestroyer {
    void operator()(KVizMesh* mesh) const {
        std::vector<KVizGeometryBase*> shapes;
        for (int i = 0; i < mesh->GetShapeCount(); ++i) shapes.push_back(mesh->GetShape(i));
        mesh->Destroy();
        for (KVizGeometryBase* shape : shapes) {
            if (shape) shape->Destroy();
        }
    }
};

using CurveGetter = KFCurve* (KVizTakeNode::*)();

const CurveGetter kTranslationCurves[3] = {&KVizTakeNode::GetTranslationXCurve,
                                           &KVizTakeNode::GetTranslationYCurve,
                                           &KVizTakeNode::GetTranslationZCurve};
const CurveGetter kRotationCurves[3] = {&KVizTakeNode::GetRotationXCurve,
                                        &KVizTakeNode::GetRotationYCurve,
                                        &KVizTakeNode::GetRotationZCurve};
const CurveGetter kScalingCurves[3] = {&KVizTakeNode::GetScalingXCurve,
                                       &KVizTakeNode::GetScalingYCurve,
                                       &KVizTakeNode::GetScalingZCurve};

bool HasKey(KVizNode* node, CurveGetter getter) {
    KVizTakeNode* take = node->GetCurrentTakeNode();
    if (!take) return false;
    KFCurve* curve = (take->*getter)();
    return curve && curve->GetKeyCount() > 0;
}

bool HasAnyKey(KVizNode* node, const CurveGetter (&getters)[3]) {
    return std::any_of(std::begin(getters), std::end(getters),
                       [node](CurveGetter getter) { return HasKey(node, getter); });
}

// The rotate elements of the node's rotation, first to last, by rotation order: the last listed
// rotate is applied first.
const int* RotateAxesInOrder(int order) {
    static const int kOrders[6][3] = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1},
                                      {2, 0, 1}, {1, 0, 2}, {0, 1, 2}};
    return kOrders[order >= 0 && order <= 5 ? order : 0];
}

const char* const kAxisText[3] = {"1 0 0 ", "0 1 0 ", "0 0 1 "};

void AddTranslate(xmlNode* element, const char* sid, const KVizVec4& value) {
    xmlNode* translate = AddElement(element, "translate", Vector3(value).c_str());
    if (sid) SetAttribute(translate, "sid", sid);
}

void AddRotate(xmlNode* element, const char* sid, int axis, double angle) {
    const std::string text = kAxisText[axis] + Number(angle);
    SetAttribute(AddElement(element, "rotate", text.c_str()), "sid", sid);
}

bool NotZero(double value) {
    return std::fabs(value) >= kTolerance;
}

// The rotate elements of Euler angles (X applied first), each written when its component is not
// zero: about Z, then Y, then X. Inverted, the turn undone: about X, then Y, then Z, each angle
// negated.
void AddAxisRotations(xmlNode* element, const char* base, const KVizVec4& angles, bool inverted) {
    for (int k = 0; k < 3; ++k) {
        const int axis = inverted ? k : 2 - k;
        if (!NotZero(angles[axis])) continue;
        const std::string sid = std::string(base) + static_cast<char>('X' + axis);
        AddRotate(element, sid.c_str(), axis, inverted ? -angles[axis] : angles[axis]);
    }
}

// The nodes that aim the node, for readers to aim it again; an extra goes after the children.
void AddAimTargets(xmlNode* element, KVizNode* node) {
    KVizNode* lookAt = AimTarget(node);
    if (!lookAt) return;
    xmlNode* technique = DaeAddTechnique(AddElement(element, "extra", ""), kDaeAimProfile);
    AddElement(technique, kDaeLookAtTarget, lookAt->GetName());
    if (KVizNode* up = node->GetUpVectorTarget()) AddElement(technique, kDaeUpVectorTarget, up->GetName());
}

int SkinClusterCount(KVizGeometry* geometry) {
    if (!geometry) return 0;
    int clusters = 0;
    const int skins = geometry->GetDeformerCountOfType(KVizDeformer::eSkin);
    for (int i = 0; i < skins; ++i) {
        clusters += KVizSkin::GetClusterCount(
            static_cast<KVizSkin*>(geometry->GetDeformerOfType(i, KVizDeformer::eSkin)));
    }
    return clusters;
}

bool IsIdentity(const KVizAffineMatrix& matrix) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(matrix.mData[r][c] - (r == c ? 1.0 : 0.0)) > kTolerance) return false;
        }
    }
    return true;
}

// The rotate text of Euler angles (degrees) as one axis and angle. w is clamped so that rounding
// never takes acos outside its domain.
std::string AxisAngleText(const KVizVec4& euler) {
    KVizQuat q;
    EulerToQuat(q, euler);
    const double w = std::clamp(q[3], -1.0, 1.0);
    const double angle = 2.0 * std::acos(w) * kVizRadToDeg;
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    double axis[3] = {0.0, 0.0, 0.0};
    if (static_cast<float>(length) > 1e-6f) {
        for (int c = 0; c < 3; ++c) axis[c] = Single(q[c] / length);
    }
    std::string text;
    for (double value : axis) {
        AppendNumber(text, value);
        text += ' ';
    }
    AppendNumber(text, angle);
    return text;
}

}  // namespace

KVizAffineMatrix collada_writer::AffineInverse(const KVizAffineMatrix& m) {
    const double determinant = m.Determinant3x3();
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-300) return m.Inverse();
    KVizAffineMatrix inverse;
    const auto& a = m.mData;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), over the determinant.
            const int r1 = (c + 1) % 3;
            const int r2 = (c + 2) % 3;
            const int c1 = (r + 1) % 3;
            const int c2 = (r + 2) % 3;
            inverse.mData[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / determinant;
        }
    }
    // p' = p·M + t, so p = (p' - t)·M⁻¹.
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += a[3][k] * inverse.mData[k][c];
        inverse.mData[3][c] = -sum;
    }
    return inverse;
}

KVizAffineMatrix collada_writer::LocalMatrix(KVizNode* node, const KTime* time) {
    const KVizAffineMatrix global =
        time ? node->EvaluateGlobalTransformAtTime(*time) : node->EvaluateGlobalTransform();
    KVizNode* parent = node->GetParent();
    if (!parent) return global;
    const KVizAffineMatrix parentGlobal =
        time ? parent->EvaluateGlobalTransformAtTime(*time) : parent->EvaluateGlobalTransform();
    return AffineInverse(parentGlobal) * global;
}

bool collada_writer::ComposesPlainly(KVizNode* node) {
    int inheritType = 1;
    node->GetTransformationInheritType(inheritType);
    if (inheritType == 1 || !node->GetParent()) return true;
    // The elements carry the node's scaling, then its rotation (in its rotation space while that
    // counts); pivots and offsets move the translation only, which every inherit type composes
    // alike.
    const KVizVec4 r = *node->GetDefaultR(true);
    const KVizVec4 s = *node->GetDefaultS(true);
    const KVizTransformData& data = node->GetTransformData();
    KVizAffineMatrix own;
    if (node->GetRotationActive() && !data.mLimitOnly) {
        data.mRotationSpace.RotationToMatrix(own, r);
    } else {
        KVizAffineMatrix::SetRFromEuler(own, r[0], r[1], r[2]);
    }
    const KVizAffineMatrix local = LocalMatrix(node);
    double size = 1.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) size = std::max(size, std::fabs(local.mData[i][j]));
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(s[i] * own.mData[i][j] - local.mData[i][j]) > 1e-9 * size) return false;
        }
    }
    return true;
}

bool collada_writer::SceneTurn(KVizNode* node, KVizVec4& turn) {
    const KVizNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    const int type = attribute ? attribute->GetAttributeType() : -1;
    if (type == KVizNodeAttribute::eCamera) {
        turn.Set(0.0, -90.0, 0.0);
        return true;
    }
    if (type == KVizNodeAttribute::eLight) {
        const KVizLight* light = node->GetLight();
        const int lightType = light ? light->GetLightType() : -1;
        if (lightType == KVizLight::eSPOT || lightType == KVizLight::eDIRECTIONAL) {
            turn.Set(-90.0, 0.0, 0.0);
            return true;
        }
    }
    return false;
}

KVizNode* collada_writer::AimTarget(KVizNode* node) {
    KVizVec4 turn;
    return SceneTurn(node, turn) ? node->GetLookAtTarget() : nullptr;
}

namespace {

KVizAffineMatrix GlobalAt(KVizNode* node, const KTime* time) {
    return time ? node->EvaluateGlobalTransformAtTime(*time) : node->EvaluateGlobalTransform();
}

KVizVec4 Unit(KVizVec4 v) {
    v[3] = 0.0;
    const double length = v.Length();
    if (!(length > 1e-12) || !std::isfinite(length)) return KVizVec4(0.0, 0.0, 0.0, 0.0);
    return KVizVec4(v[0] / length, v[1] / length, v[2] / length, 0.0);
}

}  // namespace

bool collada_writer::AimedLocalMatrix(KVizNode* node, const KTime* time, KVizAffineMatrix& out) {
    KVizNode* target = AimTarget(node);
    if (!target) return false;
    KVizAffineMatrix toParent;
    if (KVizNode* parent = node->GetParent()) toParent = AffineInverse(GlobalAt(parent, time));
    const KVizVec4 eye = LocalMatrix(node, time).GetT();
    const KVizVec4 interest = toParent.MultT(GlobalAt(target, time).GetT());
    // The host aims with the scene's up unless an up-vector object says otherwise.
    KVizVec4 upPoint = GlobalAt(node, time).GetT() + KVizVec4(0.0, 1.0, 0.0);
    if (KVizNode* up = node->GetUpVectorTarget()) upPoint = GlobalAt(up, time).GetT();
    const KVizVec4 z = Unit(eye - interest);
    if (z.Length() == 0.0) return false;
    KVizVec4 x = Unit((toParent.MultT(upPoint) - eye).CrossProduct(z));
    // An up along the view says nothing of the roll: any axis across the view will do.
    if (x.Length() == 0.0) {
        const KVizVec4 across = std::fabs(z[1]) < 0.9 ? KVizVec4(0.0, 1.0, 0.0) : KVizVec4(1.0, 0.0, 0.0);
        x = Unit(across.CrossProduct(z));
    }
    const KVizVec4 y = z.CrossProduct(x);
    out.SetIdentity();
    for (int c = 0; c < 3; ++c) {
        out.mData[0][c] = x[c];
        out.mData[1][c] = y[c];
        out.mData[2][c] = z[c];
        out.mData[3][c] = eye[c];
    }
    return true;
}

bool collada_writer::AimMoves(KVizNode* node) {
    KVizNode* target = AimTarget(node);
    return target && (HasAnyKey(node, kTranslationCurves) || HasAnyKey(node, kRotationCurves) ||
                      HasAnyKey(node, kScalingCurves) || HasAnyKey(target, kTranslationCurves));
}

KVizAffineMatrix collada_writer::WrittenLocalMatrix(KVizNode* node, const KTime* time) {
    KVizAffineMatrix aimed;
    if (AimedLocalMatrix(node, time, aimed)) return aimed;
    const KVizAffineMatrix local = LocalMatrix(node, time);
    KVizVec4 turn;
    if (!SceneTurn(node, turn)) return local;
    // Applied first, in the node's own axes: the reader turns the node back by its inverse.
    KVizAffineMatrix rotation;
    KVizAffineMatrix::SetRFromEuler(rotation, turn[0], turn[1], turn[2]);
    return local * rotation;
}

bool collada_writer::BelowTurnedParent(KVizNode* node) {
    KVizNode* parent = node->GetParent();
    KVizVec4 turn;
    return parent && (SceneTurn(parent, turn) || AimTarget(parent));
}

bool collada_writer::MovesBelowTurnedParent(KVizNode* node) {
    // A turn to COLLADA's axes is fixed; an aim changes while the aimed parent or its target moves.
    const bool keyed =
        HasAnyKey(node, kTranslationCurves) || HasAnyKey(node, kRotationCurves) || HasAnyKey(node, kScalingCurves);
    return BelowTurnedParent(node) && (keyed || AimMoves(node) || AimMoves(node->GetParent()));
}

KVizAffineMatrix collada_writer::WrittenMatrix(KVizNode* node, const KTime* time) {
    const KVizAffineMatrix own = WrittenLocalMatrix(node, time);
    if (!BelowTurnedParent(node)) return own;
    KVizNode* parent = node->GetParent();
    // The parent's frame as the scene has it, seen from its frame as written.
    const KVizAffineMatrix undo = AffineInverse(WrittenLocalMatrix(parent, time)) * LocalMatrix(parent, time);
    return undo * own;
}

// The post-rotation the node's rotate elements carry: its own (while its rotation space counts)
// with the turn to COLLADA's axes.
KVizVec4 KVizWriterCollada::WrittenPostRotation(KVizNode* node, bool rotationSpace) {
    const KVizVec4 own = rotationSpace ? node->GetPostRotation(0) : KVizVec4();
    KVizVec4 turn;
    if (!SceneTurn(node, turn)) return own;
    KVizAffineMatrix post;
    KVizAffineMatrix::SetRFromEuler(post, own[0], own[1], own[2]);
    KVizAffineMatrix turnMatrix;
    // The inverse turn: one axis, so the angle negated.
    KVizAffineMatrix::SetRFromEuler(turnMatrix, -turn[0], -turn[1], -turn[2]);
    return (turnMatrix * post).GetR();
}

bool KVizWriterCollada::IsNotZero(double value) {
    return NotZero(value);
}

bool KVizWriterCollada::IsNotZeroVector(const KVizVec4& vector) {
    return IsNotZero(vector[0]) || IsNotZero(vector[1]) || IsNotZero(vector[2]);
}

bool KVizWriterCollada::DiffersFromScalar(const KVizVec4& vector, double value) {
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(vector[c] - value) >= kTolerance) return true;
    }
    return false;
}

bool KVizWriterCollada::HasTranslationCurves(KVizNode* node) {
    return HasAnyKey(node, kTranslationCurves);
}

bool KVizWriterCollada::HasRotationCurve(KVizNode* node, int axis) {
    return axis >= 0 && axis <= 2 && HasKey(node, kRotationCurves[axis]);
}

bool KVizWriterCollada::HasRotationCurves(KVizNode* node) {
    return HasAnyKey(node, kRotationCurves);
}

bool KVizWriterCollada::HasScalingCurves(KVizNode* node) {
    return HasAnyKey(node, kScalingCurves);
}

xmlNode* KVizWriterCollada::ExportVisualScene(xmlNode* root, KVizScene* scene) {
    KVizNode* rootNode = scene->GetRootNode();
    if (rootNode && rootNode->GetChildCount() == 0) {
        // A visual scene holds at least one node: a scene of none is a document whose scene
        // instantiates nothing. Its "scene" element stands for the visual scene.
        return AddElement(root, "scene", "");
    }
    xmlNode* visualScene = rootNode ? CreateVisualSceneElement(rootNode) : nullptr;
    if (!visualScene) {
        AddError("Could not export scene node.");
        return nullptr;
    }
    {
        // Not in the document yet: it goes with the write's failure, whether told or thrown.
        std::unique_ptr<xmlNode, void (*)(xmlNode*)> unplaced(visualScene, &xmlFreeNode);
        for (int i = 0; i < rootNode->GetChildCount(); ++i) {
            // A node left out would be a document without part of the scene: the write fails.
            if (!ExportNodeRecursive(visualScene, rootNode->GetChild(i))) return nullptr;
        }
        static_cast<void>(unplaced.release());
    }
    if (!AppendToLibrary(mLibraryVisualScenes, "library_visual_scenes", visualScene)) {
        AddError("Could not export scene node.");
        return nullptr;
    }
    xmlNode* sceneElement = AddElement(root, "scene", "");
    xmlNode* instance = AddElement(sceneElement, "instance_visual_scene");
    SetAttribute(instance, "url", (std::string("#") + rootNode->GetName()).c_str());
    return visualScene;
}

// The subtree with a stack of its own, not a call per level: a node's element holds its
// children's, then the extra naming its aim targets.
xmlNode* KVizWriterCollada::ExportNodeRecursive(xmlNode* parent, KVizNode* node) {
    struct Frame {
        KVizNode* mNode;
        xmlNode* mElement;
        int mNext;
    };
    const auto exportNode = [this](xmlNode* under, KVizNode* at) {
        xmlNode* element = ExportNode(under, at);
        if (!element) AddError(KString("Could not export node ") + at->GetName());
        return element;
    };
    xmlNode* top = exportNode(parent, node);
    if (!top) return nullptr;
    std::vector<Frame> frames = {{node, top, 0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.mNext >= frame.mNode->GetChildCount()) {
            AddAimTargets(frame.mElement, frame.mNode);
            frames.pop_back();
            continue;
        }
        KVizNode* child = frame.mNode->GetChild(frame.mNext++);
        xmlNode* element = exportNode(frame.mElement, child);
        if (!element) return nullptr;
        frames.push_back({child, element, 0});
    }
    return top;
}

xmlNode* KVizWriterCollada::ExportNode(xmlNode* parent, KVizNode* node) {
    xmlNode* element = AddElement(parent, "node", "");
    if (!element) return nullptr;
    SetAttribute(element, "id", node->GetName());
    SetAttribute(element, "name", ColladaDocumentName(mDocumentNames, node, node->GetName()));
    ExportTransform(element, node);

    const KVizVec4 translation = node->GetGeometricTranslation(0);
    const KVizVec4 rotation = node->GetGeometricRotation(0);
    const KVizVec4 scaling = node->GetGeometricScaling(0);
    const bool geometric = IsNotZeroVector(translation) || IsNotZeroVector(rotation) ||
                           DiffersFromScalar(scaling, 1.0);
    xmlNode* holder = element;
    if (geometric) {
        // The geometric transform moves the attribute only, not the children: it gets a node of
        // its own under the node.
        xmlNode* pivot = AddElement(element, "node", "");
        if (!pivot) return nullptr;
        const KString name = KString(node->GetName()) + "-Pivot";
        SetAttribute(pivot, "id", name);
        SetAttribute(pivot, "name", name);
        AddTranslate(pivot, nullptr, translation);
        AddElement(pivot, "rotate", AxisAngleText(rotation).c_str());
        if (DiffersFromScalar(scaling, 1.0)) AddElement(pivot, "scale", Vector3(scaling).c_str());
        holder = pivot;
    }
    // The element stays in its parent's and is freed with the document.
    if (!ExportNodeAttribute(holder, node)) return nullptr;
    return element;
}

bool KVizWriterCollada::ExportTransform(xmlNode* element, KVizNode* node) {
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute && attribute->GetAttributeType() == KVizNodeAttribute::eMesh &&
        SkinClusterCount(node->GetGeometry()) != 0) {
        return true;
    }
    if (BelowTurnedParent(node)) {
        // Below a parent written in COLLADA's axes the node's own elements would stand turned.
        const KVizAffineMatrix local = WrittenMatrix(node);
        if (!IsIdentity(local) || MovesBelowTurnedParent(node))
            SetAttribute(AddElement(element, "matrix", DaeMatrixToText(local).Buffer()), "sid", "matrix");
        return true;
    }
    KVizAffineMatrix aimed;
    if (!mSingleMatrix && AimedLocalMatrix(node, nullptr, aimed)) {
        // Every reader sees the node look where the scene aims it: at its place, turned by the
        // aim; its own rotation, scaling and pivots play no part. An aim that changes in time
        // is a matrix, sampled by the animation.
        if (AimMoves(node)) {
            SetAttribute(AddElement(element, "matrix", DaeMatrixToText(aimed).Buffer()), "sid", "matrix");
            return true;
        }
        const KVizVec4 translation = aimed.GetT();
        if (IsNotZeroVector(translation) || HasTranslationCurves(node)) AddTranslate(element, "translate", translation);
        AddAxisRotations(element, "aim", aimed.GetR(), false);
        return true;
    }
    if (mSingleMatrix || !ComposesPlainly(node)) {
        const KVizAffineMatrix local = WrittenLocalMatrix(node);
        if (!IsIdentity(local) || HasTranslationCurves(node) || HasRotationCurves(node) ||
            HasScalingCurves(node)) {
            xmlNode* matrix = AddElement(element, "matrix", DaeMatrixToText(local).Buffer());
            SetAttribute(matrix, "sid", "matrix");
        }
        return true;
    }

    KVizVec4 translation;
    KVizVec4 rotation;
    KVizVec4 scaling;
    node->GetLclTranslation(translation);
    node->GetLclRotation(rotation);
    node->GetLclScaling(scaling);
    const KVizVec4 rotationOffset = node->GetRotationOffset(0);
    const KVizVec4 rotationPivot = node->GetRotationPivot(0);
    const KVizVec4 scalingOffset = node->GetScalingOffset(0);
    const KVizVec4 scalingPivot = node->GetScalingPivot(0);
    // The rotation order and the pre- and post-rotation turn the node only while its rotation is
    // active and not kept for limits; otherwise it turns by plain XYZ angles.
    const bool rotationSpace =
        node->GetRotationActive() && !node->GetUseRotationSpaceForLimitOnly(0);
    const KVizVec4 preRotation = rotationSpace ? node->GetPreRotation(0) : KVizVec4();
    const KVizVec4 postRotation = WrittenPostRotation(node, rotationSpace);
    int order = 0;
    if (rotationSpace) node->GetRotationOrder(0, order);

    if (IsNotZeroVector(translation) || HasTranslationCurves(node)) {
        AddTranslate(element, "translate", translation);
    }
    if (IsNotZeroVector(rotationOffset)) AddTranslate(element, "rotatePivotTranslation", rotationOffset);
    if (IsNotZeroVector(rotationPivot)) AddTranslate(element, "rotatePivot", rotationPivot);
    AddAxisRotations(element, "jointOrient", preRotation, false);
    for (int k = 0; k < 3; ++k) {
        const int axis = RotateAxesInOrder(order)[k];
        if (IsNotZero(rotation[axis]) || HasRotationCurve(node, axis)) {
            const char sid[] = {'r', 'o', 't', 'a', 't', 'e', static_cast<char>('X' + axis), '\0'};
            AddRotate(element, sid, axis, rotation[axis]);
        }
    }
    // A node's post-rotation is undone after its rotation: COLLADA gets the inverse turn.
    AddAxisRotations(element, "post-rotation", postRotation, true);
    if (IsNotZeroVector(rotationPivot)) {
        AddTranslate(element, "rotatePivotInverse", -rotationPivot);
    }
    if (IsNotZeroVector(scalingOffset)) AddTranslate(element, "scalePivotTranslation", scalingOffset);
    if (IsNotZeroVector(scalingPivot)) AddTranslate(element, "scalePivot", scalingPivot);
    if (DiffersFromScalar(scaling, 1.0) || HasScalingCurves(node)) {
        SetAttribute(AddElement(element, "scale", Vector3(scaling).c_str()), "sid", "scale");
    }
    if (IsNotZeroVector(scalingPivot)) AddTranslate(element, "scalePivotInverse", -scalingPivot);
    return true;
}

bool KVizWriterCollada::ExportNodeAttribute(xmlNode* element, KVizNode* node) {
    KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute) return true;
    const KString lost = KString("Node ") + node->GetName() +
                         " will lose its geometric information." + " The node transforms will be saved.";
    switch (attribute->GetAttributeType()) {
        case KVizNodeAttribute::eSkeleton:
            SetAttribute(element, "type", "JOINT");
            return true;
        case KVizNodeAttribute::eCamera: {
            xmlNode* camera = AddCameraToLibrary(node);
            if (!camera) return false;
            const KString url = KString("#") + GetAttribute(camera, "id");
            SetAttribute(AddElement(element, "instance_camera"), "url", url);
            return true;
        }
        case KVizNodeAttribute::eLight: {
            xmlNode* light = AddLightToLibrary(node);
            if (!light) return false;
            const KString url = KString("#") + GetAttribute(light, "id");
            SetAttribute(AddElement(element, "instance_light"), "url", url);
            return true;
        }
        case KVizNodeAttribute::eMesh:
        case KVizNodeAttribute::eNurb:
        case KVizNodeAttribute::ePatch:
            return ExportGeometryInstance(element, node);
        case KVizNodeAttribute::eNull:
            AddWarning(KString("Null not supported by COLLADA. ") + lost);
            return true;
        case KVizNodeAttribute::eMarker:
            AddWarning(KString("Marker not supported by COLLADA. ") + lost);
            return true;
        case KVizNodeAttribute::eCameraSwitcher:
            AddWarning(KString("Camera switcher not supported by COLLADA. ") + lost);
            return true;
        default:
            AddWarning(KString("Warning: Unknown geometry. ") + lost);
            return true;
    }
}

bool KVizWriterCollada::ExportGeometryInstance(xmlNode* element, KVizNode* node) {
    const int type = node->GetNodeAttribute()->GetAttributeType();
    // The document gets a triangulated copy: the caller's mesh stays as it is.
    // A NURBS or a patch is written as the mesh of its triangles.
    std::unique_ptr<KVizMesh, TemporaryMeshDestroyer> triangulated;
    if (type == KVizNodeAttribute::eMesh && !mTriangulate) {
        // Written as it is.
    } else {
        // A converter that cannot be made is memory run out, not a surface without triangles:
        // the write fails rather than leave the geometry out of a success.
        KVizGeometryConverter* converter = KVizGeometryConverter::Create(GetSdkManager(), "");
        if (!converter) throw std::bad_alloc();
        KVizNodeAttribute* attribute = node->GetNodeAttribute();
        triangulated.reset(type == KVizNodeAttribute::eMesh ? converter->TriangulateMesh(node->GetMesh())
                           : type == KVizNodeAttribute::eNurb
                               ? converter->TriangulateNurb(static_cast<KVizNurb*>(attribute))
                               : converter->TriangulatePatch(static_cast<KVizPatch*>(attribute)));
        converter->Destroy();
    }
    if (type != KVizNodeAttribute::eMesh) {
        if (!triangulated) {
            AddWarning(KString("Nurbs and Patches not supported by COLLADA. ") + "Node " +
                       node->GetName() + " could not be triangulated: its geometry is not written.");
            return true;
        }
        AddWarning(KString("Nurbs and Patches not supported by COLLADA. ") + "Node " +
                   node->GetName() + " is written triangulated.");
    }
    // What the document holds: the triangles when there are, else the node's own mesh.
    KVizMesh* written = triangulated ? triangulated.get() : node->GetMesh();
    xmlNode* geometryElement = ExportGeometry(node, triangulated.get());
    // Its texts are printed when the document is saved.
    if (triangulated) mStreams->Keep(std::shared_ptr<KVizMesh>(std::move(triangulated)));
    if (!geometryElement) return false;
    KVizGeometry* geometry = type == KVizNodeAttribute::eMesh ? node->GetGeometry() : written;

    xmlNode* instance = nullptr;
    if (SkinClusterCount(geometry) != 0) {
        instance = AddElement(element, "instance_controller");
        SetAttribute(instance, "url", KString("#") + node->GetName() + "Controller");
    } else if (geometry && geometry->GetShapeCount() != 0) {
        instance = AddElement(element, "instance_controller");
        SetAttribute(instance, "url", KString("#") + node->GetName() + "-lib-morph");
    } else {
        instance = AddElement(element, "instance_geometry");
        SetAttribute(instance, "url", KString("#") + GetAttribute(geometryElement, "id"));
    }
    BindMaterials(instance, written);
    return true;
}

void KVizWriterCollada::BindMaterials(xmlNode* instance, KVizMesh* mesh) {
    KVizLayer* layer = mesh ? mesh->GetLayer(0) : nullptr;
    if (!layer) return;
    // The symbols and ids the geometry and material steps wrote: a texture's own material, and
    // each material of the mesh once.
    const KVizLayerElementTexture* textures = layer->GetTextures(KVizLayerElement::eDiffuseTexture);
    const std::vector<KVizSurfaceMaterial*> materials =
        ColladaMaterialLookup(layer->GetMaterials(), mScene).DistinctMaterials();
    const int textureCount = textures ? textures->GetDirectCount() : 0;
    if (materials.empty() && textureCount == 0) return;
    xmlNode* common = AddElement(AddElement(instance, "bind_material"), "technique_common");
    auto bind = [common](const KString& symbol) {
        xmlNode* binding = AddElement(common, "instance_material");
        SetAttribute(binding, "symbol", symbol);
        SetAttribute(binding, "target", KString("#") + symbol);
    };
    for (int i = 0; i < textureCount; ++i) {
        const KVizTexture* texture = textures->GetDirectAt(i);
        if (texture && ColladaTextureHasOwnMaterial(*mesh, 0, *texture, mScene)) {
            bind(ColladaTextureMaterialName(*texture, "diffuse"));
        }
    }
    for (KVizSurfaceMaterial* material : materials) bind(KString(material->GetName()));
}
