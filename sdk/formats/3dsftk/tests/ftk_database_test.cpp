// Loading, creating and saving databases, their name lists, and the keyframer hierarchy's turn
// from parent indexes to parent names and back.
#include <cstring>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_hierarchy.h"
#include "formats/3dsftk/ftk_keyframer.h"
#include "formats/3dsftk/ftk_light.h"
#include "formats/3dsftk/ftk_material.h"
#include "formats/3dsftk/ftk_motion.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

using namespace FtkTag;

using FtkDatabases = FtkTest;

// Databases are checked against files built byte by byte: nested Chunk strings are written to
// disk, loaded, and the resulting chunk tree, name lists or saved bytes are compared with what
// went in. NodeHeader and Node build keyframer nodes for such files, while ParentNames and the
// lambdas inside the tests read answers back in a form that compares as a whole. Errors gather in
// the shared FtkErrorFlag and FtkErrorList, so a test that goes on after a provoked failure clears
// them first. Chunks are compared by pointer where a look-up must give the very chunk in the tree.
std::string NodeHeader(const std::string& name, int parent) {
    // The mask keeps the low 16 bits, so a parent of -1 is stored as 0xFFFF, which the loader
    // takes as no parent.
    return Chunk(NODE_HDR, Text(name) + U16(0) + U16(0) + U16(parent & 0xFFFF));
}

std::string Node(unsigned tag, const std::string& name, int id, int parent,
                 const std::string& more = "") {
    // A negative id leaves the NODE_ID chunk out, which is how nodes without numbers are made.
    // Further chunks, such as an INSTANCE_NAME, follow the header.
    return Chunk(tag, (id >= 0 ? Chunk(NODE_ID, U16(id)) : "") + NodeHeader(name, parent) + more);
}

TEST_F(FtkDatabases, LoadReadsEveryHeaderAndNoData) {
    const std::string object = Chunk(NAMED_OBJECT, Text("BOX") + Chunk(N_TRI_OBJECT, ""));
    const std::string file = Chunk(
        M3DMAGIC, Chunk(M3D_VERSION, U32(3)) + Chunk(MDATA, Chunk(MESH_VERSION, U32(3)) + object));
    WriteBytes(Path("a.3ds"), file);
    FtkDatabase* database = Load(Path("a.3ds"));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(FtkGetDatabaseType(database), kFtkMeshDatabase);
    FtkChunk* root = database->root;
    // A chunk's size counts its own 6-byte header and its children, so the root's size is that of
    // the whole file.
    EXPECT_EQ(root->size, file.size());
    EXPECT_EQ(ChildTags(root), (std::vector<std::int32_t>{M3D_VERSION, MDATA}));
    FtkChunk* mdata = Children(root)[1];
    // Positions are offsets from the start of the file: 6 bytes of root header and 10 of
    // M3D_VERSION (6 header, 4 value) put MDATA at 16.
    EXPECT_EQ(mdata->position, 16u);
    EXPECT_EQ(ChildTags(mdata), (std::vector<std::int32_t>{MESH_VERSION, NAMED_OBJECT}));
    FtkChunk* named = Children(mdata)[1];
    // MDATA's header (6) and MESH_VERSION (10) follow from 16, which gives 32.
    EXPECT_EQ(named->position, 32u);
    EXPECT_EQ(named->size, object.size());
    // The object's name stands between its header and its children, so finding N_TRI_OBJECT here
    // means the loader stepped over exactly the name.
    EXPECT_EQ(ChildTags(named), (std::vector<std::int32_t>{N_TRI_OBJECT}));
    for (FtkChunk* chunk : {root, mdata, named, Children(root)[0]}) EXPECT_EQ(chunk->data, nullptr);
}

TEST_F(FtkDatabases, OtherRootsLoadAsDatabasesOfNoKind) {
    WriteBytes(Path("b.3ds"), Chunk(0x1234, Chunk(MDATA, "")));
    FtkDatabase* database = Load(Path("b.3ds"));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->root->tag, 0x1234);
    // The MDATA chunk in the file is not followed below a root of unknown tag: the root is kept,
    // but without children.
    EXPECT_EQ(database->root->children, nullptr);
    EXPECT_EQ(FtkGetDatabaseType(database), kFtkNoDatabase);
    FtkChunk* material = nullptr;
    FtkFindMaterial(database, "X", &material);
    // A look-up that needs a known kind of database records an error here, unlike a name that is
    // merely not found, which records none.
    EXPECT_EQ(FtkErrorList[0].code, ERR_WRONG_DATABASE);
}

TEST_F(FtkDatabases, LoadFromAFileOpenForWritingChangesNothing) {
    FtkFileRecord* file = FtkOpenFile(Path("w.3ds").c_str(), "wb");
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    FtkChunk* root = database->root;
    FtkLoadDatabase(file, database);
    // The root pointer is the one from before the call, so the load neither replaced nor released
    // the tree, and it records no error either.
    EXPECT_EQ(database->root, root);
    EXPECT_FALSE(FtkErrorFlag);
}

TEST_F(FtkDatabases, ExtendedDataKeepsOnlyItsOwnKindsOfChunk) {
    // The 0x9000 chunk stands between two kinds that belong in an entry, so the test shows what
    // becomes of the chunks on both sides of it.
    const std::string entry =
        Chunk(XDATA_ENTRY, Chunk(XDATA_APPNAME, Text("APP")) + Chunk(0x9000, "zz") +
                               Chunk(XDATA_STRING, Text("S")));
    const std::string section = Chunk(XDATA_SECTION, entry + Chunk(XDATA_ENTRY, ""));
    WriteBytes(Path("x.3ds"), Chunk(M3DMAGIC, section + Chunk(MDATA, "")));
    FtkDatabase* database = Load(Path("x.3ds"));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(ChildTags(database->root), (std::vector<std::int32_t>{XDATA_SECTION, MDATA}));
    FtkChunk* sectionChunk = database->root->children;
    // The second, empty entry and the MDATA after the section are still found, so whatever is left
    // out of the first entry, reading goes on at the right offset behind it.
    EXPECT_EQ(ChildTags(sectionChunk), (std::vector<std::int32_t>{XDATA_ENTRY, XDATA_ENTRY}));
    // Neither the 0x9000 chunk nor the XDATA_STRING behind it is in the tree; only the chunk in
    // front of them is.
    EXPECT_EQ(ChildTags(sectionChunk->children), (std::vector<std::int32_t>{XDATA_APPNAME}));
}

TEST_F(FtkDatabases, NewMeshDatabaseSavesItsVersionsWithPatchedSizes) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    ASSERT_TRUE(Save(database, Path("new.3ds")));
    // Chunk works out each size from its body, so comparing whole files also checks the sizes that
    // Save has to fill in for nested chunks. MDATA, for example, must say 16: its own 6 bytes and
    // 10 of MESH_VERSION.
    const std::string expected =
        Chunk(M3DMAGIC, Chunk(M3D_VERSION, U32(3)) + Chunk(MDATA, Chunk(MESH_VERSION, U32(3))) +
                            Chunk(KFDATA, Chunk(KFHDR, U16(5) + Text("") + U32(30))));
    EXPECT_EQ(ReadBytes(Path("new.3ds")), expected);
    // Saved again, the database gives the same file.
    ASSERT_TRUE(Save(database, Path("again.3ds")));
    EXPECT_EQ(ReadBytes(Path("again.3ds")), expected);
}

TEST_F(FtkDatabases, DatabasesOfNoKindAndEmptiedChunksWriteNothing) {
    // The kind 7 is none of the known ones: the database gets a root of tag 0, and saving it
    // succeeds with an empty file.
    FtkDatabase* none = NewDatabase(7);
    EXPECT_EQ(none->root->tag, 0);
    ASSERT_TRUE(Save(none, Path("none.3ds")));
    EXPECT_EQ(ReadBytes(Path("none.3ds")), "");
    FtkDatabase* library = NewDatabase(kFtkMaterialLibrary);
    FtkChunk* emptied = FtkAddChunk(MAT_ENTRY, library->root);
    FtkAddChunk(MAT_NAME, emptied);
    // Once cleared, the entry and the name below it add no bytes to the file. The parent name
    // added next to it is not written either, so only the library's root header is left.
    FtkClearChunk(emptied);
    FtkAddParentName(library->root, "NOWHERE");
    ASSERT_TRUE(Save(library, Path("lib.3ds")));
    EXPECT_EQ(ReadBytes(Path("lib.3ds")), Chunk(MLIBMAGIC, ""));
}

TEST_F(FtkDatabases, NameListsFindByExactName) {
    auto object = [](const std::string& name) {
        return Chunk(NAMED_OBJECT, Text(name) + Chunk(N_TRI_OBJECT, ""));
    };
    auto material = [](const std::string& name) {
        return Chunk(MAT_ENTRY, Chunk(MAT_NAME, Text(name)));
    };
    const std::string kf =
        Chunk(KFDATA, Node(CAMERA_NODE_TAG, "C1", 0, -1) +
                          Node(OBJECT_NODE_TAG, "Tree", 1, -1, Chunk(INSTANCE_NAME, Text("01"))) +
                          Node(CAMERA_NODE_TAG, "C2", 2, -1));
    WriteBytes(
        Path("n.3ds"),
        Chunk(M3DMAGIC,
              Chunk(MDATA, object("box") + object("BOX") + material("M1") + material("M2")) + kf));
    FtkDatabase* database = Load(Path("n.3ds"));
    ASSERT_NE(database, nullptr);
    FtkChunk* found = nullptr;
    FtkFindNamedObject(database, "BOX", &found);
    ASSERT_NE(found, nullptr);
    // The name lists and the tree must agree: BOX is the second child of MDATA, behind the object
    // whose name differs only in case.
    EXPECT_EQ(found->position, database->root->children->children->next->position);
    // The pointer still holds BOX from the search before, so this also shows that a failed search
    // sets it to null.
    FtkFindNamedObject(database, "Box", &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(FtkGetMaterialCount(database), 2u);
    FtkFindMaterial(database, "M2", &found);
    // Material indexes start at 0 and count materials only, so M2 is index 1 although it is the
    // fourth child of MDATA. An index equal to the count gives null.
    EXPECT_EQ(found, FtkGetMaterialChunkByIndex(database, 1));
    EXPECT_EQ(FtkGetMaterialChunkByIndex(database, 2), nullptr);
    // A node with an instance name is listed as name, dot and instance, here "Tree.01", and its
    // bare name finds nothing.
    EXPECT_EQ(FtkFindNode(database, "Tree", OBJECT_NODE_TAG), nullptr);
    EXPECT_NE(FtkFindNode(database, "Tree.01", OBJECT_NODE_TAG), nullptr);
    // The index counts only nodes of the tag asked for: C2 is the third node in the file but
    // camera number 1, since the object node between is passed over.
    FtkChunk* second = FtkGetNodeByIndex(database, 1, CAMERA_NODE_TAG);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, FtkFindNode(database, "C2", CAMERA_NODE_TAG));
    EXPECT_FALSE(FtkErrorFlag);
}

// Lists long enough to be looked up by hash find what a scan finds: the first entry of the name
// in list order, of the tag asked for, also for entries added after the first look-up.
TEST_F(FtkDatabases, LongNameListsFindTheFirstEntryOfTheNameAndTag) {
    std::string kf;
    for (int i = 0; i < 100; ++i) {
        // Names repeat after 40 nodes while tags go round in threes, so one name stands under
        // different tags. N0, for instance, is node 0 (camera), node 40 (target) and node 80
        // (target), and a target look-up must give node 40.
        const std::string name = "N" + std::to_string(i % 40);
        kf += Node(i % 3 == 0 ? CAMERA_NODE_TAG : TARGET_NODE_TAG, name, i, -1);
    }
    WriteBytes(Path("long.3ds"), Chunk(M3DMAGIC, Chunk(KFDATA, kf)));
    FtkDatabase* database = Load(Path("long.3ds"));
    ASSERT_NE(database, nullptr);
    // This is the answer to compare with: a plain pass over the list that stops at the first
    // match. It reads database->nodes directly, so the test calls it only after FtkFindNode.
    auto scan = [database](const std::string& name, std::int32_t tag) -> FtkChunk* {
        for (std::uint32_t i = 0; i < database->nodes->count; ++i) {
            const FtkNameListEntry& entry = database->nodes->entries[i];
            if (entry.chunk->tag == tag && name == entry.name) return entry.chunk;
        }
        return nullptr;
    };
    int foundCount = 0;
    // Running to 45 adds N40 to N44, which the file does not hold, and no node has the object tag,
    // so misses are compared as well as hits.
    for (int i = 0; i < 45; ++i) {
        const std::string name = "N" + std::to_string(i);
        for (std::int32_t tag : {CAMERA_NODE_TAG, TARGET_NODE_TAG, OBJECT_NODE_TAG}) {
            FtkChunk* found = FtkFindNode(database, name.c_str(), tag);
            EXPECT_EQ(found, scan(name, tag)) << name << " " << tag;
            if (found) ++foundCount;
        }
    }
    // N0 to N19 occur three times and have both tags, which makes 40 pairs. N20 to N39 occur
    // twice: six of them (22, 25, 28, 31, 34, 37) are targets both times, the other 14 have both
    // tags, which makes 34 more.
    EXPECT_EQ(foundCount, 74);  // every (name, tag) pair the file holds
    FtkObjectMotionRecord* motion = nullptr;
    FtkInitObjectMotion(&motion, 1, 1, 1, 0, 0);
    std::strcpy(motion->name, "LATE");
    // The look-ups above have already used the list, so this entry has to reach it afterwards.
    FtkPutObjectMotion(database, motion);
    FtkReleaseObjectMotion(&motion);
    FtkChunk* late = FtkFindNode(database, "LATE", OBJECT_NODE_TAG);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late, scan("LATE", OBJECT_NODE_TAG));
    EXPECT_EQ(FtkFindNode(database, "N7", OBJECT_NODE_TAG), nullptr);
    EXPECT_FALSE(FtkErrorFlag);
}

// Lists kept up to date by puts answer as lists rebuilt from the tree: object nodes put in front
// of light nodes of the same names, materials put between named objects.
TEST_F(FtkDatabases, ListsKeptByPutsAnswerAsRebuiltLists) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    ASSERT_NE(database, nullptr);
    for (int i = 0; i < 50; ++i) {
        // Names run out before the 50 rounds do: rounds 30 to 49 put X0 to X19 again, and rounds
        // 40 to 49 put M0 to M9 again. Both puts of a new entry and puts over an old one are
        // therefore covered.
        const std::string name = "X" + std::to_string(i % 30);
        FtkMaterialRecord* material = nullptr;
        FtkInitMaterial(&material);
        std::strcpy(material->name, ("M" + std::to_string(i % 40)).c_str());
        FtkPutMaterial(database, material);
        FtkReleaseMaterial(&material);
        FtkLightRecord* light = nullptr;
        FtkInitOmnilight(&light);
        std::strcpy(light->name, name.c_str());
        FtkPutOmnilight(database, light);
        FtkReleaseLight(&light);
        FtkOmnilightMotionRecord* omni = nullptr;
        FtkInitOmnilightMotion(&omni, 1, 1);
        std::strcpy(omni->name, name.c_str());
        FtkPutOmnilightMotion(database, omni);
        FtkReleaseOmnilightMotion(&omni);
        FtkObjectMotionRecord* motion = nullptr;
        FtkInitObjectMotion(&motion, 1, 1, 1, 0, 0);
        std::strcpy(motion->name, ("O" + std::to_string(i)).c_str());
        // Every seventh object node takes the light's name instead. The eight rounds 0, 7, ... 49
        // give X0, X7, X14, X21, X28, X5, X12 and X19, which all differ, so there are still 50
        // object nodes.
        if (i % 7 == 0) std::strcpy(motion->name, name.c_str());
        FtkPutObjectMotion(database, motion);
        FtkReleaseObjectMotion(&motion);
        ASSERT_FALSE(FtkErrorFlag) << i;
    }
    // Collects the answers of the look-ups in a fixed order, so that two runs compare as vectors
    // of pointers. Going to 55 passes the end of each list, which puts the nulls for missing names
    // and indexes into the comparison too.
    auto answers = [database]() {
        std::vector<FtkChunk*> found;
        for (int i = 0; i < 55; ++i) {
            for (const std::string& name : {"X" + std::to_string(i), "O" + std::to_string(i)}) {
                for (std::int32_t tag : {-1, static_cast<std::int32_t>(OBJECT_NODE_TAG),
                                         static_cast<std::int32_t>(LIGHT_NODE_TAG)}) {
                    found.push_back(FtkFindNode(database, name.c_str(), tag));
                }
                FtkChunk* object = nullptr;
                FtkFindNamedObject(database, name.c_str(), &object);
                found.push_back(object);
            }
            FtkChunk* material = nullptr;
            FtkFindMaterial(database, ("M" + std::to_string(i)).c_str(), &material);
            found.push_back(material);
            found.push_back(FtkGetMaterialChunkByIndex(database, i));
            found.push_back(FtkGetNodeByIndex(database, i, OBJECT_NODE_TAG));
            found.push_back(FtkGetNodeByIndex(database, i, LIGHT_NODE_TAG));
        }
        return found;
    };
    const std::vector<FtkChunk*> kept = answers();
    EXPECT_EQ(FtkGetMaterialCount(database), 40u);
    EXPECT_EQ(FtkGetNodeCount(database, OBJECT_NODE_TAG), 50u);
    EXPECT_EQ(FtkGetNodeCount(database, LIGHT_NODE_TAG), 30u);
    // A light node and the object node put in front of it share the name: any tag finds the
    // object node, the first in the tree.
    FtkChunk* first = FtkFindNode(database, "X0", -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tag, OBJECT_NODE_TAG);
    // Marking the lists dirty makes the next look-ups rebuild them. The chunks stay where they
    // are, so the pointers collected before remain comparable.
    FtkMarkNodesDirty(database);
    FtkMarkMaterialsDirty(database);
    FtkMarkNamedObjectsDirty(database);
    EXPECT_EQ(answers(), kept);
    EXPECT_FALSE(FtkErrorFlag);
}

TEST_F(FtkDatabases, MaterialLibrariesListTheirEntries) {
    // In a library the material entries stand right below the root, with no MDATA between.
    WriteBytes(Path("lib.mli"),
               Chunk(MLIBMAGIC, Chunk(MAT_ENTRY, Chunk(MAT_NAME, Text("GOLD"))) +
                                    Chunk(MAT_ENTRY, Chunk(MAT_NAME, Text("SILVER")))));
    FtkDatabase* database = Load(Path("lib.mli"));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(FtkGetDatabaseType(database), kFtkMaterialLibrary);
    EXPECT_EQ(FtkGetMaterialCount(database), 2u);
    FtkMaterialRecord* material = nullptr;
    FtkGetMaterialByIndex(database, 1, &material);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->name, "SILVER");
    FtkReleaseMaterial(&material);
}

TEST_F(FtkDatabases, FailedLoadKeepsNothingOfTheFileAndItsPathOpensAfresh) {
    const std::string path = Path("bad.3ds");
    // A size of 4 is less than the 6 bytes of a chunk header, so the second child cannot be valid.
    // The good MDATA in front of it has been read by then, and the load must give that up as well.
    WriteBytes(path, Chunk(M3DMAGIC, Chunk(MDATA, "") + ChunkWithSize(COLOR_F, 4, "")));
    FtkFileRecord* file = FtkOpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The steps are taken one by one here so that the database can be looked at after the failed
    // load, before it is released.
    FtkDatabase* database = nullptr;
    FtkInitDatabase(&database);
    FtkLoadDatabase(file, database);
    EXPECT_EQ(FtkErrorList[0].code, ERR_INVALID_CHUNK);
    EXPECT_EQ(database->root, nullptr);
    FtkReleaseDatabase(&database);
    FtkCloseFile(file);
    FtkClearErrors();
    WriteBytes(path, Chunk(M3DMAGIC, Chunk(MDATA, "")));
    FtkDatabase* good = Load(path);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(ChildTags(good->root), (std::vector<std::int32_t>{MDATA}));
}

// Parent names of the loaded nodes, in KFDATA order ("" for none).
std::vector<std::string> ParentNames(FtkDatabase* database) {
    std::vector<std::string> names;
    // KFHDR is a child of KFDATA too and has an entry of its own in the result. The buffer is not
    // initialised, so this relies on FtkGetParentName writing an empty string where there is no
    // parent.
    for (FtkChunk* node : Children(Find(database->root, KFDATA))) {
        char text[32];
        FtkGetParentName(node, text, sizeof text);
        names.push_back(text);
    }
    return names;
}

TEST_F(FtkDatabases, ParentIndexesBecomeParentNamesAndBackAgain) {
    // Each node tries one case: two nodes share the name "box" and differ by instance, "lost"
    // points to a number no node has, and "late" points to a node further on, which can only be
    // resolved once the later nodes are known.
    const std::string kf = Chunk(
        KFDATA, Chunk(KFHDR, U16(5) + Text("") + U32(30)) +
                    Node(AMBIENT_NODE_TAG, "$AMBIENT$", 9, -1) +
                    Node(OBJECT_NODE_TAG, "box", 0, -1, Chunk(INSTANCE_NAME, Text("i1"))) +
                    Node(OBJECT_NODE_TAG, "box", 1, -1) + Node(OBJECT_NODE_TAG, "arm", 2, 0) +
                    Node(OBJECT_NODE_TAG, "hand", 3, 2) + Node(OBJECT_NODE_TAG, "lost", 4, 77) +
                    Node(OBJECT_NODE_TAG, "late", 5, 6) + Node(OBJECT_NODE_TAG, "last", 6, 1));
    const std::string file = Chunk(
        M3DMAGIC, Chunk(M3D_VERSION, U32(3)) + Chunk(MDATA, Chunk(MESH_VERSION, U32(3))) + kf);
    WriteBytes(Path("h.3ds"), file);
    FtkDatabase* database = Load(Path("h.3ds"));
    ASSERT_NE(database, nullptr);
    // The first entry is KFHDR's. "arm" has parent 0 and gets "box.i1", while "last" has parent 1
    // and gets plain "box"; index 77 becomes no name at all.
    EXPECT_EQ(ParentNames(database),
              (std::vector<std::string>{"", "", "", "", "box.i1", "arm", "", "last", "box"}));
    ASSERT_TRUE(Save(database, Path("saved.3ds")));
    // The ambient node keeps no number; the others are numbered in order, as they were.
    EXPECT_EQ(
        ReadBytes(Path("saved.3ds")),
        Chunk(M3DMAGIC, Chunk(M3D_VERSION, U32(3)) + Chunk(MDATA, Chunk(MESH_VERSION, U32(3))) +
                            Chunk(KFDATA, Chunk(KFHDR, U16(5) + Text("") + U32(30)) +
                                              Node(AMBIENT_NODE_TAG, "$AMBIENT$", 0xFFFF, -1) +
                                              Node(OBJECT_NODE_TAG, "box", 0, -1,
                                                   Chunk(INSTANCE_NAME, Text("i1"))) +
                                              Node(OBJECT_NODE_TAG, "box", 1, -1) +
                                              Node(OBJECT_NODE_TAG, "arm", 2, 0) +
                                              Node(OBJECT_NODE_TAG, "hand", 3, 2) +
                                              Node(OBJECT_NODE_TAG, "lost", 4, -1) +
                                              Node(OBJECT_NODE_TAG, "late", 5, 6) +
                                              Node(OBJECT_NODE_TAG, "last", 6, 1))));
}

// Files of other writers (assimp's) carry no NODE_ID chunks: their nodes are numbered in order,
// as lib3ds numbers them, and the parent indexes name those numbers.
TEST_F(FtkDatabases, FilesWithoutNodeIdsNumberTheirNodesInOrder) {
    // Counting from 0 gives a, b, c and d the numbers 0 to 3, so parent 0 is "a" and parent 1 is
    // "b".
    const std::string kf =
        Chunk(KFDATA, Node(OBJECT_NODE_TAG, "a", -1, -1) + Node(OBJECT_NODE_TAG, "b", -1, 0) +
                          Node(OBJECT_NODE_TAG, "c", -1, 1) + Node(OBJECT_NODE_TAG, "d", -1, 0));
    WriteBytes(Path("noid.3ds"), Chunk(M3DMAGIC, kf));
    FtkDatabase* database = Load(Path("noid.3ds"));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(ParentNames(database), (std::vector<std::string>{"", "a", "b", "a"}));
}

TEST_F(FtkDatabases, ReleaseStampingLeavesMaterialLibrariesAlone) {
    FtkDatabase* library = NewDatabase(kFtkMaterialLibrary);
    FtkInitKeyframerSection(library, 2);
    // The call adds no keyframer section to a library and, as the last check shows, records no
    // error.
    EXPECT_EQ(library->root->children, nullptr);
    FtkDatabase* project = NewDatabase(kFtkProjectDatabase);
    EXPECT_EQ(ChildTags(project->root), (std::vector<std::int32_t>{MDATA, KFDATA}));
    EXPECT_FALSE(FtkErrorFlag);
}

}  // namespace
}  // namespace ftk_test
