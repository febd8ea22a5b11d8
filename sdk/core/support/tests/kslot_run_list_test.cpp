// The packed slot list against a plain vector of words: random appends (runs of slots, other words,
// slots that do not carry a run on), replacements, erasures and look-ups keep every position
// reading as the vector does, while a list of a few long runs keeps a word per run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/support/kslot_run_list.h"

namespace {

using SlotList = KSlotRunList<3>;
using Word = SlotList::Word;

// A pointer-like word: tag 1, never a slot entry.
Word OtherWord(int n) {
    return (static_cast<Word>(n + 1) << 4) | 1;
}

void ExpectSame(const SlotList& list, const std::vector<Word>& model, const char* step) {
    ASSERT_EQ(list.size(), model.size()) << step;
    // Forward, backward and strided, so that walks start both from the front and from where the
    // last one stopped.
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << step << " " << i;
    for (std::size_t i = model.size(); i-- > 0;) ASSERT_EQ(list[i], model[i]) << step << " " << i;
    for (std::size_t i = 0; i < model.size(); i += 7) ASSERT_EQ(list[i], model[i]) << step;
    std::size_t visited = 0;
    list.ForEachRun([&](std::size_t position, Word word, std::size_t length) {
        EXPECT_EQ(position, visited) << step;
        for (std::size_t k = 0; k < length; ++k) {
            const Word expected =
                length == 1 ? word : SlotList::SlotWord(SlotList::SlotOf(word) + int(k));
            EXPECT_EQ(model[position + k], expected) << step << " " << position + k;
        }
        visited += length;
    });
    EXPECT_EQ(visited, model.size()) << step;
}

int ModelFindSlot(const std::vector<Word>& model, int slot) {
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (model[i] == SlotList::SlotWord(slot)) return static_cast<int>(i);
    }
    return -1;
}

// The first position of the word, which names no slot.
int ModelFindOther(const std::vector<Word>& model, Word word) {
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (model[i] == word) return static_cast<int>(i);
    }
    return -1;
}

TEST(KSlotRunList, RandomChangesReadAsAPlainVector) {
    std::mt19937 random(11);
    for (int round = 0; round < 16; ++round) {
        SlotList list;
        // Some lists start with room held, for their first word or for many.
        if (round % 3 == 1) list.ReserveWords(1);
        if (round % 3 == 2) list.ReserveWords(40);
        std::vector<Word> model;
        int nextSlot = 0;
        int nextOther = 0;
        for (int step = 0; step < 250; ++step) {
            const unsigned what = random() % 10;
            if (what < 4 || model.empty()) {
                // A run carrying the slots on, often; sometimes one that skips ahead.
                const int length = 1 + static_cast<int>(random() % 40);
                if (random() % 4 == 0) nextSlot += 3;
                list.PushSlots(nextSlot, static_cast<std::size_t>(length));
                for (int k = 0; k < length; ++k) model.push_back(SlotList::SlotWord(nextSlot++));
            } else if (what < 6) {
                const Word word = OtherWord(nextOther++);
                list.PushBack(word);
                model.push_back(word);
            } else if (what < 8) {
                const std::size_t at = random() % model.size();
                const Word word = random() % 2 ? OtherWord(nextOther++)
                                               : SlotList::SlotWord(nextSlot++);
                list.Set(at, word);
                model[at] = word;
            } else {
                const std::size_t first = random() % model.size();
                const std::size_t last = first + 1 + random() % std::min<std::size_t>(
                                                         model.size() - first, 30);
                list.Erase(first, last);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                            model.begin() + static_cast<std::ptrdiff_t>(last));
            }
            // Now and then the room is given back, emptied or not: a list of one word or none
            // holds it in place.
            if (random() % 16 == 0) list.Trim();
            if (random() % 64 == 0) {
                list.Clear();
                model.clear();
                if (random() % 2) list.Trim();
            }
            ExpectSame(list, model, "after a change");
            if (::testing::Test::HasFatalFailure()) return;
            for (int probe = 0; probe < 4 && nextSlot > 0; ++probe) {
                const int slot = static_cast<int>(random() % static_cast<unsigned>(nextSlot));
                ASSERT_EQ(list.FindSlot(slot), ModelFindSlot(model, slot)) << slot;
            }
            // Other words by what they hold, among runs and past them; words since replaced or
            // erased are found nowhere.
            for (int probe = 0; probe < 4 && nextOther > 0; ++probe) {
                const Word word =
                    OtherWord(static_cast<int>(random() % static_cast<unsigned>(nextOther)));
                ASSERT_EQ(list.FindOther([word](Word held) { return held == word; }),
                          ModelFindOther(model, word));
            }
            // Slots in order, as a reader looks them up, each look-up starting where the last
            // stopped; an entry read between them moves that place.
            const int from = nextSlot > 0 ? static_cast<int>(random() % static_cast<unsigned>(nextSlot)) : 0;
            for (int slot = from; slot < nextSlot && slot < from + 12; ++slot) {
                ASSERT_EQ(list.FindSlot(slot), ModelFindSlot(model, slot)) << slot;
                if (slot % 5 == 0 && !model.empty()) {
                    const std::size_t at = random() % model.size();
                    ASSERT_EQ(list[at], model[at]);
                }
            }
        }
    }
}

// The shape a node's property list has: runs of built-ins with a few other entries between them.
TEST(KSlotRunList, RunsOfSlotsTakeAWordEach) {
    struct Case {
        const char* name;
        std::vector<int> lengths;  // a run of slots, then one other word, for each
        std::size_t words;
    };
    const Case cases[] = {
        {"one run", {68}, 2},
        {"node-like", {1, 58, 3}, 6},
        {"runs that carry on across nothing", {10, 0, 10}, 4},
    };
    for (const Case& c : cases) {
        SlotList list;
        int slot = 0;
        for (const int length : c.lengths) {
            list.PushSlots(slot, static_cast<std::size_t>(length));
            slot += length;
            if (length > 0) list.PushBack(OtherWord(slot));
        }
        EXPECT_EQ(list.WordCount(), c.words) << c.name;
    }
}

TEST(KSlotRunList, ReplacingInsideARunSplitsIt) {
    SlotList list;
    list.PushSlots(0, 10);
    list.Set(4, OtherWord(0));
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list.WordCount(), 3u);
    EXPECT_EQ(list[3], SlotList::SlotWord(3));
    EXPECT_EQ(list[4], OtherWord(0));
    EXPECT_EQ(list[5], SlotList::SlotWord(5));
    EXPECT_EQ(list.FindSlot(4), -1);
    EXPECT_EQ(list.FindSlot(9), 9);
    // Dropping the word between the halves joins them again.
    list.Erase(4, 5);
    EXPECT_EQ(list.WordCount(), 2u);
    EXPECT_EQ(list.FindSlot(9), 8);
}

// A teardown drops made entries one by one, each a word of its own between runs of unmade ones:
// the positions after it, among the runs and past them, read on as a plain vector's.
TEST(KSlotRunList, ErasingAWordBetweenRunsKeepsLaterPositions) {
    struct Case {
        const char* name;
        std::vector<std::size_t> made;  // positions in a run of 60 slots replaced by other words
        std::size_t erased;             // the position then erased
    };
    const Case cases[] = {
        {"one made in the middle", {20}, 20},
        {"made side by side, the first dropped", {20, 21}, 20},
        {"made side by side, the second dropped", {20, 21}, 21},
        {"several made, a middle one dropped", {3, 20, 40}, 20},
        {"the first entry", {0, 30}, 0},
        {"a lone slot left between others", {9, 11, 30}, 10},
    };
    for (const Case& c : cases) {
        SlotList list;
        list.PushSlots(0, 60);
        std::vector<Word> model;
        for (int k = 0; k < 60; ++k) model.push_back(SlotList::SlotWord(k));
        // Entries past the runs, each a word of its own.
        for (int k = 0; k < 3; ++k) {
            list.PushBack(OtherWord(100 + k));
            model.push_back(OtherWord(100 + k));
        }
        for (const std::size_t at : c.made) {
            list.Set(at, OtherWord(static_cast<int>(at)));
            model[at] = OtherWord(static_cast<int>(at));
        }
        // A read just before leaves the walk standing on the word that goes.
        ASSERT_EQ(list[c.erased], model[c.erased]) << c.name;
        list.Erase(c.erased, c.erased + 1);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(c.erased));
        ExpectSame(list, model, c.name);
        for (int slot = 0; slot < 60; ++slot) {
            ASSERT_EQ(list.FindSlot(slot), ModelFindSlot(model, slot)) << c.name << " " << slot;
        }
        // Later changes past the runs land where the vector puts them.
        list.PushBack(OtherWord(200));
        model.push_back(OtherWord(200));
        list.Erase(model.size() - 3, model.size() - 2);
        model.erase(model.end() - 3);
        ExpectSame(list, model, c.name);
    }
}

// An object's list is one run of built-ins held in place until the first of its few made
// properties splits it: the words move to a block once, not again for the next split.
TEST(KSlotRunList, AFewSplitsOfTheOneRunMoveTheWordsOnce) {
    struct Case {
        const char* name;
        std::vector<std::size_t> made;  // positions in a run of 60 slots replaced by other words
    };
    const Case cases[] = {
        {"one in the middle", {20}},
        {"three side by side and the last", {20, 21, 22, 59}},
        {"side by side, the later first", {22, 21, 20}},
        {"two apart", {5, 40}},
        {"the first and the last", {0, 59}},
    };
    for (const Case& c : cases) {
        SlotList list;
        list.PushSlots(0, 60);
        std::vector<Word> model;
        for (int k = 0; k < 60; ++k) model.push_back(SlotList::SlotWord(k));
        ASSERT_EQ(list.WordRoom(), 1u) << c.name;
        std::size_t block = 0;
        for (const std::size_t at : c.made) {
            list.Set(at, OtherWord(static_cast<int>(at)));
            model[at] = OtherWord(static_cast<int>(at));
            if (block == 0) block = list.WordRoom();
            EXPECT_EQ(list.WordRoom(), block) << c.name << " " << at;
        }
        EXPECT_GE(block, list.WordCount()) << c.name;
        ExpectSame(list, model, c.name);
    }
}

// Splitting many runs stops packing rather than leave a long walk to the later positions.
TEST(KSlotRunList, ManySplitsSpreadTheRunsOut) {
    SlotList list;
    list.PushSlots(0, 200);
    std::vector<Word> model;
    for (int k = 0; k < 200; ++k) model.push_back(SlotList::SlotWord(k));
    for (std::size_t at = 1; at < 200; at += 4) {
        list.Set(at, OtherWord(static_cast<int>(at)));
        model[at] = OtherWord(static_cast<int>(at));
    }
    ExpectSame(list, model, "split");
    EXPECT_LE(list.WordCount(), model.size());
    list.PushSlots(200, 5);
    for (int k = 200; k < 205; ++k) model.push_back(SlotList::SlotWord(k));
    ExpectSame(list, model, "appended after spreading");
}

}  // namespace
