#pragma once
// KVizReaderViz6: reads a VIZ 6 file (sections "Definitions", "Objects", "Relations",
// "Connections", "Takes") into a scene. The file is opened read-only: reading never changes it,
// so a file without a Summary keeps lacking one after its options were asked for.
//
// Everything read is untrusted: a value missing from a field reads as 0 or "", and an object the
// reader cannot place is left out with a warning in the info text rather than half-built.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/object/kviz_property_data_type.h"
#include "core/support/ksorted_map.h"
#include "core/support/kstring.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_builtin_places.h"
#include "formats/viz/kviz_entry_answers.h"
#include "io/kviz_reader.h"

class IVizObject;
class KFCurveNode;
class KViz;
class KVizCamera;
class KVizCharacter;
class KVizCharacterLinkRecord;
class KVizCharacterPose;
class KVizConstraint;
class KVizPose;
class KVizCameraSwitcher;
class KVizBoundary;
class KVizCache;
class KVizCluster;
class KVizNurb;
class KVizNurbsCurve;
class KVizNurbsSurface;
class KVizPatch;
class KVizShape;
class KVizSkin;
class KVizTrimNurbsSurface;
class KVizVertexCacheDeformer;
class KVizGeometry;
class KVizImporter;
class KVizLayerElement;
class KVizLayerElementUserData;
class KVizLight;
class KVizMarker;
class KVizMesh;
class KVizNull;
class KVizNode;
class KVizObject;
class KVizProperty;
class KVizReaderMedia;
class KVizScene;
class KVizSceneInfo;
class KVizStreamOptions;
class KVizStreamOptionsVizReader;
class KVizSurfaceMaterial;
class KVizTakeRecord;
class KVizTexture;
class KVizThumbnail;
class KVizVideo;

class KVizReaderViz6 : public KVizFieldFileReader {
    // The reader of older files is this reader's twin: it shares the per-read state.
    friend class KVizReaderViz;

public:
    using KVizFieldFileReader::GetReadOptions;
    using KVizFieldFileReader::Read;

    KVizReaderViz6(KVizSdkManagerBase* manager, KVizImporter* importer);
    ~KVizReaderViz6() override;

    void GetVersion(int& major, int& minor, int& revision) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    KVizStreamOptions* GetReadOptions(bool parseFile) override;
    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override;
    // A VIZ file is the whole scene.
    bool ReplacesScene() const override { return true; }
    KVizStreamOptions* GetReadOptions(IVizObject* file, bool parseFile) override;
    bool Read(KVizScene* scene, KVizStreamOptions* options, IVizObject* file) override;

    // Rewrites the Summary from the options; the file is open read-only, so nothing is written.
    // Always false.
    bool ApplyReadOptions(KVizStreamOptions* options);
    // The header's camera resolution; false (arguments untouched) when the header has none.
    bool GetCameraResolution(KString& cameraName, KString& resolutionMode, double& width,
                             double& height) const;
    bool CheckFilePassword(const KString& password);

    // ---- sections (the current block of the open file is the one they read) ----
    // The distinct "ObjectType" words of "Definitions", in their first order.
    bool ReadDefinitions(std::vector<KString>& types);
    bool ReadSummary(int& sectionIndex);
    void ReadTakeInfos();
    void ScanContent();
    KVizThumbnail* ReadThumbnail();
    KVizSceneInfo* ReadSceneInfo(const KString& type);
    KVizSceneInfo* ReadSummarySceneInfo();
    // Refused: the reader never writes into the file it reads. False, the file unchanged.
    bool WriteSummary(bool replace);

    bool ReadObjects(KVizScene& scene, const std::vector<KString>& types);
    bool ReadObject(KVizScene& scene, const KString& type, const KString& subType,
                    const KString& name, const KString& fullName);
    bool ReadModel(KVizNode& node, KString subType);
    bool ReadModelAttribute(KVizNode& node, const KString& subType);
    bool ReadProperties60(KVizObject& object);
    bool ReadNull(KVizNull& null);
    bool ReadMarker(KVizMarker& marker);
    bool ReadLight(KVizLight& light);
    bool ReadCamera(KVizCamera& camera);
    bool ReadCameraSwitcher(KVizCameraSwitcher& switcher);
    bool ReadMesh(KVizMesh& mesh);
    // The layer elements of the geometry block, then its "Layer" blocks.
    bool ReadLayers(KVizGeometry& geometry);
    // The scene's camera switcher from the top-level "Switcher" section.
    void ReadSwitcher(KVizScene& scene);
    bool ReadConnections();
    bool ReadRelations(KVizScene& scene);
    void RemapCameraSwitcherIndices(KVizScene& scene);
    void RebuildTrimSurfaceRegions(KVizScene& scene);
    void RedirectToNodeAttribute(KVizObject* source, KVizObject*& destination);

    // ---- takes and animation (the current block of the main file is the one they read) ----
    // False when a selected take failed; the other takes are still read.
    bool ReadTakes(KVizScene& scene);
    // One take whose "Take" block is entered: from its take file or from the main file.
    bool ReadTake(KVizScene& scene, KVizTakeRecord& record);
    bool ReadTakeContent(KViz& viz, KVizScene& scene, KVizTakeRecord& record);
    // The (id, curve node) pairs of the "TimeWarps" block; the nodes are nobody's yet.
    void ReadTimeWarps(KViz& viz, KSortedMap& set);
    void ReadCurveNodeChannels(KViz& viz, KFCurveNode& node);
    void MergeLayersAndTimeWarps(KFCurveNode& node, KFCurveNode* inherited);
    void MergeLayers(KFCurveNode& node, KFCurveNode* warp);
    void BakeTimeWarp(KFCurveNode& node, KFCurveNode& warp);
    bool ApplyTakeTimeOffset(KVizScene& scene, KVizTakeRecord& record);

    // ---- global settings (inside the "Version5" block) ----
    void ReadGlobalLightSettings(KVizScene& scene);
    void ReadAmbientRenderSettings(KVizScene& scene);
    void ReadFogOptions(KVizScene& scene);
    void ReadShadowPlanes(KVizScene& scene);
    void ReadSettings(KVizScene& scene);
    void ReadRendererSetting(KVizScene& scene);
    static KString ConvertProducerCameraName(const KString& name);
    void ReadGlobalToolsSettings(KVizScene& scene);

    // ---- shapes, skins, clusters, deformers and caches ----
    // Every "Shape" block of the geometry, when the option "SHAPE" is on.
    bool ReadShapes(KVizGeometry& geometry);
    bool ReadShape(KVizShape& shape, KVizGeometry& geometry);
    // Every "Link" block of the geometry as a cluster of its first skin, when "LINK" is on.
    bool ReadLink(KVizGeometry& geometry);
    bool ReadSkin(KVizSkin& skin);
    bool ReadCluster(KVizCluster& cluster);
    // The cluster of the current "Link" field; control points checked against the geometry's.
    bool ReadLinkCluster(KVizCluster& cluster, const KVizGeometry* geometry = nullptr);
    bool ReadVertexCacheDeformer(KVizVertexCacheDeformer& deformer);
    bool ReadCache(KVizCache& cache);
    // After the connections: link-form clusters get their nodes by name, and every skin's
    // clusters lose the control points their geometry does not have.
    void ResolveClusters(KVizScene& scene);

    // ---- NURBS, patches, curves, boundaries and trimmed surfaces ----
    // False when a count or value check failed (the message is on the container's status).
    bool ReadNurb(KVizNurb& nurb);
    bool ReadNurbsSurface(KVizNurbsSurface& surface);
    bool ReadPatch(KVizPatch& patch);
    // The patch type of the next word of the current field.
    int ReadPatchType();
    bool ReadNurbsCurve(KVizNurbsCurve& curve);
    bool ReadBoundary(KVizBoundary& boundary);
    bool ReadTrimNurbsSurface(KVizTrimNurbsSurface& surface);

    // ---- look: textures, materials, videos and their media ----
    // The current texture block into the texture. Always true.
    bool ReadTexture(KVizTexture& texture);
    // A new material of the kind the sub-type (else the block's "ShadingModel") names, read from
    // the current block; null when it cannot be made.
    KVizSurfaceMaterial* ReadMaterial(const KString& name, const KString& subType);
    // The current video block into the clip, with its embedded media extracted into the
    // reader's own media folder. True when the clip ends with a file name.
    bool ReadVideo(KVizVideo& video);
    // Files of this version bind no media by name: nothing to do. Always true.
    bool LinkMediaFiles(KVizScene& scene);
    // The index of the first name equal to name, byte for byte; -1 when none.
    static int FindMediaIndex(const KString& name, const std::vector<KString>& names);

    // ---- rig: constraints, poses, characters ----
    // A "Constraint" object of a constraint subtype: a character, or a constraint kept when its
    // reader accepts it.
    void ReadConstraintObject(KVizScene& scene, const KString& subType, const KString& name,
                              const KString& fullName);
    // A "Pose" object: a bind or rest pose, or a character pose; other subtypes make nothing.
    void ReadPoseObject(KVizScene& scene, const KString& subType, const KString& name);
    // False when constraints are not read (option "CONSTRAINT" off).
    bool ReadConstraint(KVizConstraint& constraint);
    bool ReadPose(KVizScene& scene, KVizPose& pose, bool bindPose);
    // The pose's body, a scene of its own, through the nested reader of older bodies; false when
    // it could not be read or nests too deeply.
    bool ReadCharacterPose(KVizCharacterPose& pose);
    void ReadCharacter(KVizCharacter& character);
    void ReadCharacterLink(KVizCharacter& character, int link);
    void ReadCharacterLinkRotationSpace(KVizCharacterLinkRecord& record);
    void ReadCharacterGroup(KVizCharacter& character, int group);

protected:
    virtual bool IsViz5Reader() const { return false; }
    // Called once the options know the file: from its summary (the main section closed) or with
    // the main section open for the content scan. VIZ 6 files have one layout; the VIZ 5 reader
    // tells its two apart here.
    virtual void DetectLayout(bool /*openMainSection*/) {}
    bool IsOldFormat() const;

private:
    void ReadParentOffsets(KVizConstraint& constraint);
    // Inline: the readers ask for the file at every value they read.
    KViz& Viz() const { return *mFile; }
    bool OptionBool(const char* name) const;
    void Warn(const char* text);
    bool ReadBody(KVizScene& scene);
    void CameraPass(KVizScene& scene);
    void RecordObject(const KString& fullName, KVizObject* object);
    KVizObject* LookUp(const char* fullName);
    KVizObject* CreateGenericObject(const KString& type, const KString& subType,
                                    const KString& name);
    // builtIns: the built-ins mBuiltIns places for the object, or -1 when it places none; entry:
    // the index of the entry in its block.
    void ReadPropertyEntry(KVizObject& object, KVizObject* attribute, int& hint, int builtIns,
                           int entry);
    // What an entry's look-ups answer: the data type of its type word, the place of the object's
    // property of its name (-1 when none) and, while the object lists its built-ins alone, the
    // mirror slot of that place (-1 otherwise).
    struct EntryAnswer {
        KVizPropertyDataType type;
        // The type's value type code, -1 for an unknown type: asked of every entry.
        int typeCode = -1;
        int place = -1;
        int slot = -1;
        // What the stand-in of the slot told LeavesUnmadeLinkAsIs, for objects whose mirror is of
        // the class read (null: none read yet).
        const std::type_info* linkClass = nullptr;
        bool linkAsIs = false;
    };
    // The place is looked for from hint on. name: zero-terminated. keep: whether the answer
    // follows from the layout taken, the name and the type word alone.
    EntryAnswer AnswerEntry(const KVizObject& object, std::string_view name,
                            std::string_view typeWord, int hint, int builtIns, bool& keep);
    // The data type a property's type word names; each word is looked up once a read.
    KVizPropertyDataType ResolveTypeWord(std::string_view word);
    void ReadPropertyValue(KVizProperty& property);
    // Reads the value of a built-in property the object has not made yet; true when it was read
    // (and the property left unmade when the value is the one it holds), false when the property
    // must be made and read as any other. slot: the mirror slot the entry names when known, or -1.
    // typeCode: the value type code of the entry's data type, -1 when the type is unknown.
    bool ReadUnmadePropertyValue(KVizObject& object, int index, int slot, int typeCode);
    // Whether a field without flags or a value leaves the built-in of that mirror slot as it is:
    // a link to an object or a property, still unmade, whose flags are clear. kept: the entry's
    // kept answer (or null), which learns what the stand-in of the slot says, once for each
    // mirror class.
    static bool LeavesUnmadeLinkAsIs(const KVizObject& object, int slot, EntryAnswer* kept);
    // Whether a field with flags (flags: the KVizProperty masks among animatable, user and
    // animated) leaves the built-in of that mirror slot, still unmade, as it is: a property made
    // now would start with those flags and with the field's value, which is then read; otherwise
    // nothing is read.
    bool LeavesUnmadeFlaggedAsIs(const KVizObject& object, int slot, int flags);
    void ReadUserExtras(KVizProperty& property);
    void ReadMeshVertices(KVizMesh& mesh);
    void ReadMeshPolygonIndex(KVizMesh& mesh);
    void ReadMeshEdges(KVizMesh& mesh);
    KVizLayerElement* CreateElement(int kind);
    void ReadElementHeader(KVizLayerElement& element);
    bool ReadElementBody(KVizLayerElement& element, int kind);
    KVizLayerElement* ReadUserDataElement();
    void ReadUserDataColumn(KVizLayerElementUserData& element, int column);
    // Attaches the index-th element of the list of the kind (a row of the element blocks) to
    // layer number of the geometry.
    void AttachElement(KVizGeometry& geometry, int number, int kind, int index,
                       const std::vector<KVizLayerElement*>& list);
    void ReadTake(KVizThumbnail*& thumbnail, KString& description);
    bool TakeFileAllowed(const char* name) const;
    // Where a take file named by the file may be opened: inside the file's folder (its data
    // folder when the file is kept in one); empty, with a warning, for any other place.
    KString TakeFilePath(const char* name);
    // The channels of an object's entry into its take node of that name (made when missing);
    // the root channel node read, or null.
    KFCurveNode* ReadTakeNode(KViz& viz, KVizObject* object, const char* takeName);
    // Shapes, skins and surfaces.
    void ReadClusterFields(KVizCluster& cluster, const KVizGeometry* geometry);
    // Layers, skin links and shapes after a surface's own fields.
    virtual void ReadGeometryExtras(KVizGeometry& geometry);
    void WarnSurfaceErrors(bool ok);
    bool CacheFileAllowed(const KString& path) const;
    // Geometries other than meshes, skins, clusters, vertex-cache deformers and caches: made,
    // read, recorded and connected. False for any other kind.
    bool ReadSurfaceOrDeformerObject(KVizScene& scene, const KString& type, const KString& subType,
                                     const KString& name, const KString& fullName);

    IVizObject* mFile = nullptr;
    KVizImporter* mImporter;
    // Set while the older generation's dispatch hands an object back to this one.
    bool mInViz5Object = false;
    KVizStreamOptionsVizReader* mOptions = nullptr;
    // Node name -> node, byte order.
    KSortedNameMap mNodes;
    // Models whose attribute comes later as a geometry object, with their property count before
    // their properties were read: the properties made by the read from then on may be the
    // geometry's, written in the model's block.
    std::vector<std::pair<const KVizNode*, int>> mAwaitingAttribute;
    // The type words met so far and what they name, while the table of data types holds
    // mTypeWordsFor types (a type added since may change an answer); by a word's bucket, the
    // place (plus one) of the last word found that fell in it, 0 for none.
    std::vector<std::pair<std::string, KVizPropertyDataType>> mTypeWords;
    int mTypeWordsFor = -1;
    std::array<unsigned char, 64> mTypeWordPlaces{};
    // The places of new objects' built-ins, learnt once per layout.
    KVizBuiltInPlaces mBuiltIns;
    // The answers of the entries of the last block whose object took a layout, for the next
    // block of that layout (while the table of data types keeps its count).
    KVizEntryAnswers<EntryAnswer> mEntryAnswers;
    // The copy of the name of an entry the answers do not know: the next text read may take
    // the place of its bytes. The reader's, so that its room serves every entry.
    std::string mEntryName;
    // The decoded indexes of the polygon being read, kept from polygon to polygon.
    std::vector<int> mPolygonCorners;
    // A geometry's element blocks read, by kind row (its positions count the kept elements; null
    // for a skipped user-data block): emptied for each geometry, never shrunk.
    std::vector<std::vector<KVizLayerElement*>> mLayerLists;
    void AdoptAttributeProperties(KVizNode& node, KVizObject& attribute);
    bool mHasResolution = false;
    KString mCameraName;
    KString mResolutionMode;
    double mResolutionW = 0.0;
    double mResolutionH = 0.0;

    // The object's property block in the form this reader's files keep it.
    virtual void ReadObjectProperties(KVizObject& object) { ReadProperties60(object); }

    // ---- look ----
    void BeginMediaRead();
    void EndMediaRead(bool succeeded);
    // False, with the reader's error set, when the container found the file damaged while it was
    // read (a record out of bounds, a block the file ends inside): the read then fails, whatever
    // the section readers made of the rest.
    bool ContainerIntact();
    std::unique_ptr<KVizReaderMedia> mMedia;
};

// The time fields of a "Settings" block into the time settings (mode, protocol, snap, markers),
// with the timeline span when timeline is set.
class KVizSceneTimeSettings;
void ReadTimeSettingsFields(KViz& viz, KVizSceneTimeSettings& time, bool timeline);

// The constraint type of a "Constraint" object's subtype word; 0 for a word of no constraint.
int ParseConstraintType(const KString& word);

// The VIZ reader entry of the I/O plug-in registry: the VIZ 5 reader for files of a major version
// below 6, the VIZ 6 reader for the others, none for files that cannot be opened; for an empty
// name, a reader that chooses between the two by the file it opens.
KVizReader* KVizCreateVizReader(KVizSdkManagerBase* manager, KVizImporter* importer, int subIndex);
