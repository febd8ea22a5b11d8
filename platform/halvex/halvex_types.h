/*
 * Gives the names by which scene elements are told apart: a type text says what an element is, a
 * family text which broader group it belongs to. Code stores a type on an element and later
 * compares it, as the shape actions do with their clip types. The comparison is exact, letter case
 * included, so a changed text changes what matches wherever it is used. One side of a comparison
 * has to be a CString, because == between two of these arrays compares addresses. The enums at the
 * end are numeric codes, not texts.
 */
#pragma once

// Type and family texts of the stand-in host's scene elements (`HXObject::GetType`,
// `HXObject::GetFamilies`). The texts are this host's own.
#include "platform/halvex/halvex_string.h"

namespace Halvex {

// 3D objects.
inline constexpr const wchar_t hxSceneRootType[] = L"sceneroot";
inline constexpr const wchar_t hxModelType[] = L"model";
inline constexpr const wchar_t hxNullPrimType[] = L"null";
inline constexpr const wchar_t hxPolyMeshType[] = L"polymsh";
// Surface meshes keep a list of surface objects in their scene data, where polygon meshes keep
// points, polygon sizes and indices.
inline constexpr const wchar_t hxSrfMeshPrimType[] = L"surfmsh";
inline constexpr const wchar_t hxConePrimType[] = L"cone";
inline constexpr const wchar_t hxCubePrimType[] = L"cube";
inline constexpr const wchar_t hxCylinderPrimType[] = L"cylinder";
inline constexpr const wchar_t hxGridPrimType[] = L"grid";
inline constexpr const wchar_t hxSpherePrimType[] = L"sphere";
inline constexpr const wchar_t hxTorusPrimType[] = L"torus";
// The bare word belongs to chains; the scene, camera and spot roots have texts of their own. A
// search for "root" within a type text would confuse them, so compare whole texts.
inline constexpr const wchar_t hxChainRootPrimType[] = L"root";
// A chain root's scene data remembers the bone added last, which is where the next one is
// attached.
inline constexpr const wchar_t hxChainBonePrimType[] = L"bone";
inline constexpr const wchar_t hxChainEffPrimType[] = L"eff";
inline constexpr const wchar_t hxCameraPrimType[] = L"camera";
inline constexpr const wchar_t hxCameraRootPrimType[] = L"CameraRoot";
inline constexpr const wchar_t hxCameraInterestPrimType[] = L"CameraInterest";
// One text for every sort of light. Which sort it is stands in SceneData::lightType as a LightType
// code, starting at 0, the point light.
inline constexpr const wchar_t hxLightPrimType[] = L"light";
inline constexpr const wchar_t hxSpotRootPrimType[] = L"SpotRoot";
inline constexpr const wchar_t hxSpotInterestPrimType[] = L"SpotInterest";

// Parameters, properties and other elements.
inline constexpr const wchar_t hxParameterType[] = L"Parameter";
// Not equal to hxParameterType, so a test for that type alone passes proxies by.
inline constexpr const wchar_t hxProxyParameterType[] = L"ProxyParameter";
inline constexpr const wchar_t hxCustomPropertyType[] = L"customparamset";
inline constexpr const wchar_t hxKinematicsType[] = L"kine";
inline constexpr const wchar_t hxKinematicStateType[] = L"kinestate";
// Ends with the whole of hxKinematicStateType, so a suffix or substring test would take a static
// state for an ordinary one.
inline constexpr const wchar_t hxStaticKinematicStateType[] = L"statickinestate";
inline constexpr const wchar_t hxVisibilityType[] = L"visibility";
inline constexpr const wchar_t hxGeomApproxType[] = L"geomapprox";
inline constexpr const wchar_t hxDirCnsType[] = L"dircns";
inline constexpr const wchar_t hxFCurveType[] = L"fcurve";
inline constexpr const wchar_t hxExpressionType[] = L"Expression";
inline constexpr const wchar_t hxPrimitiveType[] = L"primitive";
inline constexpr const wchar_t hxGeometryType[] = L"geometry";
inline constexpr const wchar_t hxNurbsSurfaceType[] = L"nurbssurface";
// Spelled without a final "e"; a literal "envelope" would not match it.
inline constexpr const wchar_t hxEnvelopeType[] = L"envelop";
inline constexpr const wchar_t hxOperatorType[] = L"operator";
inline constexpr const wchar_t hxMaterialType[] = L"material";
inline constexpr const wchar_t hxShaderType[] = L"Shader";
inline constexpr const wchar_t hxImageClipType[] = L"ImageClip";
inline constexpr const wchar_t hxOGLTextureType[] = L"ogltexture";
inline constexpr const wchar_t hxLibrarySourceType[] = L"library_source";
inline constexpr const wchar_t hxUVProjDefType[] = L"uvprojdef";
// GetDrivingActions tests for this text to leave compound clips out of its list unless they are
// asked for.
inline constexpr const wchar_t hxShapeActionCompoundClipType[] = L"ShapeCompoundClip";
inline constexpr const wchar_t hxShapeActionClipType[] = L"ShapeClip";

// Clusters and their properties.
inline constexpr const wchar_t hxVertexCluster[] = L"pnt";
// The cluster type decides what the indices in SceneData::elements refer to: points, polygons or
// nodes.
inline constexpr const wchar_t hxPolygonCluster[] = L"poly";
inline constexpr const wchar_t hxSampledPointCluster[] = L"Sample";
// Cluster properties store their numbers flat, valueSize doubles per element: with a valueSize of
// 3, element 2 starts at index 6 of SceneData::values.
inline constexpr const wchar_t hxClusterPropertyUVType[] = L"uvspace";
inline constexpr const wchar_t hxClusterPropertyShapeKeyType[] = L"clskey";
inline constexpr const wchar_t hxClusterPropertyEnvelopeWeightType[] = L"envweights";
inline constexpr const wchar_t hxClusterPropertyVertexColorType[] = L"vertexcolor";

// Families.
inline constexpr const wchar_t hx3DObjectFamily[] = L"3D Objects";
// New3DObject takes a list of families, so an object can belong to several at once; look through
// the list rather than at one entry.
inline constexpr const wchar_t hxNullPrimitiveFamily[] = L"Nulls";
inline constexpr const wchar_t hxMeshFamily[] = L"Mesh Geometries";
// Contains the whole of hxMeshFamily, so only a comparison of full texts keeps the two apart.
inline constexpr const wchar_t hxNurbsSurfaceMeshFamily[] = L"Surface Mesh Geometries";
inline constexpr const wchar_t hxImplicitGeometryFamily[] = L"Implicit Geometries";
inline constexpr const wchar_t hxChainElementFamily[] = L"Chain Elements";
inline constexpr const wchar_t hxCameraFamily[] = L"Cameras";
inline constexpr const wchar_t hxLightPrimitiveFamily[] = L"Lights";
// Differs from the type text: the type is "model", the family "Groups".
inline constexpr const wchar_t hxModelFamily[] = L"Groups";
inline constexpr const wchar_t hxTextureShaderFamily[] = L"Texture Shaders";
// The plural is the family; the type text hxShaderType is "Shader".
inline constexpr const wchar_t hxShaderFamily[] = L"Shaders";

// Time units of `CTime`.
enum CTimeUnit { hxFrames = 0, hxSeconds = 3 };

// Light type codes of `OGLLight::GetType`.
enum LightType { hxLightPoint = 0, hxLightInfinite = 1, hxLightSpot = 2, hxLightSun = 3 };

}  // namespace Halvex
