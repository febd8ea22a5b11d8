// Renaming strategies on name records alone: numbering, the clash markers and their decoding,
// names built to trip the markers, and large batches of clashing names that must come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/krenaming_strategy.h"
#include "io/kviz_renaming_strategy.h"

namespace {

// What one Rename call leaves behind: the new name, the name space split from it, and the call's
// own return value. The texts are copies, because the name record they are read from ends with
// RenameOne.
struct Renamed {
    std::string mName;
    std::string mNameSpace;
    bool mResult;
};

Renamed RenameOne(KRenamingStrategy& strategy, const std::string& text) {
    KVizObjectName name(text.c_str());
    const bool result = strategy.Rename(name);
    return {name.GetCurrentName(), name.GetNameSpace().Buffer(), result};
}

// Passes the names through one strategy in the order given. The order is part of the input, since
// the first of several equal names keeps its text and the later ones are numbered.
std::vector<std::string> NumberAll(KRenamingStrategy& strategy,
                                   const std::vector<std::string>& names,
                                   std::vector<bool>* results = nullptr) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const Renamed renamed = RenameOne(strategy, name);
        out.push_back(renamed.mName);
        if (results) results->push_back(renamed.mResult);
    }
    return out;
}

TEST(KNumberRenamingStrategyTest, NumbersRepeatsAndDoesNotRecordWhatItMakes) {
    KNumberRenamingStrategy strategy;
    std::vector<bool> results;
    // The second "a" becomes "a1", yet the "a1" that follows is still new to the strategy and
    // passes unchanged with result false, so two outputs are equal. "cube" is not a repeat of
    // "Cube": names are compared with their case.
    EXPECT_EQ(NumberAll(strategy, {"a", "a", "a1", "Cube", "Cube", "Cube", "cube"}, &results),
              (std::vector<std::string>{"a", "a1", "a1", "Cube", "Cube1", "Cube2", "cube"}));
    EXPECT_EQ(results, (std::vector<bool>{false, true, false, false, true, true, false}));

    strategy.Clear();
    EXPECT_EQ(NumberAll(strategy, {"a", "a"}), (std::vector<std::string>{"a", "a1"}));

    // The source has met "a" twice by now, but its clone starts with a plain "a" again: a clone
    // takes the type, not the names met.
    std::unique_ptr<KRenamingStrategy> copy(strategy.Clone());
    // An ASSERT, not an EXPECT, because the next line dereferences the copy.
    ASSERT_NE(dynamic_cast<KNumberRenamingStrategy*>(copy.get()), nullptr);
    EXPECT_EQ(NumberAll(*copy, {"a", "a"}), (std::vector<std::string>{"a", "a1"}));
}

// What a scan of the records in insertion order names each of the names.
std::vector<std::string> NamesOfAScan(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, int>> records;
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        auto found = std::find_if(records.begin(), records.end(),
                                  [&name](const auto& record) { return record.first == name; });
        if (found == records.end()) {
            records.emplace_back(name, 0);
            expected.push_back(name);
        } else {
            // The count starts at 0 with the first occurrence and is raised before use, so "n",
            // "n", "n" give "n", "n1", "n2". A made name is not added to the records, the same
            // rule the strategy is held to.
            expected.push_back(found->first + std::to_string(++found->second));
        }
    }
    return expected;
}

// The records are looked up by name, not scanned: the names must be those a scan of the records
// in insertion order gives, for names that repeat in any order, short or long (past what a string
// holds in place), with room made beforehand or not, and numbered again after a Clear.
TEST(KNumberRenamingStrategyTest, GivesTheNamesOfAScanInInsertionOrder) {
    struct Case {
        const char* prefix;
        std::size_t reserve;
    };
    // At most 17 different names occur below, so a reserve of 3 is too small for them and 5000
    // exceeds even the 3000 calls.
    const Case cases[] = {{"n", 0}, {"n", 5000}, {"a_name_longer_than_sixteen_bytes_", 0},
                          {"a_name_longer_than_sixteen_bytes_", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " " + std::to_string(c.reserve));
        std::vector<std::string> names;
        // The fixed seed gives each case the same sequence of picks, so a failure can be repeated.
        std::mt19937 random(11);
        for (int i = 0; i < 3000; ++i) {
            const unsigned pick = random() % 40;
            // Picks 0 to 29 fold onto 0 to 6, which makes seven names very frequent, while 30 to
            // 39 stay as ten rarer ones. A made name can equal a given one: the first repeat of
            // "n3" is "n31", which is also pick 31.
            names.push_back(c.prefix + std::to_string(pick < 30 ? pick % 7 : pick));
        }
        const std::vector<std::string> expected = NamesOfAScan(names);
        KNumberRenamingStrategy strategy;
        strategy.Reserve(c.reserve);
        EXPECT_EQ(NumberAll(strategy, names), expected);
        // Counts left over from the first round would show at once, as the first name would come
        // out numbered.
        strategy.Clear();
        EXPECT_EQ(NumberAll(strategy, names), expected);
    }
}

TEST(KNumberRenamingStrategyTest, TenThousandCopiesGetTheirOwnNumbers) {
    KNumberRenamingStrategy strategy;
    const std::vector<std::string> out = NumberAll(strategy, std::vector<std::string>(10000, "n"));
    EXPECT_EQ(out.front(), "n");
    EXPECT_EQ(out.back(), "n9999");
    // The set drops equal names, so matching sizes mean that no number was given twice.
    EXPECT_EQ(std::set<std::string>(out.begin(), out.end()).size(), out.size());
}

// ---- the VIZ strategy -------------------------------------------------------------------------

struct Settings {
    bool mCaseSensitive;
    bool mClean;
    const char* mSource;
    const char* mTarget;
};

// Builds a strategy that has met no names yet; decode is 0 to encode and 1 to decode.
std::unique_ptr<KVizRenamingStrategy> MakeStrategy(int decode, const Settings& settings) {
    auto strategy = std::make_unique<KVizRenamingStrategy>(decode);
    strategy->SetCaseSensitive(settings.mCaseSensitive);
    strategy->SetReplaceNonAlphaNum(settings.mClean);
    strategy->SetSourceNameSpaceSeparator(settings.mSource);
    strategy->SetTargetNameSpaceSeparator(settings.mTarget);
    return strategy;
}

// One class's encoding as the scene renamer does it: the case pass, then the duplicate pass.
std::vector<std::string> EncodeClass(const Settings& settings,
                                     const std::vector<std::string>& names) {
    auto strategy = MakeStrategy(0, settings);
    std::vector<std::string> out = names;
    // Mode 2 marks case clashes and mode 1 duplicates, and the second pass works on the output of
    // the first. "Cube", "cube", "cube" first becomes "Cube" and twice "Cube_ncl2_ul1"; only then
    // are the last two exact duplicates, and the third gets "_ncl1_1" added. Changing the mode
    // also forgets the names met, without which the second pass would compare against those of the
    // first.
    for (const int mode : {2, 1}) {
        strategy->SetMode(mode);
        for (std::string& name : out) name = RenameOne(*strategy, name).mName;
    }
    return out;
}

std::vector<std::string> DecodeAll(const Settings& settings,
                                   const std::vector<std::string>& names) {
    auto strategy = MakeStrategy(1, settings);
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back(RenameOne(*strategy, name).mName);
    return out;
}

const Settings kCaseBlind{false, true, ":", ":"};
const Settings kCaseSensitive{true, false, ":", ":"};

std::string Folded(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 127 can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A case clash takes the spelling of the known name plus a mask of the positions to change back,
// bit 0 being the first character: "ul" marks upper case to be lowered, "lu" the reverse. "box"
// then "BOX" gives lu7, that is 1 + 2 + 4; "Ab" then "aB" gives ul1lu2, as the two letters differ
// in opposite directions. A duplicate gets "_ncl1_" and a count.
TEST(KVizRenamingStrategyTest, EncodesDuplicatesAndCaseClashesWithMarkers) {
    struct Case {
        Settings mSettings;
        std::vector<std::string> mNames;
        std::vector<std::string> mEncoded;
    };
    const Case cases[] = {
        {kCaseBlind, {"Cube", "Cube", "Cube"}, {"Cube", "Cube_ncl1_1", "Cube_ncl1_2"}},
        {kCaseBlind, {"Cube", "cube"}, {"Cube", "Cube_ncl2_ul1"}},
        {kCaseBlind, {"box", "BOX"}, {"box", "box_ncl2_lu7"}},
        {kCaseBlind, {"Cube", "cube", "cube"}, {"Cube", "Cube_ncl2_ul1", "Cube_ncl2_ul1_ncl1_1"}},
        {kCaseBlind, {"ab", "aB", "Ab"}, {"ab", "ab_ncl2_lu2", "ab_ncl2_lu1"}},
        {kCaseBlind, {"Ab", "aB"}, {"Ab", "Ab_ncl2_ul1lu2"}},
        {kCaseSensitive, {"cube", "Cube", "cube"}, {"cube", "Cube", "cube_ncl1_1"}},
        // Bit 30 is the last one written: bit 31 would make the mask negative, and cleaning
        // would lose its sign.
        {kCaseBlind,
         {std::string(30, 'a') + "B", std::string(30, 'a') + "b"},
         {std::string(30, 'a') + "B", std::string(30, 'a') + "B_ncl2_ul1073741824"}},
        {kCaseBlind,
         {std::string(31, 'a') + "B", std::string(31, 'a') + "b"},
         {std::string(31, 'a') + "B", std::string(31, 'a') + "b_ncl1_01"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeClass(c.mSettings, c.mNames), c.mEncoded) << c.mNames.back();
        // Decodes the expected encoding, not the one just made, so that a fault in encoding does
        // not show up as one in decoding too.
        EXPECT_EQ(DecodeAll(c.mSettings, c.mEncoded), c.mNames) << c.mNames.back();
    }
}

TEST(KVizRenamingStrategyTest, SetModeForgetsTheNamesMetOnlyWhenItChanges) {
    auto strategy = MakeStrategy(0, kCaseBlind);
    strategy->SetMode(1);
    EXPECT_EQ(RenameOne(*strategy, "a").mName, "a");
    // Setting the mode already in force must keep the names met, or the second "a" would pass as
    // new.
    strategy->SetMode(1);
    EXPECT_EQ(RenameOne(*strategy, "a").mName, "a_ncl1_1");
    // Going to another mode and back is two changes, so "a" is unknown again although the mode is
    // the same as before.
    strategy->SetMode(2);
    strategy->SetMode(1);
    EXPECT_EQ(RenameOne(*strategy, "a").mName, "a");
    // Mode 0 marks both kinds in one pass.
    strategy->SetMode(0);
    EXPECT_EQ(NumberAll(*strategy, {"a", "A", "a"}),
              (std::vector<std::string>{"a", "a_ncl2_lu1", "a_ncl1_1"}));
}

// The result tells whether a marker was decoded, not whether the text changed: "Arm(x)_ncl1_1"
// returns false although cleaning turns its brackets into underscores. A bracketed number, or
// empty brackets, before a duplicate marker goes away with it, and a marker with no name in front
// of it stays. With both markers present both are undone. Decoding also honours bit 31, which
// encoding does not write.
TEST(KVizRenamingStrategyTest, DecodesMarkersAndLeavesWhatItCannotRead) {
    struct Case {
        const char* mEncoded;
        const char* mDecoded;
        bool mResult;
    };
    const Case cases[] = {
        {"Cube_ncl1_12", "Cube", true},
        {"Arm(2)_ncl1_1", "Arm", true},
        {"Arm()_ncl1_1", "Arm", true},
        {"Arm(x)_ncl1_1", "Arm_x__ncl1_1", false},
        {"_ncl1_2", "_ncl1_2", false},
        {"Cube_ncl2_ul1", "cube", true},
        {"box_ncl2_lu7", "BOX", true},
        {"Cube_ncl2_ul1_ncl1_3", "cube", true},
        {"ab_ncl2_", "ab", true},
        // Masks from a file are not trusted: bits past the end are ignored, huge numbers wrap.
        {"ab_ncl2_lu-1", "AB", true},
        {"ab_ncl2_lu99999999999999999999999", "AB", true},
        {"ab_ncl2_ul", "ab", true},
        {"ab_ncl2_luul3", "ab", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaB_ncl2_ul-2147483648", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
         true},
        {"Plain", "Plain", false},
    };
    // One strategy decodes all the cases, several of which come out as the same name, such as "ab"
    // or "cube". None is numbered for that: decoding does not treat repeats as clashes.
    auto strategy = MakeStrategy(1, kCaseBlind);
    for (const Case& c : cases) {
        const Renamed renamed = RenameOne(*strategy, c.mEncoded);
        EXPECT_EQ(renamed.mName, c.mDecoded) << c.mEncoded;
        EXPECT_EQ(renamed.mResult, c.mResult) << c.mEncoded;
    }
}

TEST(KVizRenamingStrategyTest, ConvertsSeparatorsAndCharacters) {
    struct Case {
        int mDecode;
        Settings mSettings;
        // When set, a name that begins with a digit gets an underscore in front: "3D Box" becomes
        // "_3D_Box".
        bool mFirstNotNumeric;
        const char* mName;
        const char* mRenamed;
        const char* mNameSpace;
    };
    // The expected name space is what stands before the last separator character of the renamed
    // text, not of the source. With "_" as target, an underscore made by cleaning counts too, so
    // "my:part.01" has the name space "my_part"; with ".." as target, "a..b.." is cut before its
    // final dot only. Cleaning works on bytes: the two bytes of one UTF-8 letter give two
    // underscores.
    const Case cases[] = {
        {0, {true, true, ":", "_"}, true, "my:part.01", "my_part_01", "my_part"},
        {0, {true, true, ":", "_"}, true, "3D Box", "_3D_Box", "_3D"},
        {0, {true, true, ".", ":"}, false, "Model.Cube", "Model:Cube", "Model"},
        {0, {true, true, ".", ":"}, false, "a.b.c", "a:b:c", "a:b"},
        {0, {true, false, ":", ":"}, false, "a b\xC3\xA9", "a b\xC3\xA9", ""},
        {0, {true, true, ":", ":"}, false, "a b\xC3\xA9", "a_b__", ""},
        {1, {false, true, ":", "."}, false, "ns:Cube", "ns.Cube", "ns"},
        {1, {false, true, ":", "."}, false, "a b:c:d e", "a_b.c.d_e", "a_b.c"},
        {1, {false, true, ":", ":"}, false, "Cube", "Cube", ""},
        // A target that contains the source is replaced once, not again and again.
        {0, {true, false, ".", ".."}, false, "a.b.", "a..b..", "a..b."},
        {0, {true, false, "", ":"}, false, "a.b", "a.b", ""},
        {0, {true, true, ":", ""}, false, "a:b", "ab", ""},
    };
    for (const Case& c : cases) {
        // A new strategy for each case keeps one case's names and settings from affecting the
        // next; "a b\xC3\xA9" occurs twice and must not count as a repeat.
        auto strategy = MakeStrategy(c.mDecode, c.mSettings);
        strategy->SetFirstNotNumeric(c.mFirstNotNumeric);
        const Renamed renamed = RenameOne(*strategy, c.mName);
        EXPECT_EQ(renamed.mName, c.mRenamed) << c.mName;
        EXPECT_EQ(renamed.mNameSpace, c.mNameSpace) << c.mName;
    }
}

// The calls depend on their order. The first splits at the last colon and cleans both parts, "a
// b:c-d" being kept as name space "a_b:c_d". The whole-name call cleans the text without splitting
// it and leaves that stored name space as it was, which is why the same value is expected again.
// The last call splits a name without a colon and so empties it.
TEST(KVizRenamingStrategyTest, CleanNameSplitsOffTheNameSpaceUnlessWhole) {
    KVizRenamingStrategy strategy(0);
    KString name("a b:c-d:e f");
    EXPECT_STREQ(strategy.CleanName(name, "_", false).Buffer(), "e_f");
    EXPECT_STREQ(strategy.GetNameSpace(), "a_b:c_d");
    KString whole("a b:c");
    EXPECT_STREQ(strategy.CleanName(whole, "-", true).Buffer(), "a-b:c");
    EXPECT_STREQ(strategy.GetNameSpace(), "a_b:c_d");
    KString plain("x");
    strategy.CleanName(plain, "_", false);
    EXPECT_STREQ(strategy.GetNameSpace(), "");
}

TEST(KVizRenamingStrategyTest, StripNameSpaceCutsAfterTheFirstClassPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"Model::Cube", "Cube"}, {"Cube", "Cube"}, {"A::B::C", "B::C"}, {"", ""}, {"::", ""}};
    // Both forms, the one taking a KString and the one taking a plain pointer, must agree. Only
    // the text up to the first "::" goes, so "A::B::C" keeps "B::C".
    for (const auto& [name, stripped] : cases) {
        EXPECT_STREQ(KVizRenamingStrategy::StripNameSpace(KString(name)).Buffer(), stripped);
        EXPECT_STREQ(KVizRenamingStrategy::StripNameSpaceOf(name).Buffer(), stripped);
    }
    EXPECT_STREQ(KVizRenamingStrategy::StripNameSpaceOf(nullptr).Buffer(), "");
    // Long results are whole: nothing is cut to a buffer's size.
    const std::string longName = std::string(600, 'x');
    EXPECT_EQ(KVizRenamingStrategy::StripNameSpaceOf(("T::" + longName).c_str()).GetLen(), 600);
    // Each result is its own string: a second call leaves the first one alone.
    const KString first = KVizRenamingStrategy::StripNameSpaceOf("A::first");
    const KString second = KVizRenamingStrategy::StripNameSpaceOf("B::second");
    EXPECT_STREQ(first.Buffer(), "first");
    EXPECT_STREQ(second.Buffer(), "second");
}

// Case masks have 32 bits, of which encoding uses 31: a name that differs from a known one only in
// case at position 31 or beyond is numbered instead, so that decoding gives it back and nothing
// else is touched.
TEST(KVizRenamingStrategyTest, CaseDifferencesBeyondTheMasksFallBackToNumbering) {
    // The other names differ from this one in case only, at the positions they are named after.
    // The one changed at 1 and 33 could have half its difference put in a mask, but is numbered as
    // a whole, since the mask alone would not bring it back.
    const std::string known(40, 'A');
    std::string at35 = known;
    at35[35] = 'a';
    std::string at1And33 = known;
    at1And33[1] = 'a';
    at1And33[33] = 'a';
    std::string at3 = known;
    at3[3] = 'a';
    std::string at32Twice = known;
    at32Twice[32] = 'a';
    const std::vector<std::string> names = {known,     at35,      at1And33, at3,
                                            at32Twice, at32Twice, known};
    const std::vector<std::string> encoded = EncodeClass(kCaseBlind, names);
    // A numbered case clash keeps its own spelling and gets a count with a leading zero, running
    // across all spellings of the name: 01, 02, 03, 04. The zero keeps these apart from true
    // duplicates. Without it, the first variant and the last name would both end in "_ncl1_1" and
    // be equal once case is ignored. Position 3 fits the mask and gives 8, its bit value.
    EXPECT_EQ(encoded, (std::vector<std::string>{known, at35 + "_ncl1_01", at1And33 + "_ncl1_02",
                                                 known + "_ncl2_ul8", at32Twice + "_ncl1_03",
                                                 at32Twice + "_ncl1_04", known + "_ncl1_1"}));
    EXPECT_EQ(DecodeAll(kCaseBlind, encoded), names);
    std::set<std::string> folded;
    for (const std::string& name : encoded) EXPECT_TRUE(folded.insert(Folded(name)).second) << name;
}

// 10^4 names that all clash with one another, in every configuration that decodes: each encoded
// name is unique as the target compares names, and decoding gives every original back.
TEST(KVizRenamingStrategyTest, TenThousandClashingNamesComeBack) {
    // "Chars" starts at position 33, so the two other spellings of this name differ from it beyond
    // the mask and take the numbering path, while the "Cube" spellings take the mask path when
    // case is ignored.
    const std::string longBase = "VeryLongNameThatGoesPastThirtyTwoChars";
    const std::vector<std::string> variants = {"Cube",
                                               "cube",
                                               "CUBE",
                                               "cUbE",
                                               "Cube",
                                               longBase,
                                               "verylongnamethatgoespastthirtytwochars",
                                               "VeryLongNameThatGoesPastThirtyTwoCHARS",
                                               longBase};
    std::vector<std::string> names;
    // Nine variants repeat in turn, and "Cube" and the long name each stand twice among them, so
    // exact duplicates and case clashes alternate from the first round on.
    for (int i = 0; names.size() < 10000; ++i) names.push_back(variants[i % variants.size()]);

    // The third pair encodes and decodes with mirrored separators and different case settings:
    // decoding must depend on the markers alone, not on how the encoder compared names.
    const std::pair<Settings, Settings> pairs[] = {
        {kCaseBlind, kCaseBlind},
        {kCaseSensitive, kCaseSensitive},
        {{true, true, ".", ":"}, {false, true, ":", "."}},
    };
    for (const auto& [encodeWith, decodeWith] : pairs) {
        const std::vector<std::string> encoded = EncodeClass(encodeWith, names);
        std::set<std::string> seen;
        for (const std::string& name : encoded) {
            // Folding is left out for a case-sensitive target, where "Cube" and "cube" both stay
            // unmarked and would otherwise be reported as equal.
            EXPECT_TRUE(seen.insert(encodeWith.mCaseSensitive ? name : Folded(name)).second)
                << name;
        }
        EXPECT_EQ(DecodeAll(decodeWith, encoded), names);
    }
}

}  // namespace
