#pragma once

// Camera and light round trips: host objects exported into a VIZ scene by their converters,
// written to a VIZ file with the SDK's writer, read back with its reader, and imported by the
// converters into a fresh host scene.
#include <cmath>
#include <string>
#include <vector>

#include "curve_file_fixture.h"

namespace camera_light_test {

// One key of a host function curve.
struct HostKey {
    double frame;
    double value;
    int interpolation;
};

// The import option "ImportAnimation".
constexpr int kImportAnimationOption = 36;

// A new function curve on the parameter with the keys.
inline void Animate(Halvex::Parameter parameter, const std::vector<HostKey>& keys) {
    Halvex::CRef made;
    parameter.AddFCurve(20, made);
    Halvex::FCurve curve(made);
    for (const HostKey& key : keys) curve.AddKey(Halvex::CTime(key.frame), Halvex::CValue(key.value), key.interpolation);
}

inline std::vector<HostKey> KeysOf(const Halvex::Parameter& parameter) {
    std::vector<HostKey> out;
    const Halvex::FCurve curve(parameter.GetSource());
    for (const Halvex::FCurveKey& key : curve.GetKeys())
        out.push_back({key.GetTime().GetTime(Halvex::hxFrames), static_cast<double>(key.GetValue()), key.GetInterpolation()});
    return out;
}

inline void ExpectSameKeys(const std::vector<HostKey>& got, const std::vector<HostKey>& wanted, const char* what) {
    ASSERT_EQ(got.size(), wanted.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].frame, wanted[i].frame, 1e-4) << what << " key " << i;
        EXPECT_NEAR(got[i].value, wanted[i].value, 1e-4 * (1.0 + std::fabs(wanted[i].value))) << what << " key " << i;
        EXPECT_EQ(got[i].interpolation, wanted[i].interpolation) << what << " key " << i;
    }
}

inline double Value(const Halvex::ProjectItem& item, const wchar_t* name) { return static_cast<double>(item.GetParameterValue(name)); }

class CameraLightTest : public CurveFileTest {
protected:
    void SetUp() override {
        CurveFileTest::SetUp();
        SetOption(kImportAnimationOption, true);
    }

    // A node of the export scene bound to the host object, with the attribute.
    PluginNode* ExportNode(const char* name, const Halvex::CRef& host, KVizNodeAttribute* attribute) {
        PluginNode* node = SceneNode(name, host);
        if (attribute) node->SetNodeAttribute(attribute);
        return node;
    }

    // Writes the export scene, reads the file back and starts a fresh host to import into.
    KVizScene* RoundTrip(const char* fileName = "scene.viz") {
        read_ = ThroughFile(fileName);
        Halvex::Host::Reset();
        root_ = Halvex::Application().GetActiveSceneRoot();
        return read_;
    }

    // A node of the read scene, its take "Take 001" current.
    PluginNode* ReadNode(const char* name) const { return CurveFileTest::ReadNode(read_, name); }

    KVizScene* read_ = nullptr;
};

}  // namespace camera_light_test
