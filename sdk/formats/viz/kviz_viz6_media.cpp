// How a media file goes into a VIZ file when asked to be embedded: as it is when a converter or
// the TIFF reader accepts it, or as a TIFF copy a converter's image is written to in the
// writer's own temporary folder; the user's files are never written to.
#include "formats/viz/kviz_viz6_media.h"

#include <filesystem>
#include <system_error>

#include "core/object/kviz_sdk_manager_base.h"
#include "core/support/kfile_path.h"
#include "file/kfile.h"
#include "file/ktemporary_file_manager.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_tiff.h"

namespace viz6 {

namespace {

bool IsRegularFile(const KString& path) {
    std::error_code error;
    return !path.IsEmpty() && std::filesystem::is_regular_file(path.Buffer(), error);
}

}  // namespace

MediaPlan PlanMedia(KVizSdkManagerBase* manager, const KString& source) {
    MediaPlan plan;
    plan.mFileName = source;
    plan.mImage = std::make_unique<KVizImageBuffer>();
    plan.mImage->SetFileName(source);
    plan.mImage->SetOriginalFormat(true);
    // Only an existing regular file that a converter or the TIFF reader accepts is embedded.
    if (!IsRegularFile(source)) return plan;
    const int converters = manager ? manager->GetObjectCount(KVizImageConverter::ClassId) : 0;
    for (int c = 0; c < converters && !plan.mImage->IsValid(); ++c) {
        auto* converter =
            static_cast<KVizImageConverter*>(manager->GetObject(KVizImageConverter::ClassId, c));
        // The converter works on a copy: a name it chooses is never written to.
        KString name = source;
        if (!converter || !converter->Convert(0, name, plan.mImage.get())) continue;
        if (!plan.mImage->IsAllocated()) {
            plan.mEmbedSource = true;
            return plan;
        }
        return ConvertToTiff(std::move(plan));
    }
    if (plan.mImage->IsValid()) {
        plan.mEmbedSource = true;
        return plan;
    }
    KVizImageBuffer probe;
    plan.mEmbedSource = KVizReadTiffFile(source, &probe, false);
    return plan;
}

MediaPlan ConvertToTiff(MediaPlan plan) {
    KFile file;
    const KString name = KVizPathGetFileName(plan.mFileName.Buffer(), false) + KString(".tif");
    const KString path = KTemporaryFileManager::GetInstance()->CreateFile(name.Buffer(), file);
    file.Close();
    plan.mImage->SetOriginalFormat(false);
    plan.mConverted = !path.IsEmpty() && KVizWriteTiffFile(path, true, plan.mImage.get());
    plan.mFailed = !plan.mConverted;
    if (!path.IsEmpty()) plan.mTemporary = path;
    if (plan.mConverted) plan.mFileName = path;
    return plan;
}

}  // namespace viz6
