// Layers and layer elements: where each kind and channel is kept, how a mapped item finds its
// value under every mapping and reference mode (hostile index entries included), and copies that
// share nothing with their source.
#include <gtest/gtest.h>

#include <climits>

#include "core/object/kviz_property_data_type.h"
#include "scene/kviz_layer.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using KVizLayerTest = KVizSceneTest;

// The codes that have a slot for textures and UVs: 3 for diffuse, then 10 to 23 without a gap.
// Codes such as 7 lie between them and have none.
constexpr int kChannels[] = {3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

TEST_F(KVizLayerTest, NewLayerHoldsNothingOfAnyKindOrChannel) {
    KVizLayer layer;
    // Runs past both ends of the channel codes, so codes with no slot must give null as well.
    for (int kind = -1; kind <= 25; ++kind) {
        EXPECT_EQ(layer.GetLayerElementOfType(kind, false), nullptr) << kind;
        EXPECT_EQ(layer.GetLayerElementOfType(kind, true), nullptr) << kind;
        EXPECT_EQ(layer.GetUVs(kind), nullptr) << kind;
        EXPECT_EQ(layer.GetTextures(kind), nullptr) << kind;
    }
}

TEST_F(KVizLayerTest, EveryChannelKeepsItsOwnTextureAndUVElement) {
    KVizLayer layer;
    // All channels are filled before any is read. If two shared a slot, the later one would
    // overwrite the earlier and the second loop would notice.
    for (int channel : kChannels) {
        layer.SetUVs(mManager->CreateLayerElementUV(""), channel);
        layer.SetTextures(channel, mManager->CreateLayerElementTexture(""));
    }
    for (int channel : kChannels) {
        KVizLayerElementUV* uv = layer.GetUVs(channel);
        KVizLayerElementTexture* texture = layer.GetTextures(channel);
        ASSERT_NE(uv, nullptr);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(layer.GetLayerElementOfType(channel, true), uv);
        EXPECT_EQ(layer.GetLayerElementOfType(channel, false), texture);
        const KVizLayerChannelInfo* info = KVizLayer::GetChannelInfo(channel);
        ASSERT_NE(info, nullptr);
        // SetTextures marks the element with the data type of the channel it is put into; the new
        // element was not told its channel.
        EXPECT_EQ(texture->GetChannelDataType(), *info->mDataType);
        EXPECT_STREQ(texture->GetChannelDataType().GetName(), info->mDataTypeName);
        for (int other : kChannels) {
            if (other != channel) {
                EXPECT_NE(layer.GetUVs(other), uv);
            }
        }
    }
    // The diffuse channel under its other codes.
    EXPECT_EQ(layer.GetUVs(0), layer.GetUVs(3));
    // The look-up by kind also takes 5 for the diffuse channel and, without the UV flag, still
    // returns the UV element.
    EXPECT_EQ(layer.GetLayerElementOfType(5, false), layer.GetUVs(3));
    EXPECT_EQ(layer.GetDiffuseTextures(), layer.GetTextures(3));
    EXPECT_EQ(layer.GetBumpUV(), layer.GetUVs(19));
    // The other code works for UVs only: GetTextures needs 3 for diffuse.
    EXPECT_EQ(layer.GetTextures(0), nullptr);
}

TEST_F(KVizLayerTest, NamedSettersAndCodesOutsideTheChannelsChangeNothing) {
    KVizLayer layer;
    KVizLayerElementTexture* bump = mManager->CreateLayerElementTexture("bump");
    layer.SetBumpTextures(bump);
    EXPECT_EQ(layer.GetTextures(19), bump);
    EXPECT_EQ(bump->GetChannelDataType(), DTBump);
    EXPECT_STREQ(DTBump.GetName(), "Bump");
    layer.SetBumpTextures(nullptr);
    // A null empties the slot. The element itself lives on and keeps the data type that it got
    // from the channel.
    EXPECT_EQ(layer.GetTextures(19), nullptr);
    EXPECT_EQ(bump->GetChannelDataType(), DTBump);

    // These codes have no slot, and the elements must not land in a neighbouring one. The loop
    // therefore looks at every code from 0 to 25.
    layer.SetUVs(mManager->CreateLayerElementUV(""), 7);
    layer.SetTextures(7, mManager->CreateLayerElementTexture(""));
    layer.SetUVs(mManager->CreateLayerElementUV(""), INT_MIN);
    for (int code = 0; code <= 25; ++code) {
        EXPECT_EQ(layer.GetTextures(code), nullptr) << code;
        EXPECT_EQ(layer.GetUVs(code), nullptr) << code;
    }
}

TEST_F(KVizLayerTest, NewElementsHaveTheirDefaultModes) {
    KVizLayerElementTexture* texture = mManager->CreateLayerElementTexture("t");
    // Textures start with index to direct and normals with direct, so code that fills a new
    // texture element without an index array must change the mode first.
    EXPECT_EQ(texture->GetReferenceMode(), KVizLayerElement::eIndexToDirect);
    EXPECT_EQ(texture->GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_EQ(texture->GetBlendMode(), KVizLayerElementTexture::eTranslucent);
    EXPECT_EQ(texture->GetAlpha(), 1.0);
    KVizLayerElementNormal* normals = mManager->CreateLayerElementNormal("n");
    EXPECT_EQ(normals->GetReferenceMode(), KVizLayerElement::eDirect);
    EXPECT_EQ(normals->GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_STREQ(normals->GetName().Buffer(), "n");
}

// Direct values 10, 20, 30; index entries 2, -1, 7, 0, INT_MAX, INT_MIN.
struct MappedCase {
    // How the item is looked up; the mapping mode is varied separately by the test.
    KVizLayerElement::EReferenceMode mReference;
    int mItem;
    int mDirectIndex;  // -1: the item reads no direct value
};

TEST_F(KVizLayerTest, MappedItemsReadOnlyValuesThatExist) {
    KVizLayerElementPolygonGroup* element = mManager->CreateLayerElementPolygonGroup("");
    for (int value : {10, 20, 30}) element->AddDirect(value);
    for (int index : {2, -1, 7, 0, INT_MAX, INT_MIN}) element->GetIndexArray().Add(index);
    // With index to direct, item 0 has entry 2 and reads the value 30, and item 3 has entry 0 and
    // reads 10. The entries -1, 7, INT_MAX and INT_MIN lie outside the three values, and item 6
    // lies outside the six entries. With eIndex there is no direct value to read at all.
    const MappedCase cases[] = {
        {KVizLayerElement::eDirect, 0, 0},          {KVizLayerElement::eDirect, 2, 2},
        {KVizLayerElement::eDirect, 3, -1},         {KVizLayerElement::eDirect, -1, -1},
        {KVizLayerElement::eDirect, INT_MAX, -1},   {KVizLayerElement::eIndexToDirect, 0, 2},
        {KVizLayerElement::eIndexToDirect, 1, -1},  {KVizLayerElement::eIndexToDirect, 2, -1},
        {KVizLayerElement::eIndexToDirect, 3, 0},   {KVizLayerElement::eIndexToDirect, 4, -1},
        {KVizLayerElement::eIndexToDirect, 5, -1},  {KVizLayerElement::eIndexToDirect, 6, -1},
        {KVizLayerElement::eIndexToDirect, -7, -1}, {KVizLayerElement::eIndex, 0, -1},
        {KVizLayerElement::eIndex, 3, -1},
    };
    // The result must not depend on the mapping mode. Even under 5, the mode named AllSame, item 2
    // reads its own value and not the first.
    const int mappings[] = {0, 1, 2, 3, 4, 5};
    for (int mapping : mappings) {
        element->SetMappingMode(static_cast<KVizLayerElement::EMappingMode>(mapping));
        for (const MappedCase& c : cases) {
            element->SetReferenceMode(c.mReference);
            EXPECT_EQ(element->GetDirectIndexOf(c.mItem), c.mDirectIndex)
                << mapping << " " << c.mReference << " " << c.mItem;
            // Starts as a number that is none of the values, so a call that reports success
            // without writing is caught.
            int value = -99;
            EXPECT_EQ(element->GetMappedValue(c.mItem, value), c.mDirectIndex >= 0);
            if (c.mDirectIndex >= 0) {
                // Direct values are 10, 20, 30, so index 2 must give 10 * 3 = 30.
                EXPECT_EQ(value, 10 * (c.mDirectIndex + 1));
            }
        }
    }
    element->SetReferenceMode(KVizLayerElement::eIndex);
    EXPECT_EQ(element->GetIndexAt(0), 2);
    // GetIndexAt returns the raw entry without checking it against the direct values, so a caller
    // must do that before using it.
    EXPECT_EQ(element->GetIndexAt(4), INT_MAX);
    // Outside the array the answer is -1. Entry 1 also holds -1, so the result does not tell the
    // two apart.
    EXPECT_EQ(element->GetIndexAt(6), -1);
    EXPECT_EQ(element->GetIndexAt(-1), -1);
}

TEST_F(KVizLayerTest, ModeNamesAreTheFileWords) {
    // The position in the list is the numeric value of the mode, so the order matters as much as
    // the words, and the spelling "ByVertice" has to stay.
    const char* mappings[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex",
                              "ByPolygon",            "ByEdge",    "AllSame"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(KVizLayerElement::GetMappingModeName(i), mappings[i]);
    EXPECT_EQ(KVizLayerElement::GetMappingModeName(6), nullptr);
    EXPECT_EQ(KVizLayerElement::GetMappingModeName(-1), nullptr);
    EXPECT_STREQ(KVizLayerElement::GetReferenceModeName(2), "IndexToDirect");
    EXPECT_EQ(KVizLayerElement::GetReferenceModeName(3), nullptr);
    EXPECT_STREQ(KVizLayer::GetChannelInfo(10)->mTextureBlockName,
                 "LayerElementEmissive_Textures");
    // The UV block of the diffuse channel has the plain name with no channel in it.
    EXPECT_STREQ(KVizLayer::GetChannelInfo(3)->mUVBlockName, "LayerElementUV");
    EXPECT_STREQ(KVizLayer::GetBlockName(KVizLayerElement::eVertexColor), "LayerElementColor");
    // UV blocks take their names from the channel info, so the look-up by kind has none to give.
    EXPECT_EQ(KVizLayer::GetBlockName(KVizLayerElement::eUV), nullptr);
}

class KVizLayerCopyTest : public KVizSceneTest {
protected:
    // Fills a layer with normals, one texture channel, one UV channel, smoothing and user data,
    // mostly with settings that differ from the defaults. Materials are left out, so the copy test
    // can check that a missing element stays missing.
    void Fill(KVizLayer& layer) {
        KVizLayerElementNormal* normals = mManager->CreateLayerElementNormal("normals");
        normals->SetMappingMode(KVizLayerElement::eByPolygonVertex);
        normals->AddDirect(KVizVec4(0, 0, 1, 1));
        normals->GetIndexArray().Add(0);
        layer.SetNormals(normals);
        KVizLayerElementTexture* texture = mManager->CreateLayerElementTexture("tex");
        texture->SetBlendMode(KVizLayerElementTexture::eModulate2);
        texture->SetAlpha(0.25);
        // A null entry is enough to check that the number of entries is copied, without creating a
        // texture.
        texture->AddDirect(nullptr);
        layer.SetNormalMapTextures(texture);
        KVizLayerElementUV* uv = mManager->CreateLayerElementUV("uv");
        uv->AddDirect(KVizVec2(0.5, 0.75));
        layer.SetUVs(uv, 22);
        layer.SetSmoothing(mManager->CreateLayerElementSmoothing("smooth"));
        KArrayTemplate<KVizPropertyDataType> types;
        types.Add(DTDouble());
        KArrayTemplate<const char*> names;
        names.Add("weight");
        KVizLayerElementUserData* user = mManager->CreateLayerElementUserData("user", 5, types, names);
        // Set so that the copy test can see this mode being dropped.
        user->SetMappingMode(KVizLayerElement::eByControlPoint);
        user->GetIndexArray().Add(3);
        layer.SetUserData(user);
    }
    static KVizPropertyDataType DTDouble() { return DTNumber; }
};

TEST_F(KVizLayerCopyTest, CopiedElementsAreNewAndEqual) {
    KVizLayer source;
    Fill(source);
    // Held by pointer so that the copy can be deleted in the middle of the test.
    auto copy = std::make_unique<KVizLayer>();
    ASSERT_TRUE(copy->Copy(source, mManager.get()));

    ASSERT_NE(copy->GetNormals(), nullptr);
    EXPECT_NE(copy->GetNormals(), source.GetNormals());
    EXPECT_EQ(copy->GetNormals()->GetMappingMode(), KVizLayerElement::eByPolygonVertex);
    EXPECT_STREQ(copy->GetNormals()->GetName().Buffer(), "normals");
    EXPECT_EQ(copy->GetNormals()->GetDirectAt(0), KVizVec4(0, 0, 1));
    EXPECT_EQ(copy->GetNormals()->GetIndexArray().GetCount(), 1);

    KVizLayerElementTexture* texture = copy->GetNormalMapTextures();
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture, source.GetNormalMapTextures());
    EXPECT_EQ(texture->GetBlendMode(), KVizLayerElementTexture::eModulate2);
    EXPECT_EQ(texture->GetAlpha(), 0.25);
    // The channel's data type arrives with the copy, though Fill never sets it on the element
    // directly.
    EXPECT_EQ(texture->GetChannelDataType(), DTNormalMap);
    EXPECT_EQ(texture->GetDirectCount(), 1);

    ASSERT_NE(copy->GetUVs(22), nullptr);
    EXPECT_EQ(copy->GetUVs(22)->GetDirectAt(0), KVizVec2(0.5, 0.75));
    EXPECT_NE(copy->GetSmoothing(), nullptr);
    EXPECT_EQ(copy->GetMaterials(), nullptr);

    KVizLayerElementUserData* user = copy->GetUserData();
    ASSERT_NE(user, nullptr);
    EXPECT_NE(user, source.GetUserData());
    EXPECT_EQ(user->GetId(), 5);
    EXPECT_EQ(user->GetArrayCount(), 1);
    EXPECT_EQ(user->GetIndexArray().GetCount(), 1);
    // User data loses its mode and name when copied, while the normals above keep theirs. Columns,
    // id and index entries do come along.
    EXPECT_EQ(user->GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_STREQ(user->GetName().Buffer(), "");

    // Changing the copy leaves the source alone; deleting it frees no element.
    copy->GetNormals()->SetDirectAt(0, KVizVec4(1, 0, 0));
    EXPECT_EQ(source.GetNormals()->GetDirectAt(0), KVizVec4(0, 0, 1));
    // Fetched before the reset, because the layer can no longer be asked for it afterwards.
    KVizLayerElementNormal* copiedNormals = copy->GetNormals();
    copy.reset();
    EXPECT_EQ(copiedNormals->GetDirectAt(0), KVizVec4(1, 0, 0));
}

TEST_F(KVizLayerCopyTest, CopyWithoutAFactoryFailsEmpty) {
    KVizLayer source;
    Fill(source);
    KVizLayer copy;
    // New elements are made by the manager, so without one the copy fails and the target holds no
    // normals.
    EXPECT_FALSE(copy.Copy(source, nullptr));
    EXPECT_EQ(copy.GetNormals(), nullptr);
    // Copying a layer onto itself is accepted and reports success.
    EXPECT_TRUE(copy.Copy(copy, mManager.get()));
}

}  // namespace
