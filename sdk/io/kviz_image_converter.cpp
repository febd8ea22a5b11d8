/*
 * Picks a registered callback by file extension and turns its 0 answer into true, so that an
 * extension without a callback and a callback that fails both read as false.
 */
#include "io/kviz_image_converter.h"

#include "core/support/kfile_path.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizImageConverter)

void KVizImageConverter::RegisterConverter(const KString& extension,
                                           KVizImageConverterCallback callback) {
    if (callback) mConverters.emplace(extension, callback);
}

bool KVizImageConverter::Convert(int direction, KString& fileName, KVizImageBuffer* image) {
    const auto found = mConverters.find(KVizPathGetExtension(fileName.Buffer()));
    return found != mConverters.end() && found->second(direction, fileName, image) == 0;
}
