#pragma once
// Cameras of 3DS files: a NAMED_OBJECT holding an N_CAMERA, as a flat record, and back. The file
// keeps a lens (a focal length), the record a field of view: field of view = 2400 / lens.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

struct FtkCameraRecord {
    char name[kFtkNameSize];
    FtkPoint position;
    FtkPoint target;
    float roll;
    float fov;  // degrees
    std::uint8_t showCone;
    float nearRange;
    float farRange;
};

// Allocates the record when the pointer is null and sets the defaults: target 1, 1, 1, field of
// view 45, ranges 10 and 1000, everything else 0.
void FtkInitCamera(FtkCameraRecord** camera);
void FtkReleaseCamera(FtkCameraRecord** camera);
// Named objects that hold an N_CAMERA anywhere below them.
std::uint32_t FtkGetCameraCount(FtkDatabase* database);
// Fills the record from the index-th camera; an index past the end leaves it untouched.
void FtkGetCameraByIndex(FtkDatabase* database, std::uint32_t index, FtkCameraRecord** camera);
// Fills the record from a named object with a direct N_CAMERA (ERR_WRONG_OBJECT otherwise).
void FtkReadCamera(FtkChunk* namedObject, FtkCameraRecord** camera);
// Writes the camera into a mesh database, replacing an object of its name.
void FtkPutCamera(FtkDatabase* database, const FtkCameraRecord* camera);
