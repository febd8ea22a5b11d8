// Layer elements of a geometry and the "Layer" blocks that attach them to numbered layers.
// Elements are kept in one list per kind (and per channel) in file order; a layer names an element
// by kind and position in that list.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/kviz_property_data_type.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "file/kviz.h"
#include "file/kviz_field_names.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_layer_element_factory.h"
#include "scene/kviz_layer_element_user_data.h"
#include "scene/kviz_texture.h"

namespace {

// Passed through the reader's methods as a plain int and cast back there. Several rows of kKinds
// share Texture or UV and differ in channel, so a Kind does not identify a row.
enum class Kind { Normal, Material, Color, Texture, UV, PolygonGroup, Smoothing, Visibility, UserData };

// Ties a block name to the element it makes. The channel matters for textures and UVs, where
// AttachElement hands it to the layer; the other kinds hold 0 and do not use it. The row's
// position is also the position of its list in mLayerLists.
struct KindRow {
    const char* mBlock;
    Kind mKind;
    int mChannel;
};

// Every element block a geometry may hold, in the order the lists are built.
constexpr KindRow kKinds[] = {
    {"LayerElementMaterial", Kind::Material, 0},
    {"LayerElementNormal", Kind::Normal, 0},
    {"LayerElementColor", Kind::Color, 0},
    {"LayerElementPolygonGroup", Kind::PolygonGroup, 0},
    {"LayerElementTexture", Kind::Texture, KVizLayerElement::eDiffuseTexture},
    {"LayerElementEmissive_Textures", Kind::Texture, KVizLayerElement::eEmissiveTexture},
    {"LayerElementEmissiveFactorTextures", Kind::Texture, KVizLayerElement::eEmissiveFactorTexture},
    {"LayerElementAmbientTextures", Kind::Texture, KVizLayerElement::eAmbientTexture},
    {"LayerElementAmbientFactorTextures", Kind::Texture, KVizLayerElement::eAmbientFactorTexture},
    {"LayerElementDiffuseFactorTextures", Kind::Texture, KVizLayerElement::eDiffuseFactorTexture},
    {"LayerElementSpecularTextures", Kind::Texture, KVizLayerElement::eSpecularTexture},
    {"LayerElementSpecularFactorTextures", Kind::Texture, KVizLayerElement::eSpecularFactorTexture},
    {"LayerElementShininessTextures", Kind::Texture, KVizLayerElement::eShininessTexture},
    {"LayerElementBumpTextures", Kind::Texture, KVizLayerElement::eBumpTexture},
    {"LayerElementNormalMapTextures", Kind::Texture, KVizLayerElement::eNormalMapTexture},
    {"LayerElementTransparentTextures", Kind::Texture, KVizLayerElement::eTransparentTexture},
    {"LayerElementTransparencyFactorTextures", Kind::Texture,
     KVizLayerElement::eTransparencyFactorTexture},
    {"LayerElementReflectionTextures", Kind::Texture, KVizLayerElement::eReflectionTexture},
    {"LayerElementReflectionFactorTextures", Kind::Texture,
     KVizLayerElement::eReflectionFactorTexture},
    {"LayerElementUV", Kind::UV, KVizLayerElement::eDiffuseTexture},
    {"LayerElementEmissiveUV", Kind::UV, KVizLayerElement::eEmissiveTexture},
    {"LayerElementEmissiveFactorUV", Kind::UV, KVizLayerElement::eEmissiveFactorTexture},
    {"LayerElementAmbientUV", Kind::UV, KVizLayerElement::eAmbientTexture},
    {"LayerElementAmbientFactorUV", Kind::UV, KVizLayerElement::eAmbientFactorTexture},
    {"LayerElementDiffuseFactorUV", Kind::UV, KVizLayerElement::eDiffuseFactorTexture},
    {"LayerElementSpecularUV", Kind::UV, KVizLayerElement::eSpecularTexture},
    {"LayerElementNormalMapUV", Kind::UV, KVizLayerElement::eNormalMapTexture},
    {"LayerElementSpecularFactorUV", Kind::UV, KVizLayerElement::eSpecularFactorTexture},
    {"LayerElementShininessUV", Kind::UV, KVizLayerElement::eShininessTexture},
    {"LayerElementBumpUV", Kind::UV, KVizLayerElement::eBumpTexture},
    {"LayerElementTransparentUV", Kind::UV, KVizLayerElement::eTransparentTexture},
    {"LayerElementTransparencyFactorUV", Kind::UV, KVizLayerElement::eTransparencyFactorTexture},
    {"LayerElementReflectionUV", Kind::UV, KVizLayerElement::eReflectionTexture},
    {"LayerElementReflectionFactorUV", Kind::UV, KVizLayerElement::eReflectionFactorTexture},
    {"LayerElementSmoothing", Kind::Smoothing, 0},
    {"LayerElementUserData", Kind::UserData, 0},
    {"LayerElementVisibility", Kind::Visibility, 0},
};

// One word of the file and the number it stands for. The numbers are cast straight to the enums of
// the layer elements, so they have to agree with the enumerators there.
struct Word {
    const char* mText;
    int mValue;
};

// Matches whole words with letter case respected. The tables start at 1, which leaves 0 to mean
// that the word is missing or unknown.
int ParseWord(std::string_view text, const Word* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (text == table[i].mText) return table[i].mValue;
    }
    return 0;
}

constexpr std::size_t kKindCount = std::size(kKinds);

// The length of each kind's block name, for the walk over a block's field names.
constexpr std::array<std::size_t, kKindCount> kKindLengths = [] {
    std::array<std::size_t, kKindCount> lengths{};
    for (std::size_t k = 0; k < kKindCount; ++k) {
        // char_traits is used because its length can be evaluated at compile time, which the
        // standard does not promise for strlen.
        lengths[k] = std::char_traits<char>::length(kKinds[k].mBlock);
    }
    return lengths;
}();

// Which kinds of element block the open block holds, by one walk over its field names: a
// geometry holds few of the kinds, and looking each kind up costs a search of the block. Names
// compare as the block's look-up compares them, letter case ignored.
std::array<bool, kKindCount> KindsPresent(KViz& viz) {
    static constexpr char kPrefix[] = "LayerElement";
    // sizeof counts the terminator too, so 13 less 1 gives the 12 letters of the prefix. The
    // prefix test throws out most unrelated names before the walk over the table.
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    std::array<bool, kKindCount> present{};
    const int fields = viz.FieldReadGetCount();
    for (int f = 0; f < fields; ++f) {
        const char* name = viz.FieldReadGetName(f);
        const std::size_t length = std::strlen(name);
        if (length < kPrefixLength || !KVizFieldNames::Equal(name, kPrefix, kPrefixLength)) continue;
        for (std::size_t k = 0; k < kKindCount; ++k) {
            // The lengths must agree because Equal looks only at the first length characters.
            // Without this test the 18 letters of LayerElementNormal would also match the start of
            // LayerElementNormalMapTextures.
            if (kKindLengths[k] == length &&
                KVizFieldNames::Equal(name, kKinds[k].mBlock, length)) {
                present[k] = true;
            }
        }
    }
    return present;
}

// The row of the kind whose block has exactly that name; kKindCount for none.
std::size_t KindRowNamed(std::string_view block) {
    for (std::size_t k = 0; k < kKindCount; ++k) {
        if (block == kKinds[k].mBlock) return k;
    }
    return kKindCount;
}

// Compares block names, not kinds: LayerElementTexture and LayerElementEmissive_Textures are both
// Kind::Texture, yet only the first belongs to the older files.
bool IsViz5Kind(const KindRow& row) {
    static const char* const kBlocks[] = {"LayerElementMaterial",     "LayerElementNormal",
                                          "LayerElementColor",        "LayerElementPolygonGroup",
                                          "LayerElementTexture",      "LayerElementUV"};
    for (const char* block : kBlocks) {
        if (std::strcmp(row.mBlock, block) == 0) return true;
    }
    return false;
}

// Takes the table's size from its type, so words can be added to a table without a count to keep
// in step.
template <std::size_t N>
int ParseWord(std::string_view text, const Word (&table)[N]) {
    return ParseWord(text, table, N);
}

const Word kMappingWords[] = {{"ByVertice", 1}, {"ByPolygonVertex", 2}, {"ByPolygon", 3},
                              {"ByEdge", 4},    {"AllSame", 5}};
const Word kReferenceWords[] = {{"Index", 1}, {"IndexToDirect", 2}};
const Word kBlendWords[] = {{"Add", 1}, {"Modulate", 2}, {"Modulate2", 3}, {"MaxBlend", 4}};

// The values of the named field of the current block, ended when the guard goes; null without.
class Values {
public:
    // mBegun is set in the initializer list and mValues after it. A field that is missing leaves
    // mValues null, which Count turns into 0.
    Values(KViz& viz, const char* name) : mViz(viz), mBegun(viz.FieldReadBegin(name)) {
        mValues = mBegun ? viz.FieldReadGetValues() : nullptr;
    }
    ~Values() {
        if (mBegun) mViz.FieldReadEnd();
    }
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    // This is what guards operator->, which hands out the pointer unchecked. Loops that run up to
    // Count do not touch it when the field is missing or has no values.
    int Count() const { return mValues ? mValues->GetValueCount() : 0; }
    const KVizFieldValues* operator->() const { return mValues; }

private:
    KViz& mViz;
    bool mBegun;
    const KVizFieldValues* mValues = nullptr;
};

// Appends the field's integers to the element's index array. A missing or empty field, or an array
// that cannot grow, leaves the element without new indexes and reports nothing.
void ReadIndexes(KViz& viz, const char* name, KVizLayerElement& element) {
    Values values(viz, name);
    KArrayTemplate<int>& indexes = element.GetIndexArray();
    const int n = values.Count();
    const int first = indexes.GetCount();
    if (n <= 0 || !indexes.SetCount(first + n)) return;
    // The pointer is fetched after SetCount, since growing an array may move its storage. Adding
    // first skips the entries that were there before.
    int* out = indexes.GetArray() + first;
    for (int i = 0; i < n; ++i) out[i] = values->GetInt(i);
}

// Appends items that are each made of perItem numbers. make gets the item's index and works out
// the positions of its numbers itself, so its stride has to equal perItem.
template <class T, class Make>
void ReadDirect(KViz& viz, const char* name, int perItem, KVizLayerElementTemplate<T>& element,
                Make make) {
    Values values(viz, name);
    // Whole division drops an incomplete last item: 10 numbers at 3 per normal give 3 normals, and
    // the tenth number is ignored. It also keeps make from reading past the values.
    const int n = values.Count() / perItem;
    const int first = element.GetDirectCount();
    if (n <= 0 || !element.GetDirectArray().SetCount(first + n)) return;
    // The items are written through the array's room, taken once rather than once an item.
    T* items = static_cast<T*>(element.GetDirectArray().GetBuffer()) + first;
    for (int i = 0; i < n; ++i) items[i] = make(*values.operator->(), i);
}

}  // namespace

// Takes a Kind, not a row of kKinds. The result is null without a factory and for UserData, whose
// elements need their columns described first and are made in ReadUserDataElement.
KVizLayerElement* KVizReaderViz6::CreateElement(int kind) {
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
    if (!factory) return nullptr;
    KVizLayerElement* element = nullptr;
    switch (static_cast<Kind>(kind)) {
        case Kind::Normal: element = factory->CreateLayerElementNormal(""); break;
        case Kind::Material: element = factory->CreateLayerElementMaterial(""); break;
        case Kind::Color: element = factory->CreateLayerElementVertexColor(""); break;
        case Kind::Texture: element = factory->CreateLayerElementTexture(""); break;
        case Kind::UV: element = factory->CreateLayerElementUV(""); break;
        case Kind::PolygonGroup: element = factory->CreateLayerElementPolygonGroup(""); break;
        case Kind::Smoothing: element = factory->CreateLayerElementSmoothing(""); break;
        case Kind::Visibility: element = factory->CreateLayerElementVisibility(""); break;
        case Kind::UserData: break;
    }
    // A starting value for elements that have no block to read, and for those AttachElement makes
    // itself. ReadElementHeader replaces it when there is a block.
    if (element) element->SetReferenceMode(KVizLayerElement::eDirect);
    return element;
}

// Sets the name and the two modes from the current block. ReadElementBody calls it first because
// the reference mode decides which arrays are read afterwards.
void KVizReaderViz6::ReadElementHeader(KVizLayerElement& element) {
    KViz& viz = Viz();
    // The texts are read in place: an element block per geometry taking room for them would cost
    // each geometry an allocation.
    if (viz.FieldReadNamedInt("Version", 0) > 100) {
        const std::string_view name = viz_read::NamedText(viz, "Name");
        // A view need not end in a terminator and StripNamePrefix takes a C string, so the name
        // goes through a copy that has one.
        const viz_read::TextCopy copy(name.data(), name.size());
        element.SetName(KVizObject::StripNamePrefix(copy.CStr()).Buffer());
    }
    // "ByPolygon" gives 3; a missing or unknown word gives 0.
    int mapping = ParseWord(viz_read::NamedText(viz, "MappingInformationType"), kMappingWords);
    // Older files know no mapping by edge.
    if (mapping == KVizLayerElement::eByEdge && IsViz5Reader()) mapping = 0;
    element.SetMappingMode(static_cast<KVizLayerElement::EMappingMode>(mapping));
    // Only the two indexed modes have a word in the table, so "Direct" comes out as 0, the same as
    // a missing text.
    element.SetReferenceMode(static_cast<KVizLayerElement::EReferenceMode>(
        ParseWord(viz_read::NamedText(viz, "ReferenceInformationType"), kReferenceWords)));
}

// Reads one element block of the kind; true when the element belongs in the kind's list.
bool KVizReaderViz6::ReadElementBody(KVizLayerElement& element, int kind) {
    KViz& viz = Viz();
    ReadElementHeader(element);
    // Colors and UVs carry a separate index list only in this mode; in the others their items are
    // taken without one.
    const bool toDirect = element.GetReferenceMode() == KVizLayerElement::eIndexToDirect;
    switch (static_cast<Kind>(kind)) {
        case Kind::Normal:
            // Three numbers make one normal, with 0 as the fourth component. Normal 2 is made from
            // values 6, 7 and 8.
            ReadDirect(viz, "Normals", 3, static_cast<KVizLayerElementNormal&>(element),
                       [](const KVizFieldValues& v, int i) {
                           return KVizVec4(v.GetDouble(3 * i), v.GetDouble(3 * i + 1),
                                           v.GetDouble(3 * i + 2), 0.0);
                       });
            return true;
        case Kind::Color: {
            auto& colors = static_cast<KVizLayerElementVertexColor&>(element);
            ReadDirect(viz, "Colors", 4, colors, [](const KVizFieldValues& v, int i) {
                // Stored as read, values outside 0..1 included: a byte copy, as the
                // property layer hands raw colours over.
                const double rgba[4] = {v.GetDouble(4 * i), v.GetDouble(4 * i + 1),
                                        v.GetDouble(4 * i + 2), v.GetDouble(4 * i + 3)};
                // The copy below is right only while the color is exactly four doubles in size; a
                // change of that type stops the build here.
                static_assert(sizeof(KVizColorRGBA) == sizeof(rgba), "four doubles");
                KVizColorRGBA color;
                std::memcpy(static_cast<void*>(&color), rgba, sizeof(rgba));
                return color;
            });
            if (toDirect) ReadIndexes(viz, "ColorIndex", element);
            return true;
        }
        case Kind::UV:
            ReadDirect(viz, "UV", 2, static_cast<KVizLayerElementUV&>(element),
                       [](const KVizFieldValues& v, int i) {
                           return KVizVec2(v.GetDouble(2 * i), v.GetDouble(2 * i + 1));
                       });
            if (toDirect) ReadIndexes(viz, "UVIndex", element);
            return true;
        case Kind::Material:
            // For materials, and for polygon groups below, the indexes are the data itself, so
            // they are read whatever the reference mode says.
            ReadIndexes(viz, "Materials", element);
            return true;
        case Kind::PolygonGroup:
            ReadIndexes(viz, "PolygonGroup", element);
            return true;
        case Kind::Smoothing:
        case Kind::Visibility: {
            if (static_cast<Kind>(kind) == Kind::Smoothing) {
                // Overrides the mode from the header: the values go into the direct array and no
                // index list is read, so a mode that expects one would not fit the element.
                element.SetReferenceMode(KVizLayerElement::eDirect);
            }
            // Both kinds are stored as one number per item, and a number other than 0 counts as
            // true.
            ReadDirect(viz, static_cast<Kind>(kind) == Kind::Smoothing ? "Smoothing" : "Visibility",
                       1, static_cast<KVizLayerElementTemplate<bool>&>(element),
                       [](const KVizFieldValues& v, int i) { return v.GetInt(i) != 0; });
            return true;
        }
        case Kind::Texture: {
            auto& texture = static_cast<KVizLayerElementTexture&>(element);
            texture.SetBlendMode(static_cast<KVizLayerElementTexture::EBlendMode>(
                ParseWord(viz_read::NamedText(viz, "BlendMode"), kBlendWords)));
            // Kept within 0 to 1: 1.5 becomes 1, and a missing alpha becomes 0.
            texture.SetAlpha(std::clamp(viz.FieldReadNamedDouble("TextureAlpha", 0.0), 0.0, 1.0));
            // A texture element in direct mode stays out of the list, and so does one without ids.
            // Later ones then move up: if the first of two blocks is direct and the second has
            // ids, TypedIndex 0 means the second.
            if (element.GetReferenceMode() == KVizLayerElement::eDirect) return false;
            ReadIndexes(viz, "TextureId", element);
            return element.GetIndexArray().GetCount() > 0;
        }
        case Kind::UserData:
            return false;
    }
    return false;
}

// Works in two passes over the UserDataArray fields. The first collects the name and type of the
// columns, from which the element is made; the second goes back and fills in the values. The
// element's block must be current.
KVizLayerElement* KVizReaderViz6::ReadUserDataElement() {
    KViz& viz = Viz();
    const int id = viz.FieldReadNamedInt("UserDataId", 0);
    KArrayTemplate<KVizPropertyDataType> types;
    std::vector<KString> names;
    bool supported = true;
    while (viz.FieldReadBegin("UserDataArray")) {
        if (viz.FieldReadBlockBegin()) {
            names.emplace_back(viz.FieldReadNamedString("UserDataName", ""));
            const KVizPropertyDataType type =
                GetSdkManager()->FindPropertyDataType(viz.FieldReadNamedString("UserDataType", ""));
            const int base = type.GetType();
            // A single column of a type outside this range rejects the whole element. The loop
            // still runs on to the last field, so that blocks and fields are ended in pairs.
            supported = supported && base >= eVizValueBool && base <= eVizValueDouble;
            types.Add(type);
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    if (!supported) return nullptr;
    KArrayTemplate<const char*> nameTexts;
    // The pointers are taken only now that names has stopped growing. Taken during the loop, they
    // could be left dangling when the vector moves its strings. names also has to outlive columns.
    for (const KString& name : names) nameTexts.Add(name.Buffer());
    const KVizLayerElementUserData columns(id, types, nameTexts);
    KVizLayerElementFactory* factory = KVizGetLayerElementFactory(GetSdkManager());
    KVizLayerElementUserData* element =
        factory ? factory->CopyLayerElementUserData("", &columns) : nullptr;
    if (!element) return nullptr;
    ReadElementHeader(*element);
    // The first pass has moved the cursor past the UserDataArray fields, so without the reset the
    // second pass would find none.
    viz.FieldReadResetCursor();
    for (int column = 0; viz.FieldReadBegin("UserDataArray"); ++column) {
        if (viz.FieldReadBlockBegin()) {
            ReadUserDataColumn(*element, column);
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    // The index list belongs to the whole element and not to one column, so it is read once, after
    // the columns.
    if (element->GetReferenceMode() == KVizLayerElement::eIndexToDirect) {
        ReadIndexes(viz, "UserDataIndex", *element);
    }
    return element;
}

// Fills one column from the current UserDataArray block, converting the numbers to the column's
// own type. It also keeps the columns equal in length, since they are filled one after another and
// may differ in the file.
void KVizReaderViz6::ReadUserDataColumn(KVizLayerElementUserData& element, int column) {
    KViz& viz = Viz();
    Values values(viz, "UserData");
    const int n = values.Count();
    // Every column grows to the longest one, zero-filled; none is cut short.
    for (int k = 0; k < element.GetArrayCount(); ++k) {
        KItemArray* data = element.GetDirectArrayVoid(k);
        const int old = data ? data->GetCount() : 0;
        // Only shorter columns are grown. If column 0 has 4 values and column 1 brings 6, both end
        // with 6, and the last two of column 0 are zero.
        if (!data || n <= old || !data->SetCount(n)) continue;
        const int size = KVizLayerElementUserData::GetValueSize(element.GetDataType(k));
        // The offset is in bytes and skips the values already present: growing from 2 to 5 doubles
        // of 8 bytes clears 24 bytes starting at byte 16.
        std::memset(static_cast<char*>(data->GetBuffer()) + static_cast<std::size_t>(old) * size,
                    0, static_cast<std::size_t>(n - old) * size);
    }
    KItemArray* data = element.GetDirectArrayVoid(column);
    // Covers a column whose growth failed above: with fewer than n places, the loops below would
    // write past its end.
    if (!data || data->GetCount() < n) return;
    void* buffer = data->GetBuffer();
    // The cast of the buffer has to follow the column's type, because the array itself is untyped.
    // ReadUserDataElement has already turned away types outside bool to double.
    switch (element.GetDataType(column).GetType()) {
        case eVizValueBool:
            for (int i = 0; i < n; ++i) static_cast<bool*>(buffer)[i] = values->GetInt(i) != 0;
            return;
        case eVizValueInteger:
            for (int i = 0; i < n; ++i) static_cast<int*>(buffer)[i] = values->GetInt(i);
            return;
        case eVizValueFloat:
            for (int i = 0; i < n; ++i) static_cast<float*>(buffer)[i] = values->GetFloat(i);
            return;
        case eVizValueDouble:
            for (int i = 0; i < n; ++i) static_cast<double*>(buffer)[i] = values->GetDouble(i);
            return;
        default:
            return;
    }
}

// Works in two stages that cannot be swapped: the element blocks are read into the lists first,
// then the Layer blocks pick from those lists by type and position. The geometry's block must be
// current. The result is true in every case; entries that cannot be used are left out.
bool KVizReaderViz6::ReadLayers(KVizGeometry& geometry) {
    KViz& viz = Viz();
    // Lists by kind: positions count the kept elements only (null for a skipped user-data block
    // keeps its position); a kind the geometry has no block of keeps an empty list. The lists are
    // the reader's, emptied for each geometry: once grown, a geometry costs them no allocation.
    mLayerLists.resize(kKindCount);
    // Clears the pointers only, not the elements, which layers of the previous geometry may still
    // use. Old entries left here could be attached to the wrong geometry.
    for (std::vector<KVizLayerElement*>& list : mLayerLists) list.clear();
    const std::array<bool, kKindCount> present = KindsPresent(viz);
    for (std::size_t k = 0; k < kKindCount; ++k) {
        const KindRow& row = kKinds[k];
        // Older files have six kinds of element, the diffuse channel's textures and UVs alone.
        if (IsViz5Reader() && !IsViz5Kind(row)) continue;
        // The test of present comes first and spares the search for absent kinds. When it passes,
        // the first block has already been begun, which is why the loop below tests at its end.
        if (!present[k] || !viz.FieldReadBegin(row.mBlock)) continue;
        std::vector<KVizLayerElement*>& list = mLayerLists[k];
        do {
            const bool block = viz.FieldReadBlockBegin();
            if (row.mKind == Kind::UserData) {
                if (block) {
                    if (KVizLayerElement* element = ReadUserDataElement()) list.push_back(element);
                } else {
                    list.push_back(nullptr);
                }
            } else if (KVizLayerElement* element = CreateElement(static_cast<int>(row.mKind))) {
                // An element without a block has nothing to read and is kept as created, so that
                // it holds its position. A texture without a block is the exception and is not
                // kept.
                const bool kept = block ? ReadElementBody(*element, static_cast<int>(row.mKind))
                                        : row.mKind != Kind::Texture;
                if (kept) list.push_back(element);
            }
            // FieldReadBlockEnd is paired with a block that was really entered, while the field is
            // ended either way.
            if (block) viz.FieldReadBlockEnd();
            viz.FieldReadEnd();
        } while (viz.FieldReadBegin(row.mBlock));
    }
    while (viz.FieldReadBegin("Layer")) {
        // The layer's number is the field's own value, so it is read before the block is entered.
        const int number = viz.FieldReadInt();
        if (viz.FieldReadBlockBegin()) {
            while (viz.FieldReadBegin("LayerElement")) {
                if (viz.FieldReadBlockBegin()) {
                    // Type holds an element block's name, such as LayerElementUV, and leads to the
                    // row and its list. The match respects letter case, and a name that is not in
                    // the table is passed over.
                    const std::size_t row = KindRowNamed(viz_read::NamedText(viz, "Type"));
                    // A missing TypedIndex counts as 0, the first element of the list.
                    const int index = viz.FieldReadNamedInt("TypedIndex", 0);
                    if (row < kKindCount) {
                        AttachElement(geometry, number, static_cast<int>(row), index,
                                      mLayerLists[row]);
                    }
                    viz.FieldReadBlockEnd();
                }
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    return true;
}

// Here kind is a row of kKinds, unlike in CreateElement and ReadElementBody, which take a Kind.
// The row is needed because it also gives the channel. The list must be the one built for the same
// row.
void KVizReaderViz6::AttachElement(KVizGeometry& geometry, int number, int kind, int index,
                                   const std::vector<KVizLayerElement*>& list) {
    const KindRow* row = &kKinds[kind];
    // Layers come in order: a number past the next free one, or below 0, names no layer.
    if (number < 0 || number > geometry.GetLayerCount()) {
        Warn("a layer element for a layer that cannot exist was left out");
        return;
    }
    if (number == geometry.GetLayerCount() && geometry.CreateLayer() < 0) return;
    KVizLayer* layer = geometry.GetLayer(number);
    if (!layer) return;
    KVizLayerElement* element = nullptr;
    if (index >= 0 && index < static_cast<int>(list.size())) {
        element = list[static_cast<std::size_t>(index)];
    } else if (index == 0 && (row->mKind == Kind::Material || row->mKind == Kind::Texture)) {
        element = CreateElement(static_cast<int>(row->mKind));
        if (element) element->SetMappingMode(KVizLayerElement::eAllSame);
    }
    // Covers an index outside the list, a null entry that only held a position, and an element
    // that could not be created.
    if (!element) return;
    // The casts are unchecked. They hold because each list is filled from the blocks of a single
    // row, and an element made above has that row's kind.
    switch (row->mKind) {
        case Kind::Normal: layer->SetNormals(static_cast<KVizLayerElementNormal*>(element)); break;
        case Kind::Material:
            layer->SetMaterials(static_cast<KVizLayerElementMaterial*>(element));
            break;
        case Kind::Color:
            layer->SetVertexColors(static_cast<KVizLayerElementVertexColor*>(element));
            break;
        case Kind::PolygonGroup:
            layer->SetPolygonGroups(static_cast<KVizLayerElementPolygonGroup*>(element));
            break;
        case Kind::Smoothing:
            layer->SetSmoothing(static_cast<KVizLayerElementSmoothing*>(element));
            break;
        case Kind::Visibility:
            layer->SetVisibility(static_cast<KVizLayerElementVisibility*>(element));
            break;
        case Kind::UserData:
            layer->SetUserData(static_cast<KVizLayerElementUserData*>(element));
            break;
        case Kind::Texture:
            // SetTextures takes the channel first, while SetUVs below takes it last.
            layer->SetTextures(row->mChannel, static_cast<KVizLayerElementTexture*>(element));
            break;
        case Kind::UV:
            layer->SetUVs(static_cast<KVizLayerElementUV*>(element), row->mChannel);
            break;
    }
}
