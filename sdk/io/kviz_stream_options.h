#pragma once
// Stream options of the readers and writers. The classes carry their identity here; the rest of
// each belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// A named option list that a reader or writer takes.
class KVizStreamOptions : public KVizObject {
    TREVANE_VIZ_CLASS(KVizStreamOptions, KVizObject, 0);
};

// Options of the VIZ reader.
class KVizStreamOptionsVizReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptionsVizReader, KVizStreamOptions, 0);
};

// Options of the VIZ writer.
class KVizStreamOptionsVizWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptionsVizWriter, KVizStreamOptions, 0);
};

// Options of the motion reader.
class KVizStreamOptionsMotionReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsMotionReader, 0);

protected:
    KVizStreamOptionsMotionReader(KVizSdkManagerBase* manager, const char* name);
};

// Options of the motion writer.
class KVizStreamOptionsMotionWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsMotionWriter, 0);

protected:
    KVizStreamOptionsMotionWriter(KVizSdkManagerBase* manager, const char* name);
};

// Options of the 3DS reader.
class KVizStreamOptions3dsReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptions3dsReader, KVizStreamOptions, 0);
};

// Options of the 3DS writer.
class KVizStreamOptions3dsWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptions3dsWriter, KVizStreamOptions, 0);
};

// Options of the DXF reader.
class KVizStreamOptionsDxfReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptionsDxfReader, KVizStreamOptions, 0);
};

// Options of the DXF writer.
class KVizStreamOptionsDxfWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptionsDxfWriter, KVizStreamOptions, 0);
};

// Options of the OBJ reader.
class KVizStreamOptionsObjReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptionsObjReader, KVizStreamOptions, 0);
};

// Options of the OBJ writer.
class KVizStreamOptionsObjWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS(KVizStreamOptionsObjWriter, KVizStreamOptions, 0);
};

// Options of the Collada reader.
class KVizStreamOptionsColladaReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsColladaReader, 0);

protected:
    KVizStreamOptionsColladaReader(KVizSdkManagerBase* manager, const char* name);
};

// Options of the Collada writer.
class KVizStreamOptionsColladaWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsColladaWriter, 0);

protected:
    KVizStreamOptionsColladaWriter(KVizSdkManagerBase* manager, const char* name);
};
