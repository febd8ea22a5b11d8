/*
 * Turns vectors, colours, matrices, numbers and names into COLLADA elements in a libxml2 tree.
 * Everything rests on AddChild and SetAttribute, which throw std::bad_alloc when libxml2 returns
 * an incomplete node, so their callers need no check of their own. A source function creates the
 * "source" element, adds an array under the id that ArrayId derives, then an accessor whose Url
 * points back to it. Numbers written into the tree pass through DaeAppendDouble, which counts the
 * non-finite ones per thread. With a DaeStreamedTexts, vector and colour arrays are printed at
 * save time instead, so the caller's data must live until then.
 */
#include <libxml/parserInternals.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_collada_dae_streams_internal.h"

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

std::string Int(int value) {
    // Sixteen characters hold the longest 32-bit value, "-2147483648" with 11, so to_chars cannot
    // run out of room.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// Nothing here resets the count, so the number for one document is the difference of two readings
// taken on the same thread.
thread_local long sNonFiniteWritten = 0;

}  // namespace

// Writes six decimals and no terminator, and returns the end of the text: 0.1234567 becomes
// "0.123457" and 0.0000001 becomes "0.000000". The room must suffice for the fixed form of large
// values; the longest double takes 317 characters (sign, 309 digits, point, six decimals). The
// replacement of a non-finite value is not counted here.
char* DaePrintDouble(char* out, char* end, double value) {
    // "nan" and "inf" are no xs:double of the schema, and no reader takes them: 0 stands in.
    if (!std::isfinite(value)) value = 0.0;
    return std::to_chars(out, end, value, std::chars_format::fixed, 6).ptr;
}

void DaeAppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) ++sNonFiniteWritten;
    char buffer[kDaeDoubleRoom];
    out.append(buffer, DaePrintDouble(buffer, buffer + sizeof(buffer), value));
}

void DaeNoteNonFinite(long count) {
    sNonFiniteWritten += count;
}

std::string DaeFileUri(const char* path) {
    std::string file = path ? path : "";
    for (char& c : file) {
        if (c == '\\') c = '/';
    }
    const bool drive = file.size() >= 2 &&
                       ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z')) &&
                       (file[1] == ':' || file[1] == '|');
    // The form "C|" is accepted as a drive too and is written with a colon.
    if (drive) file[1] = ':';
    std::string uri;
    if (drive) {
        uri = "file:///";
    } else if (!file.empty() && file[0] == '/') {
        uri = "file://";
    } else if (file.compare(0, 2, "./") != 0 && file.compare(0, 3, "../") != 0) {
        uri = "./";
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : file) {
        // Without the unsigned cast a byte above 127 would be negative where char is signed, and
        // the shift below would index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        // A literal '%' is not in the list, so it becomes "%25"; text that is already escaped
        // would be escaped twice. strchr also finds the terminating NUL, hence the extra test for
        // byte 0.
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || std::strchr("-._~/:!$&'()*+,;=@", c);
        if (plain && byte != 0) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

std::string DaeDecodeUri(const char* text) {
    std::string out;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (const char* at = text; at && *at; ++at) {
        // The test of at[1] comes first: if the text ends there, hex gives -1 and at[2], past the
        // terminator, is not read.
        if (*at == '%' && hex(at[1]) >= 0 && hex(at[2]) >= 0) {
            const char decoded = static_cast<char>(hex(at[1]) * 16 + hex(at[2]));
            // A NUL would cut the path short: it stays escaped.
            if (decoded != '\0') {
                out += decoded;
                at += 2;
                continue;
            }
        }
        out += *at;
    }
    return out;
}

long DaeNonFiniteWritten() {
    return sNonFiniteWritten;
}

namespace {

void AppendDouble(std::string& out, double value) {
    DaeAppendDouble(out, value);
}

// Whether the text holds nothing a document must escape.
bool NumbersOnly(const char* text) {
    for (const char* at = text; at && *at; ++at) {
        if (*at == '<' || *at == '>' || *at == '&' || *at == '\r') return false;
    }
    return true;
}

// Content is stored as text: special characters are escaped when written, never taken as markup.
// libxml2 answers null when it has no memory: the write fails there (the writer turns this into
// its error), instead of going on with an element or attribute missing.
// libxml2 keeps a text node whose copy of the text it could not make, empty: that is a failure too.
bool HoldsText(const xmlNode* first, const char* text) {
    return !text || !*text || (first && first->content);
}

// xmlNewTextChild returns null for a null parent, and that null is passed on instead of thrown;
// SetAttribute ignores a null element in turn.
xmlNode* AddChild(xmlNode* parent, const char* name, const char* text = nullptr) {
    xmlNode* child = xmlNewTextChild(parent, nullptr, X(name), text ? X(text) : nullptr);
    // An element whose name the document's dictionary could not hold comes back nameless.
    if ((!child && parent) || (child && (!child->name || !HoldsText(child->children, text))))
        throw std::bad_alloc();
    return child;
}

void SetAttribute(xmlNode* element, const char* name, const char* value) {
    if (!element) return;
    // libxml2 keeps an attribute whose text it could not make, without its value.
    const xmlAttr* attribute = xmlNewProp(element, X(name), X(value));
    if (!attribute || !attribute->name || !HoldsText(attribute->children, value)) throw std::bad_alloc();
}

void SetAttribute(xmlNode* element, const char* name, int value) {
    SetAttribute(element, name, Int(value).c_str());
}

// Url and ArrayId must stay in step: for "pos" they give "#pos-array" and "pos-array". Both need a
// non-null id, so the source functions put "" in place of null.
std::string Url(const char* id) {
    return std::string("#") + id + "-array";
}

std::string ArrayId(const char* id) {
    return std::string(id) + "-array";
}

// An accessor of float params named by the letters, inside a new "technique_common".
void AddLetterAccessor(xmlNode* parent, const char* sourceUrl, int count, const char* letters,
                       const char* type) {
    xmlNode* common = AddChild(parent, "technique_common");
    xmlNode* accessor = AddChild(common, "accessor");
    SetAttribute(accessor, "source", sourceUrl);
    SetAttribute(accessor, "count", count);
    SetAttribute(accessor, "stride", static_cast<int>(std::char_traits<char>::length(letters)));
    for (const char* letter = letters; *letter; ++letter) {
        xmlNode* param = AddChild(accessor, "param");
        const char name[2] = {*letter, '\0'};
        SetAttribute(param, "name", name);
        SetAttribute(param, "type", type);
    }
}

// A "technique_common", or a "MAYA" technique.
xmlNode* AddAccessorContainer(xmlNode* source, bool common) {
    return common ? AddChild(source, "technique_common") : DaeAddTechnique(source, "MAYA");
}

xmlNode* AddSource(xmlNode* parent, const char* id) {
    xmlNode* source = AddChild(parent, "source");
    if (id) SetAttribute(source, "id", id);
    return source;
}

}  // namespace

KString DaeFormatDouble(double value) {
    std::string text;
    AppendDouble(text, value);
    return KString(text.c_str());
}

// The first index runs fastest, so the text starts with mData[0][0], mData[1][0], mData[2][0]: the
// stored array is written transposed. DaeAddMatrixSource writes it in storage order, so the same
// matrix comes out differently there.
KString DaeMatrixToText(const KVizAffineMatrix& matrix) {
    std::string text;
    for (int k = 0; k < 16; ++k) {
        AppendDouble(text, matrix.mData[k % 4][k / 4]);
        text += k == 15 ? '\n' : ' ';
    }
    return KString(text.c_str());
}

xmlNode* DaeAddTechnique(xmlNode* parent, const char* profile) {
    xmlNode* technique = AddChild(parent, "technique");
    SetAttribute(technique, "profile", profile);
    return technique;
}

// An offset or set of -1 is left out, while 0 is written. sourceId is a bare id that gets its "#"
// here; the accessor functions expect a URL that already has it.
void DaeAddInput(xmlNode* parent, const char* semantic, const char* sourceId, int offset, int set) {
    xmlNode* input = AddChild(parent, "input");
    SetAttribute(input, "semantic", semantic);
    if (offset != -1) SetAttribute(input, "offset", offset);
    if (set != -1) SetAttribute(input, "set", set);
    if (sourceId) SetAttribute(input, "source", (std::string("#") + sourceId).c_str());
}

// A stride of 1 is left out, as it is the schema's default. There is one param whatever the
// stride, which suits a type such as float4x4 that spans all 16 values.
xmlNode* DaeAddAccessor(xmlNode* parent, const char* sourceUrl, int count, int stride,
                        const char* paramName, const char* paramType) {
    xmlNode* accessor = AddChild(parent, "accessor");
    SetAttribute(accessor, "source", sourceUrl);
    SetAttribute(accessor, "count", count);
    if (stride != 1) SetAttribute(accessor, "stride", stride);
    xmlNode* param = AddChild(accessor, "param");
    if (paramName && *paramName) SetAttribute(param, "name", paramName);
    SetAttribute(param, "type", paramType);
    return accessor;
}

void DaeAddXyzAccessor(xmlNode* parent, const char* sourceUrl, int count) {
    AddLetterAccessor(parent, sourceUrl, count, "XYZ", "float");
}

void DaeAddStAccessor(xmlNode* parent, const char* sourceUrl, int count) {
    AddLetterAccessor(parent, sourceUrl, count, "ST", "float");
}

xmlNode* DaeAddArray(xmlNode* parent, const char* valueType, const char* text, const char* id,
                     int count) {
    const KString name = DaeArrayElementName(valueType);
    xmlNode* array = AddChild(parent, name.IsEmpty() ? "array" : name.Buffer(), text);
    // Numbers need no escaping: their text is saved as it is, which large arrays feel.
    const bool numbers = std::strcmp(valueType, "float") == 0 || std::strcmp(valueType, "int") == 0;
    if (numbers && array && array->children && array->children->type == XML_TEXT_NODE &&
        NumbersOnly(text)) {
        // libxml2 recognises unescaped text by this very pointer, not by the characters of the
        // name, so a copy would not do. Since escaping is then skipped on saving, NumbersOnly must
        // have passed first; empty text has no child node and is left alone.
        array->children->name = xmlStringTextNoenc;
    }
    if (name.IsEmpty()) SetAttribute(array, "type", valueType);
    SetAttribute(array, "id", id);
    SetAttribute(array, "count", count);
    return array;
}

xmlNode* DaeAddFloatParam(xmlNode* parent, const char* name, double value) {
    xmlNode* element = AddChild(parent, name);
    xmlNode* number = AddChild(element, "float", DaeFormatDouble(value).Buffer());
    SetAttribute(number, "sid", name);
    return element;
}

xmlNode* DaeAddColorParam(xmlNode* parent, const char* name, const double color[3]) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
        AppendDouble(text, color[i]);
        text += ' ';
    }
    AppendDouble(text, 1.0);
    xmlNode* element = AddChild(parent, name);
    xmlNode* value = AddChild(element, "color", text.c_str());
    SetAttribute(value, "sid", name);
    return element;
}

namespace {

// The printer of an array's text into a string, counting the values written as 0.
class StringText {
public:
    explicit StringText(std::string& text) : mText(text) {}
    void Double(double value) { DaeAppendDouble(mText, value); }
    void Char(char c) { mText += c; }

private:
    std::string& mText;
};

// A "float_array" of numbers values whose text print gives to a StringText or a DaeTextPrinter:
// into the tree (room bytes reserved for it), or, with streams, while the document is saved.
template <typename PrintText>
void AddFloatArray(xmlNode* parent, const char* id, int numbers, std::size_t room,
                   DaeStreamedTexts* streams, PrintText print) {
    if (!streams) {
        std::string text;
        text.reserve(room);
        StringText out(text);
        print(out);
        DaeAddArray(parent, "float", text.c_str(), id, numbers);
        return;
    }
    // print is copied, but what its captured pointers refer to is not: the arrays must stay valid
    // and unchanged until the document is saved. room is not used on this path.
    xmlNode* marker = streams->Add(parent->doc, [print](DaeTextPrinter& out) { print(out); });
    xmlNode* array = marker ? AddChild(parent, "float_array") : nullptr;
    if (!array) {
        xmlFreeNode(marker);
        throw std::bad_alloc();
    }
    xmlAddChild(array, marker);
    SetAttribute(array, "id", id);
    SetAttribute(array, "count", numbers);
}

// The usual "-0.000000 " of each number: a large array is not copied as it grows.
std::size_t NumberRoom(int count, int perItem) {
    // Ten characters for each number and one for the leading line break: 100 vectors of 3 reserve
    // 3001. It is an estimate; longer numbers just make the string grow. The casts come before the
    // product, so that it is not computed in int, and a negative count becomes 0.
    return static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(perItem) * 10 +
           1;
}

}  // namespace

void DaeAddVec3Array(xmlNode* parent, const char* id, const KVizVec4* vectors, int count,
                     DaeStreamedTexts* streams) {
    // The array's count is in numbers, the accessor's in vectors: 4 vectors give 12 and 4. The
    // fourth component of each vector is not written.
    AddFloatArray(parent, id, 3 * count, NumberRoom(count, 3), streams,
                  [vectors, count](auto& out) {
                      out.Char('\n');
                      for (int i = 0; i < count; ++i) {
                          for (int c = 0; c < 3; ++c) {
                              out.Double(vectors[i][c]);
                              out.Char(c == 2 ? '\n' : ' ');
                          }
                      }
                  });
}

void DaeAddVec2Array(xmlNode* parent, const char* id, const KVizVec2* vectors, int count,
                     DaeStreamedTexts* streams) {
    AddFloatArray(parent, id, 2 * count, NumberRoom(count, 2), streams,
                  [vectors, count](auto& out) {
                      out.Char('\n');
                      for (int i = 0; i < count; ++i) {
                          out.Double(vectors[i][0]);
                          out.Char(' ');
                          out.Double(vectors[i][1]);
                          out.Char('\n');
                      }
                  });
}

void DaeAddDoubleArray(xmlNode* parent, const char* id, const double* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // A line break precedes values 0, 16, 32 and so on, which puts each matrix of
        // DaeAddMatrixSource on a line of its own.
        text += i % 16 == 0 ? '\n' : ' ';
        AppendDouble(text, values[i]);
    }
    text += '\n';
    DaeAddArray(parent, "float", text.c_str(), id, count);
}

void DaeAddColorArray(xmlNode* parent, const char* id, const KVizColorRGBA* colors, int count,
                      DaeStreamedTexts* streams) {
    AddFloatArray(parent, id, 4 * count, 0, streams, [colors, count](auto& out) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 4; ++c) {
                out.Double(colors[i].Get(c));
                out.Char(c == 3 ? '\n' : ' ');
            }
        }
    });
}

void DaeAddNameArray(xmlNode* parent, const char* id, const KStringList& names) {
    std::string text = "\n";
    int line = 0;
    for (int i = 0; i < names.GetCount(); ++i) {
        // line counts name characters, not spaces. Lengths 30, 30 and 20 add up to 80, so the
        // third name starts a new line; the count restarts at 0 without that name, so lines can
        // run past 70. The names are separated by white space, so one with a space inside would
        // read as two.
        line += names[i].GetLen();
        if (line > 70) {
            text += '\n';
            line = 0;
        } else if (line != 0) {
            text += ' ';
        }
        text += names[i].Buffer();
    }
    text += '\n';
    DaeAddArray(parent, "name", text.c_str(), id, names.GetCount());
}

xmlNode* DaeAddVec3Source(xmlNode* parent, const char* id, const KVizVec4* vectors, int count,
                          DaeStreamedTexts* streams) {
    xmlNode* source = AddSource(parent, id);
    const char* base = id ? id : "";
    DaeAddVec3Array(source, ArrayId(base).c_str(), vectors, count, streams);
    DaeAddXyzAccessor(source, Url(base).c_str(), count);
    return source;
}

xmlNode* DaeAddVec2Source(xmlNode* parent, const char* id, const KVizVec2* vectors, int count,
                          DaeStreamedTexts* streams) {
    xmlNode* source = AddSource(parent, id);
    const char* base = id ? id : "";
    DaeAddVec2Array(source, ArrayId(base).c_str(), vectors, count, streams);
    DaeAddStAccessor(source, Url(base).c_str(), count);
    return source;
}

xmlNode* DaeAddColorSource(xmlNode* parent, const char* id, const KVizColorRGBA* colors, int count,
                           DaeStreamedTexts* streams) {
    xmlNode* source = AddSource(parent, id);
    DaeAddColorSourceBody(source, id ? id : "", colors, count, streams);
    return source;
}

// Fills a source element the caller has made. id must not be null here; DaeAddColorSource replaces
// null itself.
void DaeAddColorSourceBody(xmlNode* source, const char* id, const KVizColorRGBA* colors, int count,
                           DaeStreamedTexts* streams) {
    DaeAddColorArray(source, ArrayId(id).c_str(), colors, count, streams);
    AddLetterAccessor(source, Url(id).c_str(), count, "RGBA", "double");
}

xmlNode* DaeAddMatrixSource(xmlNode* parent, const char* id, const KVizAffineMatrix* matrices,
                            int count) {
    xmlNode* source = AddSource(parent, id);
    const char* base = id ? id : "";
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count) * 16);
    for (int i = 0; i < count; ++i) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) values.push_back(matrices[i].mData[r][c]);
        }
    }
    DaeAddDoubleArray(source, ArrayId(base).c_str(), values.data(), 16 * count);
    xmlNode* common = AddChild(source, "technique_common");
    DaeAddAccessor(common, Url(base).c_str(), count, 16, nullptr, "float4x4");
    return source;
}

xmlNode* DaeAddBindMatrixSource(xmlNode* parent, const char* id, const KVizAffineMatrix* matrices,
                                int count) {
    return DaeAddMatrixSource(parent, id, matrices, count);
}

// count is the number of values, not of items: 8 values with 2 param names give an accessor count
// of 4 and a stride of 2.
xmlNode* DaeAddFloatSource(xmlNode* parent, const char* id, const KStringList& paramNames,
                           const double* values, int count, bool common) {
    xmlNode* source = AddSource(parent, id);
    const char* base = id ? id : "";
    DaeAddDoubleArray(source, ArrayId(base).c_str(), values, count);
    xmlNode* container = AddAccessorContainer(source, common);
    const int names = paramNames.GetCount();
    // Without names each value is an item with one nameless param; the separate path also keeps
    // count / names from dividing by zero.
    if (names == 0) {
        DaeAddAccessor(container, Url(base).c_str(), count, 1, nullptr, "float");
        return source;
    }
    xmlNode* accessor = AddChild(container, "accessor");
    SetAttribute(accessor, "source", Url(base).c_str());
    SetAttribute(accessor, "count", count / names);
    if (names != 1) SetAttribute(accessor, "stride", names);
    for (int i = 0; i < names; ++i) {
        xmlNode* param = AddChild(accessor, "param");
        SetAttribute(param, "name", paramNames[i].Buffer());
        SetAttribute(param, "type", "float");
    }
    return source;
}

xmlNode* DaeAddNameSource(xmlNode* parent, const char* id, const KStringList& names,
                          const char* paramType, bool common) {
    xmlNode* source = AddSource(parent, id);
    const char* base = id ? id : "";
    DaeAddNameArray(source, ArrayId(base).c_str(), names);
    xmlNode* container = AddAccessorContainer(source, common);
    DaeAddAccessor(container, Url(base).c_str(), names.GetCount(), 1, nullptr, paramType);
    return source;
}
