// The import pass end to end on files the SDK writes: load modes, takes, and the host settings
// after success and after failures.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import_fixture.h"
#include "animation/kfcurve.h"
#include "scene/kviz_light.h"
#include "animation/kviz_take_node.h"
#include "core/support/klarge_blocks.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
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

// The host keeps nothing of a conversion mapped once it is done: the read of a few thousand
// nodes grows its hubs' tables past the size kept for a next read, and the end of the command
// hands them back.
TEST_F(ImportPass, AnImportLeavesNoLargeTablesKept) {
    for (int i = 0; i < 2000; ++i) Add(("N" + std::to_string(i)).c_str());
    const std::string file = Write("many.viz");
    ASSERT_TRUE(Import(file));
    EXPECT_TRUE(Find(L"N1999").IsValid());
    EXPECT_EQ(KLargeBlocks::KeptBytes(), 0u);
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

// COLLADA and 3DS readers fill their take as they read: it is the take to choose, and without a
// take chosen the animation the file holds is imported.
TEST_F(ImportPass, TakesOfFilesThatFillThemAsTheyRead) {
    KVizNode* node = Add("Walker", nullptr, Null());
    node->CreateTakeNode("Take 001");
    node->SetCurrentTakeNode("Take 001");
    KFCurve* curve = node->GetCurrentTakeNode()->GetTranslationXCurve();
    ASSERT_NE(curve, nullptr);
    curve->KeyModifyBegin();
    for (const double at : {0.0, 1.0}) {
        KTime time;
        time.SetSeconds(at);
        curve->KeySet(curve->AddKeyAuto(time), time, static_cast<float>(4.0 * at), KFCURVE_INTERPOLATION_LINEAR);
    }
    curve->KeyModifyEnd();
    const std::pair<const char*, const char*> writers[] = {{"dae", "Collada DAE (*.dae)"}, {"3ds", "3D Studio 3DS (*.3ds)"}};
    for (const auto& [extension, writer] : writers) {
        const int format = KVizIOPluginRegistryGet()->FindWriterByDescription(writer);
        ASSERT_GE(format, 0) << extension;
        const std::string file = Write(std::string("takes.") + extension, format);
        const struct {
            int take;
            int result;
            bool animated;
        } cases[] = {{-2, -1, true}, {-1, -1, true}, {0, -1, true}, {1, -1, false}, {2, 10, false}};
        for (const auto& c : cases) {
            ASSERT_TRUE(LoadFreshHost());
            SetSceneConverterFactory(&import_fixture::MakeImportOnly);
            ImportConverter converter(true);
            EXPECT_EQ(converter.Run(file.c_str(), c.take), c.result) << extension << " " << c.take;
            if (c.result != -1) continue;
            const Parameter posx = Find(L"Walker").GetParameter(L"posx");
            EXPECT_EQ(FCurve(posx.GetSource()).IsValid(), c.animated) << extension << " " << c.take;
        }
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

// A text file whose node name holds a '"' of its own (the writer never makes one) used to parse
// to nothing and import as an empty success; it fails as a damaged file, and the host log says so.
TEST_F(ImportPass, ATextFileWithAQuoteInANameFailsAsCorrupted) {
    Add("A", nullptr, Null());
    const std::string path = Write("quote.viz", 1);
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t name = text.find("Model::A\"");
    ASSERT_NE(name, std::string::npos);
    text.insert(name + 7, "\"");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    Host::ClearLog();
    EXPECT_FALSE(Import(path));
    EXPECT_FALSE(Find(L"A").IsValid());
    bool told = false;
    for (const Host::LogEntry& entry : Host::Log()) {
        told = told || entry.text.GetWideString().find(L"File is corrupted") != std::wstring::npos;
    }
    EXPECT_TRUE(told);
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

// The names of the host objects under the scene root, sorted.
std::vector<std::string> RootChildNames() {
    std::vector<std::string> names;
    const CRefArray children = X3DObject(Application().GetActiveSceneRoot()).GetChildren();
    for (long i = 0; i < children.GetCount(); ++i) names.push_back(X3DObject(children.GetItem(i)).GetName().ToUtf8());
    std::sort(names.begin(), names.end());
    return names;
}

std::string LogText() {
    std::string text;
    for (const auto& entry : Host::Log()) text += entry.text.ToUtf8() + "\n";
    return text;
}

TEST_F(ImportPass, NamesComeBackAsTheHostHoldsThemAndNeverTwiceUnderOneParent) {
    // Names the host holds as they are, and a name whose clash marker the import takes off, which
    // makes two siblings of one name.
    for (const char* name : {"a b", "a_b", "caf\xc3\xa9", "plain-name", "twin", "twin_ncl1_1"}) Add(name, nullptr, Null());
    // A null whose host name held a dot, which the export writes as it is.
    Add("dot.ted", nullptr, Null());
    const std::string file = Write("names.viz");
    SetOption(L"VIZImportMode", CValue(L"kCreate"));
    Host::ClearLog();
    ASSERT_TRUE(Import(file));
    EXPECT_EQ(RootChildNames(),
              (std::vector<std::string>{"a b", "a_b", "caf\xc3\xa9", "dot_ted", "plain-name", "twin", "twin1"}));
    EXPECT_EQ(Find(L"dot_ted").GetType(), hxNullPrimType) << "a null, not a model";
    const std::string log = LogText();
    EXPECT_NE(log.find("\"dot.ted\" is named \"dot_ted\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"twin\" is named \"twin1\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\"a b\" is named"), std::string::npos) << log;

    // Merging into a scene that has an object of the name the import would give: the name is
    // not given twice.
    ASSERT_TRUE(LoadFreshHost());
    SetSceneConverterFactory(&import_fixture::MakeImportOnly);
    Application().GetActiveSceneRoot().AddNull(L"twin1");
    SetOption(L"VIZImportMode", CValue(L"kMerge"));
    Host::ClearLog();
    ASSERT_TRUE(Import(file));
    EXPECT_EQ(RootChildNames(), (std::vector<std::string>{"a b", "a_b", "caf\xc3\xa9", "dot_ted", "plain-name", "twin",
                                                          "twin1", "twin2"}));
    EXPECT_NE(LogText().find("\"twin\" is named \"twin2\""), std::string::npos) << LogText();
}

TEST_F(ImportPass, ANameSpaceMakesAModelAndADotOrAControlCharacterARenameTheLogSays) {
    // A ':' separates a name space (a null of its own one becomes a model, a light gets one above
    // it), a '.' is part of a name, and a control character is no part of a host name: each
    // becomes '_', said in the log with the character written out. DEL carries a ':' of a host
    // name.
    Add("ns:lone", nullptr, Null());
    Add("a.b:c.d", nullptr, sdk_->CreateKVizLight());
    for (const char* name : {"one\x01", "tab\tbed", "line\nbreak", "g\x7Fh"}) Add(name, nullptr, Null());
    for (const int format : {0, 1}) {  // VIZ 6 binary and ASCII
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&import_fixture::MakeImportOnly);
        const std::string file = Write("controls" + std::to_string(format) + ".viz", format);
        SetOption(L"VIZImportMode", CValue(L"kCreate"));
        Host::ClearLog();
        ASSERT_TRUE(Import(file)) << format;
        // A text file holds no line break in a name: its writer writes a blank.
        const std::string line = format == 0 ? "line_break" : "line break";
        EXPECT_EQ(RootChildNames(), (std::vector<std::string>{"a_b", "g:h", line, "lone", "one_", "tab_bed"}))
            << format << "\n" << LogText();
        EXPECT_EQ(Find(L"lone").GetType(), hxModelType);
        const X3DObject dotted = Find(L"a_b");
        EXPECT_EQ(dotted.GetType(), hxModelType) << "the name space a.b";
        EXPECT_EQ(X3DObject(dotted.GetChildren().GetItem(0L)).GetName().ToUtf8(), "c_d");
        const std::string log = LogText();
        for (const char* said : {"\"one\\x01\" is named \"one_\"", "\"tab\\x09bed\" is named \"tab_bed\"",
                                 "\"c.d\" is named \"c_d\""})
            EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
        EXPECT_EQ(log.find("\"line\\x0Abreak\" is named \"line_break\"") != std::string::npos, format == 0) << log;
    }
}

TEST_F(ImportPass, ANullLookingAtATargetGetsADirectionConstraintWithItsUpVectorReference) {
    KVizNode* goal = Add("goal", nullptr, Null(), KVizVec4(5, 0, 0));
    KVizNode* upref = Add("upref", nullptr, Null(), KVizVec4(0, 9, 0));
    KVizNode* aimer = Add("aimer", nullptr, Null());
    aimer->SetLookAtTarget(goal);
    aimer->SetUpVectorTarget(upref);
    KVizNode* plain = Add("plain", nullptr, Null());
    plain->SetLookAtTarget(goal);
    const std::string file = Write("aimed.viz");
    SetOption(L"VIZImportMode", CValue(L"kCreate"));
    ASSERT_TRUE(Import(file));
    const CRefArray constraints = Find(L"aimer").GetKinematics().GetConstraints();
    ASSERT_EQ(constraints.GetCount(), 1);
    const Constraint constraint(constraints.GetItem(0L));
    EXPECT_EQ(constraint.GetType(), hxDirCnsType);
    EXPECT_EQ(X3DObject(constraint.GetConstraining().GetItem(0L)).GetName().ToUtf8(), "goal");
    EXPECT_EQ(X3DObject(constraint.GetUpVectorReference()).GetName().ToUtf8(), "upref");
    const CRefArray plainConstraints = Find(L"plain").GetKinematics().GetConstraints();
    ASSERT_EQ(plainConstraints.GetCount(), 1);
    EXPECT_FALSE(Constraint(plainConstraints.GetItem(0L)).GetUpVectorReference().IsValid());
}

TEST_F(ImportPass, SiblingsOfOneNameAndUnnamedNodesEachBecomeAHostObject) {
    // Three siblings of one name, each with a child of its own, and three unnamed nulls: the file
    // names them apart, the import gives the siblings the host's numbers.
    for (const char* child : {"c0", "c1", "c2"}) Add(child, Add("kid", nullptr, Null()), Null());
    for (int i = 0; i < 3; ++i) Add("", nullptr, Null());
    for (const int format : {0, 1}) {  // VIZ 6 binary and ASCII
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&import_fixture::MakeImportOnly);
        const std::string file = Write("kids" + std::to_string(format) + ".viz", format);
        Host::ClearLog();
        ASSERT_TRUE(Import(file)) << format;
        const std::vector<std::string> names = RootChildNames();
        // The unnamed nulls get the host's '_' and numbers, not the file's duplicate marks.
        EXPECT_EQ(names, (std::vector<std::string>{"_", "_1", "_2", "kid", "kid1", "kid2"})) << LogText();
        ASSERT_EQ(names.size(), 6u) << LogText();
        const std::string children[] = {"c0", "c1", "c2"};
        for (const wchar_t* kid : {L"kid", L"kid1", L"kid2"}) {
            const CRefArray below = Find(kid).GetChildren();
            ASSERT_EQ(below.GetCount(), 1) << CString(kid).ToUtf8();
            const std::string child = X3DObject(below.GetItem(0L)).GetName().ToUtf8();
            EXPECT_NE(std::find(std::begin(children), std::end(children), child), std::end(children)) << child;
        }
        EXPECT_NE(LogText().find("\"kid\" is named \"kid2\""), std::string::npos) << LogText();
    }
}

TEST_F(ImportPass, ATakeNumberTheFileHasNoTakeForFailsNamingTheNumberGiven) {
    KVizNode* node = Add("Walker", nullptr, Null());
    for (const char* take : {"First", "Second", "Third"}) node->CreateTakeNode(take);
    const std::string file = Write("numbers.viz");
    // Numbers that once wrapped round to a take (4294967297 to 1, 4294967296 to the last one) or
    // to none (2147483648, a negative one), as text and as numbers.
    const CValue numbers[] = {CValue(L"4294967297"), CValue(L"4294967296"), CValue(L"2147483648"), CValue(L"65537"),
                              CValue(L"-2"),         CValue(4294967297.0),    CValue(-7.0),          CValue(5)};
    for (const CValue& number : numbers) {
        const std::string given = number.GetAsText().ToUtf8();
        Host::ClearLog();
        CValueArray arguments;
        arguments.Add(CValue(CString::FromUtf8(file)));
        arguments.Add(number);
        CStatus status;
        EXPECT_EQ(RunCommand(L"VIZImport", arguments, &status), CValue(false)) << given;
        EXPECT_FALSE(status.Succeeded()) << given;
        EXPECT_NE(LogText().find("take number " + given + "\n"), std::string::npos) << given << "\n" << LogText();
    }
}

TEST_F(ImportPass, AReaderFailureFailsTheImportWithTheReadersMessageAndLeavesTheScene) {
    // A block that inserts itself: the reader refuses the drawing.
    const std::string text =
        "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nLOOP\n70\n0\n10\n0\n20\n0\n30\n0\n0\nINSERT\n"
        "8\n0\n2\nLOOP\n10\n0\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nINSERT\n8\n0\n2\nLOOP\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n";
    const std::string path = (std::filesystem::path(folder_) / "self_inserting.dxf").string();
    std::ofstream(path, std::ios::binary) << text;
    for (const wchar_t* mode : {L"kMerge", L"kCreate"}) {
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&import_fixture::MakeImportOnly);
        Application().GetActiveSceneRoot().AddNull(L"Mine");
        SetOption(L"VIZImportMode", CValue(mode));
        Host::ClearLog();
        EXPECT_FALSE(Import(path));
        EXPECT_EQ(RootChildNames(), std::vector<std::string>{"Mine"}) << "the host scene stays as it was";
        const std::string log = LogText();
        EXPECT_NE(log.find("File is corrupted: " + path), std::string::npos) << log;
        EXPECT_NE(log.find("A block inserts itself: the read stops"), std::string::npos)
            << "the reader's own warning reaches the log\n"
            << log;
    }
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
