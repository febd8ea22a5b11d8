/*
 * Runs the life of one scene file: creating it on disk or in memory, opening it for reading or
 * extending, and entering and leaving its sections. Each create or open call goes through
 * NewStream, which closes what was open, then handles the headers and, for an encrypted file, puts
 * a KEncryptedFile on top of the plain stream. From there mStream is the stream to use, while
 * mChained still points at the plain one. Section 0 is the main section, extra ones follow it, and
 * mCurrentSection is -1 while none is open. CloseFile ends the open section, flushes, closes,
 * reports failed writes and resets the object for the next file.
 */
#include "file/kviz.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/support/kfile_path.h"
#include "file/kchained_file.h"
#include "file/kcrc_file.h"
#include "file/kencrypted_file.h"

namespace {

// The array is sized by the error enum, so a code added there without a text here still compiles
// and leaves a null pointer in the last slot.
const char* const kErrorTexts[KViz::eErrorCount] = {"File is corrupted",
                                                    "File version is not supported yet",
                                                    "File version is not supported anymore",
                                                    "File not opened",
                                                    "File not created",
                                                    "Directory not created",
                                                    "CRC check failed",
                                                    "Section does not exist",
                                                    "Operation canceled",
                                                    "Count error",
                                                    "Invalid data",
                                                    "No space left on device",
                                                    "Read error"};

// Removes the data folder of a file about to be created, but only one this system made: a real
// folder (not a link) holding Project.txt or Project.bin. Only regular files directly inside it
// are deleted; anything else left there makes the removal, and so the create, fail.
bool RemoveDataFolder(const KString& vizPath) {
    namespace fs = std::filesystem;
    const fs::path folder(KVizPathReplaceExtension(vizPath.Buffer(), ".vzd").Buffer());
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || status.type() == fs::file_type::not_found) return true;
    // symlink_status does not follow links, so a link to a folder is refused here and the deletion
    // below cannot reach into a folder elsewhere.
    if (status.type() != fs::file_type::directory) return false;
    if (!fs::exists(folder / "Project.txt", error) && !fs::exists(folder / "Project.bin", error)) {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.symlink_status(error).type() == fs::file_type::regular) {
            fs::remove(entry.path(), error);
        }
    }
    // fs::remove is not recursive and fails on a folder that still holds something, which is how
    // leftovers turn into false.
    return !error && fs::remove(folder, error) && !error;
}

}  // namespace

KViz::KViz() : mStatus(kErrorTexts, eErrorCount) {
    Reset();
}

KViz::~KViz() {
    CloseFile();
}

// Flushes nothing: zeroing mPendingSize drops pending bytes, so CloseFile flushes before calling
// this. mStatus is left alone, which keeps an error set by CloseFile readable afterwards.
void KViz::Reset() {
    mPendingSize = 0;
    mDeferredCount = 0;
    mPatchFailed = false;
    mVersion2000 = mBinary = mBigEndian = mEncrypted = false;
    mVersion = 6100;
    if (mStream) mStream->Close();
    mStream.reset();
    mChained = nullptr;
    mFolder = mGivenPath = mFileName = mOpenPath = "";
    mSectionStarts.clear();
    mSectionVersions.clear();
    // Has to come before mMainList is freed, because it clears the child of that list and the root
    // and cursor pointers that may refer to it.
    CloseSection();
    mMainList.reset();
    mOpenMode = eReadOnly;
    mEmbedded.clear();
    mMediaExtracted = false;
}

// Closing also resets the settings, so callers set mBinary, mEncrypted and the paths after this
// call. The stream returned is not open yet; mStream owns it and mChained is a plain pointer to
// it.
KChainedFile* KViz::NewStream() {
    CloseFile();
    mStream = std::make_unique<KChainedFile>(0, nullptr, KChainedFile::kClosed, false);
    mChained = mStream.get();
    return mChained;
}

bool KViz::CloseFile(void** block, std::uint32_t* size) {
    // Worked out up front, because the stream no longer counts as open when this is needed again
    // after Close.
    const bool writing = mStream && mStream->IsOpen() && mOpenMode != eReadOnly;
    if (mStream && mStream->IsOpen()) EndSection();
    FlushPending();
    bool complete = !writing || (!mStream->Error() && !mPatchFailed);
    if (block && size) {
        // A memory block grows ahead of the data: the size handed back is what was written.
        const int written = mStream ? mStream->Tell() : -1;
        *block = GetMemoryBuffer(*size);
        // With a block of 4096 bytes of which 1500 were written, size becomes 1500. Without a
        // memory block, *block is null and *size keeps the value it had.
        if (*block && written > 0 && static_cast<std::uint32_t>(written) < *size) {
            *size = static_cast<std::uint32_t>(written);
        }
    }
    if (mStream) {
        mStream->Close();
        // Buffered bytes may reach the disk as late as the close, so a failed close also makes a
        // written file incomplete.
        if (writing && mStream->LastCloseFailed()) complete = false;
    }
    if (!complete) {
        // The bytes that never reached the disk make the file unusable: say which file.
        mStatus.SetLastError(eNoSpaceLeftOnDevice,
                             (KString("Unable to write file ") + mOpenPath).Buffer());
    }
    // Comes last, since it clears mOpenPath, which the message above needs.
    Reset();
    return complete;
}

// Asks the plain stream, as that is the one opened on the memory, after flushing so that the block
// holds the pending bytes. size is set just when a block is returned.
void* KViz::GetMemoryBuffer(std::uint32_t& size) {
    if (!mChained) return nullptr;
    FlushPending();
    int s = 0;
    void* block = mChained->GetMemoryBuffer(s);
    if (block) size = static_cast<std::uint32_t>(s);
    return block;
}

bool KViz::StreamOpen() const {
    return mStream->IsOpen();
}

void KViz::NoteValueWithoutField() {
    mStatus.SetLastError(eInvalidData, "Write field error : Field not opened");
}

// Sets the error on mStatus itself, so a caller has nothing to do but return false. Without a
// stream the answer is true.
bool KViz::CheckStreamError() {
    if (mStream && mStream->Error()) {
        mStatus.SetLastError(eNoSpaceLeftOnDevice);
        return false;
    }
    return true;
}

// With no section open, as while StartWriting is still at the headers, the file's version stands
// in; GetSectionVersion answers 0 for an index it does not know.
std::uint32_t KViz::CurrentSectionVersion() const {
    if (mCurrentSection >= 0 && mCurrentSection < static_cast<int>(mSectionVersions.size())) {
        return mSectionVersions[mCurrentSection];
    }
    return mVersion;
}

// Creating. --------------------------------------------------------------------------------

bool KViz::CreateFile(const char* path, bool binary, bool encrypted, KVizHeaderInfo* info) {
    NewStream();
    mCreationTime.SetToLocalTime();
    mBinary = binary;
    // Encryption applies to binary files; asked for with a text file, it is dropped without an
    // error.
    mEncrypted = binary && encrypted;
    if (info) {
        // mVersion is read after this call to pick up the version it leaves in info. Without info
        // the default from Reset stands.
        KVizFixWriteVersion(*info);
        mVersion = static_cast<std::uint32_t>(info->mFileVersion);
    }
    KString name(path ? path : "");
    // "scene" and "scene.old" become "scene.viz" and "scene.old.viz", while "scene.tmp" stays as
    // it is.
    if (!KVizPathHasExtension(name.Buffer(), "viz") &&
        !KVizPathHasExtension(name.Buffer(), "tmp")) {
        name += ".viz";
    }
    mGivenPath = mOpenPath = name;
    mFolder = KVizPathGetFolder(name.Buffer());
    mFileName = KVizPathGetFileName(name.Buffer(), true);
    // The old file and its data folder go first. The folder matters because OpenFile prefers it to
    // the file: one left behind would be read in place of what is written now.
    KVizRemoveFile(name);
    if (!RemoveDataFolder(name)) {
        mStatus.SetLastError(eFileNotCreated, (KString("Unable to create file ") + name).Buffer());
        return false;
    }
    // The result is not looked at here, as StartWriting tests the stream and sets the error.
    mStream->Open(name.Buffer(), binary ? "w+b" : "w+t");
    mOpenMode = eCreated;
    return StartWriting(info);
}

// Works like CreateFile but without a path: the names stay empty and nothing on disk is removed.
bool KViz::CreateOnBuffer(void* block, std::uint32_t size, bool binary, bool encrypted,
                          KVizHeaderInfo* info) {
    NewStream();
    mCreationTime.SetToLocalTime();
    mBinary = binary;
    mEncrypted = binary && encrypted;
    if (info) {
        KVizFixWriteVersion(*info);
        mVersion = static_cast<std::uint32_t>(info->mFileVersion);
    }
    mStream->OpenMemory(block, size, true);
    mOpenMode = eCreated;
    return StartWriting(info);
}

bool KViz::StartWriting(KVizHeaderInfo* info) {
    if (!mStream->IsOpen()) {
        mStatus.SetLastError(eFileNotCreated,
                             (KString("Unable to create file ") + mOpenPath).Buffer());
        return false;
    }
    if (mBinary) {
        WriteBinaryHeader();
    } else {
        WriteAsciiHeader();
    }
    mWriting = 1;
    WriteHeaderExtension(info);
    // The headers and the key block are written plain, because ReadHeaderAndBody has to read them
    // before it has a key. What follows them goes through the encrypting stream.
    if (mEncrypted) {
        WriteNullRecord();
        mSlots[0] = RecordSlot();
        unsigned char key[16];
        if (!WriteEncryptionKeyBlock(key)) return false;
        const int at = mStream->Tell();
        // Released and not destroyed: the plain stream lives on beneath the new one, and mChained
        // still points at it.
        KChainedFile* below = mStream.release();
        mStream = std::make_unique<KEncryptedFile>(key, at, below, KChainedFile::kWriting, true);
    }
    if (!CheckStreamError()) return false;
    // Section 0 starts here, behind the headers and any key block. The two lists run in parallel
    // with one element per section, so they must grow and shrink together.
    mSectionStarts.assign(1, Position());
    mSectionVersions.assign(1, mVersion);
    mCurrentSection = 0;
    return WriteFileIdTimeCreator();
}

// Opening. ---------------------------------------------------------------------------------

bool KViz::OpenForReading(const char* path, bool writable) {
    // Set before the attempt, so an error message names the last path tried, Project.bin when
    // neither project file opens. Both modes below are binary, as the format is not known until
    // the header is read.
    mOpenPath = path;
    if (writable) {
        mOpenMode = eReadWrite;
        return mStream->Open(path, "r+b");
    }
    mOpenMode = eReadOnly;
    return mStream->Open(path, "rb");
}

bool KViz::OpenFile(const char* path, bool checkCrc, bool openMainSection, KVizHeaderInfo* info,
                    bool writable) {
    NewStream();
    KString name(path ? path : "");
    if (!KVizPathHasExtension(name.Buffer(), "viz")) name += ".viz";
    mGivenPath = name;
    const KString dataFolder = KVizPathReplaceExtension(name.Buffer(), ".vzd");
    std::error_code error;
    // A data folder takes precedence: if scene.vzd exists beside scene.viz, the content comes from
    // its Project.txt or, failing that, Project.bin, and scene.viz is not opened.
    if (std::filesystem::is_directory(dataFolder.Buffer(), error)) {
        mFolder = dataFolder + "/";
        mFileName = "Project";
        const KString project = mFolder + "Project";
        if (!OpenForReading((project + ".txt").Buffer(), writable)) {
            OpenForReading((project + ".bin").Buffer(), writable);
        }
    } else {
        OpenForReading(name.Buffer(), writable);
        mFolder = KVizPathGetFolder(name.Buffer());
        mFileName = KVizPathGetFileName(name.Buffer(), true);
    }
    if (!mStream->IsOpen()) {
        mStatus.SetLastError(eFileNotOpened,
                             (KString("Unable to open file ") + mOpenPath).Buffer());
        return false;
    }
    return ReadHeaderAndBody(true, checkCrc, openMainSection, info);
}

// Takes the path as given, with no extension added and no data folder looked for, and accepts a
// file without a recognised header.
bool KViz::OpenFileDirect(const char* path, bool checkCrc, bool openMainSection,
                          KVizHeaderInfo* info, bool writable) {
    NewStream();
    mGivenPath = path ? path : "";
    mFolder = KVizPathGetFolder(mGivenPath.Buffer());
    mFileName = KVizPathGetFileName(mGivenPath.Buffer(), true);
    if (!OpenForReading(mGivenPath.Buffer(), writable)) {
        mStatus.SetLastError(eFileNotOpened,
                             (KString("Unable to open file ") + mOpenPath).Buffer());
        return false;
    }
    return ReadHeaderAndBody(false, checkCrc, openMainSection, info);
}

bool KViz::ReadHeaderAndBody(bool headerRequired, bool checkCrc, bool openMain,
                             KVizHeaderInfo* info) {
    if (info) info->mHasTimeStamp = info->mHasResolution = false;
    // The binary header is tried first, then the text line. With neither, the open fails or, if no
    // header is required, the file is treated as text of version 1000.
    if (ReadBinaryHeader()) {
        mBinary = true;
    } else if (!ParseAsciiHeaderLine()) {
        if (headerRequired) {
            mStatus.SetLastError(eFileCorrupted,
                                 (KString("File is corrupted ") + mOpenPath).Buffer());
            return false;
        }
        mVersion = 1000;
    }
    mVersion2000 = mVersion > 1999;
    std::uint32_t position = static_cast<std::uint32_t>(mStream->Tell());
    if (!ReadHeaderExtension(position, info)) return false;
    // A binary body starts at position, while a text file goes back to its beginning, so its
    // header lines are part of the text read next.
    mStream->SetPosition(mBinary ? static_cast<int>(position) : 0);
    int major, minor, revision;
    KVizSplitVersion(mVersion, major, minor, revision);
    // Major version 6 passes and 7 is refused. The version is recorded all the same, so after the
    // failed open GetSectionVersion(0) can still tell what the file was.
    if (major >= 7) {
        mStatus.SetLastError(eVersionNotSupportedYet,
                             (KString("VIZ file version ") + major + "." + minor + "." + revision +
                              " is not supported in this product")
                                 .Buffer());
        mSectionVersions.assign(1, mVersion);
        return false;
    }
    if (mEncrypted) {
        // The check covers the bytes as stored, so it runs before the decrypting stream is set up.
        // It shares the plain stream, hence the position is saved and put back for the key block.
        // For an unencrypted file checkCrc has no effect.
        if (checkCrc) {
            const int at = mStream->Tell();
            KCrcFile check(0, mChained, KChainedFile::kReading, false);
            const bool valid = check.IsValid();
            mStream->SetPosition(at);
            if (!valid) return mStatus.SetLastError(eCrcCheckFailed), false;
        }
        unsigned char key[16];
        if (!ReadEncryptionKeyBlock(key)) return mStatus.SetLastError(eFileCorrupted), false;
        const int at = mStream->Tell();
        KChainedFile* below = mStream.release();
        mStream = std::make_unique<KEncryptedFile>(key, at, below, KChainedFile::kReading, true);
    }
    if (mBinary) {
        ParseBinaryBody();
    } else {
        // A text file has just section 0, with the version of the file.
        mSectionStarts.assign(1, static_cast<std::uint32_t>(mStream->Tell()));
        mSectionVersions.assign(1, mVersion);
    }
    return openMain ? OpenMainSection() : true;
}

// Sections. --------------------------------------------------------------------------------

std::uint32_t KViz::GetSectionVersion(int index) const {
    return index >= 0 && index < static_cast<int>(mSectionVersions.size()) ? mSectionVersions[index]
                                                                           : 0;
}

// The main section is not counted: three starts mean two extra sections, and an empty list gives
// 0, not -1.
int KViz::GetExtraSectionCount() const {
    return mSectionStarts.empty() ? 0 : static_cast<int>(mSectionStarts.size()) - 1;
}

bool KViz::OpenSection(int index) {
    // One section at a time: the open one has to be ended first. This refusal sets no error,
    // unlike a bad index.
    if (mCurrentSection >= 0) return false;
    if (index < 0 || index >= static_cast<int>(mSectionStarts.size())) {
        mStatus.SetLastError(eSectionDoesNotExist);
        return false;
    }
    mCurrentSection = index;
    KVizFieldList* list = nullptr;
    // The main section's list is parsed once and kept for reopening; an extra section's list lives
    // in mRootOwned until CloseSection.
    if (index == 0 && mMainList) {
        list = mMainList.get();
    } else {
        auto parsed = std::make_unique<KVizFieldList>(mStream.get(), mSectionStarts[index], mBinary,
                                                      mBigEndian);
        if (!parsed->ParseBlock() || (mBinary && !ReadFileId(*parsed))) {
            // Puts mCurrentSection back to -1, so another section can be tried after the failure.
            CloseSection();
            mStatus.SetLastError(eFileCorrupted);
            return false;
        }
        // Taken before the move, which leaves parsed empty.
        list = parsed.get();
        (index == 0 ? mMainList : mRootOwned) = std::move(parsed);
    }
    mRoot = mCurrent = list;
    FollowCursor();
    mWriting = 0;
    if (mBinary) ReadPasswordField();
    return true;
}

// Writes nothing, so data still to be finished needs EndSection. Reset and failed opens call it
// too, so it must cope with no section being open. The main list survives without its child, while
// an extra section's list is freed.
void KViz::CloseSection() {
    if (mMainList) mMainList->ClearChild();
    mRootOwned.reset();
    mRoot = mCurrent = nullptr;
    FollowCursor();
    mCurrentSection = -1;
    mWriting = 0;
    mOpenFieldValues = 0;
    mRecordDepth = 0;
    mSlots[0] = RecordSlot();
    mTextDepth = mWrapIndentation = mColumn = 0;
    mPassword = "";
    mPasswordStored = mPasswordDone = false;
}

bool KViz::EndSection() {
    // A binary section being written gets its closing records. In a file opened for read and
    // write, the main section is completed instead if all three fields are missing and no extra
    // section follows, since completing it writes at the end of the file.
    if (mWriting && mBinary && mCurrentSection >= 0 && !WriteBlocked()) {
        mRecordDepth = 0;
        WriteNullRecord();
        WriteFileIdAndFooter();
    } else if (!mWriting && mBinary && mOpenMode == eReadWrite && mCurrentSection == 0 &&
               GetExtraSectionCount() == 0 && mRoot) {
        mRoot->ClearChild();
        if (!mRoot->FindField("FileId") && !mRoot->FindField("Source") &&
            !mRoot->FindField("CreationTime")) {
            CompleteInPlace();
        }
    }
    FlushPending();
    CloseSection();
    return true;
}

// A main section written without its closing fields gets them, as if written just now.
bool KViz::CompleteInPlace() {
    // The section was open for reading, so the writing state is set up from scratch. The new
    // fields then go over the last 13 bytes of the file, and a fresh null record and the footer
    // follow them.
    mWriting = 1;
    mOpenFieldValues = 0;
    mRecordDepth = 0;
    mSlots[0] = RecordSlot();
    mStream->Seek(2, -13);
    mCreationTime.SetToLocalTime();
    WriteFileIdTimeCreator();
    WriteNullRecord();
    return WriteFileIdAndFooter();
}

bool KViz::BeginExtraSection(bool replaceLast) {
    if ((mStream && !mStream->IsOpen()) || !mStream || mCurrentSection >= 0 || !mBinary) {
        return false;
    }
    bool reuse = false;
    // Appending to an existing file needs read-write mode and no encryption; a file still being
    // created may be encrypted and goes on at its current position.
    if (mOpenMode == eReadWrite && !mEncrypted) {
        mStream->Seek(2, 0);
        const std::uint32_t end = static_cast<std::uint32_t>(mStream->Tell());
        std::uint32_t start = 0, version = 0;
        if (ReadFooter(end, start, version)) {
            // Requiring more than one start protects the main section: with no extra section to
            // replace, a new one is appended. Otherwise the file is cut at the last start, which
            // stays in the list while its version is renewed.
            if (replaceLast && mSectionStarts.size() > 1 && mSectionStarts.back() != 0) {
                mStream->SetPosition(static_cast<int>(mSectionStarts.back()));
                mStream->Truncate(static_cast<int>(mSectionStarts.back()));
                mSectionVersions.back() = mVersion;
                mCurrentSection = static_cast<int>(mSectionStarts.size()) - 1;
                reuse = true;
            }
            mStream->Seek(2, 0);
            if (reuse) mStream->SetPosition(static_cast<int>(mSectionStarts.back()));
        } else {
            mStream->Seek(2, 0);
            if (!WriteFooter(0, mVersion)) return false;
        }
    } else if (mOpenMode != eCreated) {
        return false;
    }
    if (!reuse) {
        mSectionStarts.push_back(static_cast<std::uint32_t>(mStream->Tell()));
        mSectionVersions.push_back(mVersion);
        mCurrentSection = static_cast<int>(mSectionStarts.size()) - 1;
    }
    mWriting = 1;
    // On failure the entry leaves both lists, which keeps them equally long. For a replaced
    // section this is right as well, since its old content has already been cut off.
    if (!WriteFileIdTimeCreator()) {
        mSectionStarts.pop_back();
        mSectionVersions.pop_back();
        mCurrentSection = -1;
        mWriting = 0;
        return false;
    }
    return true;
}
