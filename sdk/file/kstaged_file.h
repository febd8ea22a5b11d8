#pragma once
// KStagedFile: an output file that appears under its name only once it is complete. The bytes go
// to a new file beside the target (same folder, so the final rename stays on one file system);
// Commit flushes and closes it, checking every step, and renames it over the target. A file that
// is discarded, or whose writing or closing failed, is removed, so a full disk or a failed export
// never leaves a half-written file under the target name. Streams are binary: "\n" is written as
// it is on every platform.

#include <cstdio>

#include "core/support/kstring.h"

class KStagedFile {
public:
    KStagedFile() = default;
    // Discards a file that was not committed.
    ~KStagedFile();
    KStagedFile(const KStagedFile&) = delete;
    KStagedFile& operator=(const KStagedFile&) = delete;

    // Creates the stage file beside target (exclusively, never through a link); an earlier file
    // of this object is discarded first. False when the folder cannot take a new file.
    bool Create(const char* target);
    bool IsOpen() const { return mStream != nullptr; }
    // The stream to write to; null when no file is open.
    std::FILE* GetStream() const { return mStream; }
    const KString& GetTargetPath() const { return mTarget; }
    // Where the bytes go until Commit; for a writer that opens the file by name itself (after
    // Close), the name to open.
    const KString& GetStagePath() const { return mStagePath; }

    // Flushes and closes the stream, keeping the stage file for Commit. False, with the stage
    // file removed, when a write or the close failed. True when nothing is open.
    bool Close();
    // Close, then the stage file replaces the target. False (nothing left behind) when any step
    // fails or there is no file to commit.
    bool Commit();
    // Closes and removes the stage file; the target is left as it was.
    void Discard();

private:
    std::FILE* mStream = nullptr;
    KString mTarget;
    KString mStagePath;
    // The stage file exists, open or closed, and is not committed yet.
    bool mStaged = false;
};
