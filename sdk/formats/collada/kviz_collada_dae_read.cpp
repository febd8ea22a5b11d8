#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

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

// The text the parse kept beside the element (a transform's), appended; it stands before anything
// else the element holds.
void AppendKeptText(const xmlNode* element, std::string& out) {
    std::size_t length = 0;
    if (const char* kept = DaeKeptText(element, length)) out.append(kept, length);
}

// The subtree's text in document order, without recursion (libxml2 bounds the depth, but a
// walk that needs no stack is cheaper still).
void AppendSubtreeText(const xmlNode* root, std::string& out) {
    AppendKeptText(root, out);
    const xmlNode* node = root->children;
    while (node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out += Text(node->content);
        }
        if (node->type == XML_ELEMENT_NODE) AppendKeptText(node, out);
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

// Where an attribute stands: among those the parse kept (its value then in mKept), or on the
// element's node (mNode); neither when it is absent.
struct AttributeAt {
    const char* mKept = nullptr;
    const xmlAttr* mNode = nullptr;
    bool Found() const { return mKept || mNode; }
};

const xmlAttr* FindAttribute(const xmlNode* element, const char* name);

AttributeAt LocateAttribute(const xmlNode* element, const char* name) {
    AttributeAt at;
    bool kept = false;
    if (name) at.mKept = DaeKeptAttribute(element, name, kept);
    if (!kept) at.mNode = FindAttribute(element, name);
    return at;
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

// Hands the attribute's value, as DaeAttributeText gives it, to use.
template <class Use>
auto WithAttributeText(const xmlNode* element, const char* name, Use use) {
    std::string gathered;
    return use(DaeAttributeText(element, name, gathered));
}

// A strictly decimal, non-negative attribute value; false for anything else.
bool ParseCount(const char* text, std::int64_t& value) {
    if (!text || !*text) return false;
    value = 0;
    for (; *text; ++text) {
        const char c = *text;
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

const char* DaeName(const xmlNode* element) {
    return element && element->name ? Text(element->name) : "";
}

// ---- reading ----

KString DaeGetAttribute(const xmlNode* element, const char* name) {
    const AttributeAt at = LocateAttribute(element, name);
    if (at.mKept) return KString(at.mKept);
    const xmlAttr* attribute = at.mNode;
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

const char* DaeAttributeText(const xmlNode* element, const char* name, std::string& gathered) {
    const AttributeAt at = LocateAttribute(element, name);
    if (at.mKept) return at.mKept;
    const xmlAttr* attribute = at.mNode;
    if (!attribute) return nullptr;
    const xmlNode* child = attribute->children;
    if (child && !child->next && child->type == XML_TEXT_NODE) {
        return child->content ? Text(child->content) : "";
    }
    gathered.clear();
    AppendChildText(reinterpret_cast<const xmlNode*>(attribute), gathered);
    return gathered.c_str();
}

bool DaeHasAttribute(const xmlNode* element, const char* name) {
    return LocateAttribute(element, name).Found();
}

DaeContent::DaeContent(const xmlNode* element) {
    if (!element) return;
    const char* kept = DaeKeptText(element);
    if (kept && !element->children) {
        mInPlace = kept;
        return;
    }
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
    if (hash >= 0) url.mFragment = url.mUrl.Buffer() + hash + 1;
    return url;
}

int DaeGetOffset(const xmlNode* input) {
    return WithAttributeText(input, "offset", [](const char* offset) {
        return offset && *offset ? DaeNextInt(offset) : 0;
    });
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
        const bool same = WithAttributeText(child, "id", [id](const char* childId) {
            return childId && *childId && std::strcmp(childId, id) == 0;
        });
        if (same) return child;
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

namespace {

const char* ArrayElementName(const char* valueType) {
    static const char* const kNames[][2] = {{"float", "float_array"},
                                            {"name", "Name_array"},
                                            {"int", "int_array"},
                                            {"bool", "bool_array"}};
    for (const auto& entry : kNames) {
        if (valueType && std::strcmp(valueType, entry[0]) == 0) return entry[1];
    }
    return nullptr;
}

}  // namespace

KString DaeArrayElementName(const char* valueType) {
    const char* name = ArrayElementName(valueType);
    return name ? KString(name) : KString();
}

xmlNode* DaeFindArray(const xmlNode* source, const char* valueType) {
    const char* typed = ArrayElementName(valueType);
    // References to elements (morph targets among them) are names too.
    const bool names = typed && std::strcmp(typed, "Name_array") == 0;
    for (xmlNode* child = DaeFirstElement(source); child; child = DaeNextElement(child)) {
        if (DaeIsNamed(child, "array") || (typed && DaeIsNamed(child, typed)) ||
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
    const char* start = SkipBlanks(cursor);
    const char* end = start;
    while (*end && !IsBlank(*end)) ++end;
    cursor = SkipBlanks(end);
    return DaeTokenDouble(start, end);
}

namespace {

// The powers of ten a short decimal divides by; each is exact in a double.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
// Tokens up to this long hold fewer digits than a double holds exactly (10^15 < 2^53), and at
// most one fewer after a point.
constexpr std::ptrdiff_t kShortToken = 15;
static_assert(std::size(kPowersOfTen) == kShortToken, "a power for every length of fraction");

// The usual token, short, of digits with an optional '-' before them and at most one '.' among
// them, read in integers: the general loop below reads such a token as the same exact integer
// over the same exact power of ten, and one division gives the very same double. False for any
// other token (an exponent, a foreign character, a long one), which the loop reads.
bool ShortDecimal(const char* p, const char* end, double& value) {
    if (end - p > kShortToken) return false;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    std::int64_t digits = 0;
    const char* point = nullptr;
    for (const char* at = p; at < end; ++at) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*at)) - '0';
        if (digit < 10) {
            digits = digits * 10 + digit;
        } else if (*at == '.' && !point) {
            point = at;
        } else {
            return false;
        }
    }
    value = static_cast<double>(digits);
    if (point) value /= kPowersOfTen[end - point - 1];
    if (negative) value = -value;
    value = static_cast<double>(static_cast<float>(value));
    return true;
}

}  // namespace

double DaeTokenDouble(const char* p, const char* end) {
    double plain = 0.0;
    if (ShortDecimal(p, end, plain)) return plain;
    double sign = 1.0;
    if (p < end && *p == '-') {
        sign = -1.0;
        ++p;
    }
    double value = 0.0;
    double divisor = 0.0;
    std::int64_t exponent = 0;
    bool negativeExponent = false;
    // A '+' is not part of a number: it ends it at 0.
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10.0 + (c - '0');
            divisor *= 10.0;
        } else if (c == '.') {
            divisor = 1.0;
        } else if (c == 'e' || c == 'E') {
            // The exponent's digits and signs are gathered to the token's end, never beyond it.
            for (++p; p < end; ++p) {
                if (*p == '-') {
                    negativeExponent = !negativeExponent;
                } else if (*p >= '0' && *p <= '9' && exponent < 100000) {
                    exponent = exponent * 10 + (*p - '0');
                }
            }
            break;
        } else {
            break;
        }
    }
    if (divisor != 0.0) value /= divisor;
    value *= sign;
    if (exponent != 0) value *= PowerOfTen(negativeExponent ? -exponent : exponent);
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

// A float array's numbers as the parser read them: one value per token of its text, so that a
// reader steps through them exactly as through the text.
struct CapturedCursor {
    const float* mAt;
    const float* mEnd;
};

bool Remains(const char* cursor) {
    return DaeTextRemains(cursor);
}

bool Remains(const CapturedCursor& cursor) {
    return cursor.mAt < cursor.mEnd;
}

double NextDouble(const char*& cursor) {
    return DaeNextDouble(cursor);
}

double NextDouble(CapturedCursor& cursor) {
    return cursor.mAt < cursor.mEnd ? *cursor.mAt++ : 0.0;
}

// The captured numbers are counted: the items they make are held from the start.
template <class T>
void ReserveItems(const char*, std::vector<T>&, std::size_t) {}

template <class T>
void ReserveItems(const CapturedCursor& cursor, std::vector<T>& items, std::size_t valuesPerItem) {
    const auto values = static_cast<std::size_t>(cursor.mEnd - cursor.mAt);
    items.reserve(std::max(items.size(), (values + valuesPerItem - 1) / valuesPerItem));
}

// Overwrites the items in place, then appends, one item per ReadOne while values remain.
template <class T, class Cursor, class ReadOne>
int ReadItems(Cursor cursor, std::vector<T>& items, std::size_t valuesPerItem, ReadOne readOne) {
    ReserveItems(cursor, items, valuesPerItem);
    std::size_t read = 0;
    while (Remains(cursor)) {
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

const auto kReadDouble = [](auto& c) { return NextDouble(c); };

const auto kReadVec3 = [](auto& c) {
    const double x = NextDouble(c);
    const double y = NextDouble(c);
    const double z = NextDouble(c);
    return KVizVec4(x, y, z, 0.0);
};

const auto kReadRgb = [](auto& c) {
    const double r = NextDouble(c);
    const double g = NextDouble(c);
    const double b = NextDouble(c);
    return KVizColorRGBA(r, g, b, 1.0);
};

const auto kReadRgba = [](auto& c) {
    const double r = NextDouble(c);
    const double g = NextDouble(c);
    const double b = NextDouble(c);
    const double a = NextDouble(c);
    return KVizColorRGBA(r, g, b, a);
};

// Sixteen values in COLLADA's written order, stored transposed.
const auto kReadMatrix = [](auto& c) {
    KVizAffineMatrix matrix;
    for (int k = 0; k < 16; ++k) matrix.mData[k % 4][k / 4] = NextDouble(c);
    return matrix;
};

// stride values per item, of which the first two are kept.
auto ReadVec2(int stride) {
    return [stride](auto& c) {
        const double u = NextDouble(c);
        const double v = NextDouble(c);
        // The values skipped are bounded by the values left, not by the stride a document claims.
        for (int i = 2; i < stride && Remains(c); ++i) NextDouble(c);
        return KVizVec2(u, v);
    };
}

// stride values per item, of which the first three are kept (a stride below 3 reads three).
auto ReadVec3(std::int64_t stride) {
    return [stride](auto& c) {
        const KVizVec4 vector = kReadVec3(c);
        // Bounded by the values left, as for the pairs.
        for (std::int64_t i = 3; i < stride && Remains(c); ++i) NextDouble(c);
        return vector;
    };
}

// Appends only: one matrix while values remain.
template <class Cursor>
int AppendMatrices(Cursor cursor, std::vector<KVizAffineMatrix>& items) {
    int read = 0;
    while (Remains(cursor)) {
        items.push_back(kReadMatrix(cursor));
        ++read;
    }
    return read;
}

template <class T, class ReadOne>
int ReadText(const char* text, std::vector<T>& items, ReadOne readOne) {
    return text ? ReadItems(text, items, 1, readOne) : 0;
}

}  // namespace

int DaeReadInts(const char* text, std::vector<std::int32_t>& items) {
    return ReadText(text, items, [](const char*& c) { return DaeNextInt(c); });
}

int DaeReadDoubles(const char* text, std::vector<double>& items) {
    return ReadText(text, items, kReadDouble);
}

int DaeReadVec2s(const char* text, std::vector<KVizVec2>& items, int stride) {
    return ReadText(text, items, ReadVec2(std::max(stride, 2)));
}

int DaeReadVec3s(const char* text, std::vector<KVizVec4>& items) {
    return ReadText(text, items, kReadVec3);
}

int DaeReadRgbColors(const char* text, std::vector<KVizColorRGBA>& items) {
    return ReadText(text, items, kReadRgb);
}

int DaeReadRgbaColors(const char* text, std::vector<KVizColorRGBA>& items) {
    return ReadText(text, items, kReadRgba);
}

int DaeReadNames(const char* text, std::vector<KString>& items) {
    return ReadText(text, items, [](const char*& c) { return DaeNextToken(c); });
}

int DaeReadMatrices(const char* text, std::vector<KVizAffineMatrix>& items) {
    return text ? AppendMatrices(text, items) : 0;
}

// ---- source readers ----

bool DaeGetAccessorCount(const xmlNode* accessor, std::int64_t& count, std::int64_t& stride) {
    count = 0;
    stride = 1;
    WithAttributeText(accessor, "count", [&count](const char* text) {
        if (text && *text && !ParseCount(text, count)) count = 0;
        return true;
    });
    return WithAttributeText(accessor, "stride", [&stride](const char* text) {
        return !text || ParseCount(text, stride);
    });
}

namespace {

// The accessor's count and stride; false when they cannot describe any array.
bool SourceShape(const xmlNode* source, std::int64_t& count, std::int64_t& stride) {
    if (!source) return false;
    return DaeGetAccessorCount(DaeGetAccessor(source), count, stride);
}

// Reads the source's float array with readItems (a cursor in, the items read out): from the
// numbers read while parsing where there are, else from the array's text.
template <class ReadItemsFrom>
std::int64_t ReadFloatArray(const xmlNode* source, ReadItemsFrom readItems) {
    const xmlNode* array = DaeFindArray(source, "float");
    if (const DaeCapturedNumbers* captured = DaeCaptured(array)) {
        const float* values = captured->mFloats.data();
        return readItems(CapturedCursor{values, values + captured->mFloats.size()});
    }
    const DaeContent text(array);
    return readItems(text.Text());
}

}  // namespace

bool DaeReadFloatSource(const xmlNode* source, std::vector<double>& values) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    values.clear();
    const std::int64_t read = ReadFloatArray(source, [&](auto cursor) { return ReadItems(cursor, values, 1, kReadDouble); });
    return read == count * stride;
}

bool DaeReadMatrixSource(const xmlNode* source, std::vector<KVizAffineMatrix>& matrices) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    const std::int64_t read = ReadFloatArray(source, [&](auto cursor) { return AppendMatrices(cursor, matrices); });
    return read == count;
}

bool DaeReadVec2Source(const xmlNode* source, std::vector<KVizVec2>& vectors) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride) || stride < 2 || stride > INT32_MAX) return false;
    vectors.clear();
    const std::int64_t read =
        ReadFloatArray(source, [&](auto cursor) {
        return ReadItems(cursor, vectors, static_cast<std::size_t>(stride),
                         ReadVec2(static_cast<int>(stride)));
    });
    return read == count;
}

bool DaeReadVec3Source(const xmlNode* source, std::vector<KVizVec4>& vectors) {
    std::int64_t count = 0;
    std::int64_t stride = 1;
    if (!SourceShape(source, count, stride)) return false;
    vectors.clear();
    // Three values an item, or the accessor's stride when it is wider: a fourth value (a
    // homogeneous w, or a value of a param without a name) is left, as other readers leave it.
    const std::int64_t width = std::max<std::int64_t>(stride, 3);
    const std::int64_t read = ReadFloatArray(source, [&](auto cursor) {
        return width == 3 ? ReadItems(cursor, vectors, 3, kReadVec3)
                          : ReadItems(cursor, vectors, static_cast<std::size_t>(width), ReadVec3(width));
    });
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
    const std::int64_t read = ReadFloatArray(source, [&](auto cursor) {
        return stride == 3 ? ReadItems(cursor, colors, 3, kReadRgb)
                           : ReadItems(cursor, colors, 4, kReadRgba);
    });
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
