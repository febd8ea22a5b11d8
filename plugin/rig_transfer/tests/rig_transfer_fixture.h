#pragma once

// A host rig (a polygon strip skinned on a three-bone chain), the VIZ nodes an export pass would
// make of it, the file written and read by the SDK, and the read nodes bound to the host objects
// of another host scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/export/export_converter.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/tests/plugin_host.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_skeleton.h"

namespace rig_transfer_test {

// The export pass as far as these transfers need it: nodes for host objects, parented as in the
// host, with their local transforms, meshes' points and chain elements' skeletons.
class RigExport : public ExportConverter {
public:
    RigExport() : ExportConverter(true) {
        Manager().InitUserNotification("trevane.log", "Export:", false);
        mScene = Manager().CreateKVizScene();
    }
    KVizScene* Scene() const { return mScene; }
    const PluginNodeList& Nodes() const { return mNodes; }

    // Every host object but the one of that name (its kind not exported).
    void AddHostScene(const wchar_t* left = nullptr) {
        for (const Halvex::CRef& object : Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot()).FindChildren().Items())
            if (!left || Halvex::HXObject(object).GetName() != Halvex::CString(left)) AddObject(Halvex::X3DObject(object));
    }
    PluginNode* Node(const char* name) const { return FindNodeByName(mNodes, name, false); }

    bool Write(const std::string& path) {
        KVizExporter* exporter = KVizExporter::Create(&Manager(), "");
        return exporter->Initialize(path.c_str()) && exporter->SetFileFormat(0) && exporter->Export(mScene);
    }

private:
    void AddObject(const Halvex::X3DObject& object) {
        PluginNode* node = Manager().CreateNode(VizText(object.GetName()).Buffer());
        node->SetHostRef(object, false);
        mNodes.Add(node);
        KVizNode* parent = FindNodeByHostRef(mNodes, object.GetParent());
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        KinematicsConverter kinematics(object);
        double t[3], r[3], s[3];
        kinematics.GetLocalTranslation(t);
        kinematics.GetLocalRotation(r);
        kinematics.GetLocalScaling(s);
        node->SetLclTranslation(KVizVec4(t[0], t[1], t[2], 0));
        node->SetLclRotation(KVizVec4(r[0], r[1], r[2], 0));
        node->SetLclScaling(KVizVec4(s[0], s[1], s[2], 0));
        const Halvex::CString type = object.GetType();
        if (type == Halvex::hxPolyMeshType) AddMesh(*node, object);
        const int skeleton = type == Halvex::hxChainRootPrimType   ? KVizSkeleton::eRoot
                             : type == Halvex::hxChainBonePrimType ? KVizSkeleton::eLimbNode
                             : type == Halvex::hxChainEffPrimType  ? KVizSkeleton::eEffector
                                                                   : -1;
        if (skeleton >= 0) {
            KVizSkeleton* attribute = KVizSkeleton::Create(&Manager(), "");
            attribute->SetSkeletonType(static_cast<KVizSkeleton::ESkeletonType>(skeleton));
            node->SetNodeAttribute(attribute);
        }
    }

    void AddMesh(PluginNode& node, const Halvex::X3DObject& object) {
        const Halvex::MATH::CVector3Array points = object.GetActivePrimitive().GetGeometry().GetPointPositions();
        KVizMesh* mesh = KVizMesh::Create(&Manager(), "");
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i)
            mesh->GetControlPoints()[i] = KVizVec4(points[i].GetX(), points[i].GetY(), points[i].GetZ(), 1.0);
        node.SetNodeAttribute(mesh);
    }
};

// The import pass as far as these transfers need it: the file read into a scene whose nodes are
// bound, by name, to the host objects of the open host scene.
class RigImport : public ImportConverter {
public:
    RigImport() : ImportConverter(true) {
        Manager().InitUserNotification("trevane.log", "Import:", false);
        mScene = Manager().CreateKVizScene();
    }
    KVizScene* Scene() const { return mScene; }
    const PluginNodeList& Nodes() const { return mNodes; }
    PluginNode* Node(const char* name) const { return FindNodeByName(mNodes, name, false); }

    bool Read(const std::string& path) {
        KVizImporter* importer = KVizImporter::Create(&Manager(), "");
        if (!importer->Initialize(path.c_str()) || !importer->Import(mScene)) return false;
        Bind(mScene->GetRootNode());
        return true;
    }
    // Binds the nodes of a scene built in memory.
    void BindScene() { Bind(mScene->GetRootNode()); }
    // A node of the scene, as a reader would make it.
    PluginNode* AddNode(const char* name, KVizNode* parent = nullptr) {
        PluginNode* node = Manager().CreateNode(name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        return node;
    }

private:
    void Bind(KVizNode* node) {
        for (int i = 0; i < node->GetChildCount(); ++i) {
            auto* child = dynamic_cast<PluginNode*>(node->GetChild(i));
            if (!child) continue;
            const Halvex::CRefArray found = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot())
                                                .FindChildren(HostText(child->GetName()));
            if (found.GetCount() > 0) child->SetHostRef(found.GetItem(0L), false);
            mNodes.Add(child);
            Bind(child);
        }
    }

    PluginNodeList mNodes;
};

// The rig's host objects.
struct HostRig {
    Halvex::X3DObject mesh;
    Halvex::ChainRoot root;
    std::vector<Halvex::X3DObject> bones;
    Halvex::X3DObject effector;
};

constexpr int kStripColumns = 7;

// A strip of 2 x 7 points along X from 0 to 12, and a chain from 0 to 12 in three bones.
inline HostRig BuildHostRig() {
    using Halvex::MATH::CVector3;
    Halvex::X3DObject sceneRoot = Halvex::Application().GetActiveSceneRoot();
    HostRig rig;
    Halvex::MATH::CVector3Array points;
    std::vector<long> polygons;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < kStripColumns; ++column) points.emplace_back(2.0 * column, row ? 1.0 : -1.0, 0.0);
    for (int column = 0; column + 1 < kStripColumns; ++column)
        polygons.insert(polygons.end(), {4, column, column + 1, kStripColumns + column + 1, kStripColumns + column});
    rig.mesh = sceneRoot.AddPolygonMesh(points, polygons, L"skin");
    rig.root = sceneRoot.Add3DChain(CVector3(0, 0, 0), CVector3(4, 0, 0), CVector3(0, 0, 1), L"arm");
    rig.root.AddBone(CVector3(8, 0, 0), 0, L"arm_bone2");
    rig.root.AddBone(CVector3(12, 0, 0), 0, L"arm_bone3");
    for (const Halvex::CRef& bone : rig.root.GetBones().Items()) rig.bones.emplace_back(bone);
    rig.effector = rig.root.GetEffector();
    return rig;
}

// Each bone's weight of each point, in percent: the bones share the strip along X, with zeros
// where a bone does not reach.
inline std::vector<std::vector<double>> StripWeights() {
    std::vector<std::vector<double>> weights(3, std::vector<double>(2 * kStripColumns, 0.0));
    for (int point = 0; point < 2 * kStripColumns; ++point) {
        const double x = 2.0 * (point % kStripColumns);
        const double first = std::max(0.0, 1.0 - x / 6.0), last = std::max(0.0, (x - 6.0) / 6.0);
        weights[0][static_cast<std::size_t>(point)] = 100.0 * first;
        weights[2][static_cast<std::size_t>(point)] = 100.0 * last;
        weights[1][static_cast<std::size_t>(point)] = 100.0 * (1.0 - first - last);
    }
    return weights;
}

inline Halvex::EnvelopeWeight Envelop(const HostRig& rig, const std::vector<std::vector<double>>& weights) {
    Halvex::CRefArray deformers;
    for (const Halvex::X3DObject& bone : rig.bones) deformers.Add(bone);
    Halvex::PolygonMesh mesh(rig.mesh.GetActivePrimitive().GetGeometry());
    Halvex::EnvelopeWeight envelope = mesh.GetClusterPropertyBuilder().AddEnvelopeWeight(deformers, true);
    for (std::size_t d = 0; d < weights.size(); ++d)
        envelope.SetValues(rig.bones[d], weights[d].data(), static_cast<long>(weights[d].size()));
    return envelope;
}

inline void Rotate(const Halvex::X3DObject& object, double degreesZ) {
    Halvex::ProjectItem(object).PutParameterValue(L"rotz", Halvex::CValue(degreesZ));
}

inline ::testing::AssertionResult MatrixNear(const KVizAffineMatrix& a, const KVizAffineMatrix& b, double tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::abs(a[r][c] - b[r][c]) <= tolerance))
                return ::testing::AssertionFailure() << "element " << r << "," << c << ": " << a[r][c] << " vs " << b[r][c];
    return ::testing::AssertionSuccess();
}

// The details raised with a message of the run's notification, in order.
inline std::vector<std::string> Details(SceneConverter& converter, int id) {
    std::vector<std::string> out;
    const KVizUserNotification* notification = converter.Manager().GetUserNotification();
    const KVizUserNotificationEntry* entry = notification ? notification->FindEntry(id) : nullptr;
    for (int i = 0; entry && i < entry->GetDetailCount(); ++i) out.push_back(entry->GetDetail(i)->Buffer());
    return out;
}

// A host with the plug-in loaded and its option sets, and a folder for the files.
class RigTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadFreshHost());
        std::string pattern = (std::filesystem::temp_directory_path() / "trevane_rig_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        Halvex::Host::UnloadPlugin();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A fresh host for the import side.
    static void FreshHost() { ASSERT_TRUE(LoadFreshHost()); }
    std::string Path(const char* name) const { return (std::filesystem::path(folder_) / name).string(); }
    static void SetOption(OptionIndex index, const Halvex::CValue& value) {
        ASSERT_TRUE(OptionSets().SetValue(index, value).Succeeded()) << index;
    }

    std::string folder_;
};

}  // namespace rig_transfer_test
