// Node transforms: the "matrix", "rotate", "scale", "translate" and "lookat" children of a node
// become its local transform, pivots, pre- and post-rotation and rotation order, and every
// animatable transform value is filed as an animation target under the node's name and its sid.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "scene/kviz_node.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Children of a node that other parts of the reader take.
bool IsOtherNodeChild(const xmlNode* element) {
    for (const char* name :
         {"instance_geometry", "instance", "instance_camera", "instance_light",
          "instance_controller", "instance_node", "boundingbox", "node", "lookat"}) {
        if (DaeIsNamed(element, name)) return true;
    }
    return false;
}

KVizVec4 ReadVector(const xmlNode* element) {
    // Read where it stands: a node's few numbers are not worth a copy.
    const DaeContent text(element);
    const char* cursor = text.Text();
    const double x = DaeNextDouble(cursor);
    const double y = DaeNextDouble(cursor);
    const double z = DaeNextDouble(cursor);
    return KVizVec4(x, y, z);
}

// The pivot-set value a translate of that sid sets; null for the node's own translation.
using PivotSetter = void (KVizNode::*)(int, const KVizVec4&);
struct PivotTranslate {
    const char* mSid;
    PivotSetter mSetter;
};
const PivotTranslate kPivotTranslates[] = {
    {"rotatePivot", &KVizNode::SetRotationPivot},
    {"scalePivot", &KVizNode::SetScalingPivot},
    {"rotatePivotTranslation", &KVizNode::SetRotationOffset},
    {"scalePivotTranslation", &KVizNode::SetScalingOffset},
    {"rotatePivotInverse", nullptr},
    {"scalePivotInverse", nullptr},
};

bool SidIn(const KString& sid, const char* base) {
    for (const char* axis : {"X", "Y", "Z"}) {
        if (sid == (KString(base) + axis).Buffer()) return true;
    }
    return false;
}

// A unit vector at right angles to v (|v| = 1).
KVizVec4 Perpendicular(const KVizVec4& v) {
    const KVizVec4 axis = std::fabs(v[1]) < 0.9 ? KVizVec4(0.0, 1.0, 0.0) : KVizVec4(1.0, 0.0, 0.0);
    KVizVec4 result = axis.CrossProduct(v);
    result.Normalize();
    return result;
}

// The rotation of a "rotate" element (axis x y z, angle in degrees) as a row-vector matrix.
KVizAffineMatrix AxisAngleMatrix(const KVizVec4& axis, double degrees) {
    KVizAffineMatrix m;
    const double length = axis.Length();
    if (!(length > 0.0) || !std::isfinite(length)) return m;
    const double u[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
    const double c = std::cos(degrees * kRadiansPerDegree);
    const double s = std::sin(degrees * kRadiansPerDegree);
    // Rodrigues' formula for column vectors, stored transposed.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            double value = (1.0 - c) * u[r] * u[k] + (r == k ? c : 0.0);
            const int other = 3 - r - k;
            if (r != k) value += ((k == (r + 1) % 3) ? -s : s) * u[other];
            m[k][r] = value;
        }
    }
    return m;
}

// The matrix of one transform element, row-vector form; false for an element that is no
// transform (or one this reader leaves out of the local matrix).
bool ElementMatrix(const xmlNode* child, KVizAffineMatrix& m) {
    m.SetIdentity();
    const DaeContent text(child);
    const char* cursor = text.Text();
    if (DaeIsNamed(child, "matrix")) {
        DaeNextMatrix(cursor, m);
    } else if (DaeIsNamed(child, "translate")) {
        for (int c = 0; c < 3; ++c) m[3][c] = DaeNextDouble(cursor);
    } else if (DaeIsNamed(child, "scale")) {
        for (int c = 0; c < 3; ++c) m[c][c] = DaeNextDouble(cursor);
    } else if (DaeIsNamed(child, "rotate")) {
        double values[4];
        for (double& value : values) value = DaeNextDouble(cursor);
        m = AxisAngleMatrix(KVizVec4(values[0], values[1], values[2]), values[3]);
    } else {
        return false;
    }
    return true;
}

bool AllFinite(const KVizAffineMatrix& matrix) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(matrix[r][c])) return false;
        }
    }
    return true;
}

// Whether the node's own translation and scaling can hold its document transform as read, told
// one transform element at a time: a translate of the node (not of a pivot), then a scale,
// either or both, and no rotate or matrix. Such a node of finite values is its document matrix
// without evaluating it.
class PlainTransforms {
public:
    void Translate(bool pivot) {
        mPlain = mPlain && !mTranslated && !mScaled && !pivot;
        mTranslated = true;
    }
    void Scale() {
        mPlain = mPlain && !mScaled;
        mScaled = true;
    }
    void Turn() { mPlain = false; }
    bool Holds(const KVizAffineMatrix& document) const { return mPlain && AllFinite(document); }

private:
    bool mPlain = true;
    bool mTranslated = false;
    bool mScaled = false;
};

bool SameMatrix(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const double scale = std::max({1.0, std::fabs(a[r][c]), std::fabs(b[r][c])});
            if (!(std::fabs(a[r][c] - b[r][c]) <= 1e-4 * scale)) return false;
        }
    }
    return true;
}

// Eigenvectors (the columns of q) and eigenvalues of a symmetric 3x3 matrix, by Jacobi turns.
void SymmetricEigen(double a[3][3], double q[3][3], double values[3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) q[r][c] = r == c ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (!(off > 1e-30)) break;
        for (int p = 0; p < 2; ++p) {
            for (int k = p + 1; k < 3; ++k) {
                if (std::fabs(a[p][k]) < 1e-300) continue;
                const double theta = (a[k][k] - a[p][p]) / (2.0 * a[p][k]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int i = 0; i < 3; ++i) {
                    const double ip = a[i][p], ik = a[i][k];
                    a[i][p] = c * ip - s * ik;
                    a[i][k] = s * ip + c * ik;
                }
                for (int i = 0; i < 3; ++i) {
                    const double pi = a[p][i], ki = a[k][i];
                    a[p][i] = c * pi - s * ki;
                    a[k][i] = s * pi + c * ki;
                }
                for (int i = 0; i < 3; ++i) {
                    const double ip = q[i][p], ik = q[i][k];
                    q[i][p] = c * ip - s * ik;
                    q[i][k] = s * ip + c * ik;
                }
            }
        }
    }
    for (int i = 0; i < 3; ++i) values[i] = a[i][i];
}

double Determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The Euler angles of a rotation given as rows.
KVizVec4 EulerOf(const double rows[3][3]) {
    KVizAffineMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.mData[r][c] = rows[r][c];
    return m.GetR();
}

}  // namespace

KVizAffineMatrix ColladaThen(const KVizAffineMatrix& first, const KVizAffineMatrix& then) {
    KVizAffineMatrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += first.mData[r][k] * then.mData[k][c];
            out.mData[r][c] = sum;
        }
    }
    return out;
}

bool ColladaPlaceSheared(KVizNode* node, const KVizAffineMatrix& local, KVizAffineMatrix& carry) {
    // Most nodes only move: their axes are the unit ones, at right angles.
    bool unit = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) unit = unit && local.mData[r][c] == (r == c ? 1.0 : 0.0);
    if (unit) return false;
    double a[3][3];
    double size = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) size = std::max(size, std::fabs(a[r][c] = local.mData[r][c]));
    if (!(size > 0.0) || !std::isfinite(size)) return false;
    bool sheared = false;
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const double dot = a[i][0] * a[j][0] + a[i][1] * a[j][1] + a[i][2] * a[j][2];
            // Documents print six decimals: axes at right angles may read a little off.
            sheared = sheared || std::fabs(dot) > 1e-4 * size * size;
        }
    }
    if (!sheared) return false;
    // a = p·diag(sigma)·qᵀ with p and q rotations; a point v goes to v·p, scaled, then turned by qᵀ.
    double ata[3][3], q[3][3], values[3], p[3][3], sigma[3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) ata[r][c] = a[0][r] * a[0][c] + a[1][r] * a[1][c] + a[2][r] * a[2][c];
    SymmetricEigen(ata, q, values);
    if (Determinant(q) < 0.0)
        for (int r = 0; r < 3; ++r) q[r][2] = -q[r][2];
    for (int j = 0; j < 3; ++j) {
        sigma[j] = std::sqrt(std::max(values[j], 0.0));
        if (!(sigma[j] > 1e-9 * size)) return false;
        for (int r = 0; r < 3; ++r) p[r][j] = (a[r][0] * q[0][j] + a[r][1] * q[1][j] + a[r][2] * q[2][j]) / sigma[j];
    }
    if (Determinant(p) < 0.0) {
        for (int r = 0; r < 3; ++r) p[r][2] = -p[r][2];
        sigma[2] = -sigma[2];
    }
    double turn[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) turn[r][c] = q[c][r];
    ColladaClearPivots(node);
    node->SetLclTranslation(local.GetT());
    node->SetLclRotation(EulerOf(turn));
    node->SetLclScaling(KVizVec4(sigma[0], sigma[1], sigma[2]));
    node->SetGeometricRotation(0, EulerOf(p));
    carry.SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) carry.mData[r][c] = p[r][c];
    return true;
}

namespace {

// The rotation nearest to m (its polar factor), by Newton's iteration on m's rows.
void NearestRotation(double m[3][3]) {
    for (int step = 0; step < 50; ++step) {
        const double det = Determinant(m);
        if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;
        // The inverse transposed: the cofactors over the determinant.
        double next[3][3];
        double change = 0.0;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                const double cofactor = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
                next[r][c] = 0.5 * (m[r][c] + cofactor / det);
                change = std::max(change, std::fabs(next[r][c] - m[r][c]));
            }
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = next[r][c];
        if (change < 1e-13) return;
    }
}

}  // namespace

bool ColladaKeyTransform(const KVizAffineMatrix& local, const KVizAffineMatrix* geometric,
                         KVizVec4& translation, KVizVec4& rotation, KVizVec4& scaling) {
    // The node's part of the matrix: a = g·b, so b = gᵀ·a for the rotation g.
    double b[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += (geometric ? geometric->mData[k][r] : (k == r ? 1.0 : 0.0)) * local.mData[k][c];
            }
            b[r][c] = sum;
        }
    }
    translation = local.GetT();
    // The rows' lengths are the scaling, all negated for a mirror, as the node's own matrix
    // reading gives them.
    const double sign = Determinant(b) < 0.0 ? -1.0 : 1.0;
    double s[3];
    double turn[3][3];
    for (int r = 0; r < 3; ++r) {
        s[r] = sign * std::sqrt(b[r][0] * b[r][0] + b[r][1] * b[r][1] + b[r][2] * b[r][2]);
        for (int c = 0; c < 3; ++c) turn[r][c] = s[r] != 0.0 ? b[r][c] / s[r] : (r == c ? 1.0 : 0.0);
    }
    scaling = KVizVec4(s[0], s[1], s[2]);
    NearestRotation(turn);
    rotation = EulerOf(turn);
    double size = 1.0;
    for (const auto& row : b)
        for (double value : row) size = std::max(size, std::fabs(value));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Documents print six decimals.
            if (!(std::fabs(s[r] * turn[r][c] - b[r][c]) <= 1e-4 * size)) return false;
        }
    }
    return true;
}

KVizVec4 ColladaNearestEuler(const KVizVec4& angles, const KVizVec4& previous) {
    const auto near = [&previous](KVizVec4 candidate) {
        for (int c = 0; c < 3; ++c) {
            const double turns = std::round((previous[c] - candidate[c]) / 360.0);
            if (std::isfinite(turns)) candidate[c] += 360.0 * turns;
        }
        return candidate;
    };
    const KVizVec4 first = near(angles);
    // X, Y, Z applied in turn: (x + 180, 180 - y, z + 180) is the same rotation.
    const KVizVec4 second = near(KVizVec4(angles[0] + 180.0, 180.0 - angles[1], angles[2] + 180.0));
    const auto distance = [&previous](const KVizVec4& v) {
        return std::fabs(v[0] - previous[0]) + std::fabs(v[1] - previous[1]) + std::fabs(v[2] - previous[2]);
    };
    return distance(second) < distance(first) ? second : first;
}

void KVizReaderCollada::NoteMatrixNode(xmlNode* element, KVizNode* node,
                                       const KVizAffineMatrix* carriedIn,
                                       const KVizAffineMatrix* geometric) {
    // A node neither sheared nor below a sheared parent needs only its element, found when a
    // channel animates it: nothing is kept for the many matrix nodes of most documents.
    if ((!carriedIn && !geometric) || !DaeFindChildByName(element, "matrix")) return;
    auto record = std::make_unique<ColladaMatrixNode>();
    record->mElement = element;
    record->mCarriedIn = carriedIn != nullptr;
    if (carriedIn) record->mCarried = *carriedIn;
    record->mSheared = geometric != nullptr;
    if (geometric) record->mGeometric = *geometric;
    mMatrixNodes.emplace(node->GetName(), std::move(record));
}

void ColladaClearPivots(KVizNode* node) {
    const KVizVec4 zero;
    for (PivotSetter setter : {&KVizNode::SetRotationPivot, &KVizNode::SetScalingPivot,
                               &KVizNode::SetRotationOffset, &KVizNode::SetScalingOffset,
                               &KVizNode::SetPreRotation, &KVizNode::SetPostRotation}) {
        (node->*setter)(0, zero);
    }
    node->SetRotationOrder(0, 0);
}

bool KVizReaderCollada::DocumentLocalMatrix(xmlNode* element, KVizAffineMatrix& local) {
    return ColladaLocalMatrixWith(element, nullptr, KVizAffineMatrix(), local);
}

bool ColladaLocalMatrixWith(xmlNode* element, const xmlNode* replaced,
                            const KVizAffineMatrix& with, KVizAffineMatrix& local) {
    local.SetIdentity();
    bool any = false;
    for (xmlNode* child : ColladaChildren(element)) {
        if (DaeIsNamed(child, "lookat")) return false;
        KVizAffineMatrix m;
        if (child == replaced) {
            m = with;
        } else if (!ElementMatrix(child, m)) {
            continue;
        }
        // Elements listed first are applied last: each one goes before those listed earlier
        // (a * b applies b first).
        local = local * m;
        any = true;
    }
    return any;
}

// Transforms the node's translation, rotation, scaling, pivots and pre- and post-rotation cannot
// hold as written (several translates, a scale before a rotate...) are composed in document
// order into one local matrix, which the node then takes.
void KVizReaderCollada::ComposeNodeTransforms(KVizNode* node, bool own, bool plain,
                                              const KVizAffineMatrix& document) {
    if (!own) return;
    if (!std::isfinite(document.Determinant3x3())) return;
    // Most nodes of most documents: an evaluation would only confirm it, and leave a cache of
    // its values in each of them.
    if (plain) return;
    // The node has no parent yet: its global matrix is its local one.
    if (SameMatrix(node->EvaluateGlobalTransform(), document)) return;
    ColladaClearPivots(node);
    node->SetLocalMatrix(document);
    SetNodeTransformFromMatrix(node, document);
}

void KVizReaderCollada::AddAnimationTarget(const KString& key, const char* kind, int axis) {
    if (!mAnimationsFollow) return;
    mAnimationTargets.emplace(std::string(key.Buffer(), static_cast<std::size_t>(key.GetLen())),
                              ColladaAnimationTarget{KString(kind), axis});
}

bool KVizReaderCollada::ReadNodeTransforms(xmlNode* element, KVizNode* node, bool& own,
                                           bool& lookAt, KVizAffineMatrix& local) {
    int positions[3] = {-1, -1, -1};
    int counter = 0;
    // The rotation the rotates add up, written to the node once they are all read; it starts
    // from the node's own, fetched when the first rotate needs it (only a matrix changes it
    // before, and a matrix gives the rotation anew).
    KVizVec4 rotation;
    bool rotationKnown = false;
    bool rotated = false;
    // The document's local matrix (DocumentLocalMatrix's answer), composed as the elements are
    // read rather than read again: elements listed first are applied last, each one going
    // before those listed earlier (a * b applies b first). A lookat places the node otherwise.
    local.SetIdentity();
    bool composed = false;
    lookAt = false;
    PlainTransforms plain;
    const auto compose = [&](const KVizAffineMatrix& m) {
        if (lookAt) return;
        local = local * m;
        composed = true;
    };
    // Only animations look targets up by their keys: without them every key stays empty.
    KString key;
    for (xmlNode* child : ColladaChildren(element)) {
        if (mAnimationsFollow) key = KString(node->GetName()) + "/" + DaeGetAttribute(child, "sid");
        if (DaeIsNamed(child, "perspective")) {
            AddWarning("<perspective> is not supported.");
        } else if (DaeIsNamed(child, "matrix")) {
            const DaeContent text(child);
            const char* cursor = text.Text();
            KVizAffineMatrix matrix;
            DaeNextMatrix(cursor, matrix);
            node->SetLocalMatrix(matrix);
            // The node's transform values are what evaluation, copies and files read.
            SetNodeTransformFromMatrix(node, matrix);
            rotation = matrix.GetR();
            rotationKnown = true;
            AddAnimationTarget(key, "matrix", -1);
            compose(matrix);
            plain.Turn();
        } else if (DaeIsNamed(child, "rotate")) {
            if (!rotationKnown) node->GetLclRotation(rotation);
            rotationKnown = true;
            ReadNodeRotate(child, node, key, positions, counter, rotation);
            rotated = true;
            KVizAffineMatrix m;
            ElementMatrix(child, m);
            compose(m);
            plain.Turn();
        } else if (DaeIsNamed(child, "scale")) {
            const KVizVec4 scaling = ReadVector(child);
            node->SetLclScaling(scaling);
            AddAnimationTarget(key, "scale", 0);
            KVizAffineMatrix m;
            for (int c = 0; c < 3; ++c) m[c][c] = scaling[c];
            compose(m);
            plain.Scale();
        } else if (DaeIsNamed(child, "skew")) {
            AddWarningOnce("skew", KString("transform is not supported by VIZ: ") + "skew");
        } else if (DaeIsNamed(child, "translate")) {
            KVizVec4 translation;
            plain.Translate(ReadNodeTranslate(child, node, key, translation));
            KVizAffineMatrix m;
            for (int c = 0; c < 3; ++c) m[3][c] = translation[c];
            compose(m);
        } else if (DaeIsNamed(child, "extra")) {
            if (xmlNode* aim = DaeFindTechnique(child, kDaeAimProfile)) {
                // Linked once the whole visual scene is read: the targets may come later.
                const KString lookAtTarget =
                    DaeGetContent(DaeFindChildByName(aim, kDaeLookAtTarget));
                const KString up = DaeGetContent(DaeFindChildByName(aim, kDaeUpVectorTarget));
                mAimTargets.push_back({node, {lookAtTarget.Buffer(), up.Buffer()}});
            } else {
                AddWarningOnce("extra", "Extra node is not supported in node");
            }
        } else if (DaeIsNamed(child, "lookat")) {
            lookAt = true;
        } else if (!IsOtherNodeChild(child)) {
            AddError(KString("structure ") + DaeName(child) + " unknown\n");
            return false;
        }
    }
    if (rotated) node->SetLclRotation(rotation);
    node->SetRotationOrder(0, RotationOrderFromAxes(positions, counter));
    own = composed && !lookAt;
    ComposeNodeTransforms(node, own, plain.Holds(local), local);
    return true;
}

void KVizReaderCollada::ReadNodeRotate(xmlNode* rotate, KVizNode* node, const KString& key,
                                       int positions[3], int& counter, KVizVec4& rotation) {
    const KString sid = DaeGetAttribute(rotate, "sid");
    int axis = -1;
    if (SidIn(sid, "jointOrient")) {
        node->SetPreRotation(0, ReadRotate(rotate, &axis, node->GetPreRotation(0)));
        node->SetRotationActive(true);
        return;
    }
    if (SidIn(sid, "post-rotation")) {
        // A node's post-rotation is undone after its rotation: the element holds the inverse
        // turn.
        const KString text = DaeGetContent(rotate);
        const char* cursor = text.Buffer();
        double values[4];
        for (double& value : values) value = DaeNextDouble(cursor);
        node->SetPostRotation(0, RotateAngles(values[0], values[1], values[2], -values[3], axis,
                                              node->GetPostRotation(0)));
        node->SetRotationActive(true);
        return;
    }
    rotation += ReadRotate(rotate, &axis, KVizVec4());
    node->SetRotationActive(true);
    if (axis >= 0 && axis <= 2) positions[axis] = counter++;
    AddAnimationTarget(key, "rotate", axis);
}

bool KVizReaderCollada::ReadNodeTranslate(xmlNode* translate, KVizNode* node, const KString& key,
                                          KVizVec4& value) {
    std::string gathered;
    const char* sid = DaeAttributeText(translate, "sid", gathered);
    value = ReadVector(translate);
    for (const PivotTranslate& pivot : kPivotTranslates) {
        if (sid && std::strcmp(sid, pivot.mSid) == 0) {
            if (pivot.mSetter) (node->*pivot.mSetter)(0, value);
            return true;
        }
    }
    node->SetLclTranslation(value);
    AddAnimationTarget(key, "translate", 0);
    return false;
}

KVizVec4 KVizReaderCollada::ReadRotate(xmlNode* rotate, int* axis, const KVizVec4& angles) {
    const DaeContent text(rotate);
    const char* cursor = text.Text();
    double values[4];
    for (double& value : values) value = DaeNextDouble(cursor);
    int found = *axis;
    const KVizVec4 result = RotateAngles(values[0], values[1], values[2], values[3], found, angles);
    *axis = found;
    return result;
}

KVizVec4 KVizReaderCollada::RotateAngles(double x, double y, double z, double angle, int& axis,
                                         const KVizVec4& angles) {
    const KVizVec4 direction(x, y, z, 0.0);
    const KVizVec4 units[3] = {KVizVec4(1.0, 0.0, 0.0), KVizVec4(0.0, 1.0, 0.0),
                               KVizVec4(0.0, 0.0, 1.0)};
    for (int i = 0; i < 3; ++i) {
        if (direction == units[i]) {
            axis = i;
            KVizVec4 result = angles;
            result[i] = angle;
            return result;
        }
    }
    // A quaternion of an axis that is not of unit length would turn by another angle.
    const double length = direction.Length();
    const double half = angle * 0.5 * kRadiansPerDegree;
    const double s = length > 0.0 ? std::sin(half) / length : 0.0;
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromQuat(m, KVizQuat(x * s, y * s, z * s, std::cos(half)));
    const double t = m[0][2];
    KVizVec4 result = angles;
    if (t >= 0.999999) {
        result.Set(std::atan2(-m[2][1], -m[2][0]) * kDegreesPerRadian, -90.0, 0.0, angles[3]);
    } else if (t <= -0.999999) {
        result.Set(std::atan2(m[1][0], m[1][1]) * kDegreesPerRadian, 90.0, 0.0, angles[3]);
    } else {
        result.Set(std::atan2(m[1][2], m[2][2]) * kDegreesPerRadian,
                   std::asin(t) * -kDegreesPerRadian,
                   std::atan2(m[0][1], m[0][0]) * kDegreesPerRadian, angles[3]);
    }
    return result;
}

int KVizReaderCollada::RotationOrderFromAxes(const int positions[3], int count) {
    if (count < 2) return 0;
    if (count == 2) {
        if (positions[0] == 1 || (positions[0] == -1 && positions[1] == 1)) return 0;
    }
    int order[3];
    int next = count;
    int axes[3] = {0, 1, 2};
    for (int a = 0; a < 3; ++a) order[a] = positions[a] >= 0 ? positions[a] : next++;
    std::stable_sort(axes, axes + 3, [&order](int a, int b) { return order[a] < order[b]; });
    // Listed first to last; the last listed rotate is applied first.
    static const struct {
        int mListing[3];
        int mOrder;
    } kOrders[] = {{{2, 1, 0}, 0}, {{1, 2, 0}, 1}, {{0, 2, 1}, 2},
                   {{2, 0, 1}, 3}, {{1, 0, 2}, 4}, {{0, 1, 2}, 5}};
    for (const auto& entry : kOrders) {
        if (std::equal(axes, axes + 3, entry.mListing)) return entry.mOrder;
    }
    return 0;
}

KVizAffineMatrix KVizReaderCollada::LookAtMatrix(const KVizVec4& eye, const KVizVec4& interest,
                                                 KVizVec4& up) {
    KVizVec4 z = eye - interest;
    z.Normalize();
    if (z.Length() == 0.0) z.Set(0.0, 0.0, 1.0);
    up.Normalize();
    KVizVec4 x = up.CrossProduct(z);
    x.Normalize();
    // An up along the view (or none) says nothing of the roll: any axis across the view will do.
    if (x.Length() == 0.0) x = Perpendicular(z);
    up = z.CrossProduct(x);
    up.Normalize();
    KVizAffineMatrix matrix;
    for (int c = 0; c < 3; ++c) {
        matrix[0][c] = x[c];
        matrix[1][c] = up[c];
        matrix[2][c] = z[c];
        matrix[3][c] = interest[c];
    }
    return matrix;
}

bool KVizReaderCollada::ReadLookAt(xmlNode* element, KVizVec4& eye, KVizVec4& interest,
                                   KVizVec4& up, KVizAffineMatrix& matrix) {
    xmlNode* lookAt = DaeFindChildByName(element, "lookat");
    if (!lookAt) return false;
    const KString text = DaeGetContent(lookAt);
    const char* cursor = text.Buffer();
    for (KVizVec4* vector : {&eye, &interest, &up}) {
        for (int c = 0; c < 3; ++c) (*vector)[c] = DaeNextDouble(cursor);
    }
    matrix = LookAtMatrix(eye, interest, up);
    return true;
}

void KVizReaderCollada::SetNodeTransformFromMatrix(KVizNode* node, const KVizAffineMatrix& matrix) {
    node->SetLclTranslation(matrix.GetT());
    node->SetLclRotation(matrix.GetR());
    node->SetLclScaling(matrix.GetS());
}

const ColladaMatrixNode* KVizReaderCollada::FindMatrixNode(const KString& name,
                                                           ColladaMatrixNode& plain) {
    const auto found = mMatrixNodes.find(name.Buffer());
    if (found != mMatrixNodes.end()) return found->second.get();
    if (!mNodeElementsIndexed && mXmlDocument) {
        // The node elements by id, the first in document order, gathered at the first need.
        mNodeElementsIndexed = true;
        std::vector<xmlNode*> pending = {xmlDocGetRootElement(mXmlDocument.get())};
        while (!pending.empty()) {
            xmlNode* element = pending.back();
            pending.pop_back();
            if (DaeIsNamed(element, "node")) {
                mNodeElements.emplace(DaeGetAttribute(element, "id").Buffer(), element);
            }
            std::vector<xmlNode*> children;
            for (xmlNode* child : ColladaChildren(element)) children.push_back(child);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    const auto element = mNodeElements.find(name.Buffer());
    if (element == mNodeElements.end()) return nullptr;
    plain.mElement = element->second;
    return &plain;
}
