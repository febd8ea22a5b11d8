#include "formats/3ds/kviz_3ds_formats.h"
KVizWriter* KVizCreate3dsWriter(KVizSdkManagerBase*, KVizExporter*, int) { return nullptr; }
