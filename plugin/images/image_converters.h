#pragma once
// The plug-in's image converters: on export, a texture of one of the formats the image tools know
// is turned into a TIFF when the option ConvertToTiff asks it; on import, an embedded TIFF made
// that way is written back and turned into its source format again, beside the extracted media.
#include "core/support/kstring.h"

class KVizImageBuffer;
class KVizSdkManager;

// Gives the manager an image converter of its own holding the callbacks below, by extension
// (nothing for a null manager or when no converter can be made).
void RegisterImageConverters(KVizSdkManager* manager);

// Direction 0: loads the texture into the buffer as the TIFF imgconv makes of it (0), or leaves
// the buffer empty with its original-format flag set so that the file travels as it is (1).
// Direction 1 and any other: 1, nothing is saved.
int ConvertImageToTiff(int mode, KString& fileName, KVizImageBuffer* image);

// Direction 0: 1 for every buffer the writers pass (TIFF sources travel as they are).
// Direction 1: writes the buffer as an uncompressed TIFF at the file name, which must be media
// this process extracted, and turns it back into the source format beside it; the file name
// becomes the restored file's. 0 when the TIFF was written.
int ConvertTiffImage(int mode, KString& fileName, KVizImageBuffer* image);
