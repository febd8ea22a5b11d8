#pragma once
// The COLLADA element helpers that the Collada reader and writer share: look-ups in a libxml2
// tree, the number scanners, typed readers of whole texts and of "source" elements, and the
// builders of the writer's elements with their fixed text layout. All are stateless.
//
// Only element nodes count as children: text and comment nodes between elements are skipped.
// Element and attribute names and every compared value match exactly and case-sensitively.
//
// Numbers are scanned and printed here, not by the C library, so that neither depends on the
// process locale. Doubles come out of the scanner rounded to single precision and are printed as
// the C format "%f" would print them (six decimals).

#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "core/support/kstring_list.h"
#include "formats/collada/kviz_collada_id_table.h"

// The text of a "url" attribute and the part after its first '#' (empty without '#').
class DaeStreamedTexts;

struct DaeUrl {
    KString mUrl;
    KString mFragment;
};

// ---- parsing ----
// The deepest element nesting a document may have: deeper documents are refused by the parser,
// and the writer refuses to write node trees that would need more.
constexpr int kDaeMaxElementDepth = 1024;
// Parses the file without size limits on texts (a large mesh holds text nodes of many megabytes),
// without network access, and refusing every entity declaration (COLLADA needs none, and only
// they can multiply a document) and every document nested deeper than kDaeMaxElementDepth. Null
// when the file cannot be read or is refused; the caller frees the document with DaeFreeDocument.
//
// The numbers of every "float_array" and "p" element are read while the document parses, straight
// from the parser's buffer, and kept beside the element instead of its text (DaeCapturedNumbers):
// the largest texts of a mesh never exist whole. Memory running out while they are read throws
// std::bad_alloc, as any allocation of a read does, once the parser is freed.
xmlDoc* DaeParseFile(const char* fileName);
// Frees the numbers read while parsing, then the document; null is ignored.
void DaeFreeDocument(xmlDoc* document);
// Takes the element out of its document and frees it with everything beneath it, the numbers
// read for them while parsing included: a reader done with an element gives its memory back
// before it builds more. Null is ignored.
void DaeFreeElement(xmlNode* element);

// The numbers an element's text held, read the way DaeReadDoubles ("float_array", each value
// already rounded as DaeNextDouble rounds it) or DaeReadInts ("p") would read that text.
// A "polygons" element's "p" children, one per polygon, are read into the element itself and
// make no elements of their own (a mesh in the SDK's own layout would otherwise keep an element
// and a record per polygon): their numbers one list after another in mInts, and how many numbers
// each list held, in order, in mListSizes.
struct DaeCapturedNumbers {
    std::vector<float> mFloats;
    std::vector<std::int32_t> mInts;
    std::vector<std::int32_t> mListSizes;
    bool mLists = false;
};
// The numbers DaeParseFile read for the element; null for any other element (its text is there).
const DaeCapturedNumbers* DaeCaptured(const xmlNode* element);
// The "p" lists DaeParseFile read into a "polygons" element, for the reader to take; null when
// it read none there.
DaeCapturedNumbers* DaeCapturedLists(xmlNode* element);
// The element's numbers as DaeReadInts reads its text, taken out of the element when they were
// read while parsing (a second call then finds none); answers the number of items.
int DaeTakeInts(xmlNode* element, std::vector<std::int32_t>& items);
// The times the document DaeParseFile made names each geometry, counted as it parsed: for every
// instance_geometry its url, for every skin and morph its source, each without its first
// character (the '#'), none of those inside a "geometry" element. Taken out of the document (a
// second call, or another document, gives none).
ColladaIdTable<int> DaeTakeGeometryUses(xmlDoc* document);
// The text DaeParseFile kept beside a node's transform element instead of making it a text node
// (length bytes, NUL-terminated); null for any other element. DaeContent and DaeGetContent read
// it as the element's text.
const char* DaeKeptText(const xmlNode* element, std::size_t& length);
// How many "node" and "visual_scene" elements the tree of a document DaeParseFile made has (those
// freed since included); -1 for any other document.
std::int64_t DaeNodeElementCount(const xmlDoc* document);
// The attributes DaeParseFile kept for the element instead of making them nodes of its tree:
// count pairs of name and value, as libxml2 would have given them. Null when the element's
// attributes are the tree's own (an element of another tree, or one whose attributes needed
// libxml2's handling).
const char* const* DaeKeptAttributes(const xmlNode* element, std::uint32_t& count);
// The value of the attribute of that name among those DaeParseFile kept for the element (null
// when it is not among them); kept tells whether the element's attributes are kept there at all
// (when not, they are the tree's own). One look-up where DaeKeptAttributes and a search would
// take two: the reader asks it of nearly every element it reads.
const char* DaeKeptAttribute(const xmlNode* element, const char* name, bool& kept);
// As DaeKeptText, without measuring the text.
const char* DaeKeptText(const xmlNode* element);

// ---- walking a tree ----
// The first element child, and the element sibling after an element; null when there is none.
xmlNode* DaeFirstElement(const xmlNode* parent);
xmlNode* DaeNextElement(const xmlNode* element);
// Whether the node is an element with exactly that name. Inline: the reader asks it of nearly
// every element it meets, and most names already differ in their first letter.
inline bool DaeIsNamed(const xmlNode* node, const char* name) {
    if (!node || !name || node->type != XML_ELEMENT_NODE || !node->name) return false;
    const char* own = reinterpret_cast<const char*>(node->name);
    return own[0] == name[0] && std::strcmp(own, name) == 0;
}
// The element's name, "" for null.
const char* DaeName(const xmlNode* element);

// ---- reading a tree ----
// Empty when the element or the name is null or the attribute is absent.
KString DaeGetAttribute(const xmlNode* element, const char* name);
// Whether the element carries the attribute (even empty).
bool DaeHasAttribute(const xmlNode* element, const char* name);
// The attribute's value as DaeGetAttribute reads it, without a copy where it is one plain text
// (the usual case), else gathered into the string given; null when the attribute is absent.
const char* DaeAttributeText(const xmlNode* element, const char* name, std::string& gathered);
// The text of the element's subtree in document order; entity references are not expanded, so a
// document's entities can never multiply what is read. Empty for null.
KString DaeGetContent(const xmlNode* element);
// The same text for reading through once: an element holding one text node (a large array's
// usual form) is read where the document keeps it, without a copy. Valid while the document is.
class DaeContent {
public:
    explicit DaeContent(const xmlNode* element);
    const char* Text() const { return mInPlace ? mInPlace : mGathered.c_str(); }

private:
    const char* mInPlace = nullptr;
    std::string mGathered;
};
// Frees the text the element holds, for a reader done with it: the document's largest texts
// (polygon lists) need not stay beside what they were read into.
void DaeReleaseContent(xmlNode* element);
DaeUrl DaeGetUrl(const xmlNode* element);
// The "offset" attribute of an "input" through DaeNextInt; 0 when absent.
int DaeGetOffset(const xmlNode* input);
xmlNode* DaeFindChildByName(const xmlNode* parent, const char* name);
xmlNode* DaeFindChildByNames(const xmlNode* parent, std::initializer_list<const char*> names);
// Appends every element child of that name, in document order.
void DaeFindChildrenByName(const xmlNode* parent, const char* name, std::vector<xmlNode*>& found);
// The first element child whose "id" is not empty and equals the id; direct children only.
xmlNode* DaeFindChildById(const xmlNode* parent, const char* id);
xmlNode* DaeFindTechniqueCommon(const xmlNode* parent);
xmlNode* DaeFindFirstTechnique(const xmlNode* parent);
xmlNode* DaeFindTechnique(const xmlNode* parent, const char* profile);
// The "accessor" of a source's "technique_common"; null when either is missing.
xmlNode* DaeGetAccessor(const xmlNode* source);
// "float_array", "Name_array", "int_array", "bool_array" for "float", "name", "int", "bool";
// empty for anything else.
KString DaeArrayElementName(const char* valueType);
// The first child named "array" or named after the value type ("IDREF_array" too for names).
xmlNode* DaeFindArray(const xmlNode* source, const char* valueType);

// ---- scanning text; each advances the cursor (a null cursor reads as the end) ----
// Digits and '-' make the number; anything else before it is skipped, anything else inside it
// too, until a blank, tab or line feed ends it. Accumulates in 64 bits and saturates at the int32
// range.
std::int32_t DaeNextInt(const char*& cursor);
// A decimal number with an optional '-' and exponent, rounded to single precision; the rest of
// its token is skipped. Values beyond single precision become infinities.
double DaeNextDouble(const char*& cursor);
// The number of one token (the characters from begin to end, which hold no blank), as
// DaeNextDouble reads it.
double DaeTokenDouble(const char* begin, const char* end);
// The next white-space separated token; empty at the end.
KString DaeNextToken(const char*& cursor);
// Sixteen values in COLLADA's written order, stored transposed (translation in row 3).
void DaeNextMatrix(const char*& cursor, KVizAffineMatrix& matrix);
// Whether anything but white space is left.
bool DaeTextRemains(const char* cursor);
// Red, green, blue and, when text remains, alpha; 1, 1, 1, 1 for a null or empty text. The values
// are kept as read (DaeParseColor's colour clamps them as every colour does).
void DaeParseColorValues(const char* text, double values[4]);
KVizColorRGBA DaeParseColor(const char* text);

// ---- typed readers of a whole text: items already in the array are overwritten, then items are
// appended while text remains; each answers the number of items read ----
int DaeReadInts(const char* text, std::vector<std::int32_t>& items);
int DaeReadDoubles(const char* text, std::vector<double>& items);
// stride values per item (at least 2); the first two are kept.
int DaeReadVec2s(const char* text, std::vector<KVizVec2>& items, int stride);
// x, y, z with w 0.
int DaeReadVec3s(const char* text, std::vector<KVizVec4>& items);
int DaeReadRgbColors(const char* text, std::vector<KVizColorRGBA>& items);
int DaeReadRgbaColors(const char* text, std::vector<KVizColorRGBA>& items);
int DaeReadNames(const char* text, std::vector<KString>& items);
// Appends only: one matrix (DaeNextMatrix from the identity) while text remains.
int DaeReadMatrices(const char* text, std::vector<KVizAffineMatrix>& items);

// ---- source readers: true when the source's accessor count (times its stride where the values
// are plain) matches what its array holds. The count never sizes anything by itself: a count
// larger than the values present is a failed read. ----
bool DaeReadFloatSource(const xmlNode* source, std::vector<double>& values);
bool DaeReadMatrixSource(const xmlNode* source, std::vector<KVizAffineMatrix>& matrices);
bool DaeReadVec2Source(const xmlNode* source, std::vector<KVizVec2>& vectors);
bool DaeReadVec3Source(const xmlNode* source, std::vector<KVizVec4>& vectors);
bool DaeReadColorSource(const xmlNode* source, std::vector<KVizColorRGBA>& colors);
bool DaeReadNameSource(const xmlNode* source, std::vector<KString>& names);
// The accessor's "count" and "stride" (1 when absent); false when an attribute is present but not
// a non-negative decimal number.
bool DaeGetAccessorCount(const xmlNode* accessor, std::int64_t& count, std::int64_t& stride);

// ---- printing ----
// "%f" of the value, whatever the locale.
KString DaeFormatDouble(double value);
// The room DaePrintDouble may need: "%f" of the largest double.
constexpr std::size_t kDaeDoubleRoom = 400;
// Prints the value as "%f" prints it into the room from out to end (at least kDaeDoubleRoom) and
// answers the end of what it printed; a NaN or an infinity is printed as 0, not counted.
char* DaePrintDouble(char* out, char* end, double value);
// Appends the value as "%f" prints it; a NaN or an infinity is written as 0 and counted.
void DaeAppendDouble(std::string& out, double value);
// Counts values written as 0 elsewhere (a text printed while the document is saved).
void DaeNoteNonFinite(long count);
// A file path as a URI: a relative path stays relative ("./" in front), an absolute one becomes a
// "file://" URI, a Windows drive path "file:///C:/..."; back slashes become slashes and every byte
// a URI may not hold as it is ('%' and blanks among them) is escaped as %XX.
std::string DaeFileUri(const char* path);
// The path of a URI path whose %XX escapes are decoded.
std::string DaeDecodeUri(const char* text);
// How many values DaeAppendDouble has written as 0 on this thread so far.
long DaeNonFiniteWritten();
// The stored matrix column by column (COLLADA's written order), one blank between two values, a
// line feed after the last.
KString DaeMatrixToText(const KVizAffineMatrix& matrix);

// ---- building a tree: new elements become the last children of the parent ----
// The arrays of vectors and colours (and their sources) go into the tree as text; with streams
// given, their text is printed while the document is saved instead (DaeStreamedTexts), and what
// they read must stay as it is until then.
xmlNode* DaeAddTechnique(xmlNode* parent, const char* profile);
// The technique of a node's "extra" naming, by id, the nodes that aim a camera or light (its
// look-at and up-vector targets): COLLADA has no element for them.
constexpr char kDaeAimProfile[] = "TREVANE";
constexpr char kDaeLookAtTarget[] = "look_at_target";
constexpr char kDaeUpVectorTarget[] = "up_vector_target";
// "offset" unless it is -1, "set" unless it is -1, "source" "#" + id when an id is given.
void DaeAddInput(xmlNode* parent, const char* semantic, const char* sourceId, int offset, int set);
// "stride" only when it is not 1; the param has a "name" only when one is given.
xmlNode* DaeAddAccessor(xmlNode* parent, const char* sourceUrl, int count, int stride,
                        const char* paramName, const char* paramType);
void DaeAddXyzAccessor(xmlNode* parent, const char* sourceUrl, int count);
void DaeAddStAccessor(xmlNode* parent, const char* sourceUrl, int count);
// The typed array element (or "array" with a "type" for other value types), then "id", "count".
xmlNode* DaeAddArray(xmlNode* parent, const char* valueType, const char* text, const char* id,
                     int count);
xmlNode* DaeAddFloatParam(xmlNode* parent, const char* name, double value);
// Alpha is always written as 1.
xmlNode* DaeAddColorParam(xmlNode* parent, const char* name, const double color[3]);
void DaeAddVec3Array(xmlNode* parent, const char* id, const KVizVec4* vectors, int count,
                     DaeStreamedTexts* streams = nullptr);
void DaeAddVec2Array(xmlNode* parent, const char* id, const KVizVec2* vectors, int count,
                     DaeStreamedTexts* streams = nullptr);
void DaeAddDoubleArray(xmlNode* parent, const char* id, const double* values, int count);
void DaeAddColorArray(xmlNode* parent, const char* id, const KVizColorRGBA* colors, int count,
                      DaeStreamedTexts* streams = nullptr);
void DaeAddNameArray(xmlNode* parent, const char* id, const KStringList& names);
xmlNode* DaeAddVec3Source(xmlNode* parent, const char* id, const KVizVec4* vectors, int count,
                          DaeStreamedTexts* streams = nullptr);
xmlNode* DaeAddVec2Source(xmlNode* parent, const char* id, const KVizVec2* vectors, int count,
                          DaeStreamedTexts* streams = nullptr);
xmlNode* DaeAddColorSource(xmlNode* parent, const char* id, const KVizColorRGBA* colors, int count,
                           DaeStreamedTexts* streams = nullptr);
void DaeAddColorSourceBody(xmlNode* source, const char* id, const KVizColorRGBA* colors, int count,
                           DaeStreamedTexts* streams = nullptr);
xmlNode* DaeAddMatrixSource(xmlNode* parent, const char* id, const KVizAffineMatrix* matrices,
                            int count);
xmlNode* DaeAddBindMatrixSource(xmlNode* parent, const char* id, const KVizAffineMatrix* matrices,
                                int count);
// Without param names: one unnamed float param, stride 1; with k names, stride k and count =
// values / k. The accessor goes into "technique_common" when common, else a "MAYA" technique.
xmlNode* DaeAddFloatSource(xmlNode* parent, const char* id, const KStringList& paramNames,
                           const double* values, int count, bool common);
xmlNode* DaeAddNameSource(xmlNode* parent, const char* id, const KStringList& names,
                          const char* paramType, bool common);
