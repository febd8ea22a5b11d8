// The numbers the parser reads while it parses must be exactly what the typed readers make of the
// same text: every array is read both ways, from a file through DaeParseFile and from the text a
// plain libxml2 parse keeps, and the two compared.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/collada/kviz_collada_dae_internal.h"

namespace collada_dae_parse_test {

struct Documents {
    xmlDoc* mCaptured = nullptr;
    xmlDoc* mPlain = nullptr;
    ~Documents() {
        DaeFreeDocument(mCaptured);
        DaeFreeDocument(mPlain);
    }
};

// The document parsed both ways; the file is removed at once.
void ParseBothWays(const std::string& document, Documents& documents) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("trevane_dae_parse_" + std::to_string(getpid()) + "_" +
                               test->name() + ".dae"))
                                 .string();
    std::ofstream(path, std::ios::binary) << document;
    documents.mCaptured = DaeParseFile(path.c_str());
    std::remove(path.c_str());
    documents.mPlain = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                     nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_HUGE);
}

// The i-th element child of the root of each document.
xmlNode* Child(xmlDoc* document, int index) {
    xmlNode* child = DaeFirstElement(xmlDocGetRootElement(document));
    for (int i = 0; i < index && child; ++i) child = DaeNextElement(child);
    return child;
}

// The root's element children of both documents, side by side.
struct TopElements {
    std::vector<xmlNode*> captured;
    std::vector<xmlNode*> plain;
};

TopElements TopElementsOf(const Documents& documents) {
    TopElements top;
    for (xmlNode *c = Child(documents.mCaptured, 0), *p = Child(documents.mPlain, 0); c && p;
         c = DaeNextElement(c), p = DaeNextElement(p)) {
        top.captured.push_back(c);
        top.plain.push_back(p);
    }
    return top;
}

// The document parsed both ways and the top elements of each, none when either parse failed.
TopElements ParseTopElements(const std::string& document, Documents& documents) {
    ParseBothWays(document, documents);
    EXPECT_NE(documents.mCaptured, nullptr);
    EXPECT_NE(documents.mPlain, nullptr);
    if (!documents.mCaptured || !documents.mPlain) return {};
    return TopElementsOf(documents);
}

// Checks the i-th child, a float array or a "p", against the plain parse's text.
void ExpectSameNumbers(const Documents& documents, int index, const std::string& label) {
    xmlNode* captured = Child(documents.mCaptured, index);
    xmlNode* plain = Child(documents.mPlain, index);
    ASSERT_NE(captured, nullptr) << label;
    ASSERT_NE(plain, nullptr) << label;
    const DaeCapturedNumbers* numbers = DaeCaptured(captured);
    ASSERT_NE(numbers, nullptr) << label;
    EXPECT_EQ(DaeCaptured(plain), nullptr);
    const KString text = DaeGetContent(plain);
    if (DaeIsNamed(plain, "p")) {
        std::vector<std::int32_t> expected;
        DaeReadInts(text.Buffer(), expected);
        EXPECT_EQ(numbers->mInts, expected) << label;
        return;
    }
    std::vector<double> expected;
    DaeReadDoubles(text.Buffer(), expected);
    ASSERT_EQ(numbers->mFloats.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Bit for bit: -0 and infinities included.
        EXPECT_EQ(std::signbit(numbers->mFloats[i]), std::signbit(expected[i])) << label << i;
        EXPECT_EQ(static_cast<double>(numbers->mFloats[i]), expected[i]) << label << " #" << i;
    }
}

// Every text both as a float array and as a "p".
std::string ArraysOf(const std::vector<std::string>& texts) {
    std::string document = "<?xml version=\"1.0\"?>\n<r>";
    for (const std::string& text : texts) {
        document += "<float_array count=\"3\">" + text + "</float_array><p>" + text + "</p>";
    }
    return document + "</r>";
}

TEST(ColladaDaeParse, ArraysReadWhileParsingMatchTheirText) {
    const std::vector<std::string> texts = {
        "",
        "   \n\t ",
        "1 2 3",
        "\n-1.5 2.25e2 3E-1\n",
        "0.1 .5 5. -.5 -0 --5 -5- 1.2.3 1e-2-",
        "x 7 y- 8 +9 1x2 abc",
        "1e400 -1e400 1e-400 3.4028235e38 99999999999999999999 -2147483649 2147483648",
        "12345678901234567890123 0000000000000000000001",
        "1&#32;2&#9;3&#10;4&#13;5 &lt;6&gt; 7&amp;",
        "1 2<![CDATA[3 4]]> 5<!-- a comment -->6<?pi x?>7",
        "1 <x>2 <y>3</y></x> 4",
        "- e e- 1e 1e- -e5 .e2 1.e3",
        "\r\n1\r2\r\n3\r",
    };
    Documents documents;
    ParseBothWays(ArraysOf(texts), documents);
    ASSERT_NE(documents.mCaptured, nullptr);
    ASSERT_NE(documents.mPlain, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ExpectSameNumbers(documents, static_cast<int>(2 * i), "float_array: " + texts[i]);
        ExpectSameNumbers(documents, static_cast<int>(2 * i + 1), "p: " + texts[i]);
    }
}

// Random texts long enough that the parser hands each over in many pieces, cut anywhere.
TEST(ColladaDaeParse, RandomTextsInManyPiecesMatchTheirText) {
    std::mt19937 random(65);
    const std::string alphabet = "0123456789012345678901234567890123456789-.eE +x\t\n";
    std::vector<std::string> texts;
    for (int t = 0; t < 6; ++t) {
        std::string text;
        const int length = t < 3 ? 200 : 60000;
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    Documents documents;
    ParseBothWays(ArraysOf(texts), documents);
    ASSERT_NE(documents.mCaptured, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ExpectSameNumbers(documents, static_cast<int>(2 * i), "random float_array");
        ExpectSameNumbers(documents, static_cast<int>(2 * i + 1), "random p");
    }
}

// The source readers give the same items from either parse, and a "p" is taken out once.
TEST(ColladaDaeParse, SourceReadersAndTakenListsAgree) {
    const std::string document =
        "<?xml version=\"1.0\"?>\n<r>"
        "<source><float_array count=\"6\">1 2 3 4 5 6</float_array><technique_common>"
        "<accessor count=\"2\" stride=\"3\"/></technique_common></source>"
        "<source><float_array count=\"8\">0 0.5 0.25 1 0.125 0.25 0.5 0.75</float_array><technique_common>"
        "<accessor count=\"2\" stride=\"4\"/></technique_common></source>"
        "<p>4 5 -6</p></r>";
    Documents documents;
    ParseBothWays(document, documents);
    ASSERT_NE(documents.mCaptured, nullptr);
    for (xmlDoc* parsed : {documents.mCaptured, documents.mPlain}) {
        std::vector<KVizVec4> points;
        std::vector<KVizVec2> uvs;
        std::vector<KVizColorRGBA> colors;
        std::vector<KVizAffineMatrix> matrices;
        EXPECT_TRUE(DaeReadVec3Source(Child(parsed, 0), points));
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[1][2], 6.0);
        EXPECT_TRUE(DaeReadVec2Source(Child(parsed, 0), uvs));
        ASSERT_EQ(uvs.size(), 2u);
        EXPECT_EQ(uvs[1][0], 4.0);
        EXPECT_TRUE(DaeReadColorSource(Child(parsed, 1), colors));
        ASSERT_EQ(colors.size(), 2u);
        EXPECT_EQ(colors[1].Get(3), 0.75);
        EXPECT_FALSE(DaeReadMatrixSource(Child(parsed, 1), matrices));
        std::vector<std::int32_t> list = {9, 9, 9, 9};
        EXPECT_EQ(DaeTakeInts(Child(parsed, 2), list), 3);
        EXPECT_EQ(list, (std::vector<std::int32_t>{4, 5, -6}));
    }
    std::vector<std::int32_t> again;
    EXPECT_EQ(DaeTakeInts(Child(documents.mCaptured, 2), again), 0);
}

// Attributes the reader never reads, which the parse leaves out.
bool LeftOutAttribute(const xmlNode* element, const char* name) {
    static const char* const kLeftOut[][2] = {{"float_array", "id"},
                                              {"float_array", "count"},
                                              {"accessor", "source"},
                                              {"polylist", "count"}};
    for (const auto& pair : kLeftOut) {
        if (DaeIsNamed(element, pair[0]) && std::string(name) == pair[1]) return true;
    }
    return false;
}

// Every attribute of the element, read from the parse that keeps attributes beside the tree,
// as libxml2's own tree of the same text gives it, and nothing more.
void ExpectSameAttributes(const xmlNode* captured, const xmlNode* plain) {
    SCOPED_TRACE(DaeName(plain));
    ASSERT_TRUE(DaeIsNamed(captured, DaeName(plain)));
    for (const xmlAttr* attribute = plain->properties; attribute; attribute = attribute->next) {
        const char* name = reinterpret_cast<const char*>(attribute->name);
        if (LeftOutAttribute(plain, name)) continue;
        std::string gatheredCaptured;
        std::string gatheredPlain;
        const char* text = DaeAttributeText(captured, name, gatheredCaptured);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_STREQ(text, DaeAttributeText(plain, name, gatheredPlain)) << name;
        EXPECT_STREQ(DaeGetAttribute(captured, name).Buffer(),
                     DaeGetAttribute(plain, name).Buffer());
        EXPECT_TRUE(DaeHasAttribute(captured, name)) << name;
    }
    std::uint32_t count = 0;
    if (const char* const* kept = DaeKeptAttributes(captured, count)) {
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_TRUE(DaeHasAttribute(plain, kept[2 * i])) << kept[2 * i];
    }
    EXPECT_FALSE(DaeHasAttribute(captured, "absent"));
    std::string gathered;
    EXPECT_EQ(DaeAttributeText(captured, "absent", gathered), nullptr);
}

TEST(ColladaDaeParse, AttributesReadAsTheTreeOfTheSameTextHasThem) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<r xmlns=\"urn:r\" xmlns:x=\"urn:x\" version=\"1.4.1\">"
        "<node id=\"n1\" name=\"plain\" type=\"JOINT\"><translate sid=\"t\">1 2 3</translate>"
        "<node id=\"child\"/></node>"
        "<node id=\"a&amp;b\" name=\"&lt;&gt;&quot;&apos;\" sid=\"&#38;&#x41;&#66;\"/>"
        "<node id=\"tab\tline\nend \" name=\"\" type=\"  two  blanks  \"/>"
        "<node id=\"n\xc5\x93ud_\xc3\xa9\" name=\"\xe4\xb8\xad\"/>"
        "<node xml:id=\"xid\" x:id=\"prefixed\" name=\"with prefixed\"/>"
        "<instance_geometry url=\"#g0\"><bind_material><technique_common>"
        "<instance_material symbol=\"s\" target=\"#m\"/></technique_common></bind_material>"
        "</instance_geometry>"
        "<float_array id=\"fa\" count=\"2\" name=\"kept\" digits=\"6\">1 2</float_array>"
        "<polylist count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#v\" "
        "offset=\"0\"/>"
        "<vcount>3</vcount><p>0 1 2</p></polylist>"
        "</r>";
    Documents documents;
    ParseBothWays(document, documents);
    ASSERT_NE(documents.mCaptured, nullptr);
    ASSERT_NE(documents.mPlain, nullptr);
    // Both trees walked together, elements in document order.
    std::vector<std::pair<const xmlNode*, const xmlNode*>> pending = {
        {xmlDocGetRootElement(documents.mCaptured), xmlDocGetRootElement(documents.mPlain)}};
    int elements = 0;
    while (!pending.empty()) {
        const auto [captured, plain] = pending.back();
        pending.pop_back();
        ASSERT_NE(captured, nullptr) << DaeName(plain);
        ExpectSameAttributes(captured, plain);
        ++elements;
        const xmlNode* c = DaeFirstElement(captured);
        for (const xmlNode* p = DaeFirstElement(plain); p;
             p = DaeNextElement(p), c = DaeNextElement(c)) {
            pending.emplace_back(c, p);
        }
    }
    EXPECT_EQ(elements, 17);
}

// A kept attribute answers only to its whole name: not to a name it begins with, nor to one that
// begins with it, whichever of them comes first in the tag. Asked of both trees alike.
TEST(ColladaDaeParse, KeptAttributesAnswerToTheirWholeNameOnly) {
    Documents documents;
    ParseBothWays(
        "<?xml version=\"1.0\"?>\n<r><node idx=\"1\" id=\"2\" i=\"3\"/>"
        "<node i=\"4\" nam=\"5\"/></r>",
        documents);
    ASSERT_NE(documents.mCaptured, nullptr);
    ASSERT_NE(documents.mPlain, nullptr);
    const struct {
        int element;
        const char* name;
        const char* value;  // null: absent
    } cases[] = {{0, "idx", "1"},    {0, "id", "2"},     {0, "i", "3"}, {0, "idxy", nullptr},
                 {0, "", nullptr},   {1, "id", nullptr}, {1, "i", "4"}, {1, "name", nullptr},
                 {1, "na", nullptr}, {1, "nam", "5"}};
    for (const auto& c : cases) {
        for (xmlDoc* parsed : {documents.mCaptured, documents.mPlain}) {
            std::string gathered;
            const char* value = DaeAttributeText(Child(parsed, c.element), c.name, gathered);
            if (c.value) {
                EXPECT_STREQ(value, c.value) << c.name;
            } else {
                EXPECT_EQ(value, nullptr) << c.name;
            }
        }
    }
    std::uint32_t count = 0;
    EXPECT_NE(DaeKeptAttributes(Child(documents.mCaptured, 0), count), nullptr);
    EXPECT_EQ(count, 3u);
}

// The attributes of the elements still in the tree read as before while others are freed, in
// document order and out of it: many elements' attributes, some of them too long to share room
// with others', and the numbers of arrays among them.
TEST(ColladaDaeParse, AttributesStayWhileOtherElementsAreFreed) {
    std::string document = "<?xml version=\"1.0\"?>\n<COLLADA>";
    for (int i = 0; i < 600; ++i) {
        const std::string id = i % 97 == 5 ? std::string(1500 + i, 'a' + i % 26) : "n" + std::to_string(i);
        document += "<node id=\"" + id + "\" name=\"name " + std::to_string(i) + "\" sid=\"s\">"
                    "<instance_geometry url=\"#g" + std::to_string(i % 7) + "\"/>"
                    "<float_array count=\"2\">" + std::to_string(i) + " 1</float_array></node>";
    }
    document += "</COLLADA>";
    Documents documents;
    const TopElements top = ParseTopElements(document, documents);
    const std::vector<xmlNode*>& captured = top.captured;
    const std::vector<xmlNode*>& plain = top.plain;
    ASSERT_EQ(captured.size(), 600u);
    const auto expectSame = [&](std::size_t i) {
        SCOPED_TRACE(i);
        ExpectSameAttributes(captured[i], plain[i]);
        ExpectSameAttributes(DaeFirstElement(captured[i]), DaeFirstElement(plain[i]));
    };
    // Every third in order, then the rest from the end, checking those left at each step.
    std::vector<bool> freed(captured.size(), false);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < captured.size(); i += 3) order.push_back(i);
    for (std::size_t i = captured.size(); i-- > 0;) {
        if (i % 3 != 0) order.push_back(i);
    }
    for (std::size_t step = 0; step < order.size(); ++step) {
        DaeFreeElement(captured[order[step]]);
        freed[order[step]] = true;
        if (step % 50 != 0) continue;
        for (std::size_t i = 0; i < captured.size(); ++i) {
            if (!freed[i]) expectSame(i);
        }
    }
    EXPECT_EQ(Child(documents.mCaptured, 0), nullptr);
}

// Attribute names of many kinds, each kept for an element while the parse goes on to others
// and names more of them: every element's attributes read as the plain tree has them, before any
// element is freed and after half of them are.
TEST(ColladaDaeParse, AttributeNamesOfManyKindsStayWhileTheParseGoesOn) {
    std::string document = "<?xml version=\"1.0\"?>\n<COLLADA>";
    constexpr int kElements = 1500;
    for (int i = 0; i < kElements; ++i) {
        const std::string n = std::to_string(i);
        document += "<node id=\"n" + n + "\" a" + n + "=\"v" + n + "\" b" + std::to_string(i % 7) +
                    "=\"w\"><instance_geometry url=\"#g\" u" + n + "=\"x" + n + "\"/></node>";
    }
    document += "</COLLADA>";
    Documents documents;
    const TopElements top = ParseTopElements(document, documents);
    const std::vector<xmlNode*>& captured = top.captured;
    const std::vector<xmlNode*>& plain = top.plain;
    ASSERT_EQ(captured.size(), std::size_t(kElements));
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = round; i < captured.size(); i += 1 + round) {
            SCOPED_TRACE(i);
            ExpectSameAttributes(captured[i], plain[i]);
            ExpectSameAttributes(DaeFirstElement(captured[i]), DaeFirstElement(plain[i]));
            std::string gathered;
            const std::string n = std::to_string(i);
            const char* value = DaeAttributeText(captured[i], ("a" + n).c_str(), gathered);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::string(value), "v" + n);
        }
        for (std::size_t i = 0; round == 0 && i < captured.size(); i += 2) {
            DaeFreeElement(captured[i]);
        }
    }
}

// Every element's text, whole (DaeGetContent) and as the scanners read it (DaeContent), is the
// plain parse's, and so are the comments, instructions and sections it holds: a node's
// transforms with text in pieces, around comments and sections, with references, with an element
// inside, empty, and inside other elements whose whole text includes theirs.
TEST(ColladaDaeParse, TransformTextsReadAsTheTreeOfTheSameTextHasThem) {
    const std::string transforms[] = {
        "<translate>1 2 3</translate>",
        "<translate sid=\"t\">1.5 -2 3e2</translate><rotate sid=\"r\">0 0 1 45</rotate>",
        "<matrix>1 0 0 5\n 0 1 0 6\n\t0 0 1 7 0 0 0 1</matrix><scale>2 2 2</scale>",
        "<translate>1 <!-- between --> 2 3</translate>",
        "<translate><![CDATA[4 5 6]]></translate><rotate>0 1 0<![CDATA[ 9]]></rotate>",
        "<scale>&#49; &#x32; 3</scale><lookat>0 0 10 0 0 0 0 1 0</lookat>",
        "<translate>1 2 <?pi some?> 3</translate>",
        "<translate>1 <b>2</b> 3</translate><rotate><c/>0 0 1 5</rotate>",
        "<translate/><rotate></rotate><scale> </scale>",
        "<translate>" + std::string(70000, ' ') + "7 8 9</translate>",
        "<skew>45 1 0 0 0 1 0</skew><extra><translate>4 4 4</translate></extra>",
    };
    for (const std::string& inner : transforms) {
        const std::string text =
            "<?xml version=\"1.0\"?>\n<COLLADA><asset><title>t<node><translate>1 1 1</translate>"
            "</node></title></asset><library_visual_scenes><visual_scene><node id=\"a\">" +
            inner + "<node id=\"b\">" + inner + "</node></node></visual_scene>"
            "</library_visual_scenes></COLLADA>";
        Documents parsed;
        ParseBothWays(text, parsed);
        ASSERT_NE(parsed.mCaptured, nullptr) << inner;
        ASSERT_NE(parsed.mPlain, nullptr) << inner;
        std::vector<std::pair<const xmlNode*, const xmlNode*>> pending = {
            {xmlDocGetRootElement(parsed.mCaptured), xmlDocGetRootElement(parsed.mPlain)}};
        while (!pending.empty()) {
            const auto [captured, plain] = pending.back();
            pending.pop_back();
            const std::string label = inner.substr(0, 60) + " " + DaeName(plain);
            ASSERT_TRUE(DaeIsNamed(captured, DaeName(plain))) << label;
            EXPECT_STREQ(DaeGetContent(captured).Buffer(), DaeGetContent(plain).Buffer()) << label;
            EXPECT_STREQ(DaeContent(captured).Text(), DaeContent(plain).Text()) << label;
            std::vector<int> capturedKinds;
            std::vector<int> plainKinds;
            for (const xmlNode* c = captured->children; c; c = c->next) {
                if (c->type != XML_TEXT_NODE) capturedKinds.push_back(c->type);
            }
            for (const xmlNode* c = plain->children; c; c = c->next) {
                if (c->type != XML_TEXT_NODE) plainKinds.push_back(c->type);
            }
            EXPECT_EQ(capturedKinds, plainKinds) << label;
            const xmlNode* c = DaeFirstElement(captured);
            for (const xmlNode* p = DaeFirstElement(plain); p;
                 p = DaeNextElement(p), c = DaeNextElement(c)) {
                pending.emplace_back(c, p);
            }
        }
    }
}

// Each element's name and namespace (its URI and prefix) as a plain parse of the same text gives
// them, wherever the document declares, redeclares or undeclares its namespaces.
TEST(ColladaDaeParse, NamespacesAsTheTreeOfTheSameTextHasThem) {
    const std::string inner =
        "<asset/><visual_scene><node id=\"a\"><translate>1 2 3</translate></node>"
        "<node xmlns=\"urn:other\"><node><scale>1 1 1</scale></node></node>"
        "<node xmlns=\"\"><rotate>0 0 1 5</rotate></node>"
        "<node xmlns:y=\"urn:y\"><y:extra/><node/></node><node id=\"after\"/>"
        "<source><technique_common><accessor xmlns:p=\"urn:p\"><param name=\"X\"/>"
        "</accessor></technique_common></source><node id=\"last\"/></visual_scene>";
    const std::string documents[] = {
        "<COLLADA xmlns=\"urn:c\">" + inner + "</COLLADA>",
        "<COLLADA>" + inner + "</COLLADA>",
        "<c:COLLADA xmlns:c=\"urn:c\"><c:asset/><c:node><node/><c:node/></c:node></c:COLLADA>",
        "<COLLADA xmlns=\"urn:c\" xmlns:c=\"urn:c\"><c:node/><node><c:node/></node>" + inner +
            "</COLLADA>",
        "<COLLADA xmlns:c=\"urn:c\"><node/><c:node xmlns=\"urn:d\"><node/></c:node>" + inner +
            "</COLLADA>",
    };
    for (const std::string& text : documents) {
        Documents parsed;
        ParseBothWays("<?xml version=\"1.0\"?>\n" + text, parsed);
        ASSERT_NE(parsed.mCaptured, nullptr) << text;
        ASSERT_NE(parsed.mPlain, nullptr) << text;
        std::vector<std::pair<const xmlNode*, const xmlNode*>> pending = {
            {xmlDocGetRootElement(parsed.mCaptured), xmlDocGetRootElement(parsed.mPlain)}};
        const auto textOf = [](const xmlChar* value) {
            return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("-");
        };
        while (!pending.empty()) {
            const auto [captured, plain] = pending.back();
            pending.pop_back();
            // The parse leaves the params of an accessor out.
            if (DaeIsNamed(plain, "param")) continue;
            ASSERT_NE(captured, nullptr) << text << " " << DaeName(plain);
            const std::string label = text + " " + DaeName(plain);
            EXPECT_STREQ(DaeName(captured), DaeName(plain)) << label;
            ASSERT_EQ(captured->ns == nullptr, plain->ns == nullptr) << label;
            if (plain->ns) {
                EXPECT_EQ(textOf(captured->ns->href), textOf(plain->ns->href)) << label;
                EXPECT_EQ(textOf(captured->ns->prefix), textOf(plain->ns->prefix)) << label;
            }
            const xmlNode* c = DaeFirstElement(captured);
            for (const xmlNode* p = DaeFirstElement(plain); p;
                 p = DaeNextElement(p), c = DaeNextElement(c)) {
                pending.emplace_back(c, p);
            }
        }
    }
}

// What the parse does with an element depends on its name and its parent's: each element so
// treated, under the parent that makes it special and under one that does not, with the names
// written with and without a namespace prefix (an undeclared prefix makes another name).
enum class Treated { kLeftOut, kNumbers, kLists, kKeptText, kTextChild, kNoTextChild };

struct TreatedCase {
    const char* mInner;  // inside the root
    const char* mProbe;  // the one element of that name the check looks at
    Treated mTreated;
};

const xmlNode* FindNamed(const xmlNode* element, const char* name) {
    if (!element) return nullptr;
    if (DaeIsNamed(element, name)) return element;
    for (const xmlNode* child = DaeFirstElement(element); child; child = DaeNextElement(child)) {
        if (const xmlNode* found = FindNamed(child, name)) return found;
    }
    return nullptr;
}

bool HasTextChild(const xmlNode* element) {
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) return true;
    }
    return false;
}

TEST(ColladaDaeParse, ElementsTreatedByTheirNameAndTheirParents) {
    const TreatedCase cases[] = {
        {"<accessor><param name=\"X\">1</param></accessor>", "param", Treated::kLeftOut},
        {"<extra><param name=\"X\">1</param></extra>", "param", Treated::kTextChild},
        {"<node><translate>1 2 3</translate></node>", "translate", Treated::kKeptText},
        {"<node><rotate>0 0 1 5</rotate></node>", "rotate", Treated::kKeptText},
        {"<node><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>", "matrix",
         Treated::kKeptText},
        {"<node><scale>2 2 2</scale></node>", "scale", Treated::kKeptText},
        {"<node><lookat>0 0 1 0 0 0 0 1 0</lookat></node>", "lookat", Treated::kKeptText},
        {"<node><skew>45 1 0 0 0 1 0</skew></node>", "skew", Treated::kTextChild},
        {"<extra><translate>1 2 3</translate></extra>", "translate", Treated::kTextChild},
        {"<nodes><translate>1 2 3</translate></nodes>", "translate", Treated::kTextChild},
        {"<node xmlns:x=\"urn:x\"><x:translate>1 2 3</x:translate></node>", "translate",
         Treated::kKeptText},
        {"<x:node xmlns:x=\"urn:x\"><translate>1 2 3</translate></x:node>", "translate",
         Treated::kKeptText},
        {"<y:node><translate>1 2 3</translate></y:node>", "translate", Treated::kTextChild},
        {"<float_array count=\"2\">1 2</float_array>", "float_array", Treated::kNumbers},
        {"<int_array count=\"2\">1 2</int_array>", "int_array", Treated::kTextChild},
        {"<polylist count=\"1\"><vcount>3</vcount></polylist>", "vcount", Treated::kNumbers},
        {"<skin><vcount>3</vcount></skin>", "vcount", Treated::kTextChild},
        {"<polygons count=\"1\"><p>0 1 2</p></polygons>", "p", Treated::kLeftOut},
        {"<polygons count=\"1\"><p>0 1 2</p></polygons>", "polygons", Treated::kLists},
        {"<triangles count=\"1\"><p>0 1 2</p></triangles>", "p", Treated::kNumbers},
        {"<polylist>\n<p>0 1 2</p>\n</polylist>", "polylist", Treated::kNoTextChild},
        {"<node>\n<node/>\n</node>", "node", Treated::kNoTextChild},
        {"<visual_scene>\n<node/>\n</visual_scene>", "visual_scene", Treated::kNoTextChild},
        {"<library_geometries>\n<geometry><mesh>\n<vertices>\n<input/>\n</vertices>\n</mesh>"
         "</geometry>\n</library_geometries>", "vertices", Treated::kNoTextChild},
        {"<extra>\n<node/>\n</extra>", "extra", Treated::kTextChild},
        {"<nodes>\n<node/>\n</nodes>", "nodes", Treated::kTextChild},
    };
    for (const TreatedCase& c : cases) {
        SCOPED_TRACE(c.mInner);
        Documents parsed;
        ParseBothWays(std::string("<?xml version=\"1.0\"?>\n<COLLADA>") + c.mInner + "</COLLADA>",
                      parsed);
        ASSERT_NE(parsed.mCaptured, nullptr);
        const xmlNode* probe = FindNamed(xmlDocGetRootElement(parsed.mCaptured), c.mProbe);
        if (c.mTreated == Treated::kLeftOut) {
            EXPECT_EQ(probe, nullptr);
            continue;
        }
        ASSERT_NE(probe, nullptr);
        auto* element = const_cast<xmlNode*>(probe);
        EXPECT_EQ(DaeCaptured(element) != nullptr, c.mTreated == Treated::kNumbers);
        EXPECT_EQ(DaeCapturedLists(element) != nullptr, c.mTreated == Treated::kLists);
        EXPECT_EQ(DaeKeptText(element) != nullptr, c.mTreated == Treated::kKeptText);
        const bool textChild = c.mTreated == Treated::kTextChild;
        if (textChild || c.mTreated == Treated::kNoTextChild) {
            EXPECT_EQ(HasTextChild(element), textChild);
        }
    }
}

// The "node" and "visual_scene" elements counted while parsing, by their own names: prefixed
// ones among them, elements of other names not.
TEST(ColladaDaeParse, NodeElementsCountedWhileParsing) {
    Documents parsed;
    ParseBothWays(
        "<?xml version=\"1.0\"?><COLLADA xmlns:x=\"urn:x\"><visual_scene><node>"
        "<node/><x:node/><nodes/><node_/></node></visual_scene><x:visual_scene/>"
        "<library_nodes><node/></library_nodes><extra><node/></extra></COLLADA>",
        parsed);
    ASSERT_NE(parsed.mCaptured, nullptr);
    EXPECT_EQ(DaeNodeElementCount(parsed.mCaptured), 7);
    EXPECT_EQ(DaeNodeElementCount(parsed.mPlain), -1);
}

// The id table against a map keyed alike: keys that are prefixes of others, that differ only in
// their last byte or in length, the empty key, and enough of them to grow the table many times,
// once with room made first and once without.
TEST(ColladaDaeParse, IdTableFindsWhatAMapFinds) {
    std::vector<std::string> keys = {"", "g", "g1", "g10", "g1\x01", "G1", "node-12-mesh",
                                     std::string(200, 'x'), std::string(200, 'x') + "y"};
    std::mt19937 random(86);
    for (int i = 0; i < 5000; ++i) keys.push_back("n" + std::to_string(random() % 3000));
    for (const bool reserved : {false, true}) {
        ColladaIdTable<int> table;
        std::unordered_map<std::string, int> model;
        if (reserved) table.Reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto inserted = table.Insert(keys[i], static_cast<int>(i));
            const auto expected = model.emplace(keys[i], static_cast<int>(i));
            ASSERT_EQ(inserted.second, expected.second) << keys[i];
            // The first insertion of a key stays.
            ASSERT_EQ(*inserted.first, expected.first->second) << keys[i];
        }
        EXPECT_EQ(table.Size(), model.size());
        for (const auto& [key, value] : model) {
            const int* found = table.Find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, value) << key;
        }
        for (const char* absent : {"n3000", "g2", "g100", "x", "n-1"}) {
            EXPECT_EQ(table.Find(absent), nullptr) << absent;
        }
    }
}

// The uses of each geometry counted while parsing: instance urls and skin and morph sources,
// without the '#', none inside a geometry; a second take finds none.
TEST(ColladaDaeParse, GeometryUsesCountedWhileParsing) {
    Documents documents;
    ParseBothWays(
        "<?xml version=\"1.0\"?><COLLADA><library_geometries>"
        "<geometry id=\"a\"><instance_geometry url=\"#z\"/></geometry></library_geometries>"
        "<library_controllers><controller><skin source=\"#a\"/></controller>"
        "<controller><morph source=\"#b\"/></controller></library_controllers>"
        "<library_visual_scenes><visual_scene><node><instance_geometry url=\"#a\"/>"
        "<instance_geometry url=\"#b\"/><node><instance_geometry url=\"#a\"/></node></node>"
        "<node><instance_geometry/></node><node><instance_geometry url=\"#&#97;\"/>"
        "<instance_geometry xml:base=\"x\" url=\"#b\"/><instance_geometry url=\"#a&amp;\"/>"
        "</node></visual_scene></library_visual_scenes></COLLADA>",
        documents);
    ASSERT_NE(documents.mCaptured, nullptr);
    ColladaIdTable<int> uses = DaeTakeGeometryUses(documents.mCaptured);
    const std::pair<const char*, int> expected[] = {{"a", 4}, {"b", 3}, {"", 1}, {"a&", 1}};
    EXPECT_EQ(uses.Size(), std::size(expected));
    for (const auto& [id, count] : expected) {
        const int* found = uses.Find(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(*found, count) << id;
    }
    EXPECT_EQ(uses.Find("z"), nullptr);
    EXPECT_TRUE(DaeTakeGeometryUses(documents.mCaptured).Empty());
}

}  // namespace collada_dae_parse_test

namespace collada_dae_parse_test {

const char* Text(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

// Every node of the two trees side by side, in document order: each of the same type and name,
// on the same line, with the same namespace, and linked to its parent and neighbours alike.
void ExpectSameTree(const xmlNode* captured, const xmlNode* plain, const std::string& label) {
    const auto nameOf = [](const xmlNode* node) {
        return node ? std::string(node->name ? reinterpret_cast<const char*>(node->name) : "#")
                    : std::string("-");
    };
    std::vector<std::pair<const xmlNode*, const xmlNode*>> pending = {{captured, plain}};
    while (!pending.empty()) {
        const auto [c, p] = pending.back();
        pending.pop_back();
        const std::string at = label + " at " + nameOf(p) + " line " + std::to_string(p->line);
        ASSERT_NE(c, nullptr) << at;
        EXPECT_EQ(c->type, p->type) << at;
        EXPECT_EQ(nameOf(c), nameOf(p)) << at;
        EXPECT_EQ(c->line, p->line) << at;
        EXPECT_EQ(c->doc != nullptr, p->doc != nullptr) << at;
        EXPECT_EQ(nameOf(c->parent), nameOf(p->parent)) << at;
        EXPECT_EQ(nameOf(c->prev), nameOf(p->prev)) << at;
        EXPECT_EQ(nameOf(c->next), nameOf(p->next)) << at;
        EXPECT_EQ(nameOf(c->last), nameOf(p->last)) << at;
        if (c->prev) {
            EXPECT_EQ(c->prev->next, c) << at;
        }
        if (c->parent && !c->next) {
            EXPECT_EQ(c->parent->last, c) << at;
        }
        ASSERT_EQ(c->ns == nullptr, p->ns == nullptr) << at;
        if (p->ns && p->ns->href) {
            EXPECT_STREQ(Text(c->ns->href), Text(p->ns->href)) << at;
        }
        if (p->type == XML_TEXT_NODE) {
            EXPECT_STREQ(Text(c->content), Text(p->content)) << at;
        }
        const xmlNode* cc = c->children;
        for (const xmlNode* pc = p->children; pc; pc = pc->next, cc = cc ? cc->next : nullptr) {
            pending.emplace_back(cc, pc);
        }
        EXPECT_EQ(cc, nullptr) << at << ": more children than the plain tree's";
    }
}

// Elements the parse makes itself and those it leaves to libxml2 (attributes it cannot keep,
// namespaces declared or prefixed, text, comments and instructions between them) make the same
// tree as a plain parse, on every line.
TEST(ColladaDaeParse, ElementsMadeAsThePlainTreeHasThem) {
    const std::string many = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "<b" + std::to_string(i % 7) + "/>\n";
        return text;
    }();
    const std::string documents[] = {
        "<a><b/><c>text</c><d><e/><e/>tail</d></a>",
        "<a>\n <b>\n  <c/>\n </b>\n <!-- note --> <b x=\"1\"/>\n<?pi data?>\n<c/></a>",
        "<a xmlns=\"urn:a\"><b><c/></b><x:d xmlns:x=\"urn:x\"><e/><x:e/></x:d><f/></a>",
        "<a><b xmlns=\"urn:b\"><c/></b><c xml:lang=\"en\"><d/></c><e y=\"&amp;\"/></a>",
        "<a>" + many + "</a>",
    };
    for (const std::string& text : documents) {
        Documents parsed;
        ParseBothWays("<?xml version=\"1.0\"?>\n" + text, parsed);
        ASSERT_NE(parsed.mCaptured, nullptr) << text;
        ASSERT_NE(parsed.mPlain, nullptr) << text;
        ExpectSameTree(xmlDocGetRootElement(parsed.mCaptured), xmlDocGetRootElement(parsed.mPlain),
                       text.substr(0, 60));
    }
}

// The uses counted for each sequence of instances, one instance per letter ('-' for an
// instance whose attributes libxml2 keeps), against a plain count: repeated references, a
// reference met again after others, and many references between two of the same.
TEST(ColladaDaeParse, GeometryUsesOfRepeatedReferencesCounted) {
    const std::vector<std::vector<std::string>> sequences = {
        {"a", "a", "a"},
        {"a", "a", "b", "a", "a"},
        {"a", "-b", "b", "-b", "a", "a"},
        {"b", "-b", "-b", "b"},
        [] {
            std::vector<std::string> uses = {"x", "x"};
            for (int i = 0; i < 200; ++i) uses.push_back("g" + std::to_string(i));
            uses.insert(uses.end(), {"x", "x", "g199", "g199", "g0"});
            return uses;
        }(),
        [] {
            std::vector<std::string> uses = {"a"};
            for (int i = 0; i < 100; ++i) uses.push_back("-g" + std::to_string(i));
            uses.insert(uses.end(), {"a", "-g5", "a"});
            return uses;
        }(),
    };
    for (const auto& sequence : sequences) {
        std::string document =
            "<?xml version=\"1.0\"?><COLLADA><library_visual_scenes>"
            "<visual_scene><node>";
        std::unordered_map<std::string, int> expected;
        std::string label;
        for (const std::string& use : sequence) {
            const bool plain = use[0] == '-';
            const std::string id = plain ? use.substr(1) : use;
            document += std::string("<instance_geometry ") + (plain ? "xml:base=\"x\" " : "") +
                        "url=\"#" + id + "\"/>";
            ++expected[id];
            label += use + " ";
        }
        document += "</node></visual_scene></library_visual_scenes></COLLADA>";
        Documents parsed;
        ParseBothWays(document, parsed);
        ASSERT_NE(parsed.mCaptured, nullptr) << label;
        ColladaIdTable<int> uses = DaeTakeGeometryUses(parsed.mCaptured);
        EXPECT_EQ(uses.Size(), expected.size()) << label;
        for (const auto& [id, count] : expected) {
            const int* found = uses.Find(id);
            ASSERT_NE(found, nullptr) << label << id;
            EXPECT_EQ(*found, count) << label << id;
        }
    }
}

// Elements of every kind of content freed one at a time, from the middle, the front and the end
// of their parent, each with what it holds (text, comments, instructions, CDATA, attributes the
// parse keeps and those libxml2 keeps, namespaces declared and used, elements nested deeply):
// what is left is the plain tree less the same elements, and nothing is freed twice or kept.
TEST(ColladaDaeParse, ElementsOfEveryContentFreedAlone) {
    const std::string kinds[] = {
        "<e>text<!-- c --><f/><?pi x?>more</e>",
        "<e><![CDATA[data]]><f><g><h>deep</h></g></f></e>",
        "<e xml:base=\"b\" a=\"1\"><f xml:lang=\"en\">t</f><f b=\"&amp;\"/></e>",
        "<e xmlns:x=\"urn:x\"><x:f x:a=\"1\"><g/></x:f>text</e>",
        "<e xmlns=\"urn:e\"><f a=\"1\"/><f/></e>",
        "<e id=\"i\"/>",
        "<e>\n <f>\n  <g/>\n </f>\n</e>",
    };
    std::string document = "<?xml version=\"1.0\"?>\n<COLLADA>";
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        for (const std::string& kind : kinds) document += kind + "\n";
    }
    document += "</COLLADA>";
    Documents documents;
    const TopElements top = ParseTopElements(document, documents);
    ASSERT_EQ(top.captured.size(), top.plain.size());
    const std::size_t count = top.captured.size();
    std::vector<std::size_t> order;
    for (std::size_t i = count / 2; i < count; i += 2) order.push_back(i);
    for (std::size_t i = 0; i < count / 2; i += 3) order.push_back(i);
    order.push_back(count - 1);
    for (std::size_t step = 0; step < order.size(); ++step) {
        const std::size_t i = order[step];
        // The last element may have been freed already.
        if (std::count(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(step), i)) {
            continue;
        }
        DaeFreeElement(top.captured[i]);
        xmlUnlinkNode(top.plain[i]);
        xmlFreeNode(top.plain[i]);
    }
    ExpectSameTree(xmlDocGetRootElement(documents.mCaptured),
                   xmlDocGetRootElement(documents.mPlain), "after freeing");
}

}  // namespace collada_dae_parse_test
