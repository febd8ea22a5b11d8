#pragma once
// The image converter: for each file extension, a callback a client registers to load an image
// file into an image buffer (direction 0) or to save an image buffer into a file (direction 1).
// The scene SDK reads and writes no image format itself besides TIFF; the host brings the rest.
#include <map>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/support/kstring.h"

class KVizImageBuffer;

// Answers 0 on success. The file name is the caller's own string: the callback may replace it
// and the caller goes on with the new name.
using KVizImageConverterCallback = int (*)(int direction, KString& fileName,
                                           KVizImageBuffer* image);

class KVizImageConverter : public KVizObject {
    TREVANE_VIZ_CLASS(KVizImageConverter, KVizObject, 0);

public:
    enum { eLoad = 0, eSave = 1 };

    // Adds the callback for the extension (without its dot, any letter case) unless the callback
    // is null or the extension already has one: the first registration stays.
    void RegisterConverter(const KString& extension, KVizImageConverterCallback callback);
    // Calls the callback of the file name's extension with the direction, the caller's string
    // itself and the image. True when there is one and it answered 0.
    bool Convert(int direction, KString& fileName, KVizImageBuffer* image);

private:
    struct NoCaseLess {
        bool operator()(const KString& a, const KString& b) const {
            return a.CompareNoCase(b.Buffer()) < 0;
        }
    };
    std::map<KString, KVizImageConverterCallback, NoCaseLess> mConverters;
};
