#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <libxml/parser.h>

#include "formats/collada/kviz_collada_dae_internal.h"

namespace {

const char* Text(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// Text and CDATA of the node's children, entity references left out. Appending to one string
// keeps a text split over several nodes whole.
void AppendChildText(const xmlNode* node, std::string& out) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content) out += Text(child->content);
        }
    }
}

// The subtree's text in document order, without recursion (libxml2 bounds the depth, but a
// walk that needs no stack is cheaper still).
void AppendSubtreeText(const xmlNode* root, std::string& out) {
    const xmlNode* node = root->children;
    while (node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out += Text(node->content);
        }
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) {
            node = node->parent;
            if (node == root) return;
        }
        if (node) node = node->next;
    }
}

const xmlAttr* FindAttribute(const xmlNode* element, const char* name) {
    if (!element || !name || element->type != XML_ELEMENT_NODE) return nullptr;
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (attribute->name && std::strcmp(Text(attribute->name), name) == 0) return attribute;
    }
    return nullptr;
}

// 10^exponent by repeated squaring; a negative exponent divides.
double PowerOfTen(std::int64_t exponent) {
    const bool negative = exponent < 0;
    std::uint64_t bits =
        negative ? static_cast<std::uint64_t>(-exponent) : static_cast<std::uint64_t>(exponent);
    double result = 1.0;
    double square = 10.0;
    while (bits != 0 && result != 0.0 && !std::isinf(result)) {
        if (bits & 1u) result *= square;
        square *= square;
        bits >>= 1;
    }
    return negative ? 1.0 / result : result;
}

// Rounds to single precision; a value beyond it becomes an infinity rather than an undefined
// conversion.
double ToSingle(double value) {
    if (std::isnan(value)) return 0.0;
    if (value > FLT_MAX) return std::numeric_limits<double>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<float>(value));
}

// The exponent digits of a number, read inside its own token: an exponent never reaches into the
// token after it.
std::int64_t ScanExponent(const char*& p) {
    std::int64_t value = 0;
    bool negative = false;
    for (; *p && !IsBlank(*p); ++p) {
        if (*p == '-') {
            negative = !negative;
        } else if (*p >= '0' && *p <= '9') {
            if (value < 100000) value = value * 10 + (*p - '0');
        }
    }
    return negative ? -value : value;
}

// A strictly decimal, non-negative attribute value; false for anything else.
bool ParseCount(const KString& text, std::int64_t& value) {
    if (text.IsEmpty()) return false;
    value = 0;
    for (int i = 0; i < text.GetLen(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        if (value > (std::int64_t(1) << 40)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The content of the source's array of the value type.
DaeContent ArrayText(const xmlNode* source, const char* valueType) {
    return DaeContent(DaeFindArray(source, valueType));
}

}  // namespace

// ---- parsing ----

namespace {

struct ParseGuard {
    startElementNsSAX2Func mStart = nullptr;
};

void Refuse(xmlParserCtxt* context) {
    context->wellFormed = 0;
    xmlStopParser(context);
}

void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Refuse(static_cast<xmlParserCtxt*>(context));
}

void StartElementWithinDepth(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaulted, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    if (parser->nameNr > kDaeMaxElementDepth) {
        Refuse(parser);
        return;
    }
    const auto* guard = static_cast<const ParseGuard*>(parser->_private);
    guard->mStart(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                  defaulted, attributes);
}

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

}  // namespace

xmlDoc* DaeParseFile(const char* fileName) {
    if (!fileName) return nullptr;
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context || !context->sax) return nullptr;
    ParseGuard guard;
    guard.mStart = context->sax->startElementNs;
    if (!guard.mStart) return nullptr;
    context->sax->startElementNs = &StartElementWithinDepth;
    context->sax->entityDecl = &RefuseEntity;
    context->_private = &guard;
    // XML_PARSE_HUGE lifts the size limits on texts; entities are never substituted, and the
    // declarations that could make them are refused above.
    xmlDoc* document = xmlCtxtReadFile(
        context.get(), fileName, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (document && !context->wellFormed) {
        xmlFreeDoc(document);
        document = nullptr;
    }
    return document;
}

// ---- walking ----

xmlNode* DaeFirstElement(const xmlNode* parent) {
    if (!parent) return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) return child;
    }
    return nullptr;
}

xmlNode* DaeNextElement(const xmlNode* element) {
    if (!element) return nullptr;
    for (xmlNode* next = element->next; next; next = next->next) {
        if (next->type == XML_ELEMENT_NODE) return next;
    }
    return nullptr;
}

bool DaeIsNamed(const xmlNode* node, const char* name) {
    return node && name && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(Text(node->name), name) == 0;
}

const char* DaeName(const xmlNode* element) {
    return element && element->name ? Text(element->name) : "";
}

// ---- reading ----

KString DaeGetAttribute(const xmlNode* element, const char* name) {
    const xmlAttr* attribute = FindAttribute(element, name);
    if (!attribute) return KString();
    const xmlNode* child = attribute->children;
    // The usual case, one text node, is copied straight.
    if (child && !child->next && child->type == XML_TEXT_NODE) {
        return KString(child->content ? Text(child->content) : "");
    }
    std::string text;
    AppendChildText(reinterpret_cast<const xmlNode*>(attribute), text);
    return KString(text.c_str());
}

bool DaeHasAttribute(const xmlNode* element, const char* name) {
    return FindAttribute(element, name) != nullptr;
}

DaeContent::DaeContent(const xmlNode* element) {
    if (!element) return;
    const xmlNode* only = element->children;
    const bool single = only && !only->next && only->type == XML_TEXT_NODE && only->content;
    if (single) {
        mInPlace = reinterpret_cast<const char*>(only->content);
    } else {
        AppendSubtreeText(element, mGathered);
    }
}

void DaeReleaseContent(xmlNode* element) {
    if (!element) return;
    for (xmlNode* child = element->children; child;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
}

KString DaeGetContent(const xmlNode* element) {
    if (!element) return KString();
    std::string text;
    AppendSubtreeText(element, text);
    return KString(text.c_str(), static_cast<int>(text.size()));
}

DaeUrl DaeGetUrl(const xmlNode* element) {
    DaeUrl url;
    url.mUrl = DaeGetAttribute(element, "url");
    const int hash = url.mUrl.Find('#');
    if (hash >= 0) url.mFragment = url.mUrl.Mid(hash + 1);
    return url;
}

int DaeGetOffset(const xmlNode* input) {
    const KString offset = DaeGetAttribute(input, "offset");
    const char* cursor = offset.Buffer();
    return offset.IsEmpty() ? 0 : DaeNextInt(cursor);
}

xmlNode* DaeFindChildByName(const xmlNode* parent, const char* name) {
    for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
        if (DaeIsNamed(child, name)) return child;
    }
    return nullptr;
}

xmlNode* DaeFindChildByNames(const xmlNode* parent, std::initializer_list<const char*> names) {
    for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
        for (const char* name : names) {
            if (DaeIsNamed(child, name)) return child;
        }
    }
    return nullptr;
}

void DaeFindChildrenByName(const xmlNode* parent, const char* name, std::vector<xmlNode*>& found) {
    for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
        if (DaeIsNamed(child, name)) found.push_back(child);
    }
}

xmlNode* DaeFindChildById(const xmlNode* parent, const char* id) {
    if (!id) return nullptr;
    for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
        const KString childId = DaeGetAttribute(child, "id");
        if (!childId.IsEmpty() && childId == id) return child;
    }
    return nullptr;
}

xmlNode* DaeFindTechniqueCommon(const xmlNode* parent) {
    return DaeFindChildByName(parent, "technique_common");
}

xmlNode* DaeFindFirstTechnique(const xmlNode* parent) {
    return DaeFindChildByName(parent, "technique");
}

xmlNode* DaeFindTechnique(const xmlNode* parent, const char* profile) {
    for (xmlNode* child = DaeFirstElement(parent); child; child = DaeNextElement(child)) {
        if (DaeIsNamed(child, "technique") && DaeGetAttribute(child, "profile") == profile) {
            return child;
        }
    }
    return nullptr;
}

xmlNode* DaeGetAccessor(const xmlNode* source) {
    return DaeFindChildByName(DaeFindTechniqueCommon(source), "accessor");
}

KString DaeArrayElementName(const char* valueType) {
    static const char* const kNames[][2] = {{"float", "float_array"},
                                            {"name", "Name_array"},
                                            {"int", "int_array"},
                                            {"bool", "bool_array"}};
    for (const auto& entry : kNames) {
        if (valueType && std::strcmp(valueType, entry[0]) == 0) return KString(entry[1]);
    }
    return KString();
}

xmlNode* DaeFindArray(const xmlNode* source, const char* valueType) {
    const KString typed = DaeArrayElementName(valueType);
    // References to elements (morph targets among them) are names too.
    const bool names = typed == "Name_array";
    for (xmlNode* child = DaeFirstElement(source); child; child = DaeNextElement(child)) {
        if (DaeIsNamed(child, "array") || (!typed.IsEmpty() && DaeIsNamed(child, typed.Buffer())) ||
            (names && DaeIsNamed(child, "IDREF_array"))) {
            return child;
        }
    }
    return nullptr;
}

// ---- scanning ----

std::int32_t DaeNextInt(const char*& cursor) {
    if (!cursor) return 0;
    // One past the int32 range, so that the most negative value stays representable.
    constexpr std::int64_t kLimit = std::int64_t(1) << 31;
    const char* p = cursor;
    std::int64_t value = 0;
    std::int64_t sign = 1;
    bool started = false;
    for (; *p; ++p) {
        const char c = *p;
        if (started && (c == ' ' || c == '\t' || c == '\n')) break;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > kLimit) value = kLimit;
            started = true;
        } else if (c == '-') {
            sign = -sign;
            started = true;
        }
    }
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    cursor = p;
    const std::int64_t result = sign * value;
    if (result > INT32_MAX) return INT32_MAX;
    if (result < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(result);
}

double DaeNextDouble(const char*& cursor) {
    if (!cursor || !*cursor) return 0.0;
    const char* p = SkipBlanks(cursor);
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    double value = 0.0;
    double divisor = 0.0;
    std::int64_t exponent = 0;
    // A '+' is not part of a number: it ends it at 0.
    for (; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10.0 + (c - '0');
            divisor *= 10.0;
        } else if (c == '.') {
            divisor = 1.0;
        } else if (c == 'e' || c == 'E') {
            ++p;
            exponent = ScanExponent(p);
            break;
        } else {
            break;
        }
    }
    if (divisor != 0.0) value /= divisor;
    value *= sign;
    if (exponent != 0) value *= PowerOfTen(exponent);
    while (*p && !IsBlank(*p)) ++p;
    cursor = SkipBlanks(p);
    return ToSingle(value);
}

KString DaeNextToken(const char*& cursor) {
    if (!cursor) return KString();
    const char* start = SkipBlanks(cursor);
    const char* end = start;
    while (*end && !IsBlank(*end)) ++end;
    cursor = SkipBlanks(end);
    return KString(start, static_cast<int>(end - start));
}

void DaeNextMatrix(const char*& cursor, KVizAffineMatrix& matrix) {
    for (int k = 0; k < 16; ++k) matrix.mData[k % 4][k / 4] = DaeNextDouble(cursor);
}

bool DaeTextRemains(const char* cursor) {
    return cursor && *SkipBlanks(cursor) != '\0';
}

void DaeParseColorValues(const char* text, double values[4]) {
    for (int i = 0; i < 4; ++i) values[i] = 1.0;
    if (!text || !*text) return;
    const char* cursor = text;
    for (int i = 0; i < 3; ++i) values[i] = DaeNextDouble(cursor);
    if (DaeTextRemains(cursor)) values[3] = DaeNextDouble(cursor);
}

KVizColorRGBA DaeParseColor(const char* text) {
    double values[4];
    DaeParseColorValues(text, values);
    return KVizColorRGBA(values[0], values[1], values[2], values[3]);
}

// ---- typed readers ----

namespace {

// Overwrites the items in place, then appends, one item per ReadOne while text remains.
template <class T, class ReadOne>
int ReadItems(const char* text, std::vector<T>& items, ReadOne readOne) {
    if (!text) return 0;
    const char* cursor = text;
    std::size_t read = 0;
    while (DaeTextRemains(cursor)) {
        const T item = readOne(cursor);
        if (read < items.size()) {
            items[read] = item;
        } else {
            items.push_back(item);
        }
        ++read;
    }
    return static_cast<int>(read);
}

}  // namespace

int DaeReadInts(const char* text, std::vector<std::int32_t>& items) {
    return ReadItems(text, items, [](const char*& c) { return DaeNextInt(c); });
}

int DaeReadDoubles(const char* text, std::vector<double>& items) {
    return ReadItems(text, items, [](const char*& c) { return DaeNextDouble(c); });
}

int DaeReadVec2s(const char* text, std::vector<KVizVec2>& items, int stride) {
    if (stride < 2) stride = 2;
    return ReadItems(text, items, [stride](const char*& c) {
        const double u = DaeNextDouble(c);
        const double v = DaeNextDouble(c);
        // The values skipped are bounded by the text left, not by the stride a document claims.
        for (int i = 2; i < stride && DaeTextRemains(c); ++i) DaeNextDouble(c);
        return KVizVec2(u, v);
    });
}

int DaeReadVec3s(const char* text, std::vector<KVizVec4>& items) {
    return ReadItems(text, items, [](const char*& c) {
        const double x = DaeNextDouble(c);
        const double y = DaeNextDouble(c);
        const double z = DaeNextDouble(c);
        return KVizVec4(x, y, z, 0.0);
    });
}

int DaeReadRgbColors(const char* text, std::vector<KVizColorRGBA>& items) {
    return ReadItems(text, items, [](const char*& c) {
        const double r = DaeNextDouble(c);
        const double g = DaeNextDouble(c);
        const double b = DaeNextDouble(c);
        return KVizColorRGBA(r, g, b, 1.0);
    });
}

int DaeReadRgbaColors(const char* text, std::vector<KVizColorRGBA>& items) {
    return ReadItems(text, items, [](const char*& c) {
        const double r = DaeNextDouble(c);
        const double g = DaeNextDouble(c);
        const double b = DaeNextDouble(c);
        const double a = DaeNextDouble(c);
        return KVizColorRGBA(r, g, b, a);
    });
}

int DaeReadNames(const char* text, std::vector<KString>& items) {
    return ReadItems(text, items, [](const char*& c) { return DaeNextToken(c); });
}

int DaeReadMatrices(const char* text, std::vector<KVizAffineMatrix>& items) {
    if (!text) return 0;
    const char* cursor = text;
    int read = 0;
    while (DaeTextRemains(cursor)) {
        KVizAffineMatrix matrix;
        DaeNextMatrix(cursor, matrix);
        items.push_back(matrix);
        ++read;
    }
    return read;
}

// ---- source readers ----

bool DaeGetAccessorCount(const xmlNode* accessor, std::int64_t& count, std::int64_t& stride) {
    count = 0;
    stride = 1;
    const KString countText = DaeGetAttribute(accessor, "count");
    if (!countText.IsEmpty() && !ParseCount(countText, count)) count = 0;
    if (DaeHasAttribute(accessor, "stride")) {
        return ParseCount(DaeGetAttribute(accessor, "stride"), stride);
    }
    return true;
}

namespace {

// The accessor's count and stride; false when they cannot describe any array.
bool SourceShape(const xmlNode* source, std::int64_t& count, std::int64_t& stride) {
    if (!source) return false;
    return DaeGetAccessorCount(DaeGetAccessor(source), count, stride);
}

}  // namespace

bool DaeReadFloatSource(const xmlNode* source, std::vector<double>& values) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    values.clear();
    const std::int64_t read = DaeReadDoubles(ArrayText(source, "float").Text(), values);
    return read == count * stride;
}

bool DaeReadMatrixSource(const xmlNode* source, std::vector<KVizAffineMatrix>& matrices) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    const std::int64_t read = DaeReadMatrices(ArrayText(source, "float").Text(), matrices);
    return read == count;
}

bool DaeReadVec2Source(const xmlNode* source, std::vector<KVizVec2>& vectors) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride) || stride < 2 || stride > INT32_MAX) return false;
    vectors.clear();
    const std::int64_t read =
        DaeReadVec2s(ArrayText(source, "float").Text(), vectors, static_cast<int>(stride));
    return read == count;
}

bool DaeReadVec3Source(const xmlNode* source, std::vector<KVizVec4>& vectors) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    vectors.clear();
    const std::int64_t read = DaeReadVec3s(ArrayText(source, "float").Text(), vectors);
    return read == count;
}

bool DaeReadColorSource(const xmlNode* source, std::vector<KVizColorRGBA>& colors) {
    if (!source) return false;
    const xmlNode* accessor = DaeGetAccessor(source);
    std::int64_t count = 0;
    std::int64_t stride = 4;
    if (accessor) {
        if (!DaeGetAccessorCount(accessor, count, stride)) return false;
        if (!DaeHasAttribute(accessor, "stride")) stride = 4;
    }
    if (stride != 3 && stride != 4) return false;
    if (!accessor || !DaeHasAttribute(accessor, "count")) return true;
    colors.clear();
    const DaeContent text = ArrayText(source, "float");
    const std::int64_t read = stride == 3 ? DaeReadRgbColors(text.Text(), colors)
                                          : DaeReadRgbaColors(text.Text(), colors);
    return read == count;
}

bool DaeReadNameSource(const xmlNode* source, std::vector<KString>& names) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    names.clear();
    const std::int64_t read = DaeReadNames(ArrayText(source, "name").Text(), names);
    return read == count * stride;
}
