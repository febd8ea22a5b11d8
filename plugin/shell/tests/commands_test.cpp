/*
 * These tests drive the plug-in's script commands through a test host and check what a script
 * would see: definitions, replies, status codes and log lines. Each test loads a fresh host before
 * it looks up or runs a command, so options written by one test do not carry over into the next.
 * Option commands are checked from both sides, by their reply and by reading OptionSets. For the
 * file commands SetFileConversion puts a lambda in place of the real conversion: it records what
 * the command passed and its return code decides the command's outcome. Those lambdas capture
 * locals of the test by reference, so each such test takes its lambda out again at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/shell/file_commands.h"
#include "plugin/shell/option_commands.h"
#include "plugin/shell/option_sets.h"
#include "plugin_host.h"

using namespace Halvex;

namespace {

// Answers null when the host has no command of exactly this script name. The tests that walk a
// table assert the result first and print the name, so a missing command is reported instead of
// dereferenced.
const Host::LoadedCommand* Loaded(const CString& scriptName) {
    for (const auto& command : Host::Commands())
        if (command.scriptName == scriptName) return &command;
    return nullptr;
}

}  // namespace

TEST(PluginCommands, OptionCommandsAreDefinedWithDescriptionArgumentAndReturnValue) {
    ASSERT_TRUE(LoadFreshHost());
    const struct {
        const wchar_t* script;
        const wchar_t* description;
        const wchar_t* argument;
    } expected[] = {
        {L"VIZExportScaleFactor", L"VIZExportScaleFactor <float>", L"Factor"},
        {L"VIZExportFrameRate", L"VIZExportFrameRate <float>", L"Value"},
        {L"VIZImportMode", L"VIZImportMode <kExclusiveMerge | kMerge | kCreate>", L"Mode"},
        {L"VIZImportProtectExprDrivenFC", L"VIZImportProtectExprDrivenFC <bool>", L"State"},
        {L"VIZImportSkeletonsAsNulls", L"VIZImportSkeletonsAsNulls <bool>", L"State"},
        {L"VIZImportNamespaceReplacement", L"VIZImportNamespaceReplacement <string>", L"Regex"},
    };
    // The descriptions are spelled out here because the loop over all commands below only checks
    // that a description starts with the script name; a wrong type hint such as <bool> for <float>
    // would show up only here.
    for (const auto& e : expected) {
        const auto* loaded = Loaded(e.script);
        ASSERT_TRUE(loaded) << CString(e.script).ToUtf8();
        EXPECT_EQ(loaded->command.GetDescription(), CString(e.description));
    }
    // The loop below takes its expectations from the same table it tests, so a row dropped from
    // the table would go unnoticed without this count. Adding or removing an option command means
    // changing the 22.
    ASSERT_EQ(OptionCommands().size(), 22u);
    for (const OptionCommand& definition : OptionCommands()) {
        const auto* loaded = Loaded(definition.scriptName);
        ASSERT_TRUE(loaded) << CString(definition.scriptName).ToUtf8();
        const Command& command = loaded->command;
        EXPECT_TRUE(command.ReturnValueEnabled());
        // Every description begins with the script name.
        EXPECT_EQ(command.GetDescription().GetWideString().rfind(definition.scriptName, 0), 0u);
        // An ASSERT, not an EXPECT: the next lines index element 0 and must not run on an empty
        // list.
        ASSERT_EQ(command.GetArguments().size(), 1u);
        EXPECT_EQ(command.GetArguments()[0].name, CString(definition.argument));
        // No default value, because for an option command a call without an argument is a read, as
        // the round trip below relies on.
        EXPECT_TRUE(command.GetArguments()[0].defaultValue.IsEmpty());
    }
}

TEST(PluginCommands, FileCommandsAreDefined) {
    ASSERT_TRUE(LoadFreshHost());
    const Command& import = Loaded(L"VIZImport")->command;
    EXPECT_EQ(import.GetDescription(), CString(L"VIZ Import\t<viz file> <take nb>"));
    EXPECT_TRUE(import.ReturnValueEnabled());
    ASSERT_EQ(import.GetArguments().size(), 2u);
    EXPECT_EQ(import.GetArguments()[0].name, CString(L"FilePathName"));
    // The default path is an empty text, not an empty value; the comparison would tell the two
    // apart.
    EXPECT_EQ(import.GetArguments()[0].defaultValue, CValue(CString()));
    EXPECT_EQ(import.GetArguments()[1].name, CString(L"TakeNb"));
    // Take numbers are passed on less one, so this -1 matches the -2 (none given) that the
    // conversion receives in the test below when a script leaves the take out.
    EXPECT_EQ(import.GetArguments()[1].defaultValue, CValue(-1));
    const Command& exporter = Loaded(L"VIZExport")->command;
    EXPECT_EQ(exporter.GetDescription(), CString(L"VIZ Export <viz file>"));
    ASSERT_EQ(exporter.GetArguments().size(), 1u);
    EXPECT_EQ(exporter.GetArguments()[0].name, CString(L"FilePathName"));
}

// Each option command reads, writes and reads back its own parameter, leaves every other option
// alone and refuses a value of the wrong type.
TEST(PluginCommands, EveryOptionCommandRoundTripsItsOption) {
    for (const OptionCommand& definition : OptionCommands()) {
        // Loaded again for each command, so that every option starts from its default and not from
        // what the previous command wrote.
        ASSERT_TRUE(LoadFreshHost());
        const std::string name = CString(definition.scriptName).ToUtf8();
        CValue written, refused;
        switch (definition.kind) {
            case OptionCommand::kBoolean:
                // The opposite of the current value, so the write is a real change whichever
                // default the option has.
                written = CValue(!static_cast<bool>(OptionSets().GetValue(definition.index)));
                refused = CValue(L"maybe");
                break;
            case OptionCommand::kReal:
                written = CValue(12.5);
                refused = CValue(L"12,5x");
                break;
            // No refused value for texts: it stays empty and the refusal block below is skipped.
            // The accented letter checks that a character outside ASCII survives the trip.
            case OptionCommand::kText: written = CValue(L"ns\u00e9:(.*)"); break;
            case OptionCommand::kLoadMode:
                written = CValue(L"Add to new scene");
                // One extra word away from the valid label, so a loose match on the mode text
                // would be caught.
                refused = CValue(L"Add to a new scene");
                break;
        }
        CStatus status;
        const CValue before = RunCommand(definition.scriptName, CValueArray(), &status);
        EXPECT_TRUE(status.Succeeded()) << name;
        // The first call checks the reply of the set itself, the next one that a separate read
        // gives the same value; a command that only echoed its argument would pass the first and
        // fail the second.
        EXPECT_EQ(RunCommand(definition.scriptName, Args(written), &status), written) << name;
        EXPECT_TRUE(status.Succeeded()) << name;
        EXPECT_EQ(RunCommand(definition.scriptName, CValueArray(), &status), written) << name;
        // The load mode is left out because its command speaks in texts while the store answers a
        // number (kMerge is 1 in the next test). For the others the stored value is brought to the
        // written value's type first, so a difference in type alone does not fail the comparison.
        if (definition.kind != OptionCommand::kLoadMode) {
            EXPECT_EQ(OptionSets().GetValue(definition.index).ChangeType(written.GetType()), written) << name;
        }
        if (!refused.IsEmpty()) {
            RunCommand(definition.scriptName, Args(refused), &status);
            EXPECT_FALSE(status.Succeeded()) << name;
            // After a refusal the option must still hold the value written above, neither the
            // refused one nor the default.
            EXPECT_EQ(RunCommand(definition.scriptName, CValueArray()), written) << name;
        }
        // Guards the test itself: had the option already held the written value, a command that
        // stores nothing would have passed every check above.
        EXPECT_NE(before, written) << name;
    }
}

TEST(PluginCommands, OptionCommandsReadDefaultsAndAcceptScriptTexts) {
    ASSERT_TRUE(LoadFreshHost());
    EXPECT_EQ(RunCommand(L"VIZExportGeometries", CValueArray()), CValue(true));
    EXPECT_EQ(RunCommand(L"VIZExportGeometries", Args(CValue(L"false"))), CValue(false));
    EXPECT_EQ(RunCommand(L"VIZExportScaleFactor", Args(CValue(L"0.5"))), CValue(0.5));
    EXPECT_EQ(RunCommand(L"VIZImportMode", CValueArray()), CValue(L"Merge"));
    // A set answers in the form it was given, the short name here, while a later read gives the
    // label: kExclusiveMerge is answered as such and then read as "Exclusive merge".
    EXPECT_EQ(RunCommand(L"VIZImportMode", Args(CValue(L"kMerge"))), CValue(L"kMerge"));
    EXPECT_EQ(OptionSets().GetLoadMode(), 1);
    EXPECT_EQ(RunCommand(L"VIZImportMode", Args(CValue(L"kExclusiveMerge"))), CValue(L"kExclusiveMerge"));
    EXPECT_EQ(RunCommand(L"VIZImportMode", CValueArray()), CValue(L"Exclusive merge"));
    // 7 is not a mode the command has a label for. Stored directly, past the command's own check,
    // it must read as an empty text and not as some neighbouring mode.
    OptionSets().SetLoadMode(7);
    EXPECT_EQ(RunCommand(L"VIZImportMode", CValueArray()), CValue(CString()));
    EXPECT_EQ(RunCommand(L"VIZImportNamespaceReplacement", CValueArray()), CValue(CString()));
    // A refused value says why in the host log.
    Host::ClearLog();
    CStatus status;
    RunCommand(L"VIZImportMode", Args(CValue(L"Mrege")), &status);
    EXPECT_FALSE(status.Succeeded());
    // Exactly one line, and fatal if not, since the next lines read element 0.
    ASSERT_EQ(Host::Log().size(), 1u);
    EXPECT_EQ(Host::Log()[0].text, CString(L"VIZImportMode: \"Mrege\" is not a valid value; the option is unchanged."));
    EXPECT_EQ(Host::Log()[0].severity, 1);
}

TEST(PluginCommands, FileCommandsPassPathSilenceAndTakeIndex) {
    struct Call {
        bool import = false;
        bool silent = false;
        std::string path;
        int take = 0;
    } last;
    // -1 is kConversionSuccess. The lambda reads this variable at each call, so assigning it later
    // in the test changes the outcome of the runs that follow.
    int result = -1;
    SetFileConversion([&](bool import, bool silent, const std::string& path, int take) {
        last = {import, silent, path, take};
        return result;
    });
    ASSERT_TRUE(LoadFreshHost());
    // Scripts count takes from 1 and the conversion from 0, so the command passes the number less
    // one: 1 arrives as 0 and the text "3" as 2. 0 arrives as -1, the last take, and an empty
    // value counts as 0. With no take argument at all -2 arrives, which stands for none given.
    const struct {
        CValueArray arguments;
        int take;
    } takes[] = {
        {Args(CValue(L"/tmp/a.viz")), -2},
        {[] { CValueArray a = Args(CValue(L"/tmp/a.viz")); a.Add(CValue(1)); return a; }(), 0},
        {[] { CValueArray a = Args(CValue(L"/tmp/a.viz")); a.Add(CValue(0)); return a; }(), -1},
        {[] { CValueArray a = Args(CValue(L"/tmp/a.viz")); a.Add(CValue()); return a; }(), -1},
        {[] { CValueArray a = Args(CValue(L"/tmp/a.viz")); a.Add(CValue(L"3")); return a; }(), 2},
    };
    for (const auto& c : takes) {
        CStatus status;
        EXPECT_EQ(RunCommand(L"VIZImport", c.arguments, &status), CValue(true));
        EXPECT_TRUE(status.Succeeded());
        // A path in the call makes the run silent; the file browser test below shows the other
        // case.
        EXPECT_TRUE(last.import && last.silent);
        EXPECT_EQ(last.take, c.take);
    }
    // Names keep every character: UTF-8, not the host's 8-bit conversion.
    RunCommand(L"VIZExport", Args(CValue(CString::FromUtf8("/tmp/sc\xc3\xa8ne.viz"))));
    EXPECT_EQ(last.path, "/tmp/sc\xc3\xa8ne.viz");
    EXPECT_FALSE(last.import);
    // The export command has no take argument; the conversion still needs one and gets -1.
    EXPECT_EQ(last.take, -1);

    // A take that is not a number is no take: the import fails and says so, nothing is read.
    for (const CValue& word : {CValue(L"abc"), CValue(L"2x"), CValue(L"1.5"), CValue(1.5)}) {
        // The lambda would fill the path again, so a path still empty after the call proves that
        // no conversion was started.
        last.path.clear();
        Host::ClearLog();
        CValueArray arguments = Args(CValue(L"/tmp/a.viz"));
        arguments.Add(word);
        CStatus refused;
        EXPECT_EQ(RunCommand(L"VIZImport", arguments, &refused), CValue(false));
        EXPECT_FALSE(refused.Succeeded());
        EXPECT_TRUE(last.path.empty()) << "no conversion ran";
        ASSERT_EQ(Host::Log().size(), 1u);
        EXPECT_EQ(Host::Log()[0].text, CString(L"VIZImport: \"") + word.GetAsText() +
                                           CString(L"\" is not a take number; nothing was imported."));
    }

    // 9 is kConversionFileError. The script does not get the code itself: the reply is false and
    // the failure is in the status.
    result = 9;
    CStatus status;
    EXPECT_EQ(RunCommand(L"VIZExport", Args(CValue(L"/tmp/b.viz")), &status), CValue(false));
    EXPECT_EQ(status.code, 0x80004005u);
    // The lambda refers to last and result, which end with this test; left installed, a later file
    // command would write through dangling references.
    SetFileConversion(nullptr);
}

TEST(PluginCommands, FileCommandsWithoutPathAskTheFileBrowser) {
    int runs = 0;
    // Starts as true so that the false expected below can only have come from a run.
    bool silent = true;
    SetFileConversion([&](bool, bool isSilent, const std::string&, int) {
        ++runs;
        silent = isSilent;
        return -1;
    });
    ASSERT_TRUE(LoadFreshHost());
    CStatus status;
    // Cancelled: no run, success, false.
    EXPECT_EQ(RunCommand(L"VIZImport", CValueArray(), &status), CValue(false));
    EXPECT_TRUE(status.Succeeded());
    EXPECT_EQ(runs, 0);
    // Set only now: the import above found no scripted choice and was treated as cancelled. From
    // here the browser answers this path.
    CComAPIHandler::ScriptFileBrowser(L"/tmp/chosen.viz");
    EXPECT_EQ(RunCommand(L"VIZExport", CValueArray(), &status), CValue(true));
    EXPECT_EQ(runs, 1);
    // A path chosen in the browser means a user is present, so the run is not silent.
    EXPECT_FALSE(silent);
    const auto& shows = CComAPIHandler::FileBrowserShows();
    // The cancelled browser is recorded too, so the import is entry 0 and the export entry 1.
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].at(L"Method"), CValue(L"ShowOpen"));
    EXPECT_EQ(shows[0].at(L"DialogTitle"), CValue(L"Import VIZ file"));
    EXPECT_EQ(shows[1].at(L"Method"), CValue(L"ShowSave"));
    EXPECT_EQ(shows[1].at(L"DialogTitle"), CValue(L"Export VIZ file"));
    for (const auto& show : shows) {
        EXPECT_EQ(show.at(L"Filter"), CValue(L"VIZ (*.viz)|*.viz||"));
        EXPECT_EQ(show.at(L"InitialDirectory"), CValue(L"Viz"));
        EXPECT_EQ(show.at(L"FileBaseName"), CValue(L"default"));
    }
    SetFileConversion(nullptr);
}

TEST(PluginCommands, OptionCommandsRefuseValuesTheOptionCannotHold) {
    const double inf = std::numeric_limits<double>::infinity();
    // A real option takes only finite values above zero that stay normal as a float. The float
    // range runs from about 1.18e-38 to 3.4e38, so 1e39 lies above it and 1e-40 below, though both
    // are ordinary doubles.
    const std::vector<CValue> badReals = {CValue(L"nan"),  CValue(L"inf"), CValue(L"-inf"),
                                          CValue(L"0"),    CValue(L"-2"),  CValue(std::nan("")),
                                          CValue(inf),     CValue(-inf),   CValue(0.0),
                                          // The option keeps a float: these would become 0, the
                                          // largest float and a denormal.
                                          CValue(L"1e-300"), CValue(L"1e39"), CValue(L"1e-40"),
                                          CValue(1e-300)};
    const std::vector<CValue> badBooleans = {CValue(L"nan"), CValue(L"-nan"), CValue(L"inf"),
                                             CValue(std::nan(""))};
    for (const OptionCommand& definition : OptionCommands()) {
        if (definition.kind != OptionCommand::kReal && definition.kind != OptionCommand::kBoolean) continue;
        ASSERT_TRUE(LoadFreshHost());
        const std::string name = CString(definition.scriptName).ToUtf8();
        // Nothing in the list may be accepted, so this one reading serves as the expected value
        // after each of them.
        const CValue before = RunCommand(definition.scriptName, CValueArray());
        const auto& bad = definition.kind == OptionCommand::kReal ? badReals : badBooleans;
        for (const CValue& value : bad) {
            // Emptied for each value, so that one refusal must give exactly one line.
            Host::ClearLog();
            CStatus status;
            RunCommand(definition.scriptName, Args(value), &status);
            EXPECT_FALSE(status.Succeeded()) << name << " " << value.GetAsText().ToUtf8();
            ASSERT_EQ(Host::Log().size(), 1u) << name;
            EXPECT_EQ(Host::Log()[0].text, CString(definition.scriptName) + CString(L": \"") + value.GetAsText() +
                                               CString(L"\" is not a valid value; the option is unchanged."));
            EXPECT_EQ(RunCommand(definition.scriptName, CValueArray()), before) << name;
        }
    }
    // The reply of a set is the value stored, read back as the next empty call gives it.
    ASSERT_TRUE(LoadFreshHost());
    // A float cannot hold 29.97 exactly, so the reply differs slightly from the number typed. The
    // test therefore compares the reply with the next read and not with 29.97.
    const CValue reply = RunCommand(L"VIZExportFrameRate", Args(CValue(L"29.97")));
    EXPECT_EQ(reply, RunCommand(L"VIZExportFrameRate", CValueArray()));
    // The reply is the boolean stored, not the text "1" that was passed.
    EXPECT_EQ(RunCommand(L"VIZExportGeometries", Args(CValue(L"1"))), CValue(true));
}
