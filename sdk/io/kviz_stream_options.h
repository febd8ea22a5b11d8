#pragma once
// Stream options of the readers and writers. The classes carry their identity here; the rest of
// each belongs to its own part of the SDK.

#include "core/kviz_class_declare.h"
#include "core/kviz_object.h"

// A named option list that a reader or writer takes.
class KVizStreamOptions : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptions);

protected:
    KVizStreamOptions(KVizSdkManager* manager, const char* name);
};

// Options of the VIZ reader.
class KVizStreamOptionsVizReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsVizReader);

protected:
    KVizStreamOptionsVizReader(KVizSdkManager* manager, const char* name);
};

// Options of the VIZ writer.
class KVizStreamOptionsVizWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsVizWriter);

protected:
    KVizStreamOptionsVizWriter(KVizSdkManager* manager, const char* name);
};

// Options of the motion reader.
class KVizStreamOptionsMotionReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsMotionReader);

protected:
    KVizStreamOptionsMotionReader(KVizSdkManager* manager, const char* name);
};

// Options of the motion writer.
class KVizStreamOptionsMotionWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsMotionWriter);

protected:
    KVizStreamOptionsMotionWriter(KVizSdkManager* manager, const char* name);
};

// Options of the 3DS reader.
class KVizStreamOptions3dsReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptions3dsReader);

protected:
    KVizStreamOptions3dsReader(KVizSdkManager* manager, const char* name);
};

// Options of the 3DS writer.
class KVizStreamOptions3dsWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptions3dsWriter);

protected:
    KVizStreamOptions3dsWriter(KVizSdkManager* manager, const char* name);
};

// Options of the DXF reader.
class KVizStreamOptionsDxfReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsDxfReader);

protected:
    KVizStreamOptionsDxfReader(KVizSdkManager* manager, const char* name);
};

// Options of the DXF writer.
class KVizStreamOptionsDxfWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsDxfWriter);

protected:
    KVizStreamOptionsDxfWriter(KVizSdkManager* manager, const char* name);
};

// Options of the OBJ reader.
class KVizStreamOptionsObjReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsObjReader);

protected:
    KVizStreamOptionsObjReader(KVizSdkManager* manager, const char* name);
};

// Options of the OBJ writer.
class KVizStreamOptionsObjWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsObjWriter);

protected:
    KVizStreamOptionsObjWriter(KVizSdkManager* manager, const char* name);
};

// Options of the Collada reader.
class KVizStreamOptionsColladaReader : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsColladaReader);

protected:
    KVizStreamOptionsColladaReader(KVizSdkManager* manager, const char* name);
};

// Options of the Collada writer.
class KVizStreamOptionsColladaWriter : public KVizStreamOptions {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsColladaWriter);

protected:
    KVizStreamOptionsColladaWriter(KVizSdkManager* manager, const char* name);
};
