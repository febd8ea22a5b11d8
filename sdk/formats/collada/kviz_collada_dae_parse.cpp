// Parsing a document: libxml2 builds the tree, with the refusals that keep a hostile document from
// multiplying or nesting itself, while the numbers of the number arrays are scanned as the parser
// hands their text over. A mesh of a million triangles keeps some 50 MB of numbers instead of
// 90 MB of text grown by copying, and nothing reads that text a second time.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include "core/support/kblock_runs.h"
#include "formats/collada/kviz_collada_dae_internal.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Gathered numbers up to this many are copied to a block of their own size; more move whole.
constexpr std::size_t kGatheredCopyLimit = 1024;

// What DaeReadInts makes of a text, one character at a time, so that a text handed over in
// pieces reads as the whole would: digits and '-' make a number, other characters inside or
// before it are skipped, a blank, tab or line feed after a digit or '-' ends it, and text that is
// not blank starts an item even without digits (it reads as 0). The usual item, a few digits and
// a blank, is read in one go.
class IntScanner {
public:
    void Feed(const char* at, const char* end, std::vector<std::int32_t>& out) {
        while (at < end) {
            if (!mInItem) {
                while (at < end && IsBlank(*at)) ++at;
                if (at == end) return;
                if (const char* next = PlainItem(at, end, out)) {
                    at = next;
                    continue;
                }
                mInItem = true;
            }
            // Anything else, and an item cut by the end of the piece, goes one character at a
            // time until its item is out.
            while (at < end && mInItem) Step(*at++, out);
        }
    }
    void Finish(std::vector<std::int32_t>& out) {
        if (mInItem) Emit(out);
    }

private:
    // One past the int32 range, as DaeNextInt saturates.
    static constexpr std::int64_t kLimit = std::int64_t(1) << 31;

    static void Push(std::int64_t sign, std::int64_t value, std::vector<std::int32_t>& out) {
        std::int64_t result = sign * std::min(value, kLimit);
        if (result > INT32_MAX) result = INT32_MAX;
        if (result < INT32_MIN) result = INT32_MIN;
        out.push_back(static_cast<std::int32_t>(result));
    }
    // An optional '-', one to ten digits and the blank, tab or line feed that ends them, all in
    // the piece: pushed, and the place after the blank answered. Null for anything else.
    static const char* PlainItem(const char* at, const char* end, std::vector<std::int32_t>& out) {
        const bool negative = *at == '-';
        const char* digits = at + (negative ? 1 : 0);
        const char* p = digits;
        std::int64_t value = 0;
        while (p < end && p - digits < 10 && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
        if (p == digits || p == end || (*p != ' ' && *p != '\t' && *p != '\n')) return nullptr;
        Push(negative ? -1 : 1, value, out);
        return p + 1;
    }
    void Step(char c, std::vector<std::int32_t>& out) {
        if (c >= '0' && c <= '9') {
            mValue = std::min(mValue * 10 + (c - '0'), kLimit);
            mStarted = true;
        } else if (mStarted && (c == ' ' || c == '\t' || c == '\n')) {
            Emit(out);
        } else if (c == '-') {
            mSign = -mSign;
            mStarted = true;
        }
    }
    void Emit(std::vector<std::int32_t>& out) {
        Push(mSign, mValue, out);
        *this = IntScanner();
    }

    std::int64_t mValue = 0;
    std::int64_t mSign = 1;
    bool mInItem = false;
    bool mStarted = false;
};

// What DaeReadDoubles makes of a text: every blank-separated token is one value, as
// DaeTokenDouble reads it. A token whole in the piece is read where it stands; one cut by the
// piece's end is gathered until it ends.
class DoubleScanner {
public:
    void Feed(const char* at, const char* end, std::vector<float>& out) {
        if (mCut) {
            const char* tokenEnd = at;
            while (tokenEnd < end && !IsBlank(*tokenEnd)) ++tokenEnd;
            mPending.append(at, tokenEnd);
            if (tokenEnd == end) return;
            Finish(out);
            at = tokenEnd;
        }
        while (true) {
            while (at < end && IsBlank(*at)) ++at;
            const char* tokenEnd = at;
            while (tokenEnd < end && !IsBlank(*tokenEnd)) ++tokenEnd;
            if (tokenEnd == end) break;
            out.push_back(Single(at, tokenEnd));
            at = tokenEnd;
        }
        mCut = at < end;
        mPending.assign(at, end);
    }
    void Finish(std::vector<float>& out) {
        if (!mCut) return;
        out.push_back(Single(mPending.data(), mPending.data() + mPending.size()));
        mCut = false;
        mPending.clear();
    }

private:
    // The token's value is already of single precision (or an infinity): float holds it.
    static float Single(const char* begin, const char* end) {
        return static_cast<float>(DaeTokenDouble(begin, end));
    }

    bool mCut = false;
    std::string mPending;
};

// What the parse keeps beside an element: the numbers read for it and the attributes of its
// start tag. An attribute as libxml2 builds it costs a node of its own, a text node and often a
// copy of the value, each allocated and later freed one by one; kept here, an element's
// attributes cost one block, this record followed by their names and values, freed with the
// element.
struct ElementData {
    // mAttributeCount pairs of name and value, both NUL-terminated; set when the element's
    // attributes are kept here rather than on its node.
    const char** mAttributes = nullptr;
    std::uint32_t mAttributeCount = 0;
    // What mCaptured is: the text of a node's transform, NUL-terminated and kept here instead of
    // in a text node (see GathersText), right after a block of its own (the element's, or a
    // second one when the element had a block before); otherwise the numbers read for the
    // element. No element has both.
    bool mHasText = false;
    void* mCaptured = nullptr;
    // The run the block was cut from.
    KBlockRuns::RunHandle mRun;

    DaeCapturedNumbers* Numbers() const {
        return mHasText ? nullptr : static_cast<DaeCapturedNumbers*>(mCaptured);
    }
    const char* Text() const { return mHasText ? static_cast<const char*>(mCaptured) : nullptr; }
    // The block the text follows.
    ElementData* TextBlock() const {
        return mHasText ? static_cast<ElementData*>(mCaptured) - 1 : nullptr;
    }
};

// Every capture of one document; the document's _private names it, each element's _private the
// ElementData kept for it (null when there is none).
struct CaptureStore {
    static constexpr unsigned kMark = 0x44414543u;
    static_assert(alignof(ElementData) <= KBlockRuns::kAlignment, "blocks hold an ElementData");
    unsigned mMark = kMark;
    // A record per array: in blocks, as a mesh in the SDK's own layout has one per polygon.
    std::deque<DaeCapturedNumbers> mRecords;
    // The elements' blocks, each an ElementData followed by what it keeps.
    KBlockRuns mBlocks;
    // The times the document names each geometry (see DaeTakeGeometryUses).
    ColladaIdTable<int> mGeometryUses;
    // Tree nodes freed by DaeFreeElement since their blocks were last merged (MergeFreedBlocks).
    std::size_t mFreedSinceMerge = 0;
    // The "node" and "visual_scene" elements of the tree (see DaeNodeElementCount).
    std::int64_t mNodeElements = 0;
    // Whether every element of the tree is named by its document's dictionary.
    bool mDictNames = false;

    CaptureStore() = default;
    CaptureStore(const CaptureStore&) = delete;
    CaptureStore& operator=(const CaptureStore&) = delete;

    // A new element's block of the size, its ElementData made, for the element to own.
    ElementData& NewData(xmlNode* element, std::size_t size) {
        ElementData& data = NewBlock(size);
        element->_private = &data;
        return data;
    }
    // A block of the size, its ElementData made, owned by the caller.
    ElementData& NewBlock(std::size_t size) {
        const KBlockRuns::Block block = mBlocks.Cut(std::max(size, sizeof(ElementData)));
        auto* data = new (block.mBytes) ElementData();
        data->mRun = block.mRun;
        return *data;
    }
    void FreeData(xmlNode* element) {
        auto* data = static_cast<ElementData*>(element->_private);
        element->_private = nullptr;
        if (!data) return;
        ElementData* textBlock = data->TextBlock();
        if (textBlock && textBlock != data) Release(*textBlock);
        Release(*data);
    }
    // The element's text, kept in its block, or in a second one when it has one already.
    void KeepText(xmlNode* element, const std::string& text) {
        auto* data = static_cast<ElementData*>(element->_private);
        ElementData& holder = data ? NewBlock(sizeof(ElementData) + text.size() + 1)
                                   : NewData(element, sizeof(ElementData) + text.size() + 1);
        char* copy = reinterpret_cast<char*>(&holder + 1);
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        ElementData& owner = data ? *data : holder;
        owner.mHasText = true;
        owner.mCaptured = copy;
    }

private:
    // An ElementData ends with nothing to do: its block only goes back.
    void Release(ElementData& data) { mBlocks.Release(data.mRun); }
};

const CaptureStore* StoreOf(const xmlDoc* document) {
    const auto* store = document ? static_cast<const CaptureStore*>(document->_private) : nullptr;
    return store && store->mMark == CaptureStore::kMark ? store : nullptr;
}

// Small blocks freed one by one wait in the allocator's lists of their size until a request for a
// larger block merges them with their free neighbours. In a read of many elements that request
// comes after the blocks of a hundred elements or more have gone, which the reader's work in
// between has pushed out of the cache: the merge then misses it at every block, and the read of a
// document ten times larger takes more than ten times as long. A request of that size after a few
// elements merges their blocks while they are still at hand, and what the reader makes next
// reuses their room as a whole. The request is made of the C library itself, as no part of the
// read: nothing is kept, and a failed request merges nothing and costs nothing.
constexpr std::size_t kMergeAfterNodes = 256;
constexpr std::size_t kMergeRequestBytes = 2048;

void MergeFreedBlocks() {
    void* volatile request = std::malloc(kMergeRequestBytes);
    std::free(request);
}

// The data the parse kept for an element of its document; null for anything else.
ElementData* DataOf(const xmlNode* element) {
    if (!element || element->type != XML_ELEMENT_NODE || !StoreOf(element->doc)) return nullptr;
    return static_cast<ElementData*>(element->_private);
}

ElementData& MakeData(CaptureStore& store, xmlNode* element) {
    if (!element->_private) return store.NewData(element, sizeof(ElementData));
    return *static_cast<ElementData*>(element->_private);
}

// The element names the hooks look for. The parser hands every element's name over from its
// dictionary, and the tree builder names each element it makes with that same copy: once the
// dictionary holds these names too, an element has one of them exactly when its name is that
// copy, which one comparison of addresses tells. Until then (or when the dictionary could not take
// them, or the tree keeps names of its own) names are compared by their text.
class ElementNames {
public:
    enum Name {
        kNode,
        kVisualScene,
        kParam,
        kAccessor,
        kPolygons,
        kPolylist,
        kFloatArray,
        kVcount,
        kGeometry,
        kInstanceGeometry,
        kSkin,
        kMorph,
        kTranslate,
        kRotate,
        kMatrix,
        kScale,
        kLookat,
        kTriangles,
        kTristrips,
        kTrifans,
        kLines,
        kLinestrips,
        kLibraryNodes,
        kLibraryVisualScenes,
        kLibraryGeometries,
        kMesh,
        kVertices,
        kCount
    };

    // Takes the dictionary's copies of the names, once, when the parser gives its elements names
    // from its dictionary.
    void Learn(const xmlParserCtxt& parser) {
        if (mLearnt) return;
        mLearnt = true;
        if (!parser.dict || !parser.dictNames) return;
        for (int i = 0; i < kCount; ++i) {
            mCopies[i] =
                xmlDictLookup(parser.dict, reinterpret_cast<const xmlChar*>(kTexts[i]), -1);
            if (!mCopies[i]) return;
        }
        mByAddress = true;
    }
    bool Is(const xmlChar* name, Name which) const {
        if (mByAddress) return name == mCopies[which];
        const char* text = reinterpret_cast<const char*>(name);
        return text[0] == kTexts[which][0] && std::strcmp(text, kTexts[which]) == 0;
    }
    // Whether the names the parser hands over, elements' and attributes' alike, are its
    // dictionary's copies, which the document keeps as long as it lives.
    bool FromDictionary() const { return mByAddress; }
    // Whether the node (null for none) is an element of that name.
    bool IsElement(const xmlNode* node, Name which) const {
        return node && node->type == XML_ELEMENT_NODE && node->name && Is(node->name, which);
    }

private:
    static constexpr const char* kTexts[] = {"node",
                                             "visual_scene",
                                             "param",
                                             "accessor",
                                             "polygons",
                                             "polylist",
                                             "float_array",
                                             "vcount",
                                             "geometry",
                                             "instance_geometry",
                                             "skin",
                                             "morph",
                                             "translate",
                                             "rotate",
                                             "matrix",
                                             "scale",
                                             "lookat",
                                             "triangles",
                                             "tristrips",
                                             "trifans",
                                             "lines",
                                             "linestrips",
                                             "library_nodes",
                                             "library_visual_scenes",
                                             "library_geometries",
                                             "mesh",
                                             "vertices"};
    static_assert(std::size(kTexts) == kCount, "a text for each name");
    const xmlChar* mCopies[kCount] = {};
    bool mLearnt = false;
    bool mByAddress = false;
};

// The parse's state: the tree builder's own handlers, which the hooks below pass on to, and the
// element whose numbers are being read.
struct ParseState {
    startElementNsSAX2Func mStart = nullptr;
    endElementNsSAX2Func mEnd = nullptr;
    charactersSAXFunc mCharacters = nullptr;
    cdataBlockSAXFunc mCdata = nullptr;
    commentSAXFunc mComment = nullptr;
    processingInstructionSAXFunc mInstruction = nullptr;
    std::unique_ptr<CaptureStore> mStore = std::make_unique<CaptureStore>();
    // No array holds more numbers than half the file's bytes: what a "count" may reserve.
    std::int64_t mMostNumbers = 0;
    int mDepth = 0;
    DaeCapturedNumbers* mTarget = nullptr;
    int mTargetDepth = 0;
    bool mInts = false;
    // The numbers of a "p" whose size no count gave, gathered here and then moved to its record
    // in one block of their own size: a polygon's few numbers would otherwise grow theirs a step
    // at a time.
    std::vector<std::int32_t> mGathered;
    bool mGathering = false;
    // The depth of the "p" of a "polygons" element being read into that element (0 for none):
    // it and whatever it holds make no elements.
    int mListDepth = 0;
    std::size_t mListStart = 0;
    // The depth of an element left out of the tree (0 for none): it and whatever it holds make
    // no nodes, and their text goes nowhere.
    int mSkipDepth = 0;
    // The count of the last "polylist" started: what its "vcount" holds when the document is
    // sound (the attribute itself stays off the tree).
    std::int64_t mPolylistCount = 0;
    // The depth of the "geometry" element being read (0 for none): nothing in it names a
    // geometry.
    int mGeometryDepth = 0;
    // The reference last counted (a kept attribute's value, which stays as long as the parse
    // does) and its count in the table: the instances of a geometry tend to come one after
    // another, and each of those is then counted without hashing its reference again.
    const char* mLastUse = nullptr;
    int* mLastUseCount = nullptr;
    // Memory ran out in a hook: the parse stops, and DaeParseFile throws once libxml2 is out of
    // the way (an exception never crosses its frames).
    bool mOutOfMemory = false;
    // The node's transform whose text is being gathered into mText (null for none): its text
    // is kept beside it rather than made a node of the tree.
    xmlNode* mTextElement = nullptr;
    std::string mText;
    // The default namespace the root element declares, while no other element has declared any
    // (mNamespaces false): every unprefixed element of that namespace has it, and the tree
    // builder need not look for it through the element's ancestors.
    xmlNs* mRootNamespace = nullptr;
    // The parser's text of that namespace's URI, which it hands over for each element in it.
    const xmlChar* mRootUri = nullptr;
    bool mNamespaces = false;
    // Whether StartElement may make plain elements itself (see MakesPlainElement): no callback
    // registered to hear of every node made, which the tree builder would call.
    bool mPlainElements = false;
    ElementNames mNames;
    IntScanner mIntScanner;
    DoubleScanner mDoubleScanner;
};

ParseState& StateOf(void* context) {
    return *static_cast<ParseState*>(static_cast<xmlParserCtxt*>(context)->_private);
}

void Refuse(xmlParserCtxt* context) {
    context->wellFormed = 0;
    xmlStopParser(context);
}

// Runs a hook's own work, turning an allocation failure into a stopped parse.
template <class Work>
void Guarded(void* context, Work work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        StateOf(context).mOutOfMemory = true;
        Refuse(static_cast<xmlParserCtxt*>(context));
    }
}

void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Refuse(static_cast<xmlParserCtxt*>(context));
}

// The "count" attribute among the start tag's attributes (five pointers each: name, prefix, URI,
// value start, value end); 0 when absent or not a plain decimal.
std::int64_t Decimal(const char* at, const char* end) {
    std::int64_t value = 0;
    for (; at < end; ++at) {
        if (*at < '0' || *at > '9' || value > (std::int64_t(1) << 40)) return 0;
        value = value * 10 + (*at - '0');
    }
    return value;
}

std::int64_t CountAttribute(int attributeCount, const xmlChar** attributes) {
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (std::strcmp(reinterpret_cast<const char*>(attribute[0]), "count") != 0) continue;
        return Decimal(reinterpret_cast<const char*>(attribute[3]),
                       reinterpret_cast<const char*>(attribute[4]));
    }
    return 0;
}

// The numbers a "triangles" group's list holds when the document is sound: three vertices per
// triangle counted, each as many numbers as the inputs' offsets span. 0 for other groups.
// The element's "count" as Decimal reads it; 0 when absent.
std::int64_t CountOf(const xmlNode* element) {
    std::string gathered;
    const char* count = DaeAttributeText(element, "count", gathered);
    return count ? Decimal(count, count + std::strlen(count)) : 0;
}

std::int64_t TriangleListSize(const ElementNames& names, const xmlNode* group) {
    if (!names.IsElement(group, ElementNames::kTriangles)) return 0;
    std::int64_t stride = 1;
    for (const xmlNode* input = DaeFirstElement(group); input; input = DaeNextElement(input)) {
        if (DaeIsNamed(input, "input")) stride = std::max<std::int64_t>(stride, std::int64_t(DaeGetOffset(input)) + 1);
    }
    return CountOf(group) * 3 * std::min<std::int64_t>(stride, 64);
}

void StartCapture(ParseState& state, xmlNode* element, bool ints, std::int64_t count) {
    state.mStore->mRecords.emplace_back();
    DaeCapturedNumbers* record = &state.mStore->mRecords.back();
    MakeData(*state.mStore, element).mCaptured = record;
    state.mTarget = record;
    state.mTargetDepth = state.mDepth;
    state.mInts = ints;
    // What a sound document says it holds is held from the start; the file bounds what a
    // document may claim.
    const auto room = static_cast<std::size_t>(std::min(count, state.mMostNumbers));
    state.mGathering = ints && room == 0;
    if (state.mGathering) {
        state.mGathered.clear();
    } else if (ints) {
        record->mInts.reserve(room);
    } else {
        record->mFloats.reserve(room);
    }
}

// Room for what a sound "polygons" element's lists hold: its count of polygons, taken as
// triangles, each vertex as many numbers as the inputs' offsets span.
void ReserveLists(ParseState& state, const xmlNode* group, DaeCapturedNumbers& record) {
    const std::int64_t polygons = std::min(CountOf(group), state.mMostNumbers);
    std::int64_t stride = 1;
    for (const xmlNode* input = DaeFirstElement(group); input; input = DaeNextElement(input)) {
        if (DaeIsNamed(input, "input")) stride = std::max<std::int64_t>(stride, std::int64_t(DaeGetOffset(input)) + 1);
    }
    record.mListSizes.reserve(static_cast<std::size_t>(polygons));
    record.mInts.reserve(static_cast<std::size_t>(
        std::min(polygons * 3 * std::min<std::int64_t>(stride, 64), state.mMostNumbers)));
}

// The "param" children of an accessor name and type its values; the reader takes the values by
// their stride and never looks at them, while each would cost a node and two attributes (a mesh
// source has three of them, a box's geometry nine).
bool LeftOut(const ElementNames& names, const xmlChar* name, const xmlNode* parent) {
    return names.Is(name, ElementNames::kParam) && names.IsElement(parent, ElementNames::kAccessor);
}

// Attributes the reader never reads, left off their elements: an array's id and count and a
// polylist's count (the counts are taken from the start tags here, and arrays are found by their
// place), and the accessor's reference to its array. A geometry has one array per source.
struct UnreadAttributes {
    ElementNames::Name mElement;
    const char* mNames[3];  // ended by a null
};
constexpr UnreadAttributes kUnreadAttributes[] = {
    {ElementNames::kFloatArray, {"id", "count", nullptr}},
    {ElementNames::kAccessor, {"source", nullptr}},
    {ElementNames::kPolylist, {"count", nullptr}}};
constexpr int kMostFilteredAttributes = 8;

// The names of the element's attributes the reader never reads; null when there are none.
const char* const* UnreadOf(const ElementNames& names, const xmlChar* element) {
    for (const UnreadAttributes& unread : kUnreadAttributes) {
        if (names.Is(element, unread.mElement)) return unread.mNames;
    }
    return nullptr;
}

bool Unread(const char* const* unread, const xmlChar** attribute) {
    // A prefixed attribute (xml:id among them) is another attribute.
    if (!unread || attribute[1]) return false;
    const char* name = reinterpret_cast<const char*>(attribute[0]);
    for (; *unread; ++unread) {
        if (std::strcmp(name, *unread) == 0) return true;
    }
    return false;
}

// The start tag's attributes (five pointers each) without the unread ones, copied into kept;
// answers how many are left.
int KeptAttributes(const char* const* unread, int attributeCount, const xmlChar** attributes,
                   const xmlChar** kept) {
    int count = 0;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (Unread(unread, attribute)) continue;
        std::copy(attribute, attribute + 5, kept + 5 * count++);
    }
    return count;
}

// Whether the start tag's attributes can be kept as their text stands: none is prefixed (xml:id
// and its kind keep libxml2's own handling), none comes from a DTD, and no value holds a
// reference. libxml2 hands a value over where it stands in the text, ended by its quote, or, when
// it had to be rewritten (blanks made spaces, references resolved), copied and ended by a NUL;
// references to '&' are then left in it, and libxml2 would make nodes of them.
bool KeepsAttributes(int attributeCount, int defaulted, const xmlChar** attributes) {
    if (defaulted != 0) return false;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (attribute[1]) return false;
        const auto length = static_cast<std::size_t>(attribute[4] - attribute[3]);
        if (*attribute[4] == 0 && std::memchr(attribute[3], '&', length)) return false;
    }
    return true;
}

// The start tag's attributes (less the unread ones, a list of names or null), values copied into
// the store, become the element's kept attributes. Their names are the parser's dictionary copies
// when it names elements from its dictionary (the document keeps it as long as it lives: the few
// names of a document's attributes are not copied for every element); otherwise they are copied
// too.
void KeepAttributes(CaptureStore& store, xmlNode* element, bool dictionaryNames,
                    const char* const* unread, int attributeCount, const xmlChar** attributes) {
    std::uint32_t count = 0;
    std::size_t text = 0;
    const auto lengthOf = [](const xmlChar** attribute) {
        return static_cast<std::size_t>(attribute[4] - attribute[3]);
    };
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (Unread(unread, attribute)) continue;
        ++count;
        text += lengthOf(attribute) + 1;
        if (!dictionaryNames) text += std::strlen(reinterpret_cast<const char*>(attribute[0])) + 1;
    }
    if (count == 0) return;
    // The element is new: its block is made here, with room for the attributes.
    ElementData& data =
        store.NewData(element, sizeof(ElementData) + 2 * count * sizeof(char*) + text);
    auto** pairs = reinterpret_cast<const char**>(&data + 1);
    char* out = reinterpret_cast<char*>(pairs + 2 * count);
    const auto copy = [&out](const char* from, std::size_t length) {
        const char* copied = out;
        std::memcpy(out, from, length);
        out[length] = '\0';
        out += length + 1;
        return copied;
    };
    std::uint32_t at = 0;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        if (Unread(unread, attribute)) continue;
        const char* attributeName = reinterpret_cast<const char*>(attribute[0]);
        pairs[2 * at] =
            dictionaryNames ? attributeName : copy(attributeName, std::strlen(attributeName));
        pairs[2 * at + 1] = copy(reinterpret_cast<const char*>(attribute[3]), lengthOf(attribute));
        ++at;
    }
    data.mAttributes = pairs;
    data.mAttributeCount = count;
}

// The value of the start tag's attribute of the name, NUL-terminated in the store's copy, when
// the attributes are kept as the tag has them; null when it is absent.
const char* KeptValue(const xmlNode* element, const char* name) {
    const auto* data = static_cast<const ElementData*>(element->_private);
    for (std::uint32_t i = 0; data && i < data->mAttributeCount; ++i) {
        if (std::strcmp(data->mAttributes[2 * i], name) == 0) return data->mAttributes[2 * i + 1];
    }
    return nullptr;
}

// An id is a few letters: compared in place, not through a call.
bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Counts the element when it names a geometry: an instance_geometry by its url, a skin or morph
// by its source, the reference without its first character (the '#'). The attributes kept as the
// start tag has them are read in place.
void CountGeometryUse(ParseState& state, const xmlNode* element, const xmlChar* name, bool kept) {
    if (state.mGeometryDepth > 0) return;
    const ElementNames& names = state.mNames;
    if (names.Is(name, ElementNames::kGeometry)) {
        state.mGeometryDepth = state.mDepth;
        return;
    }
    const char* attribute =
        names.Is(name, ElementNames::kInstanceGeometry)                               ? "url"
        : names.Is(name, ElementNames::kSkin) || names.Is(name, ElementNames::kMorph) ? "source"
                                                                                      : nullptr;
    if (!attribute) return;
    std::string gathered;
    const char* reference =
        kept ? KeptValue(element, attribute) : DaeAttributeText(element, attribute, gathered);
    const char* id = reference && *reference ? reference + 1 : "";
    if (state.mLastUseCount && SameText(id, state.mLastUse)) {
        ++*state.mLastUseCount;
        return;
    }
    // A new entry may move the others: the count kept is forgotten first.
    state.mLastUseCount = nullptr;
    int* count = state.mStore->mGeometryUses.Insert(id, 0).first;
    ++*count;
    if (kept && reference) {
        state.mLastUse = id;
        state.mLastUseCount = count;
    }
}

// A "p" of a "polygons" element: its numbers join the element's record, the list's size is
// noted at its end.
void StartList(ParseState& state, xmlNode* group) {
    ElementData& data = MakeData(*state.mStore, group);
    DaeCapturedNumbers* record = data.Numbers();
    if (!record) {
        state.mStore->mRecords.emplace_back();
        record = &state.mStore->mRecords.back();
        record->mLists = true;
        data.mCaptured = record;
        ReserveLists(state, group, *record);
    }
    state.mTarget = record;
    state.mTargetDepth = state.mDepth;
    state.mListDepth = state.mDepth;
    state.mListStart = record->mInts.size();
    state.mInts = true;
    state.mGathering = false;
}

// The transforms of a node whose text the reader reads: kept beside the element, their text costs
// no node of the tree (a node of a scene has one or more of them).
bool GathersText(const ElementNames& names, const xmlChar* name, const xmlNode* parent) {
    static const ElementNames::Name kNames[] = {ElementNames::kTranslate, ElementNames::kRotate,
                                                ElementNames::kMatrix, ElementNames::kScale,
                                                ElementNames::kLookat};
    if (!names.IsElement(parent, ElementNames::kNode)) return false;
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&names, name](ElementNames::Name known) { return names.Is(name, known); });
}

// The transform's text gathered so far becomes a text node of it, as the tree builder makes it,
// and the rest of its text goes to the tree builder too.
void FlushText(void* context, ParseState& state) {
    state.mTextElement = nullptr;
    if (state.mText.empty()) return;
    const std::string text = std::move(state.mText);
    state.mText.clear();
    constexpr std::size_t kMostAtOnce = std::size_t(1) << 30;
    for (std::size_t at = 0; at < text.size(); at += kMostAtOnce) {
        const std::size_t length = std::min(kMostAtOnce, text.size() - at);
        state.mCharacters(context, reinterpret_cast<const xmlChar*>(text.data() + at),
                          static_cast<int>(length));
    }
}

// The root's default namespace, when the element is unprefixed in it and no element but the
// root declares namespaces; null when the tree builder is to find the namespace itself.
xmlNs* KnownNamespace(const ParseState& state, const xmlNode* parent, const xmlChar* prefix,
                      const xmlChar* uri) {
    if (!parent || prefix || !uri || state.mNamespaces || !state.mRootNamespace) return nullptr;
    return uri == state.mRootUri || xmlStrEqual(state.mRootNamespace->href, uri)
               ? state.mRootNamespace
               : nullptr;
}

// The new element takes the namespace found for it; the root's default namespace is kept.
void NoteNamespace(ParseState& state, xmlNode* element, xmlNs* known, const xmlChar* uri) {
    if (known) {
        element->ns = known;
    } else if (!element->parent || element->parent->type != XML_ELEMENT_NODE) {
        const bool unprefixed = element->ns && !element->ns->prefix && element->ns->href;
        state.mRootNamespace = unprefixed && element->nsDef ? element->ns : nullptr;
        state.mRootUri = state.mRootNamespace ? uri : nullptr;
    }
}

// Whether the element is one the tree builder would make as a bare node: no attributes for it to
// handle, no namespace to declare or look for, a parent element to join, no validation, its name
// the dictionary's copy, and no freed node of its own to reuse. Most elements of a document are.
bool MakesPlainElement(const ParseState& state, const xmlParserCtxt& parser, const xmlNode* parent,
                       const xmlChar* prefix, const xmlChar* uri, int namespaceCount) {
    return state.mPlainElements && !prefix && !uri && namespaceCount == 0 && parent &&
           parent->type == XML_ELEMENT_NODE && !parser.validate && parser.dictNames &&
           !parser.freeElems;
}

// Makes the element as the tree builder makes it (zeroed, named, numbered by its line, pushed as
// the parser's current node, then the parent's last child) without the tree builder's checks for
// what MakesPlainElement ruled out. A node that cannot be made stops the parse, as the tree
// builder's would.
void MakePlainElement(xmlParserCtxt& parser, ParseState& state, const xmlChar* localName,
                      xmlNode* parent, xmlNs* ns) {
    auto* element = static_cast<xmlNode*>(xmlMalloc(sizeof(xmlNode)));
    if (!element) {
        state.mOutOfMemory = true;
        Refuse(&parser);
        return;
    }
    std::memset(element, 0, sizeof(xmlNode));
    element->type = XML_ELEMENT_NODE;
    element->name = localName;
    element->doc = parser.myDoc;
    element->ns = ns;
    if (parser.linenumbers && parser.input) {
        constexpr int kMostLine = 65535;
        element->line = static_cast<unsigned short>(std::min(parser.input->line, kMostLine));
    }
    parser.nodemem = -1;
    if (nodePush(&parser, element) < 0) {
        xmlFreeNode(element);
        return;
    }
    element->parent = parent;
    if (xmlNode* last = parent->last) {
        last->next = element;
        element->prev = last;
    } else {
        parent->children = element;
    }
    parent->last = element;
}

void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                  const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                  int attributeCount, int defaulted, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    if (parser->nameNr > kDaeMaxElementDepth) {
        Refuse(parser);
        return;
    }
    ParseState& state = StateOf(context);
    state.mNames.Learn(*parser);
    const ElementNames& names = state.mNames;
    // A transform holds text only: one that holds an element keeps its text as a node.
    if (state.mTextElement) Guarded(context, [&] { FlushText(context, state); });
    // An element below the root that declares a namespace may change what its descendants'
    // prefixes, the empty one included, stand for.
    if (namespaceCount > 0 && parser->node) state.mNamespaces = true;
    // What the parse keeps beside the elements is found through their document from the start:
    // the hooks read the attributes of elements already made.
    if (parser->myDoc && !parser->myDoc->_private) parser->myDoc->_private = state.mStore.get();
    xmlNode* parent = parser->node;
    if (state.mListDepth > 0 || state.mSkipDepth > 0) {
        ++state.mDepth;
        return;
    }
    const char* name = reinterpret_cast<const char*>(localName);
    if (!state.mTarget && LeftOut(names, localName, parent)) {
        state.mSkipDepth = ++state.mDepth;
        return;
    }
    if (!state.mTarget && parent && name[0] == 'p' && name[1] == '\0' &&
        names.IsElement(parent, ElementNames::kPolygons)) {
        ++state.mDepth;
        Guarded(context, [&] { StartList(state, parent); });
        return;
    }
    if (names.Is(localName, ElementNames::kPolylist)) {
        state.mPolylistCount = CountAttribute(attributeCount, attributes);
    }
    const bool keep = KeepsAttributes(attributeCount, defaulted, attributes);
    const char* const* unread =
        !state.mTarget && attributeCount > 0 ? UnreadOf(names, localName) : nullptr;
    xmlNs* known = KnownNamespace(state, parent, prefix, uri);
    const xmlChar* const givenUri = uri;
    if (known) uri = nullptr;
    if (keep && MakesPlainElement(state, *parser, parent, prefix, uri, namespaceCount)) {
        MakePlainElement(*parser, state, localName, parent, known);
    } else if (keep) {
        state.mStart(context, localName, prefix, uri, namespaceCount, namespaces, 0, 0, nullptr);
    } else {
        const xmlChar* kept[5 * kMostFilteredAttributes];
        // Defaulted attributes (from a DTD) stay as they are: they are counted from the end.
        const bool filtered = unread && defaulted == 0 && attributeCount <= kMostFilteredAttributes;
        state.mStart(
            context, localName, prefix, uri, namespaceCount, namespaces,
            filtered ? KeptAttributes(unread, attributeCount, attributes, kept) : attributeCount,
            defaulted, filtered ? kept : attributes);
    }
    ++state.mDepth;
    if (!parser->node || parser->node == parent) return;
    NoteNamespace(state, parser->node, known, givenUri);
    if (names.Is(localName, ElementNames::kNode) ||
        names.Is(localName, ElementNames::kVisualScene)) {
        ++state.mStore->mNodeElements;
    }
    if (keep && attributeCount > 0) {
        Guarded(context, [&] {
            KeepAttributes(*state.mStore, parser->node, names.FromDictionary(), unread,
                           attributeCount, attributes);
        });
    }
    Guarded(context, [&] { CountGeometryUse(state, parser->node, localName, keep); });
    // An array nested in another one is part of the outer one's text.
    if (state.mTarget) return;
    if (GathersText(names, localName, parent)) {
        state.mTextElement = parser->node;
        state.mText.clear();
    }
    const bool floats = names.Is(localName, ElementNames::kFloatArray);
    // A skin's "vcount" is read as text; a polylist's, its sizes, as its count says.
    const bool sizes = names.Is(localName, ElementNames::kVcount) &&
                       names.IsElement(parent, ElementNames::kPolylist);
    if (floats || sizes || (name[0] == 'p' && name[1] == '\0')) {
        Guarded(context, [&] {
            StartCapture(state, parser->node, !floats,
                         floats  ? CountAttribute(attributeCount, attributes)
                         : sizes ? state.mPolylistCount
                                 : TriangleListSize(names, parent));
        });
    }
}

void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                const xmlChar* uri) {
    ParseState& state = StateOf(context);
    if (state.mTextElement) {
        xmlNode* element = state.mTextElement;
        state.mTextElement = nullptr;
        if (!state.mText.empty()) {
            Guarded(context, [&] { state.mStore->KeepText(element, state.mText); });
        }
    }
    if (state.mTarget && state.mDepth == state.mTargetDepth) {
        Guarded(context, [&state] {
            if (state.mListDepth > 0) {
                state.mIntScanner.Finish(state.mTarget->mInts);
                state.mTarget->mListSizes.push_back(
                    static_cast<std::int32_t>(state.mTarget->mInts.size() - state.mListStart));
            } else if (state.mGathering) {
                state.mIntScanner.Finish(state.mGathered);
                std::vector<std::int32_t>& ints = state.mTarget->mInts;
                // A large list moves whole; a small one is copied to its own size, and the
                // gathering block serves the next.
                if (state.mGathered.size() > kGatheredCopyLimit) {
                    ints.swap(state.mGathered);
                } else {
                    ints.assign(state.mGathered.begin(), state.mGathered.end());
                }
            } else if (state.mInts) {
                state.mIntScanner.Finish(state.mTarget->mInts);
            } else {
                state.mDoubleScanner.Finish(state.mTarget->mFloats);
            }
        });
        state.mTarget = nullptr;
    }
    if (state.mSkipDepth > 0) {
        if (state.mDepth == state.mSkipDepth) state.mSkipDepth = 0;
        --state.mDepth;
        return;
    }
    if (state.mListDepth > 0) {
        // The list and what it holds made no elements, and have none to end.
        if (state.mDepth == state.mListDepth) state.mListDepth = 0;
        --state.mDepth;
        return;
    }
    if (state.mDepth == state.mGeometryDepth) state.mGeometryDepth = 0;
    --state.mDepth;
    auto* parser = static_cast<xmlParserCtxt*>(context);
    if (state.mPlainElements && !parser->record_info && !parser->validate) {
        // All the tree builder does at the end of an element neither recorded nor validated.
        parser->nodemem = -1;
        nodePop(parser);
        return;
    }
    state.mEnd(context, localName, prefix, uri);
}

// Text and CDATA sections read alike, as the text of an element's subtree is gathered.
bool Captured(void* context, const xmlChar* text, int length) {
    ParseState& state = StateOf(context);
    if (!state.mTarget) return false;
    const char* at = reinterpret_cast<const char*>(text);
    Guarded(context, [&] {
        if (state.mInts) {
            state.mIntScanner.Feed(at, at + length,
                                   state.mGathering ? state.mGathered : state.mTarget->mInts);
        } else {
            state.mDoubleScanner.Feed(at, at + length, state.mTarget->mFloats);
        }
    });
    return true;
}

// Elements that hold only elements, of which a document may have very many: a mesh's primitives
// and the nodes of its scenes. Their text is never read, and the line break before each "p" or
// "node" would be a node of the tree.
bool HoldsOnlyElements(const ElementNames& names, const xmlNode* element) {
    // The names of the most numerous first.
    static const ElementNames::Name kNames[] = {ElementNames::kNode,
                                                ElementNames::kVisualScene,
                                                ElementNames::kPolygons,
                                                ElementNames::kPolylist,
                                                ElementNames::kTriangles,
                                                ElementNames::kTristrips,
                                                ElementNames::kTrifans,
                                                ElementNames::kLines,
                                                ElementNames::kLinestrips,
                                                ElementNames::kLibraryNodes,
                                                ElementNames::kLibraryVisualScenes,
                                                ElementNames::kLibraryGeometries,
                                                ElementNames::kGeometry,
                                                ElementNames::kMesh,
                                                ElementNames::kVertices,
                                                ElementNames::kAccessor};
    if (!element || element->type != XML_ELEMENT_NODE || !element->name) return false;
    return std::any_of(
        std::begin(kNames), std::end(kNames),
        [&names, element](ElementNames::Name known) { return names.Is(element->name, known); });
}

bool AllBlank(const xmlChar* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (!IsBlank(static_cast<char>(text[i]))) return false;
    }
    return true;
}

void Characters(void* context, const xmlChar* text, int length) {
    if (Captured(context, text, length) || StateOf(context).mSkipDepth > 0) return;
    ParseState& state = StateOf(context);
    if (state.mTextElement) {
        Guarded(context, [&] { state.mText.append(reinterpret_cast<const char*>(text), length); });
        return;
    }
    if (AllBlank(text, length) &&
        HoldsOnlyElements(state.mNames, static_cast<xmlParserCtxt*>(context)->node)) {
        return;
    }
    StateOf(context).mCharacters(context, text, length);
}

void CdataBlock(void* context, const xmlChar* text, int length) {
    if (!Captured(context, text, length) && StateOf(context).mSkipDepth == 0) {
        // A section keeps its node: the text before it becomes a node too.
        ParseState& state = StateOf(context);
        if (state.mTextElement) Guarded(context, [&] { FlushText(context, state); });
        state.mCdata(context, text, length);
    }
}

// A comment or processing instruction in a transform keeps its place after the text before it.
void Comment(void* context, const xmlChar* text) {
    ParseState& state = StateOf(context);
    if (state.mTextElement) Guarded(context, [&] { FlushText(context, state); });
    state.mComment(context, text);
}

void Instruction(void* context, const xmlChar* target, const xmlChar* data) {
    ParseState& state = StateOf(context);
    if (state.mTextElement) Guarded(context, [&] { FlushText(context, state); });
    state.mInstruction(context, target, data);
}

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Memory libxml2 itself runs out of is told through its error handlers, and a later error of the
// same parse may take the context's error number: while the parse runs, every error of this
// thread is looked at, and one of memory noted. The handler this thread had is put back after.
class MemoryErrorWatch {
public:
    explicit MemoryErrorWatch(bool& outOfMemory)
        : mHandler(xmlStructuredError), mHandlerContext(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(&outOfMemory, &Note);
    }
    ~MemoryErrorWatch() { xmlSetStructuredErrorFunc(mHandlerContext, mHandler); }
    MemoryErrorWatch(const MemoryErrorWatch&) = delete;
    MemoryErrorWatch& operator=(const MemoryErrorWatch&) = delete;

private:
    static void Note(void* outOfMemory, xmlError* error) {
        if (error && error->code == XML_ERR_NO_MEMORY) *static_cast<bool*>(outOfMemory) = true;
    }
    xmlStructuredErrorFunc mHandler;
    void* mHandlerContext;
};

std::int64_t FileSize(const char* fileName) {
    struct stat status {};
    return stat(fileName, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

}  // namespace

xmlDoc* DaeParseFile(const char* fileName) {
    if (!fileName) return nullptr;
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    // Only memory stops a parser context from being made: the file may well be sound.
    if (!context || !context->sax) throw std::bad_alloc();
    xmlSAXHandler* sax = context->sax;
    ParseState state;
    state.mStart = sax->startElementNs;
    state.mEnd = sax->endElementNs;
    state.mCharacters = sax->characters;
    state.mCdata = sax->cdataBlock;
    state.mComment = sax->comment;
    state.mInstruction = sax->processingInstruction;
    if (!state.mStart || !state.mEnd || !state.mCharacters || !state.mCdata || !state.mComment ||
        !state.mInstruction) {
        return nullptr;
    }
    state.mMostNumbers = FileSize(fileName) / 2 + 1;
    // The tree builder makes nodes this way only with its own element handler in place.
    state.mPlainElements = !xmlRegisterNodeDefaultValue && state.mStart == &xmlSAX2StartElementNs &&
                           state.mEnd == &xmlSAX2EndElementNs;
    sax->startElementNs = &StartElement;
    sax->endElementNs = &EndElement;
    // White space reaches the tree through the same handler as other text.
    if (sax->ignorableWhitespace == sax->characters) sax->ignorableWhitespace = &Characters;
    sax->characters = &Characters;
    sax->cdataBlock = &CdataBlock;
    sax->comment = &Comment;
    sax->processingInstruction = &Instruction;
    sax->entityDecl = &RefuseEntity;
    context->_private = &state;
    // XML_PARSE_HUGE lifts the size limits on texts; entities are never substituted, and the
    // declarations that could make them are refused above. XML_PARSE_COMPACT keeps short texts
    // (most attribute values) inside their nodes, an allocation fewer each; nothing edits them.
    bool libraryOutOfMemory = false;
    xmlDoc* document = nullptr;
    {
        const MemoryErrorWatch watch(libraryOutOfMemory);
        document = xmlCtxtReadFile(context.get(), fileName, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                       XML_PARSE_HUGE | XML_PARSE_COMPACT);
    }
    if (document && !context->wellFormed) {
        xmlFreeDoc(document);
        document = nullptr;
    }
    // libxml2's own tree building stops at a failed allocation without marking the document
    // ill-formed: what it made so far would read as a shorter document.
    if (state.mOutOfMemory || libraryOutOfMemory || context->errNo == XML_ERR_NO_MEMORY) {
        xmlFreeDoc(document);
        throw std::bad_alloc();
    }
    state.mStore->mDictNames = context->dictNames && document && document->dict;
    if (document) document->_private = state.mStore.release();
    return document;
}

namespace {

// Frees a node whose children have gone. An element with nothing but its name (a name of the
// parser's dictionary, as every name of the tree is when plainFree holds, with no callback to
// tell) is only a block; anything else libxml2 frees.
void FreeNodeAlone(xmlNode* node, bool plainFree) {
    if (node->type == XML_ELEMENT_NODE) {
        node->children = nullptr;
        node->last = nullptr;
        if (plainFree && !node->properties && !node->nsDef) {
            xmlFree(node);
            return;
        }
    }
    xmlFreeNode(node);
}

// Frees the node the walk of the subtree of root has come to the end of, and each ancestor whose
// last child that was; answers the node where the walk goes on (null once root has gone).
xmlNode* FreeDone(const xmlNode* root, xmlNode* at, bool plainFree) {
    while (true) {
        xmlNode* next = at->next;
        xmlNode* parent = at->parent;
        const bool isRoot = at == root;
        FreeNodeAlone(at, plainFree);
        if (isRoot) return nullptr;
        if (next) return next;
        at = parent;
    }
}

}  // namespace

void DaeFreeDocument(xmlDoc* document) {
    if (!document) return;
    // The captured numbers go before the tree. Freed after it, each small array lies between
    // large freed runs of the tree, and every one of its frees merges such a run and has the
    // allocator sort its small free blocks again: at 10^4 animated nodes that cost five times
    // what freeing the whole tree costs.
    delete StoreOf(document);
    document->_private = nullptr;
    xmlFreeDoc(document);
}

void DaeFreeElement(xmlNode* element) {
    if (!element) return;
    CaptureStore* store = const_cast<CaptureStore*>(StoreOf(element->doc));
    if (!store) {
        xmlUnlinkNode(element);
        xmlFreeNode(element);
        return;
    }
    xmlUnlinkNode(element);
    const bool plainFree = store->mDictNames && !xmlDeregisterNodeDefaultValue;
    // The records stay in the document's store (others point into it); their numbers and the
    // elements' blocks go, and each node once its children have gone. The walk follows the
    // tree's own links: freeing an element allocates nothing.
    for (xmlNode* at = element; at; ++store->mFreedSinceMerge) {
        const bool isElement = at->type == XML_ELEMENT_NODE;
        auto* data = isElement ? static_cast<ElementData*>(at->_private) : nullptr;
        if (DaeCapturedNumbers* record = data ? data->Numbers() : nullptr) {
            std::vector<float>().swap(record->mFloats);
            std::vector<std::int32_t>().swap(record->mInts);
            std::vector<std::int32_t>().swap(record->mListSizes);
        }
        if (data) store->FreeData(at);
        if (isElement && at->children) {
            at = at->children;
            continue;
        }
        at = FreeDone(element, at, plainFree);
    }
    if (store->mFreedSinceMerge >= kMergeAfterNodes) {
        store->mFreedSinceMerge = 0;
        MergeFreedBlocks();
    }
}

const DaeCapturedNumbers* DaeCaptured(const xmlNode* element) {
    const ElementData* data = DataOf(element);
    const DaeCapturedNumbers* record = data ? data->Numbers() : nullptr;
    return record && !record->mLists ? record : nullptr;
}

DaeCapturedNumbers* DaeCapturedLists(xmlNode* element) {
    const ElementData* data = DataOf(element);
    DaeCapturedNumbers* record = data ? data->Numbers() : nullptr;
    return record && record->mLists ? record : nullptr;
}

ColladaIdTable<int> DaeTakeGeometryUses(xmlDoc* document) {
    auto* store = const_cast<CaptureStore*>(StoreOf(document));
    if (!store) return {};
    ColladaIdTable<int> uses;
    std::swap(uses, store->mGeometryUses);
    return uses;
}

std::int64_t DaeNodeElementCount(const xmlDoc* document) {
    const CaptureStore* store = StoreOf(document);
    return store ? store->mNodeElements : -1;
}

const char* DaeKeptText(const xmlNode* element, std::size_t& length) {
    const ElementData* data = DataOf(element);
    const char* text = data ? data->Text() : nullptr;
    if (text) length = std::strlen(text);
    return text;
}

const char* const* DaeKeptAttributes(const xmlNode* element, std::uint32_t& count) {
    const ElementData* data = DataOf(element);
    if (!data || !data->mAttributes) return nullptr;
    count = data->mAttributeCount;
    return data->mAttributes;
}

const char* DaeKeptAttribute(const xmlNode* element, const char* name, bool& kept) {
    const ElementData* data = DataOf(element);
    kept = data && data->mAttributes;
    if (!kept) return nullptr;
    const char* const* pairs = data->mAttributes;
    for (std::uint32_t i = 0; i < data->mAttributeCount; ++i) {
        // An attribute's name is a few letters: compared in place, not through a call.
        const char* own = pairs[2 * i];
        const char* asked = name;
        while (*own && *own == *asked) {
            ++own;
            ++asked;
        }
        if (*own == *asked) return pairs[2 * i + 1];
    }
    return nullptr;
}

const char* DaeKeptText(const xmlNode* element) {
    const ElementData* data = DataOf(element);
    return data ? data->Text() : nullptr;
}

int DaeTakeInts(xmlNode* element, std::vector<std::int32_t>& items) {
    if (const DaeCapturedNumbers* captured = DaeCaptured(element)) {
        // The numbers move, never copied: the element keeps nothing, nor the caller's old items.
        auto& numbers = const_cast<DaeCapturedNumbers*>(captured)->mInts;
        items.swap(numbers);
        std::vector<std::int32_t>().swap(numbers);
        return static_cast<int>(items.size());
    }
    items.clear();
    return DaeReadInts(DaeContent(element).Text(), items);
}
