#pragma once
// KVizVideo: the media clip behind a texture or a light's gobo: an image file or an image
// sequence, with its absolute and relative file names and the clip's playback and frame values.
// A texture whose source is a video keeps its file names in step with it, whichever of the two is
// given a new name. Names are plain data: nothing here opens, creates or deletes a file.
//
// The frame and playback values ("FrameRate", "LastFrame", "Width", "Height", "Path",
// "StartFrame", "StopFrame", "PlaySpeed", "Offset", "InterlaceMode", "FreeRunning", "Loop",
// "AccessMode") are properties of the clip, reached by name.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

class KVizVideo_internal;

// Every clip reports its take-node errors into one shared error state.
class KVizVideo : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizVideo, 5);

    ~KVizVideo() override;

    // The absolute file name; null until one is set.
    const char* GetFileName() const;
    // False, nothing changed, for a null or empty name. A new name is stored and handed to the
    // first texture this clip is a source of; the name already held changes nothing.
    bool SetFileName(const char* name);
    // The file name relative to the scene file; empty until one is set.
    const char* GetRelativeFileName() const;
    // As SetFileName, for the relative name.
    bool SetRelativeFileName(const char* name);

    void SetUseMipMap(bool use);
    bool GetUseMipMap() const;
    void SetOriginalFormat(bool original);
    bool GetOriginalFormat() const;
    // Null is taken as empty.
    void SetOriginalFilename(const char* name);
    const char* GetOriginalFilename() const;

    // Mip maps off, original format on, original file name empty.
    void Reset();

    // ---- KVizObject operations ----
    // As the source of a new connection, hands its names to a texture, or its file name to a
    // light as the gobo image; then joins the destination's scene.
    bool OnConnectionEvent(const ConnectionEvent& event) override;
    // The clip's mirror is built by the constructor.
    void CreateInternalObject() override {}
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new clip of the same name with copies of the takes, file names, flags and
    // clip values; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    // The channels of the mirror's animatable properties.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizVideo(KVizSdkManagerBase* manager, const char* name);

private:
    KVizVideo_internal* mInternal = nullptr;
};
