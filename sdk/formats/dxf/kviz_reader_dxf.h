#pragma once
// KVizReaderDxf: reads a DXF drawing into a scene. The polyface meshes (POLYLINE with VERTEX
// records), the 3DFACE entities and the block insertions (INSERT) of the ENTITIES section become
// nodes with meshes, under the scene's root or under a reference node "Viz_Root" that turns the
// drawing's Z-up axes back. Entities are grouped into nodes by layer, one by one, or all into one
// node "ENTITIES", as the option "OBJECT DERIVATION" says (0, 1, 2). Colour numbers become
// Lambert materials, one per number over the reader's life. LINE and every other entity give no
// geometry.
//
// Nothing in the file is trusted: face indexes outside their POLYLINE and colour numbers outside
// 1 to 255 are passed over, each kind reported once in the info text; blocks that insert
// themselves (directly or through others) and runaway insertions refuse the read.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/kstring.h"
#include "io/krenaming_strategy.h"
#include "io/kviz_reader.h"
#include "scene/kviz_weak_object.h"

struct DxfBlockDefinition;
class DxfBlockIndex;
struct DxfBlockLevel;
struct DxfInsertion;
struct DxfInsertTransform;
class DxfLayerLists;
class DxfLayerTable;
class DxfMeshLists;
class DxfPairReader;
class KVizImporter;
class KVizMesh;
class KVizSurfaceLambert;

class KVizReaderDxf : public KVizReader {
public:
    explicit KVizReaderDxf(KVizSdkManagerBase* manager);
    ~KVizReaderDxf() override;

    // Opens the file for reading, closing an open one first; error "File not opened" when it
    // cannot be opened or is a folder.
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    // New KVizStreamOptionsDxfReader options, as made (not reset); the flag is not used.
    KVizStreamOptions* GetReadOptions(bool parseFile) override;
    // Reads the open file into the scene: "File not opened" without a file, "Stream options
    // not set" without KVizStreamOptionsDxfReader options or with an unknown derivation; "File is
    // corrupted", with what was read so far left in the scene, when the file ends early or does
    // not parse (a code line that is not a number, a value that is not the number its group code
    // needs, a POLYLINE not ended by its SEQEND, a section never ended, no final EOF; the first
    // two named by their line in the info text), and with a line of info text when a block
    // inserts itself or its block insertions would make more faces or nested insertions than
    // the bound for its size.
    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override;

    // Insertions inside blocks and further copies of grids of insertions (MINSERT) one read makes
    // at most: this many, and one more for every kBytesPerNestedInsertion bytes of the file; more
    // refuse the read. A few blocks that insert each other several times, or a grid of many rows
    // and columns, would otherwise multiply beyond any size of the file.
    static constexpr std::int64_t kBaseNestedInsertions = 65536;
    static constexpr std::int64_t kBytesPerNestedInsertion = 16;
    // Faces all block insertions of one read make at most: this many, and kBlockFacesPerByte
    // more for every byte of the file. Top-level insertions of a large block multiply too; past
    // the bound the read fails instead of filling the memory.
    static constexpr std::int64_t kBaseBlockFaces = 250000;
    static constexpr std::int64_t kBlockFacesPerByte = 1;

protected:
    // The bound on the faces block insertions make in the read that follows (FileOpen sets it
    // from the file's size).
    void SetBlockFaceBound(std::int64_t faces) { mMaxBlockFaces = faces; }
    // The bound on the nested insertions of the read that follows (FileOpen sets it from the
    // file's size).
    void SetNestedInsertionBound(std::int64_t insertions) { mMaxNestedInsertions = insertions; }

private:
    // The warnings of the info text, each given once per reader.
    enum EWarning {
        eFaceIndexOutOfRange,
        eColorOutOfRange,
        eMeshTooLarge,
        eLineCut,
        eLinesNotRead,
        eWarningCount
    };
    // The body of Read: false, with or without a cause, when the drawing cannot be read.
    bool ReadDrawing(KVizScene* scene, KVizStreamOptions* options);
    // A line of info text naming the line that made the text damaged (a group code or a
    // number that is none).
    void NoteDamage();
    // The ENTITIES section in the grouping of the read.
    bool ReadEntities(KVizNode* parent);
    // The sections after the entities, up to the pair 0 "EOF"; false when the drawing ends
    // before it or a section there never ends.
    bool ReadToEnd();
    struct FaceCorners;
    struct PolylineHeader;

    void Warn(EWarning warning);
    // Warns of an entity that draws lines only (an LWPOLYLINE), which gives no faces.
    void NoteEntity();
    bool ReadGroupPair();
    // The last pair's value as a double (0 when it holds none), and as an int (DxfParseInt's).
    double NumberValue() const;
    int IntValue() const;
    bool IsPair(int code, const char* value) const;

    // ---- tables, colours, materials ----
    bool ReadLayerTable();
    bool ReadLayerEntries();
    bool SkipTable();
    // The colour number of an entity: its own when it is 1 to 255, else its layer's; 0 for none.
    int ResolveColor(int ownColor, const std::string& layer);
    int CheckedColor(std::int64_t colorNumber);
    KVizSurfaceLambert* GetMaterialForColor(int colorNumber);

    // ---- entities ----
    bool ReadEntitiesByLayer(KVizNode* parent);
    bool ReadEntitiesPerEntity(KVizNode* parent);
    bool ReadEntitiesAsOneNode(KVizNode* parent, const char* name);
    void AddPolylineToLayer(DxfLayerLists& layers);
    void AddPolylineToLists(DxfMeshLists& lists);
    bool ReadPolylineHeader(PolylineHeader& header);
    void ReadPolylineVertices(DxfMeshLists& lists, int polylineColor);
    bool ReadVertex(DxfMeshLists& lists, int base, int polylineColor);
    // Marks the text damaged when the entity that ended a POLYLINE's records is not its SEQEND.
    void CheckSequenceEnd();
    // The 3DFACE's pairs up to the entity after it, which is left to be read; false when the
    // read failed. A face with two equal corners is marked dropped.
    bool Read3DFace(FaceCorners& face);
    void Add3DFaceToLayer(DxfLayerLists& layers);
    void Add3DFaceToLists(DxfMeshLists& lists);
    void AddFaceCorners(DxfMeshLists& lists, const FaceCorners& face, bool weld);
    KVizMesh* ReadPolylineMesh();
    KVizMesh* Read3DFaceMesh();
    KVizMesh* BuildMeshFromLists(const DxfMeshLists& lists);
    // A node of the name made unique, holding the mesh, added under the parent; std::bad_alloc
    // when the node cannot be made (the mesh is destroyed first).
    KVizNode* AddMeshNode(KVizNode* parent, const char* name, KVizMesh* mesh);

    // ---- blocks ----
    // Pairs up to the entity after the INSERT, which is left to be read; the insertion it makes
    // goes below the parent. False, with or without a cause, when the read must stop.
    bool ReadInsert(KVizNode* parent);
    // The pairs of one INSERT into the record; false when the read failed. The reader is left
    // before the pair that ends it.
    bool ReadInsertRecord(DxfInsertion& insertion);
    // Every node the insertion makes, blocks inside blocks included, walked with a stack of its
    // own: a drawing may nest blocks as deep as its insertions allow.
    bool InsertBlockTree(KVizNode* parent, const DxfInsertion& insertion);
    bool WalkBlockTree(std::vector<DxfBlockLevel>& levels);
    // Starts the next insertion of the level: its block found, whether it may be inserted, its
    // grid counted; false, with the error set, when the read must stop.
    bool StartInsertion(DxfBlockLevel& level, int depth);
    // Makes the node of the level's next grid cell and the level that fills it (none when the
    // block's base point cannot be read); false when the read must stop.
    bool InsertNextCell(std::vector<DxfBlockLevel>& levels);
    // The block node of a level whose insertions are all made: its mesh, its transform, and the
    // node under its parent (or gone when it holds nothing); false when the read must stop.
    bool FinishBlockNode(DxfBlockLevel& level);
    // Destroys the nodes of the levels not yet under their parents.
    void AbandonBlockTree(std::vector<DxfBlockLevel>& levels);
    // The definition of the block of that name (names are found whatever their letter case: the
    // name becomes the definition's own); null when the drawing defines none.
    DxfBlockDefinition* FindBlock(std::string& name);
    // Reads what the block index has not yet taken, to the end of its scan.
    void FinishBlockScan();
    bool FindBlockSection();
    // Reads the definition's text once (again only when the mesh it made is gone), or gives
    // what the text said when it was read in passing; false when the read failed.
    bool ReadBlockDefinition(DxfBlockDefinition& definition);
    // At the pair that names a block definition whose text has not been read, reads it there,
    // as the pairs come (each text of the BLOCKS section before the entities is read once, with
    // no seek); the pair that ended it is then the current one. False when the read failed.
    bool ReadBlockInPassing();
    // The entities of a definition's text, after its base point, up to the pair that ends the
    // block; read in passing, also up to a section or the drawing's end. False when the read
    // failed.
    bool ReadBlockEntities(DxfBlockDefinition& definition, bool inPassing);
    bool ReadBlockBasePoint(double& x, double& y, double& z);
    // The node of the whole ENTITIES section (mode 2); insertions go to the parent.
    bool ReadEntitiesNode(KVizNode* parent, const char* name);
    void SetBlockTransform(KVizNode* node, const DxfInsertTransform& transform);
    // Adds the faces of one inserted block to the read's count; false, with the error set, past
    // the bound.
    bool CountBlockFaces(std::int64_t faces);
    // False, with the error set and a line of info text, when the block may not be inserted
    // here: it is being inserted already (it inserts itself), or the read has made all the
    // nested insertions its file allows.
    bool MayInsert(const DxfBlockDefinition* block, int depth);
    bool RefuseInsertion(const char* infoText);
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::unique_ptr<std::FILE, FileCloser> mFile;
    KString mFilePath;
    int mMaterialCounter = 0;
    // The offset just after the pair 2 "BLOCKS"; 0 while none has been seen in this file.
    std::int64_t mBlockPosition = 0;
    KNumberRenamingStrategy mRenaming;
    int mDerivation = 0;
    bool mWeld = false;
    bool mReferenceNode = false;
    std::unique_ptr<DxfLayerTable> mLayerTable;
    // One material per colour number; a material destroyed meanwhile is made anew.
    KVizWeakObject<KVizSurfaceLambert> mMaterials[256];

    std::unique_ptr<DxfPairReader> mPairs;
    // The definitions of the open file's blocks; what they made is forgotten at each read.
    std::unique_ptr<DxfBlockIndex> mBlocks;
    // The last pair read.
    int mCode = 0;
    // The last pair's value: it holds until the next pair is read.
    std::string_view mValue;
    std::int64_t mNestedInsertions = 0;
    std::int64_t mMaxNestedInsertions = kBaseNestedInsertions;
    std::int64_t mBlockFaces = 0;
    std::int64_t mMaxBlockFaces = kBaseBlockFaces;
    bool mWarned[eWarningCount] = {};
    // The definition whose text is being read in passing: its warnings and its damage wait
    // for its first insertion.
    DxfBlockDefinition* mInPassing = nullptr;
    // Where a definition's text gathers its faces (the definition keeps a copy of their exact
    // size), and the levels of the walk of an insertion: kept, with their room, from one to the
    // next.
    std::unique_ptr<DxfMeshLists> mTextFaces;
    std::vector<DxfBlockLevel> mLevels;
};

// The DXF reader entry of the I/O plug-in registry.
KVizReader* KVizCreateDxfReader(KVizSdkManagerBase* manager, KVizImporter* importer,
                                int subIndex);
