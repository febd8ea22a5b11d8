/*
 * Checks the zentrelImport command against a Maya host that journals the MEL it is given and the
 * errors shown. Each test loads the plug-in, states which other plug-in is loaded, runs the
 * command through Import and compares the journal with the lines expected. Import clears the
 * journal first, so the records of loading or of an earlier run do not count. ReadMelString turns
 * the quoted file name back into plain text, as a check on the escaping that does not rest on its
 * spelling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zentrel_host.h"

using MayaHost::RecordKind;
using Texts = std::vector<std::string>;

namespace {

const std::string kImportPrefix =
    "file -import -type \"Morvath_Passway_Importer\" -ra true -namespace \"ZentrelShapeRig\" -pr "
    "-loadReferenceDepth \"all\" ";

// Reads a MEL double-quoted string at the start of the text as MEL would: the text it stands for
// and what follows its closing quote. False when the string does not end.
bool ReadMelString(const std::string& mel, std::string& value, std::string& rest) {
    if (mel.empty() || mel[0] != '"') return false;
    value.clear();
    for (std::size_t i = 1; i < mel.size(); ++i) {
        const char c = mel[i];
        if (c == '\n' || c == '\r') return false;  // a string does not span lines
        if (c == '"') {
            rest = mel.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < mel.size()) {
            const char next = mel[++i];
            // Only n and r become line breaks; another escaped character stands for itself, so the
            // four characters \\\" read as \". A backslash that ends the text has no partner and
            // is kept, but the string then counts as unfinished.
            value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            value += c;
        }
    }
    return false;
}

MStatus Import(const std::vector<std::string>& arguments) {
    MayaHost::ClearJournal();
    return MayaHost::RunCommand("zentrelImport", arguments);
}

}  // namespace

TEST(ZentrelImport, TheFileNameReachesMelAsOneStringWhateverItHolds) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::AddLoadedPlugin("dotHalvexSceneConverter");
    struct Case {
        std::string fileName;
        std::string mel;  // the quoted name as it stands in the MEL line
    };
    const Case cases[] = {
        {"/rigs/face.zrig", "\"/rigs/face.zrig\""},
        {"C:/My Rigs/face 2.zrig", "\"C:/My Rigs/face 2.zrig\""},
        {"x\"; system(\"rm -rf ~\"); \"", "\"x\\\"; system(\\\"rm -rf ~\\\"); \\\"\""},
        {"C:\\rigs\\", "\"C:\\\\rigs\\\\\""},
        {"a\\\"; quit; \"", "\"a\\\\\\\"; quit; \\\"\""},
        {"line\nsystem(\"reboot\");", "\"line\\nsystem(\\\"reboot\\\");\""},
        {"cr\rhere", "\"cr\\rhere\""},
        {"caf\xc3\xa9 $x `ls`.zrig", "\"caf\xc3\xa9 $x `ls`.zrig\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(Import({c.fileName}), MStatus::kSuccess);
        const Texts mel = MayaHost::Journal(RecordKind::Mel);
        ASSERT_EQ(mel.size(), 3u);
        EXPECT_EQ(mel[0], kImportPrefix + c.mel + ";");
        // The prefix must be confirmed before substr cuts it off: substr throws when the line is
        // shorter than the offset.
        ASSERT_EQ(mel[0].compare(0, kImportPrefix.size(), kImportPrefix), 0);
        std::string value, rest;
        ASSERT_TRUE(ReadMelString(mel[0].substr(kImportPrefix.size()), value, rest));
        EXPECT_EQ(value, c.fileName);
        EXPECT_EQ(rest, ";");
        EXPECT_EQ(mel[1], "ZT_HideNeutralPoses();");
        EXPECT_EQ(mel[2], "ZT_AssembleControls();");
        EXPECT_TRUE(MayaHost::Journal(RecordKind::Error).empty());
    }
}

TEST(ZentrelImport, WithoutAFileNameOnlyTheUsageIsShown) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::AddLoadedPlugin("dotHalvexSceneConverter");
    for (const Texts& arguments : {Texts{}, Texts{""}}) {
        EXPECT_EQ(Import(arguments), MStatus::kFailure);
        EXPECT_EQ(MayaHost::Journal(RecordKind::Error),
                  Texts{"Usage: zentrelImport <FileName>\nResult: Boolean\n"});
        // The usage error comes before any MEL, so not even the two procedures run.
        EXPECT_TRUE(MayaHost::Journal(RecordKind::Mel).empty());
    }
}

// A name holding a NUL (possible through the API, not from MEL) would be cut short in the MEL
// text: it is refused before anything runs.
TEST(ZentrelImport, AFileNameHoldingANulIsRefused) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::AddLoadedPlugin("dotHalvexSceneConverter");
    // The lengths are passed because a string built from the literal alone would stop at the NUL;
    // the 16 characters are 10 before it, the NUL and 5 after.
    for (const std::string& fileName : {std::string("/rigs/face\0.zrig", 16), std::string("\0", 1)}) {
        EXPECT_EQ(Import({fileName}), MStatus::kFailure);
        EXPECT_EQ(MayaHost::Journal(RecordKind::Error), Texts{"The file name holds a NUL character.\n"});
        EXPECT_TRUE(MayaHost::Journal(RecordKind::Mel).empty());
    }
}

TEST(ZentrelImport, WithoutTheConverterTheImportFailsAndTheProceduresStillRun) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::AddLoadedPlugin("someOtherPlugin");
    EXPECT_EQ(Import({"/rigs/face.zrig"}), MStatus::kFailure);
    EXPECT_EQ(MayaHost::Journal(RecordKind::Error),
              Texts{"Passway Plugin not loaded. Please install passway to continue.\n"});
    EXPECT_EQ(MayaHost::Journal(RecordKind::Mel),
              (Texts{"ZT_HideNeutralPoses();", "ZT_AssembleControls();"}));
}

TEST(ZentrelImport, AFailingMelRunIsNotTheCommandsFailure) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::AddLoadedPlugin("dotHalvexSceneConverter");
    // Every MEL line now reports failure, yet all three are still run and the command succeeds;
    // the second argument changes nothing.
    MayaHost::SetMelHandler([](const std::string&) { return MStatus(MStatus::kFailure); });
    EXPECT_EQ(Import({"/rigs/missing.zrig", "extra"}), MStatus::kSuccess);
    EXPECT_EQ(MayaHost::Journal(RecordKind::Mel).size(), 3u);
    EXPECT_TRUE(MayaHost::Journal(RecordKind::Error).empty());
}
