// Robustness of the core's text readers against random and mutated input: string tokens and
// number texts, "~"-joined string lists, the value texts of the data types and of properties.
// Each reader is checked against an independent oracle or against its documented failure answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/plug/kdata_type.h"
#include "core/plug/kplug.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kstring.h"
#include "core/support/kstring_list.h"
#include "core/support/ktime.h"
#include "core/support/tests/random_text.h"
#include "platform/crt_string.h"

namespace {

using trevane_test::RandomText;

// Measures first, with no buffer, then prints into a string of exactly that length, because %f has
// no small bound: DBL_MAX takes 316 characters. The second call gets one byte more for the
// terminator, which lands on the string's own.
std::string Printed(const char* format, double value) {
    const int n = std::snprintf(nullptr, 0, format, value);
    std::string text(static_cast<std::size_t>(n), '\0');
    std::snprintf(&text[0], static_cast<std::size_t>(n) + 1, format, value);
    return text;
}

// Same double, NaNs of any payload counting as equal.
bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// ---- KString tokens and numbers ------------------------------------------------------------

// Maximal runs of bytes outside the delimiter set, for texts that may hold NUL bytes.
std::vector<std::string> SplitTokens(const std::string& text, const std::string& delimiters) {
    // Only non-empty runs are kept, so leading, doubled and trailing delimiters add nothing:
    // ",a,,b" by "," gives "a" and "b". An empty delimiter set matches no byte and leaves the
    // whole text as one token.
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (delimiters.find(c) != std::string::npos) {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(current);
    return tokens;
}

TEST(KStringTextFuzz, TokensMatchAnIndependentSplitterEvenAcrossNulBytes) {
    RandomText random(1111);
    const std::vector<std::string> seeds = {"a,,b,", ",a,b", "one two\tthree", "1/2/3", ""};
    const std::string alphabet = std::string("ab ,;/|\t\r\n~") + '\0';
    const std::vector<std::string> delimiterSets = {",", " \t", ",;/", "|", "", "\r\n", "ab"};
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random.Next(seeds, alphabet, 40);
        const std::string delimiters = random.Pick(delimiterSets);
        const KString string(text.data(), static_cast<int>(text.size()));
        const std::vector<std::string> expected = SplitTokens(text, delimiters);
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes by '" + delimiters + "'");
        ASSERT_EQ(string.GetTokenCount(delimiters.c_str()), static_cast<int>(expected.size()));
        // The range reaches beyond both ends: an index with no token must still give a valid
        // KString, of length 0.
        const int index = random.Int(-2, static_cast<int>(expected.size()) + 1);
        const KString token = string.GetToken(index, delimiters.c_str());
        ASSERT_TRUE(token.IsOk());
        const std::string want =
            index >= 0 && index < static_cast<int>(expected.size()) ? expected[index] : "";
        // Compared by length, since a token may hold NUL bytes, where a C string comparison would
        // stop early.
        ASSERT_EQ(std::string(token.Buffer(), static_cast<std::size_t>(token.GetLen())), want);
    }
}

TEST(KStringTextFuzz, NumberTextsMatchPrintfOverTheWholeRange) {
    RandomText random(1112);
    const double specials[] = {DBL_MAX,   -DBL_MAX,     DBL_MIN, DBL_TRUE_MIN, -0.0, HUGE_VAL,
                               -HUGE_VAL, std::nan(""), 1e48,    -1e49,        0.5,  2.5e-7};
    for (int i = 0; i < 2000; ++i) {
        // The first 12 rounds take the specials in turn, so 12 has to match the array. Later
        // rounds scale by powers of two wide enough to pass both ends: 2^-1080 lies below the
        // smallest subnormal, 2^-1074, and becomes 0, while 0.9 times 2^1030 overflows to
        // infinity.
        double value =
            i < 12 ? specials[i] : std::ldexp(random.Real(-1, 1), random.Int(-1080, 1030));
        SCOPED_TRACE(value);
        const KString fromDouble(value);
        ASSERT_EQ(std::string(fromDouble.Buffer()), Printed("%f", value));
        const float single = static_cast<float>(value);
        ASSERT_EQ(std::string(KString(single).Buffer()),
                  Printed("%f", static_cast<double>(single)));
        const int integer = static_cast<int>(random.Int64(INT_MIN, INT_MAX));
        KString appended("n");
        appended += integer;
        ASSERT_EQ(std::string(appended.Buffer()), "n" + std::to_string(integer));
        ASSERT_EQ(std::string((KString("n") + integer).Buffer()), "n" + std::to_string(integer));
    }
}

// ---- KStringList -----------------------------------------------------------------------------

// Every "~" ends an item; what follows the last one is an item only when it is not empty.
std::vector<std::string> SplitList(const std::string& text) {
    // Unlike in SplitTokens, empty items count: "a~~b" gives "a", "" and "b", "a~" gives only "a",
    // "~" gives one empty item and an empty text none.
    std::vector<std::string> items;
    std::string current;
    for (char c : text) {
        if (c == '~') {
            items.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) items.push_back(current);
    return items;
}

std::vector<std::string> Items(const KStringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i) items.emplace_back(list.GetStringAt(i));
    return items;
}

TEST(KStringListTextFuzz, SetTextMatchesAnIndependentSplitterAndGetTextJoinsBack) {
    RandomText random(1113);
    const std::vector<std::string> seeds = {"a~b", "a~~b", "~a", "a~", "~", "~~", "x y~ z ~"};
    // Holds no NUL, since SetText takes a C string: it would stop there while SplitList read on.
    const std::string alphabet = "ab ~~\t\r\n\xff";
    KStringList list;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = random.Next(seeds, alphabet, 60);
        SCOPED_TRACE("'" + text + "'");
        list.SetText(text.c_str());
        const std::vector<std::string> expected = SplitList(text);
        ASSERT_EQ(Items(list), expected);
        KString joined;
        list.GetText(joined);
        KStringList again;
        again.SetText(joined.Buffer());
        // Only an empty last item is lost on the way back: a trailing "~" adds nothing.
        std::vector<std::string> kept = expected;
        // For example "a~~" splits into "a" and "", joins to "a~" and reads back as "a" alone.
        // Just one item goes: "~~" gives two empty items, joins to "~" and still reads back as
        // one.
        if (!kept.empty() && kept.back().empty()) kept.pop_back();
        ASSERT_EQ(Items(again), kept);
    }
}

TEST(KStringListTextFuzz, LongTextsOfManyItemsSplitWhole) {
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += std::to_string(i);
        text += '~';
    }
    KStringList list;
    list.SetText(text.c_str());
    ASSERT_EQ(list.GetCount(), 100000);
    EXPECT_STREQ(list.GetStringAt(99999), "99999");
    // The argument is text the list itself holds, so SetText must be done with it before letting
    // go of the old items.
    list.SetText(list.GetStringAt(5));  // from one of its own items
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_STREQ(list.GetStringAt(0), "5");
}

// ---- KDataType -------------------------------------------------------------------------------

const std::vector<std::string> kValueSeeds = {
    "{1,2,3}",
    "{1,2,3",
    "{1, 2, 3}",
    "{1 ,2,3}",
    "1,2,3",
    "{1,2,3,4}",
    "1.5",
    "-2e3",
    "{}",
    "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}",
    "{nan,inf,-inf}",
    "12 (50)",
    "-0.5",
    "{,,}",
};
const std::string kValueAlphabet = "0123456789{},.-+eE xn\t";

// Put in a slot before a read, so that a slot still holding it afterwards counts as not written.
constexpr double kUntouched = -12345.678;

TEST(KDataTypeTextFuzz, ParsingFollowsTheDocumentedAnswersOfEachFamily) {
    RandomText random(1142);
    const KDataType* number = KDataType::Find("Integer");
    const KDataType* time = KDataType::Find("Time");
    const KDataType* braced[] = {KDataType::Find("Color"), KDataType::Find("Quaternion"),
                                 KDataType::Find("Matrix Rotation")};
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random.Next(kValueSeeds, kValueAlphabet, 40);
        SCOPED_TRACE("'" + text + "'");
        double value = kUntouched;
        // A number takes any text and reads its leading part as strtod does: "1,2,3" gives 1, and
        // "{1,2,3}" or an empty text gives 0 with success, not a refusal.
        ASSERT_TRUE(number->FromString(text.c_str(), &value));
        ASSERT_TRUE(SameDouble(value, std::strtod(text.c_str(), nullptr)));

        KTime parsed(77);
        ASSERT_TRUE(time->FromString(text.c_str(), &parsed));
        KTime expected;
        // The oracle here is SetTimeString on a fresh KTime, so what is checked is that both
        // routes agree and that nothing of the starting 77 remains.
        expected.SetTimeString(text.c_str());
        ASSERT_EQ(parsed, expected);

        for (const KDataType* type : braced) {
            std::vector<double> values(static_cast<std::size_t>(type->GetComponentCount()),
                                       kUntouched);
            const bool accepted = type->FromString(text.c_str(), values.data());
            const std::size_t commas =
                static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
            const std::size_t stored = static_cast<std::size_t>(std::count_if(
                values.begin(), values.end(), [](double v) { return !(v == kUntouched); }));
            // The brace must be the very first byte; even a leading space makes the type refuse,
            // with no component written. The test allows other refusals to leave components
            // already stored: "{1,2,3" can fill up to three.
            if (text.empty() || text[0] != '{') {
                ASSERT_FALSE(accepted);
                ASSERT_EQ(stored, 0u);
            }
            // Components are stored in order, one more than the separators read at most.
            ASSERT_LE(stored, commas + 1);
            if (accepted) {
                // Necessary conditions only: a type of 4 components needs 3 commas and a closing
                // brace, but a text that has them may still be refused without failing the test.
                ASSERT_GE(commas, values.size() - 1);
                ASSERT_NE(text.find('}'), std::string::npos);
            }
        }
    }
}

TEST(KDataTypeTextFuzz, PrintedValuesReadBackAndPrintTheSame) {
    RandomText random(1143);
    const KDataType* types[] = {KDataType::Find("Weight"), KDataType::Find("Lcl Rotation"),
                                KDataType::Find("ColorAndAlpha"),
                                KDataType::Find("Matrix Transformation")};
    for (int i = 0; i < 1500; ++i) {
        const KDataType* type =
            random.Pick(std::vector<const KDataType*>(std::begin(types), std::end(types)));
        const int count = std::max(type->GetComponentCount(), 1);
        std::vector<double> values(static_cast<std::size_t>(count));
        for (double& v : values) v = std::ldexp(random.Real(-1, 1), random.Int(-30, 1023));
        // The longest finite double takes 317 characters in %f form, sign included, so 330 a
        // component leaves room for separators, and the 8 for braces and the terminator.
        std::string text(static_cast<std::size_t>(count) * 330 + 8, '#');
        ASSERT_TRUE(type->ToString(&text[0], static_cast<int>(text.size()), values.data()));
        text.resize(std::strlen(text.c_str()));
        std::vector<double> back(values.size(), kUntouched);
        ASSERT_TRUE(type->FromString(text.c_str(), back.data())) << text;
        std::string again(text.size() + 1, '#');
        ASSERT_TRUE(type->ToString(&again[0], static_cast<int>(again.size()), back.data()));
        // The texts are compared, not the doubles: printing may round a value, but a value read
        // from printed text must print as that text again.
        ASSERT_EQ(std::string(again.c_str()), text);
    }
}

// Buffers of every small length, sized exactly so that a write past them shows under ASan.
TEST(KDataTypeTextFuzz, PrintingNeverWritesPastTheGivenLength) {
    RandomText random(1144);
    const double extremes[] = {-DBL_MAX, DBL_MAX, HUGE_VAL, std::nan(""), -0.0, 1e-300};
    const char* names[] = {"Number", "Time", "Vector", "Vector4", "Matrix", "HSB"};
    for (int i = 0; i < 400; ++i) {
        // ToString reads its components from here, so none of the named types may have more than
        // 16.
        double value[16];
        for (double& v : value)
            v = random.Pick(std::vector<double>(std::begin(extremes), std::end(extremes)));
        const KTime time(random.Int64(INT64_MIN, INT64_MAX));
        for (const char* name : names) {
            const KDataType* type = KDataType::Find(name);
            // ToString gets an untyped pointer, so the caller must match the type: a KTime for one
            // that reports no components, doubles for the rest.
            const void* source =
                type->GetComponentCount() == 0 ? static_cast<const void*>(&time) : value;
            // Even rounds try short lengths that cut long values, odd rounds long ones: 16 values
            // of 317 characters come to 5072, within the 6000.
            const int length = i % 2 == 0 ? random.Int(0, 40) : random.Int(300, 6000);
            auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(std::max(length, 1)));
            const bool printed = type->ToString(buffer.get(), length, source);
            // A text cut short still counts as printed; only a length of 0, with no room for a
            // terminator, is refused.
            ASSERT_EQ(printed, length > 0) << name << " into " << length;
            if (printed) {
                ASSERT_NE(std::memchr(buffer.get(), '\0', static_cast<std::size_t>(length)),
                          nullptr);
            }
        }
    }
}

// ---- KProperty -----------------------------------------------------------------------------

// Destroys its properties before the owner plug goes.
struct PropertyFuzzFixture : ::testing::Test {
    KPlug owner;
    std::vector<KProperty*> made;

    template <class T>
    KPropertyTemplate<T>* Make(const char* name, int type = 0) {
        auto* property = new KPropertyTemplate<T>(&owner, name, nullptr, false, nullptr, 0);
        // 0 keeps the type the template gave; another value makes the same storage behave as a
        // different type, such as int as an enum or bool as an action.
        if (type != 0) property->SetType(type);
        made.push_back(property);
        return property;
    }
    void TearDown() override {
        // GoogleTest calls this before the fixture's members are destroyed, and also after a
        // failed ASSERT in the test body, so owner is still alive here. The last made goes first.
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Destroy();
    }
};

using KPropertyTextFuzz = PropertyFuzzFixture;

// atoi's answer with a defined result out of range: the int range's nearest end.
int SaturatedInt(const char* text) {
    // strtoll itself stops at the ends of long long, so digits too long even for that still clamp
    // to the right end; casting without the clamp would turn 4294967296 into 0.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

TEST_F(KPropertyTextFuzz, EveryTypeReadsItsTextOrRefusesWithTheValueUnchanged) {
    RandomText random(1128);
    KPropertyTemplate<int>* integer = Make<int>("i");
    KPropertyTemplate<bool>* flag = Make<bool>("b");
    KPropertyTemplate<double>* real = Make<double>("d");
    KPropertyTemplate<KString>* text = Make<KString>("s");
    KPropertyTemplate<KTime>* time = Make<KTime>("t");
    KPropertyTemplate<int>* enumeration = Make<int>("e", eKPropertyEnum);
    KPropertyTemplate<KgeTVector>* vector = Make<KgeTVector>("v");
    KPropertyTemplate<bool>* action = Make<bool>("a", eKPropertyAction);
    std::vector<std::string> seeds = kValueSeeds;
    for (const char* word : {"true", "FALSE", "True ", "yes", "truex", "fAlSe"}) {
        seeds.emplace_back(word);
    }
    for (int i = 0; i < 3000; ++i) {
        const std::string input = random.Next(seeds, kValueAlphabet + "trueFALS", 40);
        const char* t = input.c_str();
        SCOPED_TRACE("'" + input + "'");

        integer->GetStoredValue() = 7;
        ASSERT_TRUE(integer->SetValueFromString(t));
        ASSERT_EQ(integer->GetValue(), SaturatedInt(t));

        flag->GetStoredValue() = true;
        const bool isTrue = _stricmp(t, "true") == 0;
        const bool isFalse = _stricmp(t, "false") == 0;
        ASSERT_EQ(flag->SetValueFromString(t), isTrue || isFalse);
        // Starting from true, one formula covers three cases: "true" sets true, "false" sets
        // false, and a refused text such as "truex" leaves true.
        ASSERT_EQ(flag->GetValue(), !isFalse);

        real->GetStoredValue() = kUntouched;
        ASSERT_TRUE(real->SetValueFromString(t));
        ASSERT_TRUE(SameDouble(real->GetValue(), std::strtod(t, nullptr)));

        ASSERT_TRUE(text->SetValueFromString(t));
        ASSERT_STREQ(text->GetValue().Buffer(), t);

        time->GetStoredValue() = KTime(99);
        ASSERT_TRUE(time->SetValueFromString(t));
        KTime expected;
        expected.SetTimeString(t);
        ASSERT_EQ(time->GetValue(), expected);

        enumeration->GetStoredValue() = 3;
        // Stored as an int like the first property, yet refused for any text, even a plain number:
        // the type decides, not the storage.
        ASSERT_FALSE(enumeration->SetValueFromString(t));
        ASSERT_EQ(enumeration->GetValue(), 3);
        ASSERT_FALSE(vector->SetValueFromString(t));
        // The test never sets the vector, so 1.0 in the fourth component is its starting value and
        // shows that the refusals left it alone.
        ASSERT_EQ(vector->GetValue()[3], 1.0);
        action->GetStoredValue() = true;
        ASSERT_FALSE(action->SetValueFromString(t));
        ASSERT_TRUE(action->GetValue());
    }
}

// Integer texts beyond the int range take the range's nearest end instead of wrapping around.
TEST_F(KPropertyTextFuzz, IntegerTextsBeyondTheRangeSaturate) {
    KPropertyTemplate<int>* integer = Make<int>("i");
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"4294967296", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {" +12abc", 12},
    };
    // Expected values are written out, not taken from SaturatedInt, so the limits are checked
    // without that helper. " +12abc" shows the reader skipping the space, taking the sign and
    // stopping at the first letter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(integer->SetValueFromString(c.text));
        EXPECT_EQ(integer->GetValue(), c.value);
    }
}

}  // namespace
