#pragma once
// Small element builders shared by the writer's node, camera, light, controller and animation
// steps. Texts go in as element content (escaped by libxml2, never taken as markup); numbers are
// printed as the C format "%f" would print them, whatever the process locale.

#include <libxml/tree.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "formats/collada/kviz_collada_dae_internal.h"

class KVizNode;

namespace collada_writer {

inline const xmlChar* Xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// A new last child of the parent, with the text as its content when one is given. libxml2 says
// nothing when it cannot make the element (or find its name in the document's dictionary): a
// document short of an element is no document of the scene, so the write fails for memory.
inline xmlNode* AddElement(xmlNode* parent, const char* name, const char* text = nullptr) {
    xmlNode* element = xmlNewTextChild(parent, nullptr, Xml(name), text ? Xml(text) : nullptr);
    if (!element || !element->name) throw std::bad_alloc();
    return element;
}

inline void SetAttribute(xmlNode* element, const char* name, const char* value) {
    const xmlAttr* attribute = xmlSetProp(element, Xml(name), Xml(value));
    if (!attribute || !attribute->name) throw std::bad_alloc();
}

inline void SetAttribute(xmlNode* element, const char* name, const KString& value) {
    SetAttribute(element, name, value.Buffer());
}

// The attribute's value; empty when it is absent.
inline KString GetAttribute(const xmlNode* element, const char* name) {
    xmlChar* value = xmlGetProp(element, Xml(name));
    if (!value) return KString();
    KString text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

inline void AppendNumber(std::string& out, double value) {
    DaeAppendDouble(out, value);
}

inline void AppendInt(std::string& out, long long value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

inline std::string Number(double value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

// A new element outside the tree, made in the document: its names then come from the document's
// dictionary instead of a copy each. An element made so must only ever join a tree of the same
// document, whose free knows which names are the dictionary's.
inline xmlNode* NewDocElement(xmlDoc* document, const char* name) {
    xmlNode* element = xmlNewDocNode(document, nullptr, Xml(name), nullptr);
    if (!element || !element->name) throw std::bad_alloc();
    return element;
}

// Appends the element to the library element, made (detached) on first use. The element is
// freed when the library cannot be made (std::bad_alloc).
inline bool AppendToLibrary(xmlNode*& library, const char* name, xmlNode* element) {
    if (!library) {
        try {
            library = NewDocElement(element->doc, name);
        } catch (...) {
            xmlFreeNode(element);
            throw;
        }
    }
    xmlAddChild(library, element);
    return true;
}

// x, y and z, one blank between two of them.
inline std::string Vector3(const KVizVec4& v) {
    std::string text;
    for (int c = 0; c < 3; ++c) {
        if (c) text += ' ';
        AppendNumber(text, v[c]);
    }
    return text;
}

// The value rounded to single precision, as the writer stores weights and normalised axes.
// Beyond single precision the value becomes an infinity, never an undefined conversion.
inline double Single(double value) {
    if (value > FLT_MAX) return HUGE_VAL;
    if (value < -FLT_MAX) return -HUGE_VAL;
    return static_cast<double>(static_cast<float>(value));
}

// The inverse of an affine matrix of any 3x3 part, sheared ones included (a node under a parent
// of non-uniform scaling has such a global matrix); a singular one falls back to the inverse of
// the matrix's axes.
KVizAffineMatrix AffineInverse(const KVizAffineMatrix& matrix);

// The node's matrix relative to its parent's, at the time when one is given.
KVizAffineMatrix LocalMatrix(KVizNode* node, const KTime* time = nullptr);
// The post-rotation (Euler angles) the reader gives a node of a COLLADA camera or light to take
// it to the scene's axes (a camera looking down +X, a light shining down -Y, where COLLADA's
// look down -Z); false for any other node.
bool SceneTurn(KVizNode* node, KVizVec4& turn);
// Whether the node's own transform elements, composed after its parent's whole matrix as COLLADA
// composes them, put it where the scene has it: not so for a node inheriting its parent's scaling
// otherwise (RrSs, Rrs) below a parent scaled unevenly, which is written as its matrix instead.
bool ComposesPlainly(KVizNode* node);
// The look-at target of a camera or of a light that shines one way (spot, directional); null for
// any other node or one aimed at nothing.
KVizNode* AimTarget(KVizNode* node);
// The local matrix of an aimed node in COLLADA's axes: at the node's place, its -Z towards its
// look-at target and its Y towards its up-vector target (the scene's up without one), all in its
// parent's space; false for a node not aimed or aimed at its own place.
bool AimedLocalMatrix(KVizNode* node, const KTime* time, KVizAffineMatrix& out);
// Whether an aimed node's aim changes in time: the node's transform or its target's place is
// keyed.
bool AimMoves(KVizNode* node);
// The node's local matrix as written: LocalMatrix with the camera or light turned to COLLADA's
// axes first (or aimed, for a node with a look-at target).
KVizAffineMatrix WrittenLocalMatrix(KVizNode* node, const KTime* time = nullptr);
// Whether the node's parent is written in other axes than the scene's (a camera or light turned
// to COLLADA's axes or aimed): the node is then written as its matrix below that frame.
bool BelowTurnedParent(KVizNode* node);
// Whether such a node's matrix changes in time: its own transform is keyed, or its parent's aim
// changes.
bool MovesBelowTurnedParent(KVizNode* node);
// WrittenLocalMatrix, relative to the parent's frame as written: what the parent's turn or aim
// changed of its frame is undone, so that the node stands where the scene has it.
KVizAffineMatrix WrittenMatrix(KVizNode* node, const KTime* time = nullptr);

// A "source" of float4x4 values in COLLADA's written order (each stored matrix transposed, so
// the translation ends the first three rows), one matrix per line.
xmlNode* AddMatrixSource(xmlNode* parent, const char* id,
                         const std::vector<KVizAffineMatrix>& matrices);

}  // namespace collada_writer
