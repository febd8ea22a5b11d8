/*
 * Pins down a string that keeps short texts inside the object and longer ones on the heap, and
 * that has an invalid state distinct from being empty. Most checks end in ExpectText, which
 * demands a valid string with the exact text, or in ExpectInvalid, which demands the invalid
 * state. Where a standard counterpart exists, the expected result comes from std::string, strtok
 * or snprintf; elsewhere it comes from tables. Several tests pass a string its own buffer, because
 * edits must read such a source before overwriting or moving it.
 */
#include "core/support/kstring.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies by length instead of stopping at the first NUL, so a stray NUL inside the text or a wrong
// length shows up in the comparison.
std::string Text(const KString& s) {
    return std::string(s.Buffer(), s.GetLen());
}

// The text is inline when its address falls within the object's own bytes. std::less is used
// because the built-in < gives no dependable order for pointers into unrelated blocks.
bool IsInline(const KString& s) {
    const auto* begin = reinterpret_cast<const char*>(&s);
    const std::less<const char*> before;
    return !before(s.Buffer(), begin) && before(s.Buffer(), begin + sizeof s);
}

// An invalid string must read as "" through every accessor.
void ExpectInvalid(const KString& s) {
    EXPECT_FALSE(s.IsOk());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLen(), 0);
    // A null buffer ends this helper here, before the next check reads through it; the calling
    // test carries on.
    ASSERT_NE(s.Buffer(), nullptr);
    EXPECT_STREQ(s.Buffer(), "");
    EXPECT_TRUE(s == "");
}

// An invalid string fails here even when the expected text is "", which is what keeps empty and
// invalid apart. The terminator is checked separately because Text reads by length and would not
// notice it missing.
void ExpectText(const KString& s, const std::string& expected) {
    EXPECT_TRUE(s.IsOk());
    EXPECT_EQ(Text(s), expected);
    EXPECT_EQ(s.Buffer()[s.GetLen()], '\0');
}

// Reaches the internal substring engine, whose destination may be the source itself.
class KStringProbe : public KString {
public:
    using KString::KString;
    // The count comes before the position, the reverse of Mid: CopyInto(dest, 3, 1) takes three
    // characters starting at index 1.
    bool CopyInto(KString& dest, int count, int pos) const {
        return CopySubstring(dest, count, pos);
    }
};

}  // namespace

TEST(KStringStorage, ShortTextsStayInlineLongOnesGoToTheHeap) {
    // The lengths straddle the inline limit: 62 characters still fit in the object, 63 need the
    // heap.
    for (int length : {0, 1, 61, 62, 63, 64, 200, 5000}) {
        SCOPED_TRACE(length);
        const std::string expected(length, 'q');
        const KString built(expected.c_str());
        const KString repeated('q', length);
        const KString ranged(expected.data(), length);
        for (const KString* s : {&built, &repeated, &ranged}) {
            ExpectText(*s, expected);
            // For the empty text only the content is checked; where its buffer lies is left open.
            if (length >= 1) {
                EXPECT_EQ(IsInline(*s), length <= 62);
            }
        }
        // Copies and appends keep the same placement rule.
        KString copy(built);
        ExpectText(copy, expected);
        if (length >= 1) {
            EXPECT_EQ(IsInline(copy), length <= 62);
        }
        KString appended;
        // For lengths above 62 this crosses from inline to heap midway, and the text gathered so
        // far must come along.
        for (char c : expected) appended += c;
        ExpectText(appended, expected);
        if (length >= 1) {
            EXPECT_EQ(IsInline(appended), length <= 62);
        }
    }
}

// Appending one character at a time must not move the text on every append, or building a long
// text costs quadratic time.
TEST(KStringStorage, AppendsMoveTheTextOnlyLogarithmicallyOften) {
    KString s;
    int moves = 0;
    const char* last = s.Buffer();
    for (int i = 0; i < 100000; ++i) {
        s += static_cast<char>('a' + i % 26);
        // A move is seen as a changed buffer address, so growth that keeps the address does not
        // count.
        if (s.Buffer() != last) ++moves;
        last = s.Buffer();
    }
    EXPECT_EQ(s.GetLen(), 100000);
    // Doubling from 62 characters reaches 100000 in about eleven moves, and growing by a quarter
    // in about 34, so both pass. A fixed step of 64 characters would need more than 1500.
    EXPECT_LT(moves, 40);
}

TEST(KStringStorage, ShrinkingAHeapTextMovesItBackInline) {
    KString s(std::string(100, 'x').c_str());
    // Without a heap text to start from, the inline check below would prove nothing.
    ASSERT_FALSE(IsInline(s));
    s = "short";
    ExpectText(s, "short");
    EXPECT_TRUE(IsInline(s));
    s.Clear();
    ExpectText(s, "");
}

TEST(KStringState, EveryWayIntoTheInvalidState) {
    const KString abc("abc");
    const KString bad(static_cast<const char*>(nullptr));
    // Each entry builds a string that must end up invalid. The lambdas that capture by reference
    // use abc and bad above, so those must outlive the loop. One invalid or null operand is enough
    // to spoil a concatenation, whichever side it is on.
    const std::vector<std::pair<const char*, std::function<KString()>>> cases = {
        {"null text", [] { return KString(static_cast<const char*>(nullptr)); }},
        {"null range", [] { return KString(nullptr, 3); }},
        {"negative range", [] { return KString("abc", -1); }},
        {"range too long", [] { return KString("abc", INT_MAX); }},
        {"repeat too long", [] { return KString('x', INT_MAX); }},
        {"copy of invalid", [&] { return KString(bad); }},
        {"assign null",
         [] {
             KString s("abc");
             s = static_cast<const char*>(nullptr);
             return s;
         }},
        {"assign invalid",
         [&] {
             // Eighteen characters over the limit, so the invalid value is assigned over a heap
             // text and not just an inline one.
             KString s(std::string(80, 'h').c_str());
             s = bad;
             return s;
         }},
        {"append null",
         [] {
             KString s("abc");
             s += static_cast<const char*>(nullptr);
             return s;
         }},
        {"append invalid",
         [&] {
             KString s("abc");
             s += bad;
             return s;
         }},
        {"append to invalid",
         [&] {
             KString s(bad);
             // Appending valid content does not repair an invalid string; all four appends must
             // leave it invalid.
             s += "x";
             s += 'y';
             s += 7;
             s += abc;
             return s;
         }},
        {"text + invalid", [&] { return abc + bad; }},
        {"invalid + text", [&] { return bad + abc; }},
        {"text + null", [&] { return abc + static_cast<const char*>(nullptr); }},
        {"invalid + char", [&] { return bad + 'c'; }},
        {"invalid + int", [&] { return bad + 3; }},
        {"left negative", [&] { return abc.Left(-1); }},
        {"right negative", [&] { return abc.Right(-1); }},
        {"right most negative", [&] { return abc.Right(INT_MIN); }},
        {"mid past end", [&] { return abc.Mid(5, 2); }},
        {"mid from past end", [&] { return abc.Mid(4); }},
        {"mid negative count", [&] { return abc.Mid(1, -1); }},
        {"substring of invalid", [&] { return bad.Mid(0, 0); }},
        {"trim of invalid", [&] { return bad.Trim(2); }},
        {"upper of invalid", [&] { return bad.Upper(); }},
        {"set length negative",
         [] {
             KString s("abc");
             // A refused length is reported by the return value and also costs the string its
             // text: it becomes invalid instead of keeping "abc".
             EXPECT_FALSE(s.SetLength(-1));
             return s;
         }},
        {"set length too long",
         [] {
             KString s("abc");
             EXPECT_FALSE(s.SetLength(INT_MAX));
             return s;
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        ExpectInvalid(make());
    }
}

TEST(KStringState, InvalidIsLeftOnlyByAssignmentOrClear) {
    KString s(static_cast<const char*>(nullptr));
    KString other(s);
    ExpectInvalid(other);
    s.Clear();
    ExpectText(s, "");
    // This copy was taken before s was cleared, so it is still invalid until this assignment.
    other = "back";
    ExpectText(other, "back");
    KString moved(static_cast<const char*>(nullptr));
    KString target(std::move(moved));
    ExpectInvalid(target);
    // AssignChar replaces the whole content, so it leads out of the invalid state as the
    // assignment operator does.
    target.AssignChar('z');
    ExpectText(target, "z");
}

TEST(KStringState, EmptyIsNotInvalid) {
    // These are the near neighbours of invalid cases. A negative repeat count gives an empty
    // string, while a negative range length is invalid. Mid(3) on "abc" starts exactly at the end
    // and is empty, while Mid(4) is invalid.
    for (const KString& s : {KString(), KString(""), KString("abc", 0), KString('x', 0),
                             KString('x', -4), KString("abc").Mid(3)}) {
        ExpectText(s, "");
        EXPECT_TRUE(s.IsEmpty());
    }
}

TEST(KStringAliasing, AssigningFromItsOwnTextKeepsTheText) {
    // Inline, the largest inline text, the smallest heap text, and a heap text whose half is still
    // too long to be inline.
    for (int length : {5, 62, 63, 150}) {
        SCOPED_TRACE(length);
        std::string model;
        // Neighbouring characters differ, so a copy that is shifted or overwrites its own source
        // changes the text visibly.
        for (int i = 0; i < length; ++i) model += static_cast<char>('a' + i % 26);
        KString s(model.c_str());
        const KString& alias = s;
        s = alias;
        ExpectText(s, model);
        // Assign a tail of the string's own buffer: inline to inline, heap to heap or inline.
        for (int skip : {1, 2, length / 2}) {
            s = model.c_str();
            // The source lies in the buffer being replaced, so the copy must cope with overlap and
            // must not release a heap block before reading it. With length 63 and skip 1 the 62
            // characters left go from heap to inline; with 150 and skip 75 the result remains a
            // heap text.
            s = s.Buffer() + skip;
            ExpectText(s, model.substr(skip));
        }
        s = model.c_str();
        // Growing may move the buffer while the text to append is still in it: 62 characters
        // become 124, which forces the move from inline to heap.
        s += s;
        ExpectText(s, model + model);
        s = model.c_str();
        // Here the source is a bare pointer into the buffer, which the append has to recognise or
        // preserve before the text moves.
        s += s.Buffer() + 1;
        ExpectText(s, model + model.substr(1));
        KStringProbe probe(model.c_str());
        // Source and destination are the same object, so characters 1 to 3 move down to the front
        // of their own buffer.
        EXPECT_TRUE(probe.CopyInto(probe, 3, 1));
        ExpectText(probe, model.substr(1, 3));
    }
}

TEST(KStringAliasing, MoveStealsAHeapBlockAndCopiesInlineText) {
    KString heap(std::string(100, 'h').c_str());
    const char* block = heap.Buffer();
    KString taken(std::move(heap));
    // The same address proves that the block changed hands without being copied.
    EXPECT_EQ(taken.Buffer(), block);
    ExpectText(taken, std::string(100, 'h'));
    KString small("small");
    // Inline text lives inside the source object, so there is no block to hand over and the
    // characters must be copied.
    KString moved(std::move(small));
    ExpectText(moved, "small");
    EXPECT_TRUE(IsInline(moved));
    moved = std::move(taken);
    ExpectText(moved, std::string(100, 'h'));
}

// Random edits applied to a KString and to std::string must agree at every step.
TEST(KStringOracle, RandomEditsMatchStdString) {
    // The fixed seed repeats the same edits on every run, so the step number in a failure is
    // enough to reproduce it.
    std::mt19937 rng(12345);
    // Gives 0 to n - 1, so n must be positive; callers that pass a text length add one for that
    // reason.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Up to 89 letters, so edits cross the inline limit in both directions. An alphabet of four
    // makes short patterns likely to match.
    auto word = [&] {
        std::string w(pick(90), 'a');
        for (char& c : w) c = static_cast<char>('a' + pick(4));
        return w;
    };
    KString s;
    std::string model;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        switch (pick(9)) {
            case 0: {
                const std::string w = word();
                s += w.c_str();
                model += w;
                break;
            }
            case 1: {
                const char c = static_cast<char>('a' + pick(4));
                s += c;
                model += c;
                break;
            }
            case 2: {
                const int v = pick(2000) - 1000;
                s += v;
                model += std::to_string(v);
                break;
            }
            case 3: {
                // The start may equal the length, where both sides give an empty text. Anything
                // larger would make substr throw and the KString invalid.
                const int first = pick(static_cast<int>(model.size()) + 1);
                const int count = pick(80);
                s = s.Mid(first, count);
                model = model.substr(first, count);
                break;
            }
            case 4: {
                // A word can be empty, and so can the pattern; it then matches at 0 and the
                // replacement is inserted in front, in the model too.
                const std::string pattern = word().substr(0, 1 + pick(3));
                const std::string replacement = word().substr(0, pick(6));
                const auto at = model.find(pattern);
                // FindAndReplace acts only on a match that begins before index 4096, so the model
                // has to apply the same limit.
                const bool expected = at != std::string::npos && at < 4096;
                EXPECT_EQ(s.FindAndReplace(pattern.c_str(), replacement.c_str(), 0), expected);
                if (expected) model.replace(at, pattern.size(), replacement);
                break;
            }
            case 5: {
                const KString copy(s);
                s = copy + s;
                model = model + model;
                // Repeated doubling would otherwise grow the text exponentially over the 4000
                // steps.
                if (model.size() > 20000) {
                    s = s.Right(100);
                    model = model.substr(model.size() - 100);
                }
                break;
            }
            case 6: {
                const int count = pick(100);
                s = s.Left(count);
                model = model.substr(0, count);
                break;
            }
            case 7: {
                const std::string pattern = word().substr(0, 1 + pick(2));
                const int start = pick(static_cast<int>(model.size()) + 2);
                // The start can be one past the end. For an empty pattern KString then answers
                // with the length, whereas std::string would find nothing, so the start is clamped
                // for the model.
                const auto at = model.find(pattern, std::min<std::size_t>(start, model.size()));
                EXPECT_EQ(s.Find(pattern.c_str(), start),
                          at == std::string::npos ? -1 : static_cast<int>(at));
                break;
            }
            default: {
                const std::string w = word();
                s = w.c_str();
                model = w;
                break;
            }
        }
        // Stops at the first difference, since later steps build on this text and would only
        // repeat the failure.
        ASSERT_EQ(Text(s), model);
        ASSERT_EQ(s.Buffer()[s.GetLen()], '\0');
    }
}

TEST(KStringCompare, BytewiseSignsAndCaseFolding) {
    struct Case {
        const char* a;
        const char* b;
        // Checked as an exact value, so Compare must return -1, 0 or 1; CompareNoCase is held only
        // to the sign.
        int compare;
        int noCaseSign;
    };
    // Bytes compare as unsigned: 0xc3 is 195 and sorts after 'z' at 122, where signed characters
    // would put it before. "Zebra" sorts before "apple" bytewise because 'Z' is 90 and 'a' is 97,
    // but after it once case is folded. A null text compares like "".
    const Case cases[] = {
        {"a", "b", -1, -1},        {"b", "a", 1, 1},      {"abc", "abc", 0, 0},
        {"abc", "ab", 1, 1},       {"ab", "abc", -1, -1}, {"ABC", "abc", -1, 0},
        {"\xc3\xa9", "z", 1, 1},   {"", nullptr, 0, 0},   {"x", nullptr, 1, 1},
        {"Zebra", "apple", -1, 1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + (c.b ? c.b : "null"));
        const KString s(c.a);
        EXPECT_EQ(s.Compare(c.b), c.compare);
        EXPECT_EQ(sign(s.CompareNoCase(c.b)), c.noCaseSign);
        EXPECT_EQ(s == c.b, c.compare == 0);
        EXPECT_EQ(s != c.b, c.compare != 0);
        // A KString made from null would be invalid, so the null rows use only the pointer forms.
        if (c.b) {
            EXPECT_EQ(s == KString(c.b), c.compare == 0);
            EXPECT_EQ(s != KString(c.b), c.compare != 0);
        }
    }
}

TEST(KStringSearch, FindForms) {
    const KString s("abcabc");
    struct CharCase {
        char c;
        int start;
        int expected;
    };
    // Searching for NUL finds the terminator at index 6 even from a start far past the end; other
    // characters are then not found.
    for (const CharCase& c : std::vector<CharCase>{{'b', 0, 1},
                                                   {'b', 2, 4},
                                                   {'b', 5, -1},
                                                   {'z', 0, -1},
                                                   {'a', 100, -1},
                                                   {'\0', 0, 6},
                                                   {'\0', 100, 6}}) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(s.Find(c.c, c.start), c.expected);
    }
    EXPECT_EQ(KString("abc").Find('c', 10), -1);
    struct TextCase {
        const char* pattern;
        int start;
        int expected;
    };
    // An empty pattern matches at the start, clamped to the length: 4 gives 4 and 99 gives 6. A
    // null pattern gives 0 whatever the start. "cab" occurs only at 2, so a search from 3 misses
    // it.
    for (const TextCase& c : std::vector<TextCase>{{"bc", 0, 1},
                                                   {"bc", 2, 4},
                                                   {"bca", 0, 1},
                                                   {"cab", 3, -1},
                                                   {"abcabcx", 0, -1},
                                                   {"zz", 0, -1},
                                                   {nullptr, 3, 0},
                                                   {"", 4, 4},
                                                   {"", 99, 6},
                                                   {"abc", 99, -1}}) {
        SCOPED_TRACE(c.pattern ? c.pattern : "null");
        EXPECT_EQ(s.Find(c.pattern, c.start), c.expected);
    }
    EXPECT_EQ(s.ReverseFind('b'), 4);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    EXPECT_EQ(s.ReverseFind('\0'), 6);
    EXPECT_EQ(s.FindOneOf("xc", 0), 2);
    EXPECT_EQ(s.FindOneOf("xc", 3), 5);
    EXPECT_EQ(s.FindOneOf("xyz", 0), -1);
    // The NUL that ends the set is not a member of it; otherwise this would report the terminator
    // at 6.
    EXPECT_EQ(s.FindOneOf("", 0), -1);
    EXPECT_EQ(s.FindOneOf(nullptr, 0), -1);
    EXPECT_EQ(s.FindOneOf("a", 50), -1);
}

TEST(KStringReplace, ReplacesOnlyTheFirstMatchAtOrAfterStart) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        int start;
        bool replaced;
        const char* expected;
    };
    // In "a|b|c" a start of 2 skips the match at 1 and replaces the one at 3. An empty pattern
    // matches at the start, so the replacement is inserted there. A null pattern or replacement
    // changes nothing and reports false, although Find answers 0 for a null pattern.
    const Case cases[] = {
        {"a|b|c", "|", ":", 0, true, "a:b|c"},  {"a|b|c", "|", ":", 2, true, "a|b:c"},
        {"a|b|c", "|", ":", 4, false, "a|b|c"}, {"file:///x.png", "file:///", "", 0, true, "x.png"},
        {"abc", "abc", "", 0, true, ""},        {"abc", "", "<", 0, true, "<abc"},
        {"abc", "b", "bb", 0, true, "abbc"},    {"abc", "x", "y", 0, false, "abc"},
        {"abc", nullptr, "y", 0, false, "abc"}, {"abc", "b", nullptr, 0, false, "abc"},
        {"", "a", "b", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + (c.pattern ? c.pattern : "null"));
        KString s(c.text);
        EXPECT_EQ(s.FindAndReplace(c.pattern, c.replacement, c.start), c.replaced);
        ExpectText(s, c.expected);
    }
}

TEST(KStringReplace, MatchPositionLimitAndLongResults) {
    // A match at 4095 is replaced, one at 4096 is left alone.
    for (int at : {4095, 4096}) {
        SCOPED_TRACE(at);
        const std::string text = std::string(at, '.') + "X" + std::string(10, '.');
        KString s(text.c_str());
        EXPECT_EQ(s.FindAndReplace("X", "Y", 0), at < 4096);
        std::string expected = text;
        if (at < 4096) expected[at] = 'Y';
        ExpectText(s, expected);
    }
    // Results far longer than 4096 characters are built whole.
    const std::string tail(10000, 't');
    KString s(("ab" + tail).c_str());
    const std::string replacement(6000, 'r');
    // The limit concerns where the match begins, here index 1, and not the size of the result,
    // which is 1 + 6000 + 10000 = 16001 characters.
    EXPECT_TRUE(s.FindAndReplace("b", replacement.c_str(), 0));
    ExpectText(s, "a" + replacement + tail);
}

// Replacements are made in the buffer the string holds when the result fits it; a replacement
// text taken from the string itself must still be read before the text moves.
TEST(KStringReplace, InPlaceEditsAndReplacementsFromTheStringItself) {
    struct Case {
        int length;  // of the text, built by appends so that a heap text has spare room
        const char* replacement;
        int from;  // -1: the replacement given; else a replacement read from the string
    };
    // The rows shrink, grow and cross the inline limit: 61 characters with "xyz" give 63 and leave
    // the object, while 62 with "" give 61 and stay. With length 30 and from 1, 29 characters
    // replace one, and the 58 that result still fit inline, so source and edit share one small
    // buffer.
    const Case cases[] = {
        {10, "", -1},       {10, "<<<>>>", -1},
        {61, "xyz", -1},    {62, "", -1},
        {62, "ab", -1},     {200, "", -1},
        {200, "12345", -1}, {70, "", 3},
        {70, "", 60},       {30, "", 1},
        {300, "", 250},     {63, "a much longer replacement than the pattern", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", from " + std::to_string(c.from));
        KString s;
        std::string model;
        for (int i = 0; i < c.length; ++i) {
            // The single '#' sits in the middle, so a replacement read from the string can begin
            // before the match, as in 70 with 3, or after it, as in 70 with 60.
            const char ch = i == c.length / 2 ? '#' : static_cast<char>('a' + i % 7);
            s += ch;
            model += ch;
        }
        const char* replacement = c.replacement;
        std::string expectedReplacement = c.replacement;
        if (c.from >= 0) {
            // The pointer runs to the terminator, so the replacement is the whole tail from that
            // index, including the '#' when it starts before the middle. The expected text is
            // taken from the model, which the edit cannot disturb.
            replacement = s.Buffer() + c.from;
            expectedReplacement = model.substr(static_cast<std::size_t>(c.from));
        }
        EXPECT_TRUE(s.FindAndReplace("#", replacement, 0));
        model.replace(model.find('#'), 1, expectedReplacement);
        ExpectText(s, model);
    }
}

// Replacing every match in a loop, the result growing and shrinking, against std::string.
TEST(KStringReplace, ReplacingEveryMatchInALoopMatchesStdString) {
    for (const char* replacement : {"", "-", "<=>", "a long replacement text"}) {
        SCOPED_TRACE(replacement);
        KString s;
        std::string model;
        for (int i = 0; i < 600; ++i) {
            // Every fifth piece is a match, 120 in 1200 characters. Even the 23-character
            // replacement brings the text only to 3720, so matches stay below the 4096 limit.
            const char* piece = i % 5 == 0 ? "::" : "ab";
            s += piece;
            model += piece;
        }
        const std::size_t length = std::strlen(replacement);
        int start = 0;
        std::size_t at = model.find("::");
        while (s.FindAndReplace("::", replacement, start)) {
            ASSERT_NE(at, std::string::npos);
            model.replace(at, 2, replacement);
            // Searching resumes behind the inserted text, so a replacement is never searched again
            // and both sides visit the same matches.
            start = static_cast<int>(at + length);
            at = model.find("::", at + length);
        }
        // Guards against the loop ending early: when FindAndReplace reports no match, the model
        // must have none left within the limit.
        EXPECT_TRUE(at == std::string::npos || at >= 4096);
        ExpectText(s, model);
    }
}

TEST(KStringTokens, MatchStrtokSplitting) {
    struct Case {
        const char* text;
        const char* delimiters;
    };
    // Runs of delimiters count as one, and leading or trailing ones add no token: ",a,b" has two
    // tokens and ",,," has none.
    const Case cases[] = {
        {"a,,b,", ","}, {",a,b", ","}, {"", ","},   {",,,", ","},   {"one two\tthree", " \t"},
        {"1/2/3", "/"}, {"1//3", "/"}, {"abc", ""}, {"x y", "yx "}, {"no delimiters here", "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " by '" + c.delimiters + "'");
        std::vector<std::string> expected;
        // strtok writes NULs into the text it splits, so it works on a copy. It also remembers its
        // place between calls, so all tokens are collected before anything else is split.
        std::string scratch(c.text);
        for (char* t = std::strtok(scratch.data(), c.delimiters); t;
             t = std::strtok(nullptr, c.delimiters)) {
            expected.emplace_back(t);
        }
        const KString s(c.text);
        ASSERT_EQ(s.GetTokenCount(c.delimiters), static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ExpectText(s.GetToken(static_cast<int>(i), c.delimiters), expected[i]);
        }
        // An index outside the tokens gives a valid empty string. Tokens themselves are never
        // empty, so an empty result means there is none at that index.
        ExpectText(s.GetToken(static_cast<int>(expected.size()), c.delimiters), "");
        ExpectText(s.GetToken(-1, c.delimiters), "");
    }
    EXPECT_EQ(KString(static_cast<const char*>(nullptr)).GetTokenCount(","), 0);
    // Null delimiters cut nowhere, leaving the whole text as one token.
    EXPECT_EQ(KString("a b").GetTokenCount(nullptr), 1);
    ExpectText(KString("a b").GetToken(0, nullptr), "a b");
    EXPECT_TRUE(KString::IsCharInSet(',', ",;"));
    EXPECT_FALSE(KString::IsCharInSet('x', ",;"));
    EXPECT_FALSE(KString::IsCharInSet(',', nullptr));
    EXPECT_FALSE(KString::IsCharInSet('\0', ""));
}

TEST(KStringSubstrings, MidLeftRight) {
    const KString abc("abc");
    struct Case {
        const char* name;
        KString result;
        const char* expected;  // null: invalid
    };
    // Counts beyond the text are clipped, so Left(10) and Right(10) return all of "abc". Negative
    // counts and a start past the end are invalid, but a start equal to the length is just empty.
    const Case cases[] = {
        {"mid 1,10", abc.Mid(1, 10), "bc"}, {"mid 0,2", abc.Mid(0, 2), "ab"},
        {"mid 3,1", abc.Mid(3, 1), ""},     {"mid 5,2", abc.Mid(5, 2), nullptr},
        {"mid 1", abc.Mid(1), "bc"},        {"mid 3", abc.Mid(3), ""},
        {"left 2", abc.Left(2), "ab"},      {"left 0", abc.Left(0), ""},
        {"left 10", abc.Left(10), "abc"},   {"left -1", abc.Left(-1), nullptr},
        {"right 2", abc.Right(2), "bc"},    {"right 10", abc.Right(10), "abc"},
        {"right 0", abc.Right(0), ""},      {"right -1", abc.Right(-1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            ExpectText(c.result, c.expected);
        } else {
            ExpectInvalid(c.result);
        }
    }
    ExpectText(abc, "abc");
    // A long source split across the inline limit.
    const std::string longText(100, 'L');
    const KString longString(longText.c_str());
    ExpectText(longString.Mid(10, 70), longText.substr(10, 70));
    // The last 63 of 100 characters start at index 37, and 63 is the first length that no longer
    // fits inline.
    ExpectText(longString.Right(63), longText.substr(37));
}

TEST(KStringSubstrings, TrimAndCase) {
    struct Case {
        const char* text;
        int mode;
        const char* expected;
    };
    // Mode 0 trims the end, 1 the start and 2 both; the row with 7 shows a larger value acting
    // like 2. Tabs and line breaks count as white space, and spaces between words stay.
    const Case cases[] = {
        {"  x  ", 0, "  x"}, {"  x  ", 1, "x  "},   {"  x  ", 2, "x"}, {"  x  ", 7, "x"},
        {" \t\r\n", 2, ""},  {" \t\r\n", 0, ""},    {"x", 2, "x"},     {"", 2, ""},
        {"a b", 2, "a b"},   {"\tab\n", 1, "ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "] mode " + std::to_string(c.mode));
        const KString s(c.text);
        ExpectText(s.Trim(c.mode), c.expected);
        ExpectText(s, c.text);
    }
    // The two bytes above 127 must come through both conversions untouched, since only ASCII
    // letters change case.
    const KString mixed("Mixed Case 123 \xc3\xa9!");
    ExpectText(mixed.Upper(), "MIXED CASE 123 \xc3\xa9!");
    ExpectText(mixed.Lower(), "mixed case 123 \xc3\xa9!");
    ExpectText(mixed, "Mixed Case 123 \xc3\xa9!");
}

TEST(KStringNumbers, TextFormsMatchPrintf) {
    // The first call writes nothing and returns the length; the second fills the text, with n + 1
    // leaving room for the terminator.
    auto printed = [](const char* format, auto value) {
        const int n = std::snprintf(nullptr, 0, format, value);
        std::string text(n, '\0');
        std::snprintf(text.data(), n + 1, format, value);
        return text;
    };
    // INT_MIN has no positive counterpart in int, so a conversion that simply negates the value
    // would overflow.
    for (int v : {0, -1, 42, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(v);
        ExpectText(KString(v), printed("%d", v));
        KString assigned("old");
        assigned = v;
        ExpectText(assigned, printed("%d", v));
        KString appended("n=");
        appended += v;
        ExpectText(appended, "n=" + printed("%d", v));
        ExpectText(KString("n=") + v, "n=" + printed("%d", v));
    }
    ExpectText(KString(INT_MIN), "-2147483648");
    // The %f form never switches to an exponent: 1e-7 becomes "0.000000", and DBL_MAX has 309
    // digits before the point, which takes the text well past the inline limit.
    for (double v : {0.0, 1.5, -2.25, 1e-7, 1e48, -1e300, DBL_MAX}) {
        SCOPED_TRACE(v);
        ExpectText(KString(v), printed("%f", v));
        KString assigned;
        assigned = v;
        ExpectText(assigned, printed("%f", v));
    }
    ExpectText(KString(1.5), "1.500000");
    for (float v : {0.1f, -3.75f, FLT_MAX}) {
        SCOPED_TRACE(v);
        ExpectText(KString(v), printed("%f", static_cast<double>(v)));
        KString assigned;
        assigned = v;
        ExpectText(assigned, printed("%f", static_cast<double>(v)));
    }
}

TEST(KStringAccess, IndexAndWritableBuffer) {
    KString s("abc");
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[2], 'c');
    s[1] = 'B';
    ExpectText(s, "aBc");
    // Past the end answers a NUL that is not part of the string, even after a caller wrote to it.
    char& outside = s[3];
    EXPECT_EQ(outside, '\0');
    outside = 'Z';
    EXPECT_EQ(s[100], '\0');
    ExpectText(s, "aBc");
    const KString& constant = s;
    EXPECT_EQ(constant[5], '\0');
    EXPECT_EQ(KString()[0], '\0');

    ASSERT_TRUE(s.SetLength(70));
    EXPECT_EQ(s.GetLen(), 70);
    // Overwrites exactly the 70 characters made available, so the check that follows also shows
    // that SetLength placed the terminator behind them.
    std::memset(s.Buffer(), 'w', 70);
    ExpectText(s, std::string(70, 'w'));
    ASSERT_TRUE(s.SetLength(0));
    ExpectText(s, "");
    ExpectText(KString().AssignChar('q'), "q");
    ExpectText(KString("ab") + 'c', "abc");
    ExpectText(KString("ab") + KString("cd"), "abcd");
    ExpectText(KString("ab") + "cd", "abcd");
}

TEST(KStringHeap, OptionalStringHelpers) {
    KString* made = KString::NewIfNull(nullptr);
    ASSERT_NE(made, nullptr);
    ExpectText(*made, "");
    EXPECT_EQ(KString::NewIfNull(made), made);
    // The string is empty, so it is deleted and null comes back; made must not be used after this.
    EXPECT_EQ(KString::DeleteIfEmpty(made), nullptr);

    KString* kept = KString::NewString();
    *kept = "text";
    // A string with text is handed back untouched and still belongs to the caller, who releases it
    // with DeleteString.
    EXPECT_EQ(KString::DeleteIfEmpty(kept), kept);
    EXPECT_EQ(KString::StaticOrGiven(kept), kept);
    KString::DeleteString(kept);
    KString::DeleteString(nullptr);
    EXPECT_EQ(KString::DeleteIfEmpty(nullptr), nullptr);

    // Null is answered with one shared empty string, the same object on the next call, so the
    // caller must not delete it.
    const KString* shared = KString::StaticOrGiven(nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(KString::StaticOrGiven(nullptr), shared);
    ExpectText(*shared, "");
}
