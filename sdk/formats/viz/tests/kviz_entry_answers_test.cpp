// The answers of a block's entries, kept by index: an entry gets one only with the name and the
// type word it was kept for, in a block of the kind it was kept in.
#include <gtest/gtest.h>

#include <string>

#include "formats/viz/kviz_entry_answers.h"

namespace kviz_entry_answers_test {

TEST(KVizEntryAnswersTest, AnEntryIsAnsweredOnlyAsTheOneKeptAtItsIndexInABlockOfItsKind) {
    KVizEntryAnswers<int> answers;
    answers.Begin(0, 10);
    answers.Keep(0, "Lcl Translation", "Lcl Translation", 100);
    answers.Keep(1, "Show", "bool", 101);
    // A long name and type word, beyond the room a short text keeps in place.
    const std::string longName(40, 'n'), longWord(30, 'w');
    answers.Keep(2, longName, longWord, 102);
    struct Case {
        const char* what;
        int kind;
        int subKind;
        std::size_t entry;
        std::string name;
        std::string typeWord;
        int expected;  // -1: none
    };
    const Case cases[] = {
        {"as kept", 0, 10, 1, "Show", "bool", 101},
        {"long texts as kept", 0, 10, 2, longName, longWord, 102},
        {"another name", 0, 10, 1, "Shaw", "bool", -1},
        {"a name one letter longer", 0, 10, 1, "Shows", "bool", -1},
        {"another type word", 0, 10, 1, "Show", "int", -1},
        {"an empty type word", 0, 10, 1, "Show", "", -1},
        {"another index", 0, 10, 0, "Show", "bool", -1},
        {"an index never kept", 0, 10, 7, "Show", "bool", -1},
        {"the long name one letter short", 0, 10, 2, std::string(39, 'n'), longWord, -1},
        // Another kind forgets, and coming back does not bring the answers back.
        {"another kind", 1, 10, 1, "Show", "bool", -1},
        {"back to the first kind", 0, 10, 1, "Show", "bool", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers.Begin(c.kind, c.subKind);
        const int* found = answers.Find(c.entry, c.name, c.typeWord);
        if (c.expected < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, c.expected);
        }
    }
}

TEST(KVizEntryAnswersTest, AKeptAnswerIsReplacedAndTheSubKindCountsAsTheKind) {
    KVizEntryAnswers<int> answers;
    answers.Begin(3, 1);
    answers.Keep(4, "AxisLen", "double", 1);
    answers.Keep(4, "Show", "bool", 2);
    EXPECT_EQ(answers.Find(4, "AxisLen", "double"), nullptr);
    ASSERT_NE(answers.Find(4, "Show", "bool"), nullptr);
    EXPECT_EQ(*answers.Find(4, "Show", "bool"), 2);
    // The same kind again keeps what it held.
    answers.Begin(3, 1);
    ASSERT_NE(answers.Find(4, "Show", "bool"), nullptr);
    answers.Begin(3, 2);
    EXPECT_EQ(answers.Find(4, "Show", "bool"), nullptr);
    // Past the entries kept, none is.
    const std::size_t last = KVizEntryAnswers<int>::kMaxEntries;
    EXPECT_NE(answers.Keep(last - 1, "a", "b", 5), nullptr);
    EXPECT_EQ(answers.Keep(last, "a", "b", 6), nullptr);
    ASSERT_NE(answers.Find(last - 1, "a", "b"), nullptr);
    EXPECT_EQ(answers.Find(last, "a", "b"), nullptr);
}

TEST(KVizEntryAnswersTest, WhatIsLearntLaterOfAKeptAnswerIsFoundWithIt) {
    KVizEntryAnswers<int> answers;
    answers.Begin(0, 0);
    int* kept = answers.Keep(2, "LookAtProperty", "object", 10);
    ASSERT_NE(kept, nullptr);
    *kept += 1;
    int* found = answers.Find(2, "LookAtProperty", "object");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, 11);
    *found += 1;
    EXPECT_EQ(*answers.Find(2, "LookAtProperty", "object"), 12);
    // Kept again, the entry starts over from the answer given.
    answers.Keep(2, "LookAtProperty", "object", 10);
    EXPECT_EQ(*answers.Find(2, "LookAtProperty", "object"), 10);
}

// Names and type words are compared a word at a time: every length, short of a word, a word and
// past it, with one letter changed anywhere, must tell the texts apart.
TEST(KVizEntryAnswersTest, TextsOfEveryLengthAreToldApartByAnyOneLetter) {
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        KVizEntryAnswers<int> answers;
        answers.Begin(0, 0);
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        answers.Keep(0, name, name, 7);
        ASSERT_NE(answers.Find(0, name, name), nullptr);
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            other[at] = '#';
            EXPECT_EQ(answers.Find(0, other, name), nullptr) << "name, letter " << at;
            EXPECT_EQ(answers.Find(0, name, other), nullptr) << "type word, letter " << at;
        }
        EXPECT_EQ(answers.Find(0, name + "a", name), nullptr);
        EXPECT_EQ(answers.Find(0, name, name + "a"), nullptr);
    }
}

// A caller whose text goes with its next read finds the entry by name first and goes on with
// the kept copy of the name, which holds whatever becomes of the caller's text.
TEST(KVizEntryAnswersTest, AnEntryFoundByNameGivesItsOwnCopyOfTheNameThenItsAnswer) {
    KVizEntryAnswers<int> answers;
    answers.Begin(0, 0);
    answers.Keep(3, "Lcl Scaling", "Lcl Scaling", 30);
    std::string text = "Lcl Scaling";
    auto* kept = answers.FindNamed(3, text);
    ASSERT_NE(kept, nullptr);
    text.assign("Overwritten");
    EXPECT_STREQ(kept->Name().c_str(), "Lcl Scaling");
    EXPECT_EQ(kept->AnswerFor("Vector3D"), nullptr);
    ASSERT_NE(kept->AnswerFor("Lcl Scaling"), nullptr);
    EXPECT_EQ(*kept->AnswerFor("Lcl Scaling"), 30);
    EXPECT_EQ(answers.FindNamed(3, "Lcl Scalinf"), nullptr);
    EXPECT_EQ(answers.FindNamed(2, "Lcl Scaling"), nullptr);
    // Kept again under its own kept name, with another type word: the name stays whole.
    EXPECT_NE(answers.Keep(3, kept->Name(), "Vector3D", 31), nullptr);
    ASSERT_NE(answers.Find(3, "Lcl Scaling", "Vector3D"), nullptr);
    EXPECT_EQ(*answers.Find(3, "Lcl Scaling", "Vector3D"), 31);
}

}  // namespace kviz_entry_answers_test
