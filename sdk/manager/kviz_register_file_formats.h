#pragma once
// The formats the SDK reads and writes, and the registrar that enters them in the I/O plug-in
// registry. Entries are addressed by their fixed index: readers viz 0, dxf 1, 3ds 2, obj 3,
// dae 4; writers VIZ binary 0, VIZ ascii 1, VIZ encrypted 2, VIZ 5.0 binary 3, VIZ 5.0 ascii 4,
// dxf 5, 3ds 6, obj 7, dae 8.

class KVizIOPluginRegistry;

// Registers the readers, then the writers, in the order above; the first VIZ entries become the
// registry's native reader and writer.
void KVizRegisterFileFormats(KVizIOPluginRegistry& registry);

// The info callbacks of the formats: kind 0 the extensions, 1 the descriptions, 2 (writers) the
// version names of an entry, 0xFBFB the native flag of an entry; null for anything else.
const void* KVizVizReaderInfo(int kind, int subIndex);
const void* KVizVizWriterInfo(int kind, int subIndex);
const void* KVizDxfReaderInfo(int kind, int subIndex);
const void* KVizDxfWriterInfo(int kind, int subIndex);
const void* KViz3dsReaderInfo(int kind, int subIndex);
const void* KViz3dsWriterInfo(int kind, int subIndex);
const void* KVizObjReaderInfo(int kind, int subIndex);
const void* KVizObjWriterInfo(int kind, int subIndex);
const void* KVizColladaReaderInfo(int kind, int subIndex);
const void* KVizColladaWriterInfo(int kind, int subIndex);
