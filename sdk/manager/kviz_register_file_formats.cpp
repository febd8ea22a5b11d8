/*
 * Answers questions about the file formats out of constant tables and enters the formats in the
 * plug-in registry. A public info callback only picks its table and leaves the lookup to Answer,
 * so a format's data is changed in the table alone. The answers are pointers into static storage:
 * they stay valid for the whole run, and callers must not free them. Registration walks two arrays
 * pairing a create callback with an info callback, and the order of their rows matters.
 */
#include "manager/kviz_register_file_formats.h"

#include "formats/3ds/kviz_3ds_formats.h"
#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_writer_collada.h"
#include "formats/dxf/kviz_reader_dxf.h"
#include "formats/dxf/kviz_writer_dxf.h"
#include "formats/obj/kviz_reader_obj.h"
#include "formats/obj/kviz_writer_obj.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"

namespace {

// What a format's info callback answers: its entries' extensions and descriptions, the version
// names of each entry (null: none), and whether the entries are the native format.
struct FormatInfo {
    // Ends in null, as does mDescriptions; item i of both belongs to entry i.
    const char* const* mExtensions;
    const char* const* mDescriptions;
    // Indexed by entry, then by version. The inner lists end in null but the outer one does not,
    // so mEntryCount is its only bound.
    const char* const* const* mVersionNames;
    // Leaves out the closing null: 5 for kVizWriter, whose extension array has six items. Change
    // it together with the arrays.
    int mEntryCount;
    bool mNative;
};

// An info callback can only return a pointer, so "native" is answered with the address of this
// byte and "not native" with null.
const unsigned char kNativeFlag = 1;

// Extensions and descriptions come back as whole lists, whatever subIndex is; the other two kinds
// concern one entry and give null when subIndex is out of range. For kVizWriter, version names at
// 3 give kViz5Versions, while 5 or -1 gives null.
const void* Answer(const FormatInfo& format, int kind, int subIndex) {
    const bool entry = subIndex >= 0 && subIndex < format.mEntryCount;
    switch (kind) {
        case KVizIOPluginRegistry::eInfoExtensions:
            return format.mExtensions;
        case KVizIOPluginRegistry::eInfoDescriptions:
            return format.mDescriptions;
        case KVizIOPluginRegistry::eInfoVersionNames:
            return entry && format.mVersionNames ? format.mVersionNames[subIndex] : nullptr;
        case KVizIOPluginRegistry::eInfoNativeFlag:
            return entry && format.mNative ? &kNativeFlag : nullptr;
        default:
            return nullptr;
    }
}

// ---- VIZ ----
const char* const kVizReaderExtensions[] = {"viz", nullptr};
const char* const kVizReaderDescriptions[] = {"VIZ (*.viz)", nullptr};
const FormatInfo kVizReader = {kVizReaderExtensions, kVizReaderDescriptions, nullptr, 1, true};

// Shared by the binary, ascii and encrypted writer entries, so a change here shows in all three.
const char* const kViz6Versions[] = {"VIZ200611",      "VIZ200608",  "VIZ200602_MB75",
                                     "VIZ200508_MB70", "VIZ60_MB60", nullptr};
const char* const kViz5Versions[] = {"ZUV53_OZ55", nullptr};
const char* const kVizWriterExtensions[] = {"viz", "viz", "viz", "viz", "viz", nullptr};
const char* const kVizWriterDescriptions[] = {"VIZ binary (*.viz)",    "VIZ ascii (*.viz)",
                                              "VIZ encrypted (*.viz)", "VIZ 5.0 binary (*.viz)",
                                              "VIZ 5.0 ascii (*.viz)", nullptr};
// Runs parallel to kVizWriterDescriptions; a new entry needs its place in both, and in the
// extensions.
const char* const* const kVizWriterVersions[] = {kViz6Versions, kViz6Versions, kViz6Versions,
                                                 kViz5Versions, kViz5Versions};
const FormatInfo kVizWriter = {kVizWriterExtensions, kVizWriterDescriptions, kVizWriterVersions, 5,
                               true};

// ---- the other formats: one entry each, the same lists both ways ----
const char* const kDxfExtensions[] = {"dxf", nullptr};
const char* const kDxfDescriptions[] = {"Autocad DXF (*.dxf)", nullptr};
// Serves reader and writer callbacks alike, so asking the writer for version names also gives
// null.
const FormatInfo kDxf = {kDxfExtensions, kDxfDescriptions, nullptr, 1, false};

const char* const k3dsExtensions[] = {"3ds", nullptr};
const char* const k3dsDescriptions[] = {"3D Studio 3DS (*.3ds)", nullptr};
const FormatInfo k3ds = {k3dsExtensions, k3dsDescriptions, nullptr, 1, false};

const char* const kObjExtensions[] = {"obj", nullptr};
const char* const kObjDescriptions[] = {"Wavefront OBJ (*.obj)", nullptr};
const FormatInfo kObj = {kObjExtensions, kObjDescriptions, nullptr, 1, false};

const char* const kColladaExtensions[] = {"dae", nullptr};
const char* const kColladaDescriptions[] = {"Collada DAE (*.dae)", nullptr};
const FormatInfo kCollada = {kColladaExtensions, kColladaDescriptions, nullptr, 1, false};

// Each format's create callback and info callback, registered in this order.
struct ReaderFormat {
    KVizReaderCreateCallback mCreate;
    KVizIOInfoCallback mInfo;
};
struct WriterFormat {
    KVizWriterCreateCallback mCreate;
    KVizIOInfoCallback mInfo;
};

const ReaderFormat kReaderFormats[] = {
    {&KVizCreateVizReader, &KVizVizReaderInfo},
    {&KVizCreateDxfReader, &KVizDxfReaderInfo},
    {&KVizCreate3dsReader, &KViz3dsReaderInfo},
    {&KVizCreateObjReader, &KVizObjReaderInfo},
    {&KVizCreateColladaReader, &KVizColladaReaderInfo},
};

// The info table of the VIZ row has five entries, which is why dxf, only the second row, starts at
// index 5.
const WriterFormat kWriterFormats[] = {
    {&KVizCreateVizWriter, &KVizVizWriterInfo},
    {&KVizCreateDxfWriter, &KVizDxfWriterInfo},
    {&KVizCreate3dsWriter, &KViz3dsWriterInfo},
    {&KVizCreateObjWriter, &KVizObjWriterInfo},
    {&KVizCreateColladaWriter, &KVizColladaWriterInfo},
};

}  // namespace

const void* KVizVizReaderInfo(int kind, int subIndex) {
    return Answer(kVizReader, kind, subIndex);
}
const void* KVizVizWriterInfo(int kind, int subIndex) {
    return Answer(kVizWriter, kind, subIndex);
}
const void* KVizDxfReaderInfo(int kind, int subIndex) {
    return Answer(kDxf, kind, subIndex);
}
const void* KVizDxfWriterInfo(int kind, int subIndex) {
    return Answer(kDxf, kind, subIndex);
}
const void* KViz3dsReaderInfo(int kind, int subIndex) {
    return Answer(k3ds, kind, subIndex);
}
const void* KViz3dsWriterInfo(int kind, int subIndex) {
    return Answer(k3ds, kind, subIndex);
}
const void* KVizObjReaderInfo(int kind, int subIndex) {
    return Answer(kObj, kind, subIndex);
}
const void* KVizObjWriterInfo(int kind, int subIndex) {
    return Answer(kObj, kind, subIndex);
}
const void* KVizColladaReaderInfo(int kind, int subIndex) {
    return Answer(kCollada, kind, subIndex);
}
const void* KVizColladaWriterInfo(int kind, int subIndex) {
    return Answer(kCollada, kind, subIndex);
}

// Both native indices are cleared first, so that an index left from before cannot survive if the
// VIZ registration yields no valid first index. The count is taken because the calls need it;
// nothing here reads it.
void KVizRegisterFileFormats(KVizIOPluginRegistry& registry) {
    registry.SetNativeReaderIndex(-1);
    registry.SetNativeWriterIndex(-1);
    int first = -1;
    int count = 0;
    for (const ReaderFormat& format : kReaderFormats) {
        registry.RegisterReader(format.mCreate, format.mInfo, first, count);
        // The VIZ readers come first: they are the native ones.
        if (&format == kReaderFormats && first >= 0) registry.SetNativeReaderIndex(first);
    }
    for (const WriterFormat& format : kWriterFormats) {
        registry.RegisterWriter(format.mCreate, format.mInfo, first, count);
        // Comparing addresses finds row 0 only because the loop binds format by reference; a copy
        // in the loop would never match and no native writer would be set.
        if (&format == kWriterFormats && first >= 0) registry.SetNativeWriterIndex(first);
    }
    // The exporter writes the VIZ 5 bodies nested in character poses through the VIZ 5 writer.
    KVizExporterSetNestedViz5WriterFactory(&KVizCreateNestedViz5Writer);
    // ... and reads them back through the VIZ 5 reader.
    KVizImporterSetNestedViz5ReaderFactory(&KVizCreateNestedViz5Reader);
}
