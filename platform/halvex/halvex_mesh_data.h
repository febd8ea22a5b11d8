#pragma once

// What polygon meshes carry beyond points and polygons: shape keys in their reference modes,
// texture supports, and the instance values of texture shaders.
//
// A shape key ("clskey" property of a point cluster) holds 3 values per element of its cluster;
// its "KeyType" says how: 1 absolute positions (reference mode 0), 2 offsets from the base points
// (mode 1), 3 offsets in the object's local frame (mode 2, the same offsets for this host).
#include "platform/halvex/halvex_geometry.h"

namespace Halvex {

// Texture supports: the objects a texture projection is placed by, children of the projected
// object.
inline constexpr const wchar_t hxTextureSupportType[] = L"Texture Support";

namespace detail {
// ConvertShapeReferenceMode (InputObj, Mode): the shape keys of the selected clusters (or the
// selected keys) rewritten in the reference mode (0, 1 or 2).
CStatus ConvertShapeReferenceMode(CValueArray& arguments, CValue& returned);
// A texture support under the object, for a new texture projection.
void AddTextureSupport(const CRef& object);
// The pixel size of an image file, as the host's image clips learn it; this host reads the
// headers of binary PNM images (P5, P6) only. False, sizes untouched, for any other file.
bool ReadImageSize(const CString& fileName, long& width, long& height);
}  // namespace detail

}  // namespace Halvex
