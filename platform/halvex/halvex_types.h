#pragma once

// Type and family texts of the stand-in host's scene elements (`HXObject::GetType`,
// `HXObject::GetFamilies`). The texts are this host's own.
#include "platform/halvex/halvex_string.h"

namespace Halvex {

// 3D objects.
inline const CString hxSceneRootType{L"sceneroot"};
inline const CString hxModelType{L"model"};
inline const CString hxNullPrimType{L"null"};
inline const CString hxPolyMeshType{L"polymsh"};
inline const CString hxSrfMeshPrimType{L"surfmsh"};
inline const CString hxConePrimType{L"cone"};
inline const CString hxCubePrimType{L"cube"};
inline const CString hxCylinderPrimType{L"cylinder"};
inline const CString hxGridPrimType{L"grid"};
inline const CString hxSpherePrimType{L"sphere"};
inline const CString hxTorusPrimType{L"torus"};
inline const CString hxChainRootPrimType{L"root"};
inline const CString hxChainBonePrimType{L"bone"};
inline const CString hxChainEffPrimType{L"eff"};
inline const CString hxCameraPrimType{L"camera"};
inline const CString hxCameraRootPrimType{L"CameraRoot"};
inline const CString hxCameraInterestPrimType{L"CameraInterest"};
inline const CString hxLightPrimType{L"light"};
inline const CString hxSpotRootPrimType{L"SpotRoot"};
inline const CString hxSpotInterestPrimType{L"SpotInterest"};

// Parameters, properties and other elements.
inline const CString hxParameterType{L"Parameter"};
inline const CString hxProxyParameterType{L"ProxyParameter"};
inline const CString hxCustomPropertyType{L"customparamset"};
inline const CString hxKinematicsType{L"kine"};
inline const CString hxKinematicStateType{L"kinestate"};
inline const CString hxStaticKinematicStateType{L"statickinestate"};
inline const CString hxVisibilityType{L"visibility"};
inline const CString hxGeomApproxType{L"geomapprox"};
inline const CString hxDirCnsType{L"dircns"};
inline const CString hxFCurveType{L"fcurve"};
inline const CString hxExpressionType{L"Expression"};
inline const CString hxPrimitiveType{L"primitive"};
inline const CString hxGeometryType{L"geometry"};
inline const CString hxNurbsSurfaceType{L"nurbssurface"};
inline const CString hxEnvelopeType{L"envelop"};
inline const CString hxOperatorType{L"operator"};
inline const CString hxMaterialType{L"material"};
inline const CString hxShaderType{L"Shader"};
inline const CString hxImageClipType{L"ImageClip"};
inline const CString hxOGLTextureType{L"ogltexture"};
inline const CString hxLibrarySourceType{L"library_source"};
inline const CString hxUVProjDefType{L"uvprojdef"};
inline const CString hxShapeActionCompoundClipType{L"ShapeCompoundClip"};
inline const CString hxShapeActionClipType{L"ShapeClip"};

// Clusters and their properties.
inline const CString hxVertexCluster{L"pnt"};
inline const CString hxPolygonCluster{L"poly"};
inline const CString hxSampledPointCluster{L"Sample"};
inline const CString hxClusterPropertyUVType{L"uvspace"};
inline const CString hxClusterPropertyShapeKeyType{L"clskey"};
inline const CString hxClusterPropertyEnvelopeWeightType{L"envweights"};
inline const CString hxClusterPropertyVertexColorType{L"vertexcolor"};

// Families.
inline const CString hx3DObjectFamily{L"3D Objects"};
inline const CString hxNullPrimitiveFamily{L"Nulls"};
inline const CString hxMeshFamily{L"Mesh Geometries"};
inline const CString hxNurbsSurfaceMeshFamily{L"Surface Mesh Geometries"};
inline const CString hxImplicitGeometryFamily{L"Implicit Geometries"};
inline const CString hxChainElementFamily{L"Chain Elements"};
inline const CString hxCameraFamily{L"Cameras"};
inline const CString hxLightPrimitiveFamily{L"Lights"};
inline const CString hxModelFamily{L"Groups"};
inline const CString hxTextureShaderFamily{L"Texture Shaders"};
inline const CString hxShaderFamily{L"Shaders"};

// Time units of `CTime`.
enum CTimeUnit { hxFrames = 0, hxSeconds = 3 };

// Light type codes of `OGLLight::GetType`.
enum LightType { hxLightPoint = 0, hxLightInfinite = 1, hxLightSpot = 2, hxLightSun = 3 };

}  // namespace Halvex
