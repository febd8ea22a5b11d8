// The element helpers: the scanners against their edge cases, the typed and source readers, and
// the builders' text layout, checked by reading what they build back.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "formats/collada/kviz_collada_dae_internal.h"

namespace {

// The document owns its whole tree, so a node pointer taken from a Doc is only borrowed: it
// dangles once the Doc is destroyed or assigned another document.
struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// Without a recover flag, malformed text gives an empty Doc. The flags also forbid network access
// and keep libxml2 from printing its own errors into the test output.
Doc Parse(const std::string& text) {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// A document with one root element to build into.
Doc NewDoc(xmlNode*& root) {
    Doc doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    // The new node belongs to nobody until it is set as the root element; from then on the
    // document frees it, and the caller's pointer is only a view into the tree.
    root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("root"));
    xmlDocSetRootElement(doc.get(), root);
    return doc;
}

std::string Serialize(xmlNode* node) {
    xmlBuffer* buffer = xmlBufferCreate();
    // Level 0 and format 0 add no indentation or line breaks, so the text can be compared as one
    // exact string. It is copied into a std::string before the buffer that holds it is freed.
    xmlNodeDump(buffer, node->doc, node, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return text;
}

// Each row gives the text, the number read from its first token, and what must be left under the
// cursor. In "+1 7" the plus sign is not accepted, so the value is 0, yet the cursor still moves
// past the whole token to "7"; "1,2 3" likewise keeps the 1 and drops ",2".
TEST(ColladaDaeScan, DoublesRoundToSinglePrecisionAndSkipTheRestOfTheirToken) {
    const struct {
        const char* text;
        double value;
        const char* rest;
    } cases[] = {
        {"1.5e3", 1500.0, ""},
        {"-2.25", -2.25, ""},
        {"1e-2", static_cast<double>(0.01f), ""},
        {"0.1", 0.10000000149011612, ""},
        {"+1 7", 0.0, "7"},
        {"1,2 3", 1.0, "3"},
        {"  \r\n 4.5\t\n8", 4.5, "8"},
        // An exponent stays inside its own token: the next number is not taken for it.
        {"1e 5", 1.0, "5"},
        {"2.5e1 9", 25.0, "9"},
        {"1e-05 2", static_cast<double>(1e-05f), "2"},
        {"", 0.0, ""},
    };
    for (const auto& c : cases) {
        const char* cursor = c.text;
        // Exact comparison works because the expected values are singles widened to double: 0.1 is
        // expected as 0.10000000149011612, the single nearest to 0.1.
        EXPECT_EQ(DaeNextDouble(cursor), c.value) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    // A null cursor must read as zero without being dereferenced.
    const char* null = nullptr;
    EXPECT_EQ(DaeNextDouble(null), 0.0);
}

// The bits of a double: a zero's sign counts.
std::uint64_t Bits(double value) {
    std::uint64_t bits = 0;
    // Copying the bytes reads the representation without breaking the aliasing rules. Comparing
    // with == would let -0.0 pass for 0.0.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A decimal whose digits a double holds as an exact integer (below 2^53) is that integer over an
// exact power of ten: it reads as the nearest double to its value, then rounded to single
// precision. Short tokens and long ones, every place of the point, either sign, checked bit for
// bit against the C++ library's reading.
TEST(ColladaDaeScan, DecimalsReadAsTheNearestDoubleRoundedToSingle) {
    // Hand-picked edges: signed zeros, a point at either end, and "-" and "." with no digit at
    // all. 16777217 is 2^24 + 1, halfway between the singles 16777216 and 16777218, and must go to
    // the even one, 16777216.
    std::vector<std::string> tokens = {
        "0", "-0", "-0.0", "5.", ".5", "-.25", "1.", "-", ".", "0.1", "0.3", "1.15", "16777217",
        "123456789012345", "-99999999999999.9", ".12345678901234", "-.1234567890123",
        "0.000000000000001", "0.1234567890123456", "3.402823466385288"};
    // The fixed seed makes every run produce the same tokens, so a failure can be repeated. The
    // unsigned arithmetic wraps at 2^32, which is well defined.
    std::uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 4000; ++i) {
        // One to fifteen digits keep the digits' integer below 10^15, and so below 2^53, where a
        // double is still exact.
        const int digits = 1 + static_cast<int>(next() % 15);
        // With 3 digits the result runs from -1 to 3: 0 puts the point before the first digit, 1
        // and 2 put it between digits, and 3 puts it after the last one, which the loop never
        // reaches and the line after it handles.
        const int point = static_cast<int>(next() % (digits + 2)) - 1;  // -1: no point
        std::string token = next() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point) token += '.';
            token += static_cast<char>('0' + next() % 10);
        }
        if (point == digits) token += '.';
        tokens.push_back(token);
    }
    // Halfway between two singles: the double must be the exact value for the tie to go to the
    // even single. Between 2^(24-k) and 2^(25-k) singles lie 2^(1-k) apart, and the halfway
    // points have k decimals.
    for (int k = 1; k <= 6; ++k) {
        for (int i = 0; i < 200; ++i) {
            // For k = 3 the whole part lies from 2^21 up to but not including 2^22, where
            // neighbouring singles are 0.25 apart.
            const std::uint32_t whole = (1u << (24 - k)) + next() % (1u << (24 - k));
            // An odd numerator over 2^k always falls midway between two singles. For k = 3 it is
            // 1, 3, 5 or 7 eighths, while the singles sit on the even eighths.
            const std::uint32_t odd = 2 * (next() % (1u << (k - 1))) + 1;
            // Multiplying by 5^k turns the fraction over 2^k into one over 10^k, which gives its
            // decimal digits exactly: 3/8 becomes 3 * 125 = 375, written .375.
            const std::uint64_t fraction = odd * static_cast<std::uint64_t>(std::pow(5.0, k));
            std::string digits = std::to_string(fraction);
            // Leading zeros restore the place value: for k = 4 the fraction 1/16 gives 625, which
            // must be written as 0625. The fraction is below 10^k, so it never has more than k
            // digits and the subtraction cannot wrap.
            digits.insert(0, static_cast<std::size_t>(k) - digits.size(), '0');
            tokens.push_back((next() % 2 ? "-" : "") + std::to_string(whole) + "." + digits);
        }
    }
    for (const std::string& token : tokens) {
        // The sign is taken off here and applied again after the conversion, so that "-0" and even
        // a lone "-" expect a negative zero.
        const bool negative = !token.empty() && token[0] == '-';
        std::string text = token.substr(negative ? 1 : 0);
        double nearest = 0.0;
        // A token without digits skips the library call and keeps the value zero. Finding a digit
        // also proves that the text is not empty before its first character is looked at.
        if (text.find_first_of("0123456789") != std::string::npos) {
            if (text[0] == '.') text.insert(0, 1, '0');
            ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), nearest).ec,
                      std::errc())
                << token;
        }
        if (negative) nearest = -nearest;
        // The reference rounds twice, first to the nearest double and then to single, because that
        // is the result the readers promise; rounding straight from the decimal to single could
        // differ on some inputs.
        const double expected = static_cast<double>(static_cast<float>(nearest));
        const char* cursor = token.c_str();
        EXPECT_EQ(Bits(DaeNextDouble(cursor)), Bits(expected)) << token;
        // The same token goes through the form that takes a begin and an end pointer, so both
        // entry points must agree down to the last bit.
        EXPECT_EQ(Bits(DaeTokenDouble(token.data(), token.data() + token.size())), Bits(expected))
            << token;
    }
    // A second point starts the fraction again (the digits before it count whole), and an
    // exponent scales: neither is a plain decimal, and both read as they always have.
    const char* cursor = "1.5.3 2.5e2";
    // The 1 and the 5 before the second point become the whole number 15, and the 3 after it
    // becomes .3. The same cursor then goes on to the next token.
    EXPECT_EQ(DaeNextDouble(cursor), static_cast<double>(15.3f));
    EXPECT_EQ(DaeNextDouble(cursor), 250.0);
}

TEST(ColladaDaeScan, ValuesBeyondSinglePrecisionAreInfinitiesNotUndefined) {
    // A double can hold 1e300 and -1e39, but a single ends near 3.4e38, and C++ leaves the
    // conversion of a value outside that range undefined. The last token has an exponent that even
    // a double cannot hold.
    const char* huge = "1e300 -1e39 1e999999999";
    EXPECT_EQ(DaeNextDouble(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(DaeNextDouble(huge), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(DaeNextDouble(huge), std::numeric_limits<double>::infinity());
    // Four hundred digits, read as one integer, would exceed the largest double, about 1.8e308,
    // and so would the matching power of ten. Dividing one infinity by the other would give a NaN,
    // which the check for a finite result would catch.
    const std::string digits(400, '9');
    const std::string fraction = "0." + digits;
    const char* cursor = fraction.c_str();
    EXPECT_TRUE(std::isfinite(DaeNextDouble(cursor)));
}

// Characters that are not part of an integer are passed over inside the token instead of ending
// it, so "3.7" reads as 37 and "x-7" as -7. Values outside 32 bits stop at the nearest limit.
TEST(ColladaDaeScan, IntegersSkipForeignCharactersAndSaturate) {
    const struct {
        const char* text;
        int value;
        const char* rest;
    } cases[] = {
        {"12 34", 12, "34"},
        {"3.7", 37, ""},
        {"--5", 5, ""},
        {"+3", 3, ""},
        {"x-7 1", -7, "1"},
        {"99999999999", INT32_MAX, ""},
        {"-99999999999", INT32_MIN, ""},
        {"1\r\n2", 1, "2"},
    };
    for (const auto& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(DaeNextInt(cursor), c.value) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

TEST(ColladaDaeScan, NumbersDoNotDependOnTheLocale) {
    // A locale whose decimal point is a comma, when the system has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the first
    // one returned.
    const std::string saved = previous ? previous : "C";
    // The second locale is tried only when the first cannot be set; either one writes a comma as
    // its decimal point.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                          std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    const char* cursor = "0.5";
    EXPECT_EQ(DaeNextDouble(cursor), 0.5);
    EXPECT_STREQ(DaeFormatDouble(-1.25).Buffer(), "-1.250000");
    // The locale belongs to the whole process, so it is put back before the test can leave through
    // the skip. The expectations above do not return early, so this line is always reached after
    // them.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no comma locale installed; checked in the C locale only";
}

TEST(ColladaDaeScan, ColorsAndMatrices) {
    double values[4];
    // Three numbers leave the alpha at its default of 1.
    DaeParseColorValues("0.5 2 0.25", values);
    EXPECT_EQ(values[0], 0.5);
    EXPECT_EQ(values[1], 2.0);  // kept as read
    EXPECT_EQ(values[3], 1.0);
    DaeParseColorValues("0 0 0 0.5", values);
    EXPECT_EQ(values[3], 0.5);
    // The red value was 0 from the call before, so finding 1 here shows that empty text writes the
    // default and does not leave the array as it was.
    DaeParseColorValues("", values);
    EXPECT_EQ(values[0], 1.0);

    const char* cursor = "1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1";
    KVizAffineMatrix matrix;
    DaeNextMatrix(cursor, matrix);
    // The text holds the translation in its last column, as its 4th, 8th and 12th numbers, while
    // the matrix holds it in row 3. Reading therefore swaps rows and columns, and writing swaps
    // them back, which gives the original order of numbers.
    EXPECT_EQ(matrix[3][0], 5.0);
    EXPECT_EQ(matrix[3][1], 6.0);
    EXPECT_EQ(matrix[3][2], 7.0);
    EXPECT_STREQ(DaeMatrixToText(matrix).Buffer(),
                 "1.000000 0.000000 0.000000 5.000000 0.000000 1.000000 0.000000 6.000000 "
                 "0.000000 0.000000 1.000000 7.000000 0.000000 0.000000 0.000000 1.000000\n");
}

TEST(ColladaDaeRead, TypedReadersOverwriteThenAppend) {
    std::vector<double> doubles = {9.0, 9.0};
    // The two old values are overwritten and the third number is appended.
    EXPECT_EQ(DaeReadDoubles("1 2 3", doubles), 3);
    EXPECT_EQ(doubles, (std::vector<double>{1.0, 2.0, 3.0}));
    std::vector<std::int32_t> ints = {7, 7, 7, 7};
    EXPECT_EQ(DaeReadInts("4 5", ints), 2);
    // Entries past the numbers read keep their old values, so callers must go by the returned
    // count, not by the size of the vector.
    EXPECT_EQ(ints, (std::vector<std::int32_t>{4, 5, 7, 7}));
    std::vector<KVizVec2> uvs;
    // A stride of 3 takes the first two numbers of each group and passes over the third, here the
    // 9s.
    EXPECT_EQ(DaeReadVec2s("1 2 9 3 4 9", uvs, 3), 2);
    EXPECT_EQ(uvs[1], KVizVec2(3.0, 4.0));
    std::vector<KString> names;
    EXPECT_EQ(DaeReadNames(" a  bb\nc ", names), 3);
    EXPECT_STREQ(names[1].Buffer(), "bb");
    EXPECT_EQ(DaeReadDoubles(nullptr, doubles), 0);
    EXPECT_EQ(DaeReadDoubles("   ", doubles), 0);
}

// Builds a source whose accessor points at its one array. The accessor attributes are inserted as
// given, so a test can make count and stride disagree with the values.
std::string Source(const std::string& arrayElement, const std::string& values,
                   const std::string& accessorAttributes) {
    return "<source id=\"s\"><" + arrayElement + " id=\"a\">" + values + "</" + arrayElement +
           "><technique_common><accessor source=\"#a\" " + accessorAttributes +
           "/></technique_common></source>";
}

TEST(ColladaDaeRead, SourceReadersCompareTheirAccessorWithTheValuesPresent) {
    std::vector<KVizVec2> uvs;
    Doc doc = Parse(Source("float_array", "1 2 3 4 5 6", "count=\"2\" stride=\"3\""));
    EXPECT_TRUE(DaeReadVec2Source(xmlDocGetRootElement(doc.get()), uvs));
    // With stride 3 the second item starts at the fourth number, so it is (4, 5) and the 6 is
    // ignored.
    EXPECT_EQ(uvs[1], KVizVec2(4.0, 5.0));
    doc = Parse(Source("float_array", "1 2 3 4 5 6", "count=\"6\" stride=\"1\""));
    EXPECT_FALSE(DaeReadVec2Source(xmlDocGetRootElement(doc.get()), uvs)) << "stride below 2";

    std::vector<KVizColorRGBA> colors;
    doc = Parse(Source("float_array", "1 0 0 0 1 0", "count=\"2\" stride=\"3\""));
    ASSERT_TRUE(DaeReadColorSource(xmlDocGetRootElement(doc.get()), colors));
    // A stride of 3 carries no alpha, so each colour is made opaque. The stride of 2 below is too
    // short for a colour and fails.
    EXPECT_EQ(colors[0], KVizColorRGBA(1.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(colors[1], KVizColorRGBA(0.0, 1.0, 0.0, 1.0));
    doc = Parse(Source("float_array", "1 0", "count=\"2\" stride=\"2\""));
    EXPECT_FALSE(DaeReadColorSource(xmlDocGetRootElement(doc.get()), colors));

    std::vector<double> values;
    doc = Parse(Source("float_array", "1 2 3 4", "count=\"2\" stride=\"2\""));
    EXPECT_TRUE(DaeReadFloatSource(xmlDocGetRootElement(doc.get()), values));
    // A count far beyond the values is a failed read, and sizes nothing.
    doc = Parse(Source("float_array", "1 2 3 4", "count=\"2000000000\" stride=\"2000000000\""));
    // Count times stride is 4 * 10^18 here, far past 32 bits. The vector must stay at the four
    // values really present instead of growing to the claimed size.
    EXPECT_FALSE(DaeReadFloatSource(xmlDocGetRootElement(doc.get()), values));
    EXPECT_EQ(values.size(), 4u);
    doc = Parse(Source("float_array", "1 2", "count=\"-3\""));
    EXPECT_FALSE(DaeReadFloatSource(xmlDocGetRootElement(doc.get()), values));

    std::vector<KString> names;
    doc = Parse(Source("Name_array", "j1 j2", "count=\"2\""));
    EXPECT_TRUE(DaeReadNameSource(xmlDocGetRootElement(doc.get()), names));
    doc = Parse(Source("array", "j1 j2", "count=\"2\""));
    EXPECT_TRUE(DaeReadNameSource(xmlDocGetRootElement(doc.get()), names)) << "the 1.3 form";
    std::vector<KVizAffineMatrix> matrices;
    // There is no stride attribute here, and sixteen numbers still read as one matrix.
    doc = Parse(Source("float_array", "1 0 0 2 0 1 0 3 0 0 1 4 0 0 0 1", "count=\"1\""));
    EXPECT_TRUE(DaeReadMatrixSource(xmlDocGetRootElement(doc.get()), matrices));
    EXPECT_EQ(matrices[0][3][2], 4.0);
    EXPECT_FALSE(DaeReadFloatSource(nullptr, values));
}

TEST(ColladaDaeRead, LookUpsAndContent) {
    Doc doc = Parse(
        "<r><!-- c --><a id=\"x\" url=\"file.dae#frag\" offset=\"3\">t<b>u</b>v</a><a id=\"\"/>"
        "<technique profile=\"MAYA\"/><technique_common/><a id=\"y\"/></r>");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* a = DaeFindChildByName(root, "a");
    // The content joins the text of all descendants in document order: "t", then "u" from the
    // nested element, then "v".
    EXPECT_STREQ(DaeGetContent(a).Buffer(), "tuv");
    EXPECT_EQ(DaeGetOffset(a), 3);
    EXPECT_STREQ(DaeGetUrl(a).mFragment.Buffer(), "frag");
    EXPECT_STREQ(DaeGetUrl(root).mUrl.Buffer(), "");
    // Four steps lead from the first child to the last over the empty-id element and both
    // technique elements, which shows that the id search reaches the last child.
    EXPECT_EQ(DaeFindChildById(root, "y"),
              DaeNextElement(DaeNextElement(DaeNextElement(DaeNextElement(a)))));
    // An empty id finds nothing, even though one child does carry id="".
    EXPECT_EQ(DaeFindChildById(root, ""), nullptr);
    EXPECT_NE(DaeFindTechnique(root, "MAYA"), nullptr);
    EXPECT_EQ(DaeFindTechnique(root, "maya"), nullptr);
    EXPECT_NE(DaeFindTechniqueCommon(root), nullptr);
    // The order of the document decides, not the order of the list: the MAYA technique stands
    // before technique_common, so it is found first.
    EXPECT_EQ(DaeFindChildByNames(root, {"technique_common", "technique"}),
              DaeFindTechnique(root, "MAYA"));
    std::vector<xmlNode*> found;
    DaeFindChildrenByName(root, "a", found);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_STREQ(DaeArrayElementName("name").Buffer(), "Name_array");
    EXPECT_STREQ(DaeArrayElementName("Name").Buffer(), "");
}

TEST(ColladaDaeBuild, ElementsAndAttributesInTheirOrder) {
    xmlNode* root = nullptr;
    Doc doc = NewDoc(root);
    // A negative offset or set leaves its attribute out, while 0 is written. The second call also
    // passes a null source, and no source attribute appears.
    DaeAddInput(root, "VERTEX", "v", 0, -1);
    DaeAddInput(root, "TEXCOORD", nullptr, -1, 1);
    DaeAddArray(root, "Name", "a b", "n", 2);
    DaeAddTechnique(root, "MAYA");
    const double color[3] = {0.5, 0.25, 1.0};
    // Only three components are given; the fourth number in the expected text, the alpha of 1, is
    // added by the builder.
    DaeAddColorParam(root, "diffuse", color);
    DaeAddFloatParam(root, "shininess", 20.0);
    EXPECT_EQ(Serialize(root),
              "<root><input semantic=\"VERTEX\" offset=\"0\" source=\"#v\"/>"
              "<input semantic=\"TEXCOORD\" set=\"1\"/>"
              "<array type=\"Name\" id=\"n\" count=\"2\">a b</array>"
              "<technique profile=\"MAYA\"/>"
              "<diffuse><color sid=\"diffuse\">0.500000 0.250000 1.000000 1.000000</color>"
              "</diffuse><shininess><float sid=\"shininess\">20.000000</float></shininess>"
              "</root>");
}

TEST(ColladaDaeBuild, NameArraysWrapAfterSeventyCharacters) {
    xmlNode* root = nullptr;
    Doc doc = NewDoc(root);
    KStringList names;
    for (int i = 0; i < 30; ++i) names.Add("abcd");
    DaeAddNameArray(root, "n", names);
    const std::string text = DaeGetContent(DaeFirstElement(root)).Buffer();
    // Names 1 to 17 each after a blank (68 characters); name 18 would make 72.
    std::string first = "\n";
    for (int i = 0; i < 17; ++i) first += " abcd";
    // The name that starts a new line has no blank before it. The remaining 13 names make 52
    // letters, so no second wrap follows.
    std::string second = "\nabcd";
    for (int i = 18; i < 30; ++i) second += " abcd";
    EXPECT_EQ(text, first + second + "\n");
}

TEST(ColladaDaeBuild, SourcesReadBackAsBuilt) {
    xmlNode* root = nullptr;
    Doc doc = NewDoc(root);
    // Halves, quarters and small whole numbers survive the rounding to single precision, so the
    // values read back can be compared exactly.
    const KVizVec4 points[2] = {KVizVec4(1.0, 2.0, 3.0), KVizVec4(-0.5, 0.25, 8.0)};
    const KVizVec2 uvs[2] = {KVizVec2(0.0, 1.0), KVizVec2(0.5, 0.75)};
    const KVizColorRGBA colors[1] = {KVizColorRGBA(0.25, 0.5, 0.75, 0.5)};
    KVizAffineMatrix matrices[2];
    // Turning about all three axes makes the matrix differ from its transpose, so the order of its
    // elements can be told after reading. The first matrix keeps its default value.
    matrices[1].SetTRS(KVizVec4(1.0, 2.0, 3.0), KVizVec4(10.0, 20.0, 30.0), KVizVec4(1, 1, 1));
    std::vector<double> values(40);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i);
    KStringList xy;
    xy.Add("X");
    xy.Add("Y");
    KStringList joints;
    joints.Add("hip");
    joints.Add("knee");

    std::vector<KVizVec4> points2;
    // The builder returns the source node it has added, and the reader takes that node directly.
    // The node stays owned by the document.
    EXPECT_TRUE(DaeReadVec3Source(DaeAddVec3Source(root, "p", points, 2), points2));
    EXPECT_EQ(points2[1], points[1]);
    std::vector<KVizVec2> uvs2;
    EXPECT_TRUE(DaeReadVec2Source(DaeAddVec2Source(root, "uv", uvs, 2), uvs2));
    EXPECT_EQ(uvs2[1], uvs[1]);
    std::vector<KVizColorRGBA> colors2;
    EXPECT_TRUE(DaeReadColorSource(DaeAddColorSource(root, "c", colors, 1), colors2));
    EXPECT_EQ(colors2[0], colors[0]);
    std::vector<KVizAffineMatrix> matrices2;
    xmlNode* matrixSource = DaeAddMatrixSource(root, "m", matrices, 2);
    ASSERT_TRUE(DaeReadMatrixSource(matrixSource, matrices2));
    // Written row by row and read in COLLADA's order: the rotation comes back transposed.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(matrices2[1][r][c], matrices[1][c][r], 1e-6);
    }
    std::vector<double> values2;
    EXPECT_TRUE(
        DaeReadFloatSource(DaeAddFloatSource(root, "f", xy, values.data(), 40, true), values2));
    EXPECT_EQ(values2, values);
    // With the last argument false, the source gets a technique of the MAYA profile.
    xmlNode* maya = DaeAddFloatSource(root, "g", KStringList(), values.data(), 3, false);
    EXPECT_NE(DaeFindTechnique(maya, "MAYA"), nullptr);
    std::vector<KString> joints2;
    EXPECT_TRUE(DaeReadNameSource(DaeAddNameSource(root, "j", joints, "Name", true), joints2));
    EXPECT_STREQ(joints2[1].Buffer(), "knee");
}

}  // namespace
