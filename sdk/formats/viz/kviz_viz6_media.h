#pragma once
// How a media file goes into a VIZ file when the writers are asked to embed it.
#include <memory>

#include "core/support/kstring.h"
#include "io/kviz_image_buffer.h"

class KVizSdkManagerBase;

namespace viz6 {

// The name written, the image record, and whether the source itself or a converted copy of it is
// embedded.
struct MediaPlan {
    KString mFileName;
    std::unique_ptr<KVizImageBuffer> mImage;
    bool mEmbedSource = false;
    bool mConverted = false;
    // A converter made an image that could not be written as TIFF.
    bool mFailed = false;
    // The converted image's file in the writer's own temporary folder, removed after the write.
    KString mTemporary;
};

// Offers the source to the manager's image converters (each on a copy of the name); an image a
// converter makes is written as TIFF in the writer's own temporary folder.
MediaPlan PlanMedia(KVizSdkManagerBase* manager, const KString& source);
// The plan's image as a TIFF file in the writer's own temporary folder.
MediaPlan ConvertToTiff(MediaPlan plan);

}  // namespace viz6
