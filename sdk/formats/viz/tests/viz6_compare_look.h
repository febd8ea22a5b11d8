#pragma once
// The look of two scenes compared for the VIZ 6 reader's round trips: materials (kind and every
// property), textures (file names, media, model UV values, alpha source, cropping, properties)
// and videos (flags, names, properties). A media file that travelled embedded is found again under
// another name: then the two files' bytes are compared instead of their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/viz/tests/viz6_scene_compare.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace viz6_test {

inline std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Equal names, or, when the media may have been extracted, two files holding the same bytes.
inline void ExpectSameMedia(const char* a, const char* b, bool extracted, const std::string& at) {
    const std::string na = a ? a : "";
    const std::string nb = b ? b : "";
    if (!extracted || na == nb) {
        EXPECT_EQ(na, nb) << at;
        return;
    }
    const std::vector<char> bytes = FileBytes(na);
    ASSERT_FALSE(bytes.empty()) << at << ": " << na;
    EXPECT_TRUE(bytes == FileBytes(nb)) << at << ": " << na << " and " << nb;
}

// Every property of a found in b with the same type, flags and value, but those named in skip.
inline void ExpectSamePropertiesBut(const KVizObject& a, const KVizObject& b,
                                    const std::vector<std::string>& skip, const std::string& at) {
    for (int i = 0; i < a.GetPropertyCount(); ++i) {
        const KVizProperty pa = a.GetProperty(i);
        const std::string name = pa.GetName().Buffer();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        const KVizProperty pb = b.FindProperty(name.c_str(), true);
        ASSERT_TRUE(pb.IsValid()) << at << " property " << name;
        EXPECT_STREQ(pa.GetPropertyDataType().GetName(), pb.GetPropertyDataType().GetName())
            << at << " " << name;
        const int valueType = pa.GetPropertyDataType().GetType();
        if (valueType >= eVizValueBool && valueType <= eVizValueTime) {
            EXPECT_TRUE(pa.CompareValue(pb)) << at << " value of " << name;
        }
    }
}

inline void ExpectSameMaterials(const KVizScene& a, const KVizScene& b) {
    ASSERT_EQ(a.GetMaterialCount(), b.GetMaterialCount());
    for (int i = 0; i < a.GetMaterialCount(); ++i) {
        const KVizSurfaceMaterial* ma = a.GetMaterial(i);
        const KVizSurfaceMaterial* mb = b.FindMaterial(ma->GetName());
        const std::string at = std::string("material ") + ma->GetName();
        ASSERT_NE(mb, nullptr) << at;
        EXPECT_EQ(ma->GetClassId(), mb->GetClassId()) << at;
        EXPECT_STREQ(ma->GetShadingModel().Get().Buffer(), mb->GetShadingModel().Get().Buffer())
            << at;
        // The older combined values travel as extra properties of the file's own words, and the
        // type table turns a "Vector" into "Vector3D" and that into "Color" over two trips: only
        // their values are held to be the same.
        static const std::vector<std::string> kCombined = {
            "Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Opacity", "Reflectivity"};
        ExpectSamePropertiesBut(*ma, *mb, kCombined, at);
        for (const std::string& name : kCombined) {
            const KVizProperty pa = ma->FindProperty(name.c_str(), true);
            if (!pa.IsValid()) continue;
            const KVizProperty pb = mb->FindProperty(name.c_str(), true);
            ASSERT_TRUE(pb.IsValid()) << at << " " << name;
            EXPECT_TRUE(pa.CompareValue(pb)) << at << " value of " << name;
        }
    }
}

inline void ExpectSameTextures(const KVizScene& a, const KVizScene& b, bool extracted) {
    ASSERT_EQ(a.GetTextureCount(), b.GetTextureCount());
    for (int i = 0; i < a.GetTextureCount(); ++i) {
        const KVizTexture* ta = a.GetTexture(i);
        const KVizTexture* tb = b.FindTexture(ta->GetName());
        const std::string at = std::string("texture ") + ta->GetName();
        ASSERT_NE(tb, nullptr) << at;
        ExpectSameMedia(ta->GetFileName(), tb->GetFileName(), extracted, at + " file");
        if (!extracted) {
            EXPECT_STREQ(ta->GetRelativeFileName(), tb->GetRelativeFileName()) << at;
        }
        EXPECT_STREQ(ta->GetMediaNameText().Buffer(), tb->GetMediaNameText().Buffer()) << at;
        EXPECT_EQ(ta->GetModelUVTranslation(), tb->GetModelUVTranslation()) << at;
        EXPECT_EQ(ta->GetModelUVScaling(), tb->GetModelUVScaling()) << at;
        EXPECT_EQ(ta->GetAlphaSource(), tb->GetAlphaSource()) << at;
        const int ca[4] = {ta->GetCroppingLeft(), ta->GetCroppingTop(), ta->GetCroppingRight(),
                           ta->GetCroppingBottom()};
        const int cb[4] = {tb->GetCroppingLeft(), tb->GetCroppingTop(), tb->GetCroppingRight(),
                           tb->GetCroppingBottom()};
        EXPECT_TRUE(std::equal(ca, ca + 4, cb)) << at << " cropping";
        ExpectSameProperties(*ta, *tb, at);
    }
}

inline const KVizVideo* FindVideo(const KVizScene& scene, const char* name) {
    for (int i = 0; i < scene.GetVideoCount(); ++i) {
        if (std::string(scene.GetVideo(i)->GetName()) == name) return scene.GetVideo(i);
    }
    return nullptr;
}

inline void ExpectSameVideos(const KVizScene& a, const KVizScene& b, bool extracted) {
    ASSERT_EQ(a.GetVideoCount(), b.GetVideoCount());
    for (int i = 0; i < a.GetVideoCount(); ++i) {
        const KVizVideo* va = a.GetVideo(i);
        const KVizVideo* vb = FindVideo(b, va->GetName());
        const std::string at = std::string("video ") + va->GetName();
        ASSERT_NE(vb, nullptr) << at;
        ExpectSameMedia(va->GetFileName(), vb->GetFileName(), extracted, at + " file");
        EXPECT_EQ(va->GetUseMipMap(), vb->GetUseMipMap()) << at;
        if (!extracted) {
            EXPECT_STREQ(va->GetRelativeFileName(), vb->GetRelativeFileName()) << at;
            EXPECT_EQ(va->GetOriginalFormat(), vb->GetOriginalFormat()) << at;
        }
        // The absolute name is the "Path" property.
        ExpectSamePropertiesBut(*va, *vb, {extracted ? "Path" : ""}, at);
    }
}

// The whole look. extracted: media may have travelled embedded and come back under new names.
inline void ExpectSameLook(const KVizScene& a, const KVizScene& b, bool extracted) {
    {
        SCOPED_TRACE("materials");
        ExpectSameMaterials(a, b);
    }
    {
        SCOPED_TRACE("textures");
        ExpectSameTextures(a, b, extracted);
    }
    {
        SCOPED_TRACE("videos");
        ExpectSameVideos(a, b, extracted);
    }
}

}  // namespace viz6_test
