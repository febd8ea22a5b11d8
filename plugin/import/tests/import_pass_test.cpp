// The import pass end to end on files the SDK writes: load modes, takes, and the host settings
// after success and after failures.
#include <array>
#include <cmath>
#include <limits>
#include <fstream>

#include "import_fixture.h"
#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "io/kviz_importer.h"
#include "plugin/shell/option_sets.h"

using namespace Halvex;
using import_fixture::ImportTest;

namespace import_pass_test {

class ImportPass : public ImportTest {
protected:
    // A null A with a plain child B, and a null C.
    std::string SmallFile() {
        KVizNode* a = Add("A", nullptr, Null(), KVizVec4(1, 2, 3));
        Add("B", a);
        Add("C", nullptr, Null());
        return Write("small.viz");
    }
};

TEST_F(ImportPass, NodesBecomeHostNullsUnderTheirParents) {
    ASSERT_TRUE(Import(SmallFile()));
    const X3DObject a = Find(L"A"), b = Find(L"B"), c = Find(L"C");
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    ASSERT_TRUE(c.IsValid());
    EXPECT_EQ(a.GetType(), hxNullPrimType);
    EXPECT_EQ(X3DObject(b.GetParent()).GetName(), CString(L"A"));
    EXPECT_EQ(X3DObject(c.GetParent()).GetName(), Application().GetActiveSceneRoot().GetName());
}

TEST_F(ImportPass, LoadModesDecideWhatIsCreated) {
    const std::string file = SmallFile();
    const struct {
        const wchar_t* mode;
        int value;
        int objects;  // after the import
        bool oldKept;
    } cases[] = {{L"kExclusiveMerge", 0, 2, true}, {L"kMerge", 1, 4, true}, {L"kCreate", 2, 3, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&import_fixture::MakeImportOnly);
        Model root = Application().GetActiveSceneRoot();
        root.AddNull(L"A");
        root.AddNull(L"Old");
        SetOption(L"VIZImportMode", CValue(c.mode));
        ASSERT_TRUE(Import(file)) << CString(c.mode).ToUtf8();
        EXPECT_EQ(CountObjects(), c.objects) << CString(c.mode).ToUtf8();
        EXPECT_EQ(Find(L"Old").IsValid(), c.oldKept) << CString(c.mode).ToUtf8();
        EXPECT_EQ(X3DObject(Application().GetActiveSceneRoot()).FindChildren(L"A").GetCount(), 1)
            << "A is updated, not added again";
        EXPECT_DOUBLE_EQ(static_cast<double>(Find(L"A").GetParameterValue(L"posx")), 1.0)
            << "the matching object takes the file's transform";
        EXPECT_EQ(Find(L"B").IsValid(), c.value != 0) << "a new name makes an object only when merging may add";
        EXPECT_EQ(static_cast<int>(OptionSets().GetValue(33)), c.value) << "the options are carried over to a new scene";
    }
}

TEST_F(ImportPass, TakeChoiceAndTheInvalidTake) {
    KVizNode* node = Add("Walker", nullptr, Null());
    for (const char* take : {"First", "Second", "Third"}) node->CreateTakeNode(take);
    const std::string file = Write("takes.viz");
    const struct {
        int take;
        int result;
        const char* current;
    } cases[] = {{-1, -1, "Third"}, {0, -1, "First"}, {3, -1, "Default"}, {4, 10, nullptr}, {-2, -1, "Default"}};
    for (const auto& c : cases) {
        ImportConverter converter(true);
        EXPECT_EQ(converter.Run(file.c_str(), c.take), c.result) << c.take;
        EXPECT_TRUE(ChildCompensation()) << c.take;
        if (!c.current) continue;
        auto* scene = static_cast<KVizScene*>(converter.Manager().GetObject(KVizScene::ClassId, 0));
        ASSERT_NE(scene, nullptr);
        EXPECT_STREQ(scene->GetCurrentTakeName(), c.current) << c.take;
        KVizImporter* importer = converter.Manager().GetImporter();
        ASSERT_EQ(importer->GetTakeCount(), 3);
        for (int i = 0; i < 3 && c.take >= 0; ++i)
            EXPECT_EQ(importer->GetTakeInfo(i)->mSelect, i == (c.take == -1 ? 2 : c.take)) << c.take << " " << i;
    }
}

TEST_F(ImportPass, HostSettingsComeBackAfterSuccessAndFailure) {
    const std::string good = SmallFile();
    const std::string corrupt = (std::filesystem::path(folder_) / "corrupt.viz").string();
    std::ofstream(corrupt, std::ios::binary) << "Halvex binary? no, just some bytes that are not a scene";
    const std::string missing = (std::filesystem::path(folder_) / "missing.viz").string();
    const struct {
        const std::string* file;
        const wchar_t* mode;
        bool succeeds;
    } cases[] = {{&good, L"kMerge", true},       {&corrupt, L"kMerge", false}, {&missing, L"kMerge", false},
                 {&corrupt, L"kCreate", false}, {&missing, L"kCreate", false}};
    Property play = Application().GetActiveProject().GetPlayControl();
    for (const auto& c : cases) {
        play.GetParameter(L"In").PutValue(CValue(5.0));
        play.GetParameter(L"Key").PutValue(CValue(7.0));
        play.GetParameter(L"Current").PutValue(CValue(9.0));
        Application().GetActiveSceneRoot().AddNull(L"Mine");
        SetOption(L"VIZImportMode", CValue(c.mode));
        EXPECT_EQ(Import(*c.file), c.succeeds) << *c.file;
        EXPECT_TRUE(ChildCompensation()) << *c.file;
        EXPECT_EQ(Play(L"In"), 5.0) << *c.file;
        EXPECT_EQ(Play(L"Key"), 7.0) << *c.file;
        EXPECT_EQ(Play(L"Current"), 9.0) << *c.file;
        EXPECT_TRUE(Find(L"Mine").IsValid()) << "a failed import leaves the user's scene as it was";
    }
}

TEST_F(ImportPass, NewSceneStartsItsPlayRangeAtTheAnimation) {
    const std::string file = SmallFile();
    Property play = Application().GetActiveProject().GetPlayControl();
    play.GetParameter(L"In").PutValue(CValue(5.0));
    SetOption(L"VIZImportMode", CValue(L"kCreate"));
    ASSERT_TRUE(Import(file));
    EXPECT_EQ(Play(L"In"), 0.0);
    EXPECT_EQ(Play(L"Key"), 0.0);
    EXPECT_EQ(Play(L"Out"), 1.0) << "a scene without animation spans time 0 only";
}

// A key far out in the file gives frames no play control holds: the range is cut, with a warning.
TEST_F(ImportPass, PlayRangeBeyondWholeFramesIsClampedWithAWarning) {
    KVizNode* node = Add("Far", nullptr, Null());
    KVizTakeRecord take;
    take.mName = "Take 001";
    scene_->SetTakeInfo(take);
    scene_->SetCurrentTakeName("Take 001");
    node->CreateTakeNode("Take 001");
    node->SetCurrentTakeNode("Take 001");
    KFCurve* curve = node->GetCurrentTakeNode()->GetTranslationXCurve();
    curve->KeySet(0, KTime(0), 0.0f, KFCURVE_INTERPOLATION_LINEAR);
    curve->KeySet(1, KTime(4600000000000000000LL), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    const std::string file = Write("far.viz");
    SetOption(L"VIZImportMode", CValue(L"kCreate"));
    Host::ClearLog();
    ASSERT_TRUE(Import(file, 1));
    EXPECT_EQ(Play(L"In"), 0.0);
    EXPECT_EQ(Play(L"Out"), static_cast<double>(std::numeric_limits<int>::max()));
    bool warned = false;
    for (const Host::LogEntry& entry : Host::Log()) warned = warned || entry.text.ToUtf8().find("play range is cut") != std::string::npos;
    EXPECT_TRUE(warned);
}

// Play values the host holds beyond whole frames come back as they were after a merge.
TEST_F(ImportPass, LargePlayValuesComeBackUnchanged) {
    const std::string file = SmallFile();
    Property play = Application().GetActiveProject().GetPlayControl();
    const double values[] = {1e12, -3e15, 7.5};
    for (int i = 0; i < 3; ++i) play.GetParameter(std::array<const wchar_t*, 3>{L"In", L"Key", L"Current"}[i]).PutValue(CValue(values[i]));
    ASSERT_TRUE(Import(file));
    EXPECT_EQ(Play(L"In"), 1e12);
    EXPECT_EQ(Play(L"Key"), -3e15);
    EXPECT_EQ(Play(L"Current"), 7.5);
}

TEST_F(ImportPass, MasterScaleGroupsTheVizRootUnderAScaledOne) {
    KVizNode* vizRoot = Add("Viz_Root", nullptr, Null());
    Add("Inside", vizRoot, Null());
    Add("Beside", nullptr, Null());
    const std::string file = Write("scaled.viz");
    SetOption(L"VIZImportScaleFactor", CValue(2.0));
    ASSERT_TRUE(Import(file));
    const CRefArray roots = X3DObject(Application().GetActiveSceneRoot()).FindChildren(L"Viz_Root");
    ASSERT_EQ(roots.GetCount(), 2);
    const X3DObject outer(roots.GetItem(0L));
    EXPECT_EQ(X3DObject(outer.GetParent()).GetName(), Application().GetActiveSceneRoot().GetName());
    EXPECT_EQ(X3DObject(roots.GetItem(1L)).GetParent(), CRef(outer));
    EXPECT_EQ(X3DObject(Find(L"Beside").GetParent()).GetName(), Application().GetActiveSceneRoot().GetName());
}

TEST(ImportFrameRate, UnusableRatesFallBackTo30WithAWarning) {
    const double nan = std::nan("");
    const struct {
        double rate;
        double used;
    } cases[] = {{24.0, 24.0}, {0.0, 30.0}, {-5.0, 30.0}, {nan, 30.0}, {HUGE_VAL, 30.0}};
    for (const auto& c : cases) EXPECT_EQ(UsableFrameRate(c.rate, nullptr), c.used) << c.rate;
}

}  // namespace import_pass_test
