// The chunk tree (search, ordered insertion, replacement, copies, lists), the tag catalogue, and
// round trips of the data of every catalogued tag through a file.
#include <cstring>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_chunk_layout_internal.h"
#include "formats/3dsftk/ftk_primitives.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

using namespace FtkTag;

// The caller owns the chunk until it is attached; from then on releasing the root releases it too.
FtkChunk* NewChunk(std::int32_t tag) {
    FtkChunk* chunk = nullptr;
    FtkInitChunkAs(&chunk, tag);
    return chunk;
}

// The object sits below MDATA and KFDATA beside it. From MDATA the downward search must miss the
// sibling, and the sideways search must miss the child.
TEST(FtkChunkTree, SearchesLookDownOrAlongButNotBoth) {
    FtkChunk* root = NewChunk(M3DMAGIC);
    FtkChunk* mdata = NewChunk(MDATA);
    FtkChunk* kfdata = NewChunk(KFDATA);
    FtkChunk* object = NewChunk(NAMED_OBJECT);
    FtkAddChildChunk(root, mdata);
    FtkAddChildChunk(root, kfdata);
    FtkAddChildChunk(mdata, object);
    FtkChunk* found = nullptr;
    // The chunk the search starts from counts as a match.
    EXPECT_EQ(FtkFindChunk(root, M3DMAGIC, &found), root);
    EXPECT_EQ(FtkFindChunk(root, NAMED_OBJECT, &found), object);
    EXPECT_EQ(found, object);
    EXPECT_EQ(FtkFindChunk(mdata, KFDATA, &found), nullptr);
    EXPECT_EQ(FtkFindNextChunk(mdata, KFDATA, &found), kfdata);
    EXPECT_EQ(FtkFindNextChunk(mdata, NAMED_OBJECT, &found), nullptr);
    FtkReleaseChunk(&root);
    EXPECT_EQ(root, nullptr);
}

TEST(FtkChunkTree, InsertionFollowsTheChunkOrder) {
    // Every case inserts in an order other than the expected one, so plain appending would fail.
    // The uncatalogued 0x7777 goes in second but must end up last.
    const struct {
        std::int32_t parent;
        std::vector<std::int32_t> inserted;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {MDATA,
         {NAMED_OBJECT, MAT_ENTRY, MESH_VERSION, MASTER_SCALE},
         {MESH_VERSION, MAT_ENTRY, MASTER_SCALE, NAMED_OBJECT}},
        {MDATA, {NAMED_OBJECT, 0x7777, NAMED_OBJECT}, {NAMED_OBJECT, NAMED_OBJECT, 0x7777}},
        {KFDATA, {LIGHT_NODE_TAG, OBJECT_NODE_TAG}, {OBJECT_NODE_TAG, LIGHT_NODE_TAG}},
        {MAT_AMBIENT, {LIN_COLOR_24, COLOR_24}, {COLOR_24, LIN_COLOR_24}},
        {NAMED_OBJECT,
         {OBJ_HIDDEN, OBJ_FROZEN, N_TRI_OBJECT},
         {N_TRI_OBJECT, OBJ_HIDDEN, OBJ_FROZEN}},
    };
    for (const auto& entry : cases) {
        FtkChunk* parent = NewChunk(entry.parent);
        std::vector<FtkChunk*> made;
        for (std::int32_t tag : entry.inserted) {
            made.push_back(NewChunk(tag));
            FtkInsertChildChunk(parent, made.back());
        }
        EXPECT_EQ(ChildTags(parent), entry.expected) << FtkChunkTagName(entry.parent);
        // Picks the second case, where two children share a tag. Tags cannot show which came
        // first, so the pointers are compared: equal ranks keep their order of insertion.
        if (entry.inserted[0] == NAMED_OBJECT && entry.inserted.size() == 3) {
            EXPECT_EQ(Children(parent)[0], made[0]);
            EXPECT_EQ(Children(parent)[1], made[2]);
        }
        FtkReleaseChunk(&parent);
    }
}

// Long chains take their children where a walk from the first child puts them, whatever came
// before: a mix of ranks, appends, children emptied in place (left at tag 0 or given their tag
// back) and runs released from the middle. The model is that walk over a plain vector.
TEST(FtkChunkTree, LongChainsPlaceChildrenAsTheWalkFromTheFirstDoes) {
    const std::int32_t tags[] = {NAMED_OBJECT, MAT_ENTRY,      LIGHT_NODE_TAG, OBJECT_NODE_TAG,
                                 KFHDR,        AMBIENT_NODE_TAG, MASTER_SCALE, 0x7777};
    // The fixed seed makes each run take the same steps, so a failing round and step can be
    // repeated.
    unsigned seed = 12345;
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper bits because the low bits of such a generator repeat after short
        // periods. next(20) gives 0 to 19.
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 20; ++round) {
        FtkChunk* parent = NewChunk(MDATA);
        std::vector<FtkChunk*> model;
        for (int step = 0; step < 400; ++step) {
            // Of the 20 values, 0 appends, 1 to 14 insert, 15 empties, 16 clears and gives the tag
            // back, 17 and 18 clear and leave the tag off, and 19 releases a run. While the model
            // is empty the last three kinds become insertions, as they need a child to work on.
            const unsigned action = next(20);
            if (action < 15 || model.empty()) {
                FtkChunk* child = NewChunk(tags[next(8)]);
                if (action == 0) {
                    // Appending ignores rank, so the chain may be out of order from here on, and
                    // later insertions must still agree with the walk.
                    FtkAddChildChunk(parent, child);
                    model.push_back(child);
                    continue;
                }
                FtkInsertChildChunk(parent, child);
                // Higher ranks stand first. The walk passes children of equal or higher rank and
                // stops at the first lower one, which puts the new child behind its equals.
                const int rank = FtkChunkOrder(child->tag);
                auto place = model.begin();
                while (place != model.end() && FtkChunkOrder((*place)->tag) >= rank) ++place;
                model.insert(place, child);
            } else if (action < 19) {
                // The model needs no change in this branch: the chunk keeps its address and its
                // place. What may change is its tag, and with it the rank that later walks see.
                FtkChunk* emptied = model[next(static_cast<unsigned>(model.size()))];
                // Saved first, because FtkClearChunk drops the tag while FtkEmptyChunk keeps it.
                const std::int32_t tag = emptied->tag;
                // Emptied with its children (some of them hints) and filled again, or cleared.
                FtkInsertChildChunk(emptied, NewChunk(COLOR_F));
                if (action == 15) {
                    FtkEmptyChunk(emptied);
                    EXPECT_EQ(emptied->tag, tag);
                    EXPECT_EQ(emptied->children, nullptr);
                } else {
                    FtkClearChunk(emptied);
                    if (action < 17) emptied->tag = tag;
                }
            } else {
                // Releases the run behind a child, as a chain's owner may.
                const std::size_t keep = next(static_cast<unsigned>(model.size()));
                FtkChunk** link = &parent->children;
                // Ends on the pointer that leads to child number keep: parent->children itself for
                // 0, otherwise the next field of the child before it. Releasing through that
                // pointer drops the child with all siblings behind it and ends the chain there.
                for (std::size_t i = 0; i < keep; ++i) link = &(*link)->next;
                FtkReleaseChunk(link);
                model.resize(keep);
            }
            // Compares addresses, not tags, so swapped children of one tag are noticed. It asserts
            // because a model that has once gone astray would make the later steps meaningless.
            ASSERT_EQ(Children(parent), model) << "round " << round << " step " << step;
        }
        FtkReleaseChunk(&parent);
    }
    EXPECT_FALSE(FtkErrorFlag);
}

TEST(FtkChunkTree, PutChildEmptiesAndReusesAChildInItsPlace) {
    FtkChunk* parent = NewChunk(MDATA);
    FtkInsertChildChunk(parent, NewChunk(MESH_VERSION));
    FtkChunk* scale = NewChunk(MASTER_SCALE);
    FtkInsertChildChunk(parent, scale);
    // The value and the child exist to be thrown away: the chunk put below must come back without
    // either.
    static_cast<FtkFloatData*>(FtkInitChunkData(scale))->value = 4.0f;
    FtkInsertChildChunk(scale, NewChunk(COLOR_F));
    FtkInsertChildChunk(parent, NewChunk(NAMED_OBJECT));
    FtkChunk* put = nullptr;
    FtkPutChildChunk(parent, MASTER_SCALE, &put);
    // The same chunk is used again, so pointers to it stay good while its old data and children
    // are gone.
    EXPECT_EQ(put, scale);
    EXPECT_EQ(put->tag, MASTER_SCALE);
    EXPECT_EQ(put->data, nullptr);
    EXPECT_EQ(put->children, nullptr);
    EXPECT_EQ(ChildTags(parent),
              (std::vector<std::int32_t>{MESH_VERSION, MASTER_SCALE, NAMED_OBJECT}));
    // No RAY_BIAS is there yet, so one is made and placed by rank, between the scale and the
    // object.
    FtkPutChildChunk(parent, RAY_BIAS, &put);
    EXPECT_EQ(ChildTags(parent),
              (std::vector<std::int32_t>{MESH_VERSION, MASTER_SCALE, RAY_BIAS, NAMED_OBJECT}));
    FtkReleaseChunk(&parent);
}

TEST(FtkChunkTree, ListsGrowByFive) {
    FtkList* list = nullptr;
    // A capacity of 0 asks for the default of 5.
    FtkInitList(&list, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, 5u);
    // The sixth text no longer fits into 5 places, so the list grows to 10. The first unused place
    // behind it must be null.
    for (int i = 0; i < 6; ++i) FtkAddToList(&list, std::to_string(i).c_str());
    EXPECT_EQ(list->count, 6u);
    EXPECT_EQ(list->capacity, 10u);
    EXPECT_STREQ(list->items[5], "5");
    EXPECT_EQ(list->items[6], nullptr);
    FtkReleaseList(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(FtkChunkTree, ReleasingAVeryLongSiblingChainDoesNotRecurse) {
    FtkChunk* parent = NewChunk(MDATA);
    // The chain is built through a pointer to the last next field, so each step costs the same
    // however long the chain is.
    FtkChunk** tail = &parent->children;
    // Releasing with one nested call per sibling would run out of stack at this length.
    for (int i = 0; i < 300000; ++i) {
        FtkInitChunkAs(tail, COLOR_F);
        tail = &(*tail)->next;
    }
    // No child has this tag, so the search has to walk the whole chain as well.
    EXPECT_EQ(Find(parent, KFDATA), nullptr);
    FtkReleaseChunk(&parent);
    EXPECT_FALSE(FtkErrorFlag);
}

TEST(FtkCatalogue, NamesEveryTagItKnows) {
    EXPECT_STREQ(FtkChunkTagName(0x4D4D), "M3DMAGIC");
    // The trailing space belongs to the stored name.
    EXPECT_STREQ(FtkChunkTagName(0xCA50), "C_DXFNAME_SRC ");
    EXPECT_STREQ(FtkChunkTagName(0x0997), "NotChunk");
    EXPECT_STREQ(FtkChunkTagName(0x1234), "UNKNOWN_CHUNK");
    int named = 0;
    // Tags are 16 bits wide on disk, so this covers all of them. The total has to be changed
    // whenever a tag is added to the catalogue or removed; "NotChunk" counts as a name too.
    for (int tag = 0; tag <= 0xFFFF; ++tag) {
        if (std::strcmp(FtkChunkTagName(tag), "UNKNOWN_CHUNK") != 0) ++named;
    }
    EXPECT_EQ(named, 589);
}

// Fills the data record of a chunk of any tag with values that tell its fields apart.
void FillRecord(FtkChunk* chunk) {
    const FtkTagLayout layout = FtkLayoutOf(chunk->tag);
    // The size must stand before FtkInitChunkData runs. It is the 6 header bytes plus the 4 or 5
    // data bytes set below: 10 for VPDATA, 11 for the others.
    if (layout.layout == FtkLayout::Raw) chunk->size = chunk->tag == VPDATA ? 10 : 11;
    void* data = FtkInitChunkData(chunk);
    // An assertion in a helper leaves only the helper, not the test that called it.
    ASSERT_FALSE(FtkErrorFlag);
    if (layout.layout == FtkLayout::None) {
        EXPECT_EQ(data, nullptr);
        return;
    }
    ASSERT_NE(data, nullptr) << FtkChunkTagName(chunk->tag);
    if (layout.layout == FtkLayout::Raw || layout.layout == FtkLayout::Block) {
        auto* block = static_cast<FtkBlockData*>(data);
        // Frees the buffer there before the pointer is replaced.
        FtkFree(block->data);
        block->size = chunk->tag == VPDATA ? 4 : 5;
        block->data = FtkStrDup("bytes");
        return;
    }
    // Plain fields: distinct bytes, kept as floats that are numbers.
    const std::size_t bytes = FtkLayoutRecordSize(layout.layout);
    auto* raw = static_cast<unsigned char*>(data);
    // This also runs over counts and pointers inside the record. Each layout that has them must
    // set them again in the switch below, before the chunk is saved or released; a new layout with
    // a pointer needs a case of its own.
    for (std::size_t i = 0; i < bytes; ++i) raw[i] = static_cast<unsigned char>(0x20 + i);
    auto text = [](const char* value) { return FtkStrDup(value); };
    switch (layout.layout) {
        case FtkLayout::Text:
            static_cast<FtkTextData*>(data)->text = text("NAME");
            return;
        case FtkLayout::PointArray: {
            auto* array = static_cast<FtkPointArrayData*>(data);
            array->count = 2;
            array->points = static_cast<FtkPoint*>(FtkCalloc("test", 0, 2, sizeof(FtkPoint)));
            // Only the last element is set. The first stays zero from the allocation, so a wrong
            // element size or a dropped element shows.
            array->points[1] = {1.5f, -2.5f, 3.5f};
            return;
        }
        case FtkLayout::PointFlagArray: {
            auto* array = static_cast<FtkPointFlagArrayData*>(data);
            array->count = 3;
            array->flags = static_cast<std::uint16_t*>(FtkCalloc("test", 0, 3, 2));
            array->flags[2] = 0xBEEF;
            return;
        }
        case FtkLayout::FaceArray: {
            auto* array = static_cast<FtkFaceArrayData*>(data);
            array->count = 1;
            array->faces = static_cast<FtkFace*>(FtkCalloc("test", 0, 1, sizeof(FtkFace)));
            array->faces[0] = {1, 2, 3, 4};
            return;
        }
        case FtkLayout::TexVerts: {
            auto* array = static_cast<FtkTexVertsData*>(data);
            array->count = 2;
            array->texVerts = static_cast<FtkTexVert*>(FtkCalloc("test", 0, 2, sizeof(FtkTexVert)));
            array->texVerts[1] = {0.25f, 0.75f};
            return;
        }
        case FtkLayout::MaterialGroup: {
            auto* group = static_cast<FtkMaterialGroupData*>(data);
            group->name = text("MATERIAL");
            group->count = 2;
            group->faces = static_cast<std::uint16_t*>(FtkCalloc("test", 0, 2, 2));
            group->faces[1] = 7;
            return;
        }
        case FtkLayout::SmoothGroup: {
            auto* smooth = static_cast<FtkSmoothGroupData*>(data);
            smooth->count = 3;
            smooth->groups = static_cast<std::uint32_t*>(FtkCalloc("test", 0, 3, 4));
            // Uses the highest and the lowest bit, so a mask cut to 16 bits or fewer would differ.
            smooth->groups[2] = 0x80000001u;
            return;
        }
        case FtkLayout::BoxMap:
            for (int i = 0; i < 6; ++i) {
                // The names are "A" to "F", each a text of its own, so a mixed-up order shows.
                static_cast<FtkBoxMapData*>(data)->names[i] = text(std::string(1, 'A' + i).c_str());
            }
            return;
        case FtkLayout::MeshTextureInfo:
            static_cast<FtkMeshTextureInfoData*>(data)->mapType = 3;
            for (float& value : static_cast<FtkMeshTextureInfoData*>(data)->values) value = 1.25f;
            return;
        case FtkLayout::ViewportData:
            static_cast<FtkViewportData*>(data)->cameraName = text("VIEWCAM");
            return;
        case FtkLayout::KfHeader:
            static_cast<FtkKfHeaderData*>(data)->fileName = text("scene.3ds");
            return;
        case FtkLayout::NodeHeader:
            static_cast<FtkNodeHeaderData*>(data)->name = text("NODE");
            return;
        case FtkLayout::ParentName:
            static_cast<FtkTextData*>(data)->text = text("PARENT");
            return;
        case FtkLayout::Track: {
            auto* track = static_cast<FtkTrackData*>(data);
            track->header = {0x40, 0, 0, 2};
            track->keys = static_cast<FtkKeyHeader*>(FtkCalloc("test", 0, 2, sizeof(FtkKeyHeader)));
            // 0x1F sets all five flag bits, so every optional float of this key is stored.
            track->keys[0] = {3, 0x1F, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
            // Just continuity is stored here. The other floats are zero because a value without
            // its bit would be lost in the file.
            track->keys[1] = {9, 0x02, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f};
            const std::uint32_t valueBytes = FtkTrackValueSize(chunk->tag);
            if (valueBytes == 0) {
                // Some tracks have keys without values. The byte pattern left a meaningless
                // pointer here, so it has to be cleared.
                track->values = nullptr;
                return;
            }
            track->values = FtkCalloc("test", 0, 2, valueBytes);
            // Morph values hold a text where the other tracks begin with a float.
            if (chunk->tag == MORPH_TRACK_TAG) {
                std::strcpy(static_cast<FtkMorphValue*>(track->values)[1].name, "TARGET");
            } else {
                static_cast<float*>(track->values)[0] = 6.5f;
            }
            return;
        }
        default:
            return;
    }
}

// A child for tags whose chunks hold children behind their data: read back only when the data's
// length was known.
bool GetsAChild(std::int32_t tag) {
    // The two exceptions are tested without a child.
    return FtkChunkCanHoldChildren(tag) && tag != VPDATA && tag != NULL_CHUNK;
}

using FtkChunkRoundTrip = FtkTest;

// Saves a chunk of each named tag, loads the file and checks the tree, then saves that and
// compares both files byte for byte. The tree check sees tags and sizes; the byte comparison
// covers the data.
TEST_F(FtkChunkRoundTrip, EveryCataloguedTagComesBackWithItsDataAndChildren) {
    for (int tag = 0; tag <= 0xFFFF; ++tag) {
        if (std::strcmp(FtkChunkTagName(tag), "UNKNOWN_CHUNK") == 0) continue;
        SCOPED_TRACE(FtkChunkTagName(tag));
        // A material library: saving it stamps no version chunks into the tree.
        FtkDatabase* database = NewDatabase(kFtkMaterialLibrary);
        FtkChunk* chunk = NewChunk(tag);
        FtkAddChildChunk(database->root, chunk);
        FillRecord(chunk);
        FtkChunk* child = nullptr;
        if (GetsAChild(tag)) {
            // Entries of XDATA get a text child, all other holders a colour.
            child = NewChunk(tag == XDATA_ENTRY ? XDATA_STRING : COLOR_24);
            FtkAddChildChunk(chunk, child);
            FillRecord(child);
        }
        // This sibling shows that the loader finds the end of the tested chunk: with a wrong size
        // it would not turn up behind it.
        FtkAddChildChunk(database->root, NewChunk(MASTER_SCALE));
        FillRecord(database->root->children->next);
        const std::string first = Path("first.3ds");
        ASSERT_TRUE(Save(database, first));

        FtkDatabase* loaded = Load(first);
        ASSERT_NE(loaded, nullptr);
        // PARENT_NAME and NULL_CHUNK directly below the root are expected not to come back, which
        // leaves the sibling alone.
        const std::vector<std::int32_t> expected =
            tag == PARENT_NAME || tag == NULL_CHUNK ? std::vector<std::int32_t>{MASTER_SCALE}
                                                    : std::vector<std::int32_t>{tag, MASTER_SCALE};
        ASSERT_EQ(ChildTags(loaded->root), expected);
        if (expected.size() == 2) {
            EXPECT_EQ(ChildTags(loaded->root->children), ChildTags(chunk));
            // Loading builds the tree without the data, which is read on demand. The second save
            // therefore has to work from chunks whose data was not asked for.
            EXPECT_EQ(loaded->root->children->data, nullptr);
            EXPECT_EQ(loaded->root->children->size, chunk->size);
        }
        const std::string second = Path("second.3ds");
        ASSERT_TRUE(Save(loaded, second));
        EXPECT_EQ(ReadBytes(first), ReadBytes(second));
        // Both paths are used again for the next tag, and an open path is not opened anew.
        FtkCloseAllFiles();
    }
}

// One chunk saved in a file and loaded back.
class FtkChunkData : public FtkTest {
protected:
    // Each file has a name of its own: a path that is open is not opened again.
    FtkChunk* LoadOnly(const std::string& chunk) {
        // Gives one0.3ds, one1.3ds and so on. A test may load an earlier file again by its name,
        // so the order of the calls matters.
        const std::string path = Path("one" + std::to_string(mFiles++) + ".3ds");
        WriteBytes(path, Chunk(MLIBMAGIC, chunk));
        FtkDatabase* database = Load(path);
        // The chunk belongs to the loaded database, so tests do not release it.
        return database ? database->root->children : nullptr;
    }

    // Each test gets a fresh fixture, so the numbers start at 0 again.
    int mFiles = 0;
};

TEST_F(FtkChunkData, ViewsHoldTheirFloatBehindTheirPoint) {
    // On disk the float comes first: 2 is the width, and 3, 4, 5 are the target.
    FtkChunk* view = LoadOnly(Chunk(VIEW_TOP, F32(2) + F32(3) + F32(4) + F32(5)));
    ASSERT_NE(view, nullptr);
    const auto* data = static_cast<FtkViewData*>(FtkReadChunkData(view));
    ASSERT_NE(data, nullptr);
    EXPECT_FLOAT_EQ(data->target.x, 3);
    EXPECT_FLOAT_EQ(data->target.z, 5);
    EXPECT_FLOAT_EQ(data->width, 2);
}

TEST_F(FtkChunkData, SmoothingGroupsCountWholeMasks) {
    std::string masks;
    for (std::uint32_t i = 1; i <= 5; ++i) masks += U32(i);
    // Five masks take 20 bytes and "xy" makes 22. Only whole masks of 4 bytes count, so the last
    // two bytes belong to none.
    FtkChunk* smooth = LoadOnly(Chunk(SMOOTH_GROUP, masks + "xy"));
    ASSERT_NE(smooth, nullptr);
    const auto* data = static_cast<FtkSmoothGroupData*>(FtkReadChunkData(smooth));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->count, 5);
    EXPECT_EQ(data->groups[4], 5u);
    FtkDatabase* database = NewDatabase(kFtkMaterialLibrary);
    FtkChunk* copy = nullptr;
    FtkCopyChunk(smooth, &copy);
    FtkAddChildChunk(database->root, copy);
    ASSERT_TRUE(Save(database, Path("smooth.3ds")));
    // The saved chunk is built from the five masks, so the two odd bytes are gone and the size is
    // smaller.
    EXPECT_EQ(ReadBytes(Path("smooth.3ds")), Chunk(MLIBMAGIC, Chunk(SMOOTH_GROUP, masks)));
}

TEST_F(FtkChunkData, FaceArrayChildrenFollowTheFaces) {
    std::string faces = U16(3);
    // Twelve words are three faces of three indexes and a flag word each.
    for (int i = 0; i < 12; ++i) faces += U16(i);
    const std::string group = Chunk(MSH_MAT_GROUP, Text("MAT") + U16(1) + U16(2));
    FtkChunk* array = LoadOnly(Chunk(FACE_ARRAY, faces + group));
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->children, nullptr);
    EXPECT_EQ(array->children->tag, MSH_MAT_GROUP);
    // 38: the file's root header, the array's header, the face count and three faces of 8 bytes.
    // The child starts right behind the data.
    EXPECT_EQ(array->children->position, 6u + 6u + 2u + 24u);
    const auto* data = static_cast<FtkMaterialGroupData*>(FtkReadChunkData(array->children));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "MAT");
    // The 1 behind the name is the count, and the 2 is the one face it lists.
    EXPECT_EQ(data->faces[0], 2);
}

TEST_F(FtkChunkData, TextBoundsOfTheTreeAndOfTheData) {
    const struct {
        std::string chunk;
        bool loads;
    } cases[] = {
        // Names as long as other writers make them (lib3ds: 64 bytes with the zero, assimp
        // longer) load; those past 64 characters are cut.
        {Chunk(NODE_HDR, Text(std::string(63, 'N')) + U16(0) + U16(0) + U16(0xFFFF)), true},
        {Chunk(NODE_HDR, Text(std::string(65, 'N')) + U16(0) + U16(0) + U16(0xFFFF)), true},
        {Chunk(NODE_HDR, std::string(70, 'N')), false},
        {Chunk(MAT_MAPNAME, Text(std::string(64, 'M'))), true},
        {Chunk(MAT_MAPNAME, Text(std::string(65, 'M'))), true},
        {Chunk(NAMED_OBJECT, "NO_ZERO_IN_THE_CHUNK"), false},
    };
    for (const auto& entry : cases) {
        // Empties the list, so that entry 0 below is the error of this very case.
        FtkClearErrors();
        WriteBytes(Path("text.3ds"), Chunk(MLIBMAGIC, entry.chunk));
        EXPECT_EQ(Load(Path("text.3ds")) != nullptr, entry.loads);
        if (!entry.loads) {
            EXPECT_EQ(FtkErrorList[0].code, ERR_READING_FILE);
        }
        // The next case writes the same path again.
        FtkCloseAllFiles();
    }
    FtkClearErrors();
    // A morph key names a target of at most 9 characters.
    const std::string key = U32(0) + U16(0);
    // Fourteen bytes that announce a single key.
    const std::string header = U16(0) + U32(0) + U32(0) + U32(1);
    FtkChunk* nine = LoadOnly(Chunk(MORPH_TRACK_TAG, header + key + Text("ABCDEFGHI")));
    ASSERT_NE(nine, nullptr);
    const auto* track = static_cast<FtkTrackData*>(FtkReadChunkData(nine));
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(static_cast<FtkMorphValue*>(track->values)[0].name, "ABCDEFGHI");
    FtkChunk* ten = LoadOnly(Chunk(MORPH_TRACK_TAG, header + key + Text("ABCDEFGHIJ")));
    // The chunk itself loads, because the length of a morph name is checked when the data is read.
    // There a name that is too long is an error and is not cut, unlike the names above.
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(FtkReadChunkData(ten), nullptr);
    EXPECT_EQ(FtkErrorList[0].code, ERR_READING_FILE);
}

TEST_F(FtkChunkData, CopiesMoveFileDataAndDuplicateMemoryData) {
    FtkChunk* loaded = LoadOnly(Chunk(MASTER_SCALE, F32(2.5f)));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(FtkReadChunkData(loaded), nullptr);
    FtkChunk* copy = nullptr;
    FtkCopyChunk(loaded, &copy);
    // The data moved into the copy. The source can do without it, since it can be read from the
    // file again, as the second read shows.
    EXPECT_EQ(loaded->data, nullptr);
    ASSERT_NE(copy->data, nullptr);
    EXPECT_FLOAT_EQ(static_cast<FtkFloatData*>(copy->data)->value, 2.5f);
    ASSERT_NE(FtkReadChunkData(loaded), nullptr);
    FtkReleaseChunk(&copy);

    FtkChunk* memory = NewChunk(NAMED_OBJECT);
    static_cast<FtkTextData*>(FtkInitChunkData(memory))->text = FtkStrDup("BOX");
    // A chunk made in memory has no file to go back to, so both sides need data of their own. The
    // texts must be equal but lie at different addresses, or releasing one chunk would spoil the
    // other.
    FtkCopyChunk(memory, &copy);
    ASSERT_NE(memory->data, nullptr);
    ASSERT_NE(copy->data, nullptr);
    EXPECT_NE(static_cast<FtkTextData*>(copy->data)->text,
              static_cast<FtkTextData*>(memory->data)->text);
    EXPECT_STREQ(static_cast<FtkTextData*>(copy->data)->text, "BOX");
    FtkReleaseChunk(&copy);
    FtkReleaseChunk(&memory);
}

TEST_F(FtkChunkData, UncataloguedTagsKeepTheirBytes) {
    FtkChunk* empty = LoadOnly(Chunk(0x1234, ""));
    ASSERT_NE(empty, nullptr);
    // Null stands for no data here, not for a failure, so the error flag is checked too.
    EXPECT_EQ(FtkReadChunkData(empty), nullptr);
    EXPECT_FALSE(FtkErrorFlag);
    FtkChunk* some = LoadOnly(Chunk(0x1234, "\x01\x02\x03\x04"));
    ASSERT_NE(some, nullptr);
    const auto* block = static_cast<FtkBlockData*>(FtkReadChunkData(some));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size, 4);
    EXPECT_EQ(std::memcmp(block->data, "\x01\x02\x03\x04", 4), 0);
    // This is the file of the second LoadOnly call; another call before it would shift the number.
    FtkDatabase* loaded = Load(Path("one1.3ds"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(Save(loaded, Path("again.3ds")));
    EXPECT_EQ(ReadBytes(Path("again.3ds")), ReadBytes(Path("one1.3ds")));
}

TEST_F(FtkChunkData, TextureInfoTakes86Bytes) {
    FtkDatabase* database = NewDatabase(kFtkMaterialLibrary);
    FtkChunk* info = NewChunk(MESH_TEXTURE_INFO);
    FtkAddChildChunk(database->root, info);
    FillRecord(info);
    ASSERT_TRUE(Save(database, Path("info.3ds")));
    // 86 data bytes plus the chunk's 6 header bytes. The file has 6 more for its root.
    EXPECT_EQ(info->size, 92u);
    EXPECT_EQ(ReadBytes(Path("info.3ds")).size(), 6u + 92u);
}

}  // namespace
}  // namespace ftk_test
