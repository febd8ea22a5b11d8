#pragma once
// The background of a 3DS scene: a bitmap, a solid colour, a three-colour vertical gradient and
// which of them is in use, as kept under MDATA.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"

struct FtkDatabase;

// Which background is in use.
constexpr std::int32_t kFtkNoBackground = 0;
constexpr std::int32_t kFtkSolidBackground = 1;
constexpr std::int32_t kFtkGradientBackground = 2;
constexpr std::int32_t kFtkBitmapBackground = 3;

struct FtkBackgroundRecord {
    char* bitmapName;  // owned, or null
    FtkColorF solidColor;
    float gradientMidpoint;
    FtkColorF gradientTop;
    FtkColorF gradientMiddle;
    FtkColorF gradientBottom;
    std::int32_t activeBackground;
};

// Allocates the record when the pointer is null and sets the defaults (a name it held is not
// freed): midpoint 0.5, everything else 0.
void FtkInitBackground(FtkBackgroundRecord** background);
void FtkReleaseBackground(FtkBackgroundRecord** background);
// Fills the record from the database; a database without MDATA leaves it untouched.
void FtkGetBackground(FtkDatabase* database, FtkBackgroundRecord** background);
// Writes the record into a mesh or project database.
void FtkPutBackground(FtkDatabase* database, const FtkBackgroundRecord* background);
