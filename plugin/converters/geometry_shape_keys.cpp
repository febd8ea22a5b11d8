// Host shape keys as VIZ shapes of absolute points.
#include <string>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/made_or_throw.h"
#include "plugin/converters/material_transfer.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_shape.h"

namespace {

using Halvex::CValue;

// Keys the host computes from the others; they are not exported.
bool IsResultKey(const std::string& name) {
    return name.find("ResultShapeKey") != std::string::npos || name.find("ResultClusterKey") != std::string::npos;
}

// The reference mode a key of that "KeyType" is kept in.
int ModeOfKeyType(int keyType) { return keyType == 1 ? 0 : keyType == 2 ? 1 : 2; }

constexpr int kOffsetMode = 1;

void ConvertReferenceMode(const Halvex::CRef& cluster, int mode) {
    Halvex::CValueArray arguments;
    arguments.Add(CValue(cluster));
    arguments.Add(CValue(mode));
    CValue ignored;
    Halvex::Application().ExecuteCommand(L"ConvertShapeReferenceMode", arguments, ignored);
}

// The shape of a key read as offsets: its points, with the geometry's normals when both have
// them. A shape that cannot be made, or made without room for its points, would be left out of
// a success: it throws std::bad_alloc.
KVizShape* ShapeOfOffsets(KVizSdkManager* manager, KVizGeometry* geometry, const Halvex::CDoubleArray& offsets, int pointCount) {
    KVizShape* shape = MadeOrThrow(manager->CreateKVizShape());
    RoomOrThrow(shape->InitControlPoints(pointCount) && shape->InitNormals(0));
    KVizVec4* points = shape->GetControlPoints();
    KVizVec4* normals = shape->GetNormals();
    const KVizVec4* baseNormals = geometry->GetNormals();
    const int baseNormalCount = geometry->GetNormalsCount();
    for (int j = 0; j < pointCount && points; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * 3;
        points[j] = KVizVec4(offsets[at], offsets[at + 1], offsets[at + 2], 1.0);
        if (normals && baseNormals && j < baseNormalCount) normals[j] = baseNormals[j];
    }
    return shape;
}

// Point i*columns + j takes point j*rows + i of the grid as the key lists it.
void TransposeShape(KVizShape* shape, std::vector<KVizVec4>& copy, int rows, int columns) {
    KVizVec4* points = shape->GetControlPoints();
    const int count = shape->GetControlPointsCount();
    if (!points || rows <= 0 || columns <= 0 || static_cast<long long>(rows) * columns > count) return;
    copy.assign(points, points + count);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) points[i * columns + j] = copy[static_cast<std::size_t>(j * rows + i)];
}

void AddBasePoints(KVizShape* shape, KVizGeometry* geometry, int pointCount) {
    KVizVec4* points = shape->GetControlPoints();
    const KVizVec4* base = geometry->GetControlPoints();
    if (!points || !base) return;
    for (int j = 0; j < pointCount && j < geometry->GetControlPointsCount(); ++j)
        for (int c = 0; c < 3; ++c) points[j][c] += base[j][c];
}

}  // namespace

void GeometryConverter::ExportShapeKeys(const Halvex::X3DObject& object, KVizGeometry* geometry, int pointCount, bool transpose,
                                        int rows, int columns) {
    if (!geometry || !mManager || pointCount < 0) return;
    std::vector<KVizVec4> copy;
    for (const Halvex::CRef& cluster : object.GetShapeAnimatedClusters().Items()) {
        const Halvex::CRefArray keys =
            Halvex::SceneItem(cluster).GetLocalProperties().Filter(Halvex::hxClusterPropertyShapeKeyType);
        for (const Halvex::CRef& key : keys.Items()) {
            const Halvex::ClusterProperty property(key);
            const KString name = VizText(property.GetName());
            if (IsResultKey(name.Buffer())) continue;
            if (property.GetElements().GetCount() != pointCount) {
                if (mNode && mNode->mUserNotification) mNode->mUserNotification->AddDetail(kMessageIncompatibleClusterShape, name);
                continue;
            }
            const int mode = ModeOfKeyType(static_cast<int>(property.GetParameterValue(L"KeyType")));
            const Halvex::CRef parent = property.GetParent();
            ConvertReferenceMode(parent, kOffsetMode);
            try {
                const Halvex::CDoubleArray offsets = property.GetElements().GetArray();
                if (offsets.size() >= static_cast<std::size_t>(pointCount) * 3) {
                    KVizShape* shape = ShapeOfOffsets(mManager, geometry, offsets, pointCount);
                    if (transpose) TransposeShape(shape, copy, rows, columns);
                    AddBasePoints(shape, geometry, pointCount);
                    geometry->AddShape(shape, name.Buffer());
                }
            } catch (...) {
                // The host's key keeps the mode it had, whatever ends the export.
                ConvertReferenceMode(parent, mode);
                throw;
            }
            ConvertReferenceMode(parent, mode);
        }
    }
}
