/*
 * Converts cameras between a flat record and a NAMED_OBJECT chunk holding an N_CAMERA, turning
 * lens into field of view and back. Counting and access by index walk the database's named object
 * list, refreshed first, and the indexed form hands the chunk it finds to the general reader.
 * Reading works on a temporary copy of the object. Writing builds a new object and clears any
 * earlier one of the same name, carrying over its XDATA_SECTION.
 */
#include "formats/3dsftk/ftk_camera.h"

#include <string>

#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_chunk_internal.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_entity_internal.h"
#include "formats/3dsftk/ftk_error.h"

using namespace FtkTag;

namespace {

constexpr const char* kModule = "3dscam";
// Lens and field of view are each this divided by the other.
constexpr float kLensFactor = 2400.0f;

// This accepts an N_CAMERA at any depth, whereas FtkReadCamera insists on a direct child, so an
// object counted here can still be refused there.
bool IsCamera(FtkChunk* namedObject) {
    return FtkFindIn(namedObject, N_CAMERA) != nullptr;
}

// The cast is unchecked: T must be the data type that belongs to the tag. Null means the child
// could not be made.
template <typename T>
T* Append(FtkChunk* parent, std::int32_t tag) {
    return static_cast<T*>(FtkNewChildWithData(parent, tag, true));
}

}  // namespace

void FtkInitCamera(FtkCameraRecord** camera) {
    if (!camera) return FtkPushError(ERR_INVALID_ARG);
    if (!*camera) {
        *camera = FtkNewRecord<FtkCameraRecord>(kModule, __LINE__);
        if (!*camera) return;
    }
    **camera = FtkCameraRecord{};
    (*camera)->target = {1.0f, 1.0f, 1.0f};
    (*camera)->fov = 45.0f;
    (*camera)->nearRange = 10.0f;
    (*camera)->farRange = 1000.0f;
}

void FtkReleaseCamera(FtkCameraRecord** camera) {
    if (!camera) return;
    // The record holds no owned pointers, so one free is enough.
    FtkFree(*camera);
    *camera = nullptr;
}

std::uint32_t FtkGetCameraCount(FtkDatabase* database) {
    if (!database) {
        FtkPushError(ERR_INVALID_ARG);
        return 0;
    }
    FtkUpdateNamedObjectList(database);
    if (FtkErrorPending() || !database->namedObjects) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < database->namedObjects->count; ++i) {
        if (IsCamera(database->namedObjects->entries[i].chunk)) ++count;
    }
    return count;
}

void FtkGetCameraByIndex(FtkDatabase* database, std::uint32_t index, FtkCameraRecord** camera) {
    if (!database || !camera) return FtkPushError(ERR_INVALID_ARG);
    FtkUpdateNamedObjectList(database);
    if (FtkErrorPending() || !database->namedObjects) return;
    std::uint32_t seen = 0;
    for (std::uint32_t i = 0; i < database->namedObjects->count; ++i) {
        FtkChunk* chunk = database->namedObjects->entries[i].chunk;
        // The counter moves only for cameras, because the second test is skipped for other
        // objects. For camera, light, camera and index 1, the first compares 0, the light is
        // passed over and the last compares 1 and is read.
        if (IsCamera(chunk) && seen++ == index) return FtkReadCamera(chunk, camera);
    }
}

void FtkReadCamera(FtkChunk* namedObject, FtkCameraRecord** camera) {
    if (!namedObject || !camera) return FtkPushError(ERR_INVALID_ARG);
    if (namedObject->tag != NAMED_OBJECT || !FtkChildOf(namedObject, N_CAMERA)) {
        return FtkPushError(ERR_WRONG_OBJECT);
    }
    FtkInitCamera(camera);
    if (FtkErrorPending()) return;
    FtkCameraRecord* record = *camera;
    FtkChunk* copy = nullptr;
    // For a chunk backed by a file, FtkCopyChunk moves loaded data out of the source instead of
    // duplicating it. Pointers into the source's data must therefore not be kept across this call.
    FtkCopyChunk(namedObject, &copy);
    if (!FtkErrorPending()) {
        if (const auto* name = FtkDataOf<FtkTextData>(copy))
            FtkCopyToField(record->name, name->text);
        FtkChunk* object = FtkChildOf(copy, N_CAMERA);
        if (const auto* data = FtkDataOf<FtkCameraData>(object)) {
            record->position = data->position;
            record->target = data->target;
            record->roll = data->roll;
            // A lens of 48 gives 2400 / 48 = 50 degrees. A lens of 0 would divide by zero, so the
            // default of 45 stays.
            if (data->lens != 0.0f) record->fov = kLensFactor / data->lens;
        }
        // The object cannot be null here: the source was checked for a direct N_CAMERA and the
        // copy has the same children.
        for (FtkChunk* child = object->children; child && !FtkErrorPending(); child = child->next) {
            // The mere presence of this chunk is the flag; no data is read from it.
            if (child->tag == CAM_SEE_CONE) record->showCone = 1;
            if (child->tag != CAM_RANGES) continue;
            if (const auto* ranges = FtkDataOf<FtkCamRangesData>(child)) {
                record->nearRange = ranges->nearRange;
                record->farRange = ranges->farRange;
            }
        }
    }
    // Runs after a failed copy too, since FtkCopyChunk can leave a partly built tree behind.
    FtkReleaseChunk(&copy);
}

void FtkPutCamera(FtkDatabase* database, const FtkCameraRecord* camera) {
    if (!database || !camera) return FtkPushError(ERR_INVALID_ARG);
    if (!FtkCheckDatabaseKind(database, true, false, false)) return;
    FtkChunk* mdata = FtkMeshDataOf(database);
    if (!mdata) return;
    const std::string name = FtkFieldText(camera->name);
    FtkChunk* old = nullptr;
    FtkFindNamedObject(database, name.c_str(), &old);
    if (FtkErrorPending()) return;
    // This copy belongs to the function until it is attached at the end, so each return from here
    // on has to release it.
    FtkChunk* xdata = nullptr;
    if (old) {
        // Must come before the clearing, which frees the old object's children and the section
        // with them.
        if (FtkChunk* section = FtkFindIn(old, XDATA_SECTION)) FtkCopyChunk(section, &xdata);
        FtkClearChunk(old);
    }
    FtkChunk* namedObject = nullptr;
    auto* text = static_cast<FtkTextData*>(FtkInitChunkWithData(&namedObject, NAMED_OBJECT));
    if (FtkErrorPending()) {
        // The new object is not yet linked into the tree, so it is released here. Once inserted,
        // it belongs to MDATA and later failures leave it there.
        FtkReleaseChunk(&namedObject);
        return FtkReleaseChunk(&xdata);
    }
    text->text = FtkCopyText(name.c_str());
    FtkInsertChildChunk(mdata, namedObject);
    // The name list was built before the replacement and has to be refreshed before it is used
    // again.
    FtkMarkNamedObjectsDirty(database);
    auto* data = Append<FtkCameraData>(namedObject, N_CAMERA);
    if (!data) return FtkReleaseChunk(&xdata);
    data->position = camera->position;
    data->target = camera->target;
    data->roll = camera->roll;
    // The inverse of the reader's division: 50 degrees gives a lens of 48. A field of view of 0 is
    // stored as lens 0, which reads back as the default 45.
    data->lens = camera->fov != 0.0f ? kLensFactor / camera->fov : 0.0f;
    // Append returns only the data, so the chunk itself is looked up to take the further children.
    FtkChunk* object = FtkChildOf(namedObject, N_CAMERA);
    if (camera->showCone) {
        FtkChunk* cone = nullptr;
        FtkInitChunkAs(&cone, CAM_SEE_CONE);
        if (cone) FtkAddChildChunk(object, cone);
    }
    if (auto* ranges = Append<FtkCamRangesData>(object, CAM_RANGES)) {
        ranges->nearRange = camera->nearRange;
        ranges->farRange = camera->farRange;
    }
    if (xdata && !FtkErrorPending()) {
        // Ownership passes to the camera chunk, wherever in the old object the section was found.
        FtkAddChildChunk(object, xdata);
    } else {
        FtkReleaseChunk(&xdata);
    }
}
