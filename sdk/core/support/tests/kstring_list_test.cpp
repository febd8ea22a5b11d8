/*
 * Exercises a list of strings, each item paired with an optional reference pointer, that can be
 * filled from one text cut at '~' and joined back into it. Texts and Joined copy a list's contents
 * into standard types, so a test can compare the whole list in one check after each group of
 * edits. The last test uses MemoryHookGuard to make an insertion fail and expects the list to stay
 * unchanged.
 */
#include "core/support/kstring_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_hook_guard.h"

namespace {

std::vector<std::string> Texts(const KStringList& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i) texts.emplace_back(list.GetStringAt(i));
    return texts;
}

// GetText adds to what the string already holds, so the prefix survives and an empty list returns
// the prefix alone.
std::string Joined(const KStringList& list, const char* prefix = "") {
    KString out(prefix);
    list.GetText(out);
    return out.Buffer();
}

}  // namespace

TEST(KStringList, SetTextSplitsAndGetTextJoins) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
        const char* joined;  // what GetText gives back
    };
    // Each '~' ends an item, and text after the last one becomes an item only if it is not empty.
    // "~~" therefore gives two empty items, which join with a single cut as "~", so a round trip
    // can lose one trailing cut.
    const Case cases[] = {
        {"a~b", {"a", "b"}, "a~b"},
        {"a~~b", {"a", "", "b"}, "a~~b"},
        {"~a", {"", "a"}, "~a"},
        {"a~", {"a"}, "a"},  // a trailing cut adds nothing
        {"~", {""}, ""},
        {"~~", {"", ""}, "~"},
        {"", {}, ""},
        {"single", {"single"}, "single"},
        {"x y~ z ~", {"x y", " z "}, "x y~ z "},
    };
    for (const Case& c : cases) {
        KStringList list;
        // SetText must replace this item, not add behind it.
        list.Add("stale");
        list.SetText(c.text);
        EXPECT_EQ(Texts(list), c.items) << '"' << c.text << '"';
        EXPECT_EQ(Joined(list), c.joined) << '"' << c.text << '"';
        for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetReferenceAt(i), nullptr);
    }
    KStringList list;
    list.SetText(nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(KStringList, GetTextAppends) {
    KStringList list;
    list.Add("a");
    list.Add("");
    list.Add("b");
    EXPECT_EQ(Joined(list, "types:"), "types:a~~b");
}

TEST(KStringList, SetTextFromItsOwnItem) {
    KStringList list;
    list.SetText("p~q~r");
    list.SetText(list[1].Buffer());  // the source is deleted by the clear
    EXPECT_EQ(Texts(list), std::vector<std::string>{"q"});
}

TEST(KStringList, InsertRemoveAndReplace) {
    // Only the addresses matter, as distinct references; the values are never read.
    int tags[3];
    KStringList list;
    EXPECT_EQ(list.InsertAt(0, "b", &tags[1]), 0);
    EXPECT_EQ(list.InsertAt(0, "a", &tags[0]), 0);
    EXPECT_EQ(list.InsertAt(99, "c", &tags[2]), 2);  // beyond the count: appended
    EXPECT_EQ(list.InsertAt(-1, "x"), -1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "b", "c"}));
    // The reference travels with its item: "b" went in at 0 and was pushed to 1 by "a".
    EXPECT_EQ(list.GetReferenceAt(1), &tags[1]);

    EXPECT_TRUE(list.SetStringAt(1, "B"));
    EXPECT_FALSE(list.SetStringAt(3, "none"));
    EXPECT_FALSE(list.SetStringAt(-1, "none"));
    list.RemoveAt(0);
    list.RemoveAt(5);  // ignored
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"B", "c"}));
    // Replacing "b" by "B" changed the text only, so the old reference is still attached after the
    // removal shifts the item to 0.
    EXPECT_EQ(list.GetReferenceAt(0), &tags[1]);
    EXPECT_EQ(list.GetReferenceAt(7), nullptr);
    EXPECT_STREQ(list.GetStringAt(7), "");
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(KStringList, FindIsCaseSensitiveAndFirstMatch) {
    KStringList list;
    list.SetText("Mesh~mesh~Mesh~");
    // The trailing cut made no empty item, so searching for "" finds nothing.
    const std::pair<const char*, int> cases[] = {{"Mesh", 0}, {"mesh", 1}, {"MESH", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(list.Find(c.first), c.second) << c.first;
}

TEST(KStringList, CopyKeepsTextsAndReferences) {
    int a = 0;
    int b = 0;
    KStringList source;
    source.Add("one", &a);
    source.Add("two", &b);
    KStringList target;
    target.Add("old");
    target = source;
    EXPECT_EQ(Texts(target), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(target.GetReferenceAt(0), &a);
    EXPECT_EQ(target.GetReferenceAt(1), &b);
    source.SetStringAt(0, "changed");  // the copy has items of its own
    EXPECT_STREQ(target.GetStringAt(0), "one");

    const KStringList constructed(target);
    EXPECT_EQ(Texts(constructed), Texts(target));
    const KStringList& alias = target;
    target = alias;  // self-assignment keeps the list
    EXPECT_EQ(target.GetCount(), 2);
}

TEST(KStringList, FailedInsertLeavesTheListAsItWas) {
    KStringList list;
    for (int i = 0; i < 16; ++i) list.Add("x");  // the item array is exactly full
    // Created after the sixteen adds, so the forced failure touches only the next one.
    MemoryHookGuard hooks;
    hooks.FailAfter(0);
    EXPECT_EQ(list.Add("y"), -1);  // the new item is deleted again, not leaked
    EXPECT_EQ(list.GetCount(), 16);
}
