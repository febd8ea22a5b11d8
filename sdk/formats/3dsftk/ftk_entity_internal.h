#pragma once
// Helpers the entity modules (background, settings, materials, meshes, cameras, lights, motions)
// share: the checks of a database that is written to, and colour conversions.
#include <cstdint>

#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_database.h"

// Pushes ERR_INVALID_DATABASE without a root, ERR_WRONG_DATABASE when the root's kind is not
// accepted; answers whether the database may be used.
bool FtkCheckDatabaseKind(FtkDatabase* database, bool mesh, bool project, bool library);
// The MDATA of the database, made and inserted under the root when missing; null on failure.
FtkChunk* FtkMeshDataOf(FtkDatabase* database);
// Reads a COLOR_F or LIN_COLOR_F chunk into a colour; false when it has no record.
bool FtkReadColorF(FtkChunk* chunk, FtkColorF* color);
// Reads a 24-bit colour chunk, each byte multiplied by scale.
bool FtkReadColor24(FtkChunk* chunk, FtkColorF* color, float scale);
// A new chunk of the tag with its record, appended (append) or inserted in order under parent.
void* FtkNewChildWithData(FtkChunk* parent, std::int32_t tag, bool append);
// A float from its bits.
float FtkFloatFromBits(std::uint32_t bits);
// Bytes of a colour: each channel times 255, cut toward zero and kept within 0 to 255.
FtkColor24 FtkColorToBytes(const FtkColorF& color);
// A value cut toward zero to a 16-bit integer, kept within its range; 0 for a value that is not
// a number.
std::int16_t FtkToShort(double value);
