#pragma once
// The option sets of the formats other than VIZ: motion files, 3DS, DXF, OBJ and Collada. Each is
// a KVizStreamOptions with its own table of options; the motion sets also carry a skeleton scene
// reference and a time mode, the Collada sets a time mode. The DXF sets are left at their
// creation values (every option false or 0) until their Reset runs; the others start at their
// defaults.

#include "core/object/kviz_class_declare.h"
#include "core/support/ktime.h"
#include "io/kviz_stream_options.h"

class KVizScene;

// Options of a motion-file reader. Nothing in the SDK reads motion files; the set is carried for
// callers that name it. Reset: every option off or zero, the process-wide time mode and its rate.
class KVizStreamOptionsMotionReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsMotionReader, 0);

    ~KVizStreamOptionsMotionReader() override;
    // The options, then the same skeleton scene and time mode.
    KVizObject* Clone(int cloneType) override;
    // Also drops the skeleton scene reference; the scene itself is never destroyed here, whatever
    // "ASF SCENE OWNED" says.
    void Reset() override;

    // The motion-capture skeleton scene: a reference to an object its manager owns; null by
    // default.
    KVizScene* GetAsfScene() const { return mAsfScene; }
    void SetAsfScene(KVizScene* scene) { mAsfScene = scene; }
    int GetTimeMode() const { return mTimeMode; }

protected:
    KVizStreamOptionsMotionReader(KVizSdkManagerBase* manager, const char* name);

private:
    KVizScene* mAsfScene = nullptr;
    int mTimeMode = KTime::eDefaultMode;
};

// Options of a motion-file writer; as the reader's set, with the writer's own options. The VIZ
// writers take it in place of their own set.
class KVizStreamOptionsMotionWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsMotionWriter, 0);

    ~KVizStreamOptionsMotionWriter() override;
    KVizObject* Clone(int cloneType) override;
    void Reset() override;

    KVizScene* GetAsfScene() const { return mAsfScene; }
    void SetAsfScene(KVizScene* scene) { mAsfScene = scene; }
    int GetTimeMode() const { return mTimeMode; }

protected:
    KVizStreamOptionsMotionWriter(KVizSdkManagerBase* manager, const char* name);

private:
    KVizScene* mAsfScene = nullptr;
    int mTimeMode = KTime::eDefaultMode;
};

// Options of the 3DS reader: content switches on but "REFERENCENODE" and "FILTER".
class KVizStreamOptions3dsReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptions3dsReader, 0);

    void Reset() override;

protected:
    KVizStreamOptions3dsReader(KVizSdkManagerBase* manager, const char* name);
};

// Options of the 3DS writer: as the reader's, with "TEXUVBYPOLY" in place of "SMOOTHGROUP".
class KVizStreamOptions3dsWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptions3dsWriter, 0);

    void Reset() override;

protected:
    KVizStreamOptions3dsWriter(KVizSdkManagerBase* manager, const char* name);
};

// Options of the DXF reader.
class KVizStreamOptionsDxfReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsDxfReader, 0);

    void Reset() override;
    // The value of "OBJECT DERIVATION".
    int GetObjectDerivation() const;

protected:
    KVizStreamOptionsDxfReader(KVizSdkManagerBase* manager, const char* name);
};

// Options of the DXF writer.
class KVizStreamOptionsDxfWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsDxfWriter, 0);

    void Reset() override;

protected:
    KVizStreamOptionsDxfWriter(KVizSdkManagerBase* manager, const char* name);
};

// Options of the OBJ reader.
class KVizStreamOptionsObjReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsObjReader, 0);

    void Reset() override;

protected:
    KVizStreamOptionsObjReader(KVizSdkManagerBase* manager, const char* name);
};

// Options of the OBJ writer. Unlike the DXF writer's, "TRIANGULATE" is off after a reset.
class KVizStreamOptionsObjWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsObjWriter, 0);

    void Reset() override;

protected:
    KVizStreamOptionsObjWriter(KVizSdkManagerBase* manager, const char* name);
};

// Options of the Collada reader. Reset: 30 frames a second.
class KVizStreamOptionsColladaReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsColladaReader, 0);

    ~KVizStreamOptionsColladaReader() override;
    // The options, then the same time mode.
    KVizObject* Clone(int cloneType) override;
    void Reset() override;

    // A time mode other than 0 sets that mode and its rate; else a rate other than 0.0 sets the
    // rate and the mode of that rate (0 when none has it within 0.001); else the process-wide
    // mode and its rate.
    void SetFrameRate(int timeMode, double frameRate);
    int GetTimeMode() const { return mTimeMode; }

protected:
    KVizStreamOptionsColladaReader(KVizSdkManagerBase* manager, const char* name);

private:
    int mTimeMode = KTime::eDefaultMode;
};

// Options of the Collada writer. Reset: 30 frames a second.
class KVizStreamOptionsColladaWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsColladaWriter, 0);

    ~KVizStreamOptionsColladaWriter() override;
    KVizObject* Clone(int cloneType) override;
    void Reset() override;

    // The length of one frame: a frame of the time mode when there is one, else 1 / "FRAME RATE"
    // seconds.
    KTime GetFramePeriod() const;
    int GetTimeMode() const { return mTimeMode; }

protected:
    KVizStreamOptionsColladaWriter(KVizSdkManagerBase* manager, const char* name);

private:
    int mTimeMode = KTime::eDefaultMode;
};
