#pragma once
// The I/O plug-in registry's create callbacks of the 3DS reader and writer.

class KVizExporter;
class KVizImporter;
class KVizReader;
class KVizSdkManagerBase;
class KVizWriter;

KVizReader* KVizCreate3dsReader(KVizSdkManagerBase* manager, KVizImporter* importer, int subIndex);
KVizWriter* KVizCreate3dsWriter(KVizSdkManagerBase* manager, KVizExporter* exporter, int subIndex);
