/*
 * Gives polygon meshes their shape keys, averaged point normals and texture supports, and reads
 * image sizes from file headers. SaveShapeKey finds or makes the cluster for a set of points and
 * stores one position triple per cluster element; ConvertShapeReferenceMode later rewrites such
 * keys through ConvertKey. Both rely on the key's KeyType parameter agreeing with its values,
 * because the conversion reads it to decide whether base positions are added, subtracted or left
 * out.
 */
#include "platform/halvex/halvex_mesh_data.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "platform/halvex/halvex_commands.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace {

constexpr long kKeyTypeAbsolute = 1;

// The reference mode of a "KeyType", and back.
int ModeOfKeyType(long keyType) { return keyType == 1 ? 0 : keyType == 2 ? 1 : 2; }
long KeyTypeOfMode(int mode) { return mode == 0 ? 1 : mode == 1 ? 2 : 3; }

// Rewrites the key's values from its mode into the other; base holds x, y, z per geometry point.
void ConvertKey(const CRef& key, int mode, const std::vector<double>& base) {
    const auto cluster = key.Data()->parent.lock();
    if (!cluster) return;
    Parameter keyType = Property(key).GetParameter(L"KeyType");
    const int from = ModeOfKeyType(static_cast<long>(static_cast<int>(keyType.GetValue())));
    const bool wasAbsolute = from == 0, becomesAbsolute = mode == 0;
    auto& values = detail::Scene(*key.Data()).values;
    const auto& elements = detail::SceneOf(*cluster).elements;
    // Only a move into or out of absolute values changes numbers; between modes 1 and 2 just
    // KeyType is rewritten. With a base x of 2, an absolute 5 becomes the offset 3, and going back
    // gives 5 again.
    if (wasAbsolute != becomesAbsolute)
        for (std::size_t e = 0; e < elements.size() && e * 3 + 2 < values.size(); ++e) {
            // Values run by position in the cluster, base by geometry point: if element 0 is point
            // 5, values[0..2] pair with base[15..17].
            const std::size_t point = static_cast<std::size_t>(elements[e]) * 3;
            if (point + 2 >= base.size()) continue;
            for (int c = 0; c < 3; ++c) values[e * 3 + c] += becomesAbsolute ? base[point + c] : -base[point + c];
        }
    keyType.PutValue(CValue(static_cast<int>(KeyTypeOfMode(mode))));
}

}  // namespace

bool Parameter::HasInstanceValue() const {
    // A texture shader reads its UV set per object: the set's name is its instance value. The
    // name is made once: every parameter of every shader of every exported mesh is asked.
    static const CString kInstanceName(L"tspace_id");
    return data_ && data_->name == kInstanceName && !GetValue().GetAsText().IsEmpty();
}

CDoubleArray PolygonMesh::GetPointNormals() const {
    if (!data_) return CDoubleArray();
    const auto& data = detail::SceneOf(*data_);
    // Read for every mesh an export writes: the bounds are settled once, not per component.
    CDoubleArray out(data.points.size() / 3 * 3, 0.0);
    const std::size_t nodes = std::min(data.polygonPoints.size(), data.nodeNormals.size() / 3);
    for (std::size_t node = 0; node < nodes; ++node) {
        const std::size_t point = static_cast<std::size_t>(data.polygonPoints[node]) * 3;
        if (point + 2 >= out.size()) continue;
        const double* normal = &data.nodeNormals[node * 3];
        for (int c = 0; c < 3; ++c) out[point + c] += normal[c];
    }
    // Corner normals (1, 0, 0) and (0, 1, 0) on one point sum to (1, 1, 0) and come out near
    // (0.707, 0.707, 0). A point that no corner uses keeps its zero vector, hence the length test.
    for (std::size_t p = 0; p + 2 < out.size(); p += 3) {
        const double length = std::sqrt(out[p] * out[p] + out[p + 1] * out[p + 1] + out[p + 2] * out[p + 2]);
        if (length > 0)
            for (int c = 0; c < 3; ++c) out[p + c] /= length;
    }
    return out;
}

ClusterProperty Geometry::SaveShapeKey(long, double, long, long referenceMode, const CString& name, const CLongArray& points,
                                       const CDoubleArray& positions) {
    if (!data_ || positions.size() < points.size() * 3) return ClusterProperty();
    // Keys over the same points share their cluster, as the host's shape animation does.
    Cluster cluster;
    // The search runs to the end, so the last match is taken. A cluster over the same points that
    // has no shape key yet is not reused.
    for (const CRef& candidate : GetClusters().Filter(hxVertexCluster).Items())
        if (Cluster(candidate).GetElements() == points &&
            SceneItem(candidate).GetLocalProperties().Filter(hxClusterPropertyShapeKeyType).GetCount() > 0)
            cluster = Cluster(candidate);
    if (!cluster.IsValid()) {
        if (points.empty()) return ClusterProperty();
        cluster = AddCluster(hxVertexCluster, L"ShapeKeyCls", points);
        // Values are tied to elements by position, so a new cluster with another count than asked
        // for could not carry them and is deleted again.
        if (static_cast<std::size_t>(cluster.GetElements().GetCount()) != points.size()) {
            detail::DeleteObject(cluster.Data());
            return ClusterProperty();
        }
    }
    ClusterProperty key = cluster.AddClusterProperty(hxClusterPropertyShapeKeyType, name, 3);
    // The argument is stored directly in KeyType's own numbering, not the 0 to 2 that
    // ConvertShapeReferenceMode takes; zero or less means absolute.
    detail::MakeParameter(key.Data(), L"KeyType", CValue(static_cast<int>(referenceMode > 0 ? referenceMode : kKeyTypeAbsolute)));
    detail::Scene(*key.Data()).values.assign(positions.begin(), positions.begin() + static_cast<long>(points.size() * 3));
    return key;
}

namespace detail {

CStatus ConvertShapeReferenceMode(CValueArray& arguments, CValue&) {
    const int mode = static_cast<int>(arguments[1]);
    if (mode < 0 || mode > 2) return CStatus::Fail;
    for (const CRef& item : Host::SelectElements(arguments[0]).Items()) {
        CRefArray keys;
        if (item.IsA("Cluster"))
            keys = SceneItem(item).GetLocalProperties().Filter(hxClusterPropertyShapeKeyType);
        else if (HXObject(item).GetType() == hxClusterPropertyShapeKeyType)
            keys.Add(item);
        // A key selected both by itself and through its cluster is not shifted twice: the second
        // pass finds KeyType already at the wanted mode.
        for (const CRef& key : keys.Items()) {
            // The base points belong to the geometry two owners up from the key. A key without
            // that chain is skipped and the command still returns OK.
            const auto geometry = key.Data()->parent.lock() ? key.Data()->parent.lock()->parent.lock() : nullptr;
            if (geometry) ConvertKey(key, mode, SceneOf(*geometry).points);
        }
    }
    return CStatus::OK;
}

bool ReadImageSize(const CString& fileName, long& width, long& height) {
    std::ifstream file(fileName.ToUtf8(), std::ios::binary);
    std::string magic;
    long w = 0, h = 0;
    if (!(file >> magic) || (magic != "P5" && magic != "P6")) return false;
    // Comments may stand between the header's numbers.
    auto number = [&file](long& out) {
        while (file >> std::ws && file.peek() == '#') file.ignore(1 << 16, '\n');
        return static_cast<bool>(file >> out);
    };
    // A header of "P6", a comment line and "640 480" gives w = 640 and h = 480; nothing after the
    // height is read.
    if (!number(w) || !number(h) || w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
    width = w;
    height = h;
    return true;
}

void AddTextureSupport(const CRef& object) {
    if (!object.IsValid()) return;
    auto support = MakeChild(object.Data(), "TextureSupport", L"Texture_Support", hxTextureSupportType);
    // With no families, the support is passed over by a CRefArray::Filter call that names one.
    support->families = {};
}

}  // namespace detail

}  // namespace Halvex
