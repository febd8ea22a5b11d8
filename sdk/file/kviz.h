#pragma once
// KViz: the VIZ field-file container. It creates or opens one VIZ file, binary or ASCII,
// optionally enciphered, on a stack of streams; writes fields (named records of typed values with
// optional sub-blocks) one by one; and parses a section into a field tree that readers walk with
// cursors. A file is divided into a main section and extra sections appended after it.
//
// Failures show as a false, null or zero result plus the status (GetStatus), whose code indexes
// the table of texts below. After the first recorded error the write operations do nothing.
// Files read are untrusted: the parse checks every offset and count it uses.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/support/kerror_state.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "file/kviz_field_list.h"
#include "file/kviz_header_info.h"
#include "file/kviz_value_run.h"

class KChainedFile;

class KViz {
public:
    enum ErrorCode {
        eFileCorrupted = 0,
        eVersionNotSupportedYet,
        eVersionNotSupportedAnymore,
        eFileNotOpened,
        eFileNotCreated,
        eDirectoryNotCreated,
        eCrcCheckFailed,
        eSectionDoesNotExist,
        eOperationCanceled,
        eCountError,
        eInvalidData,
        eNoSpaceLeftOnDevice,
        eReadError,
        eErrorCount
    };
    enum OpenMode { eReadOnly = 0, eCreated = 1, eReadWrite = 2 };
    // Deepest sub-block a writer may open (record slots, the top level included).
    static constexpr int kRecordSlots = 200;

    KViz();
    virtual ~KViz();
    KViz(const KViz&) = delete;
    KViz& operator=(const KViz&) = delete;

    // Life cycle. ---------------------------------------------------------------------------
    KChainedFile* NewStream();
    bool CreateFile(const char* path, bool binary, bool encrypted, KVizHeaderInfo* info);
    // block must come from the SDK allocation hooks: it grows as the file is written.
    bool CreateOnBuffer(void* block, std::uint32_t size, bool binary, bool encrypted,
                        KVizHeaderInfo* info);
    // Opens read-only unless writable is given; only a writable file may be completed in place
    // or receive extra sections.
    bool OpenFile(const char* path, bool checkCrc, bool openMainSection, KVizHeaderInfo* info,
                  bool writable = false);
    bool OpenFileDirect(const char* path, bool checkCrc, bool openMainSection, KVizHeaderInfo* info,
                        bool writable = false);
    bool CloseFile(void** block = nullptr, std::uint32_t* size = nullptr);
    void* GetMemoryBuffer(std::uint32_t& size);
    bool IsBinary() const { return mBinary; }
    // Whether the text form had to replace a '"', CR or LF in a name or text (it has no escape).
    bool TextsReplaced() const { return mTextReplaced; }
    bool IsEncrypted() const { return mEncrypted; }
    bool IsVersion2000OrLater() const { return mVersion2000; }
    std::uint32_t GetVersion() const { return mVersion; }
    int GetOpenMode() const { return mOpenMode; }
    const KString& GetOpenPath() const { return mOpenPath; }
    const KString& GetFileName() const { return mFileName; }
    const KString& GetFolder() const { return mFolder; }

    // Sections. ------------------------------------------------------------------------------
    bool OpenMainSection() { return OpenSection(0); }
    bool OpenExtraSection(int index) { return OpenSection(index + 1); }
    bool OpenSection(int index);
    bool EndSection();
    bool BeginExtraSection(bool replaceLast);
    std::uint32_t GetSectionVersion(int index) const;
    int GetExtraSectionCount() const;
    int GetCurrentSection() const { return mCurrentSection; }

    // Writing. -------------------------------------------------------------------------------
    void FieldWriteBegin(const char* name);
    void FieldWriteEnd();
    void FieldWriteBlockBegin();
    void FieldWriteBlockEnd();
    // The values a file holds millions of: straight into the gathered bytes when they can go
    // there as they are, else through the general path (the first bytes, a flush, a text file,
    // a big-endian one, an error or a value without a field).
    void FieldWriteChar(char value) {
        if (!PutValueInPlace<1>('C', &value)) WriteCharValue(value);
    }
    void FieldWriteInt(std::int32_t value) {
        if (!PutValueInPlace<4>('I', &value)) WriteIntValue(value);
    }
    void FieldWriteInt64(std::int64_t value) {
        if (!PutValueInPlace<8>('L', &value)) WriteInt64Value(value);
    }
    void FieldWriteFloat(float value);
    void FieldWriteDouble(double value) {
        if (!PutValueInPlace<8>('D', &value)) WriteDoubleValue(value);
    }
    void FieldWriteString(const char* value);
    void FieldWriteTime(KTime time);
    void FieldWriteTimeSpan(KTime start, KTime stop);
    void FieldWriteRawHeader(std::uint32_t count);
    bool WriteRawBytes(const void* bytes, std::uint32_t count);
    void FieldWriteRaw(const void* bytes, std::uint32_t count);
    // Binary files: a run of values for the open field, laid out for this file, and its writing
    // in one piece, the bytes being those the value-by-value writes above would give. Text
    // files take no run (they are written value by value, for their line wrapping).
    KVizValueRun NewValueRun() const;
    // Binary files: the start of a record laid out once for a field written many times (its
    // name and first values), and a field begun with it, open for more values: the bytes those
    // of FieldWriteBegin(name) and FieldWriteValueRun(values). Text files take no head.
    KVizFieldHead NewFieldHead(const char* name, const KVizValueRun& values) const;
    void FieldWriteBegin(const KVizFieldHead& head);
    // A run the container keeps for its caller's next field, emptied and fit for this file:
    // its room is reused from field to field. It stays the caller's until the next call.
    KVizValueRun& ReusedValueRun();
    void FieldWriteValueRun(const KVizValueRun& run);
    // Binary files: at most `most` bytes of values for the open field laid out through the
    // cursor, straight among the bytes gathered for the file when they have room (a curve's keys,
    // a third of a file), else in the reused run; FieldWriteValues takes them, in the same bytes
    // as FieldWriteValueRun. Nothing else may be written in between.
    KVizValueRun::Cursor FieldOpenValues(std::size_t most);
    void FieldWriteValues(const KVizValueRun::Cursor& cursor);
    void WriteComment(const char* text);

    // Reading. -------------------------------------------------------------------------------
    // The field and instance being read are kept from one call to the next, so that the value
    // reads below, made for every value of a file, are a few instructions each.
    // A reader mostly asks for the field it read last (keys, vertices, one record after
    // another): that field is tried inline.
    bool FieldReadBegin(const char* name) {
        // Readers ask for many names a block seldom holds (a channel's layer, user name or time
        // warp): such a name is told absent by one bit, before any letter is compared.
        if (!mCurrent || !name || !mCurrent->MayHold(name)) return false;
        if (!mField || !mField->IsNamed(name)) return FieldReadBeginFound(name);
        KVizFieldValues* values = mField->GetCurrentInstance();
        if (!values) return false;
        mValues = values;
        values->SetValuePosition(0);
        return true;
    }
    bool FieldReadBeginInstance(const char* name, int instance);
    bool FieldReadBeginAt(int fieldIndex, int instance);
    void FieldReadEnd() {
        if (!mField) return;
        mField->AdvanceCursor();
        mValues = mField->GetCurrentInstance();
    }
    void FieldReadResetCursor();
    int FieldReadGetCount() const;
    int FieldReadGetCountOf(const char* name) const;
    // The index of the field of that name in the open block (for FieldReadBeginAt), -1 when
    // absent: a reader walking a field's many instances looks its name up once.
    int FieldReadGetIndexOf(const char* name) const;
    const char* FieldReadGetName(int index) const;
    bool FieldReadIsBlock() const;
    bool FieldReadBlockBegin();
    void FieldReadBlockEnd();
    int FieldReadGetValueCount() const;
    int FieldReadGetRemainingValueCount() const;
    char FieldReadGetValueType() const;
    // Each read takes the value at the instance's position and moves the position on; without
    // a current instance it gives 0 or "".
    char FieldReadChar() { return mValues ? mValues->GetChar(mValues->NextPosition()) : 0; }
    const char* FieldReadString() {
        return mValues ? mValues->GetString(mValues->NextPosition()) : "";
    }
    // The next value's text and its length, for a reader that copies it: the text need not end
    // in a zero byte (KVizFieldValues::GetStringView). "" without a current instance.
    const char* FieldReadStringView(std::size_t& length) {
        length = 0;
        return mValues ? mValues->GetStringView(mValues->NextPosition(), length) : "";
    }
    // The values of the current field instance, for readers that walk long lists by position
    // (KVizFieldValues::SetValuePosition hands the position back); null without a field.
    KVizFieldValues* FieldReadGetValues() const { return mValues; }
    std::int32_t FieldReadInt() { return mValues ? mValues->GetInt(mValues->NextPosition()) : 0; }
    std::int64_t FieldReadInt64() {
        return mValues ? mValues->GetInt64(mValues->NextPosition()) : 0;
    }
    float FieldReadFloat() { return mValues ? mValues->GetFloat(mValues->NextPosition()) : 0.0f; }
    double FieldReadDouble() {
        return mValues ? mValues->GetDouble(mValues->NextPosition()) : 0.0;
    }
    const void* FieldReadRaw(int& length) {
        length = 0;
        return mValues ? mValues->GetRaw(mValues->NextPosition(), length) : nullptr;
    }
    // Binary files of this system hold times as 64-bit ticks, read inline.
    KTime FieldReadTime() {
        std::int64_t ticks;
        if (mValues && mBinary && mValues->TakeTicks(ticks)) return KTime(ticks);
        return FieldReadTimeOf();
    }
    char FieldReadNamedChar(const char* name, char defaultValue);
    const char* FieldReadNamedString(const char* name, const char* defaultValue);
    std::int32_t FieldReadNamedInt(const char* name, std::int32_t defaultValue);
    std::int64_t FieldReadNamedInt64(const char* name, std::int64_t defaultValue);
    double FieldReadNamedDouble(const char* name, double defaultValue);
    void FieldReadNamedDoubleArray(const char* name, double* values, const double* defaults,
                                   int count);
    void FieldReadVector3(double* values);
    void FieldReadVector4(double* values);
    KTime FieldReadNamedTime(const char* name);
    void FieldReadNamedTimeSpan(const char* name, KTime& start, KTime& stop);

    // File identity. --------------------------------------------------------------------------
    // Every section carries a 16-byte identity derived from the file's creation time: the
    // "FileId" field holds one pass of the identity transform over a fixed start value, keyed by
    // the date text; the 16 bytes after the section's top-level null record hold three passes
    // (date text, fixed key text, date text). A pass first folds its key text of n bytes into
    // 16 bytes: k starts as zeros, and for j from 0 to max(n, 16) - 1,
    //   k[j mod 16] = (k[j mod 16] * 31 + text[j mod n]) mod 256
    // (an empty text leaves zeros). It then runs through the 16 bytes in order:
    //   out[i] = rotl3(((in[i] ^ k[i]) + out[i - 1]) mod 256), with out[-1] = 0x5a,
    // and ReverseFileId undoes it from the last byte down. The values are fixed: files rely on
    // them, and the tests pin them with vectors.
    static constexpr int kFileIdSize = 16;
    static void ComputeFileId(unsigned char id[kFileIdSize], const char* key);
    static void ReverseFileId(unsigned char id[kFileIdSize], const char* key);
    // "YYYYMMDDhhmmssmmm", the key text of the date passes.
    static KString FormatFileIdDate(const KDateTimeRecord& time);
    // The start value after one pass: the "FileId" field.
    static void ComputeFileIdField(unsigned char id[kFileIdSize], const KDateTimeRecord& time);
    // The start value after the three passes: the bytes after the null record.
    static void ComputeFileIdValue(unsigned char id[kFileIdSize], const KDateTimeRecord& time);
    // Reverses both stored values and compares them.
    static bool CheckFileId(const unsigned char field[kFileIdSize],
                            const unsigned char trailing[kFileIdSize], const KDateTimeRecord& time);
    // "%04d-%02d-%02d %02d:%02d:%02d:%03d" and back; Parse is false for text of another form.
    static KString FormatCreationTime(const KDateTimeRecord& time);
    static bool ParseCreationTime(const char* text, KDateTimeRecord& time);
    const KDateTimeRecord& GetCreationTime() const { return mCreationTime; }
    // Reads up to 16 bytes at the stream's position and puts the position back; the count read.
    int Peek16Bytes(unsigned char bytes[16]);

    // Password. -------------------------------------------------------------------------------
    // The stored password is scrambled, not enciphered: the scrambling only keeps the text from
    // reading plainly in the file and protects nothing. Anyone with the file can undo it. It
    // stays as it is because files rely on it. No password is ever written to a log.
    //   scrambled[i] = ((c - 1 + k[i mod n] + i) mod 255) + 1 over unsigned bytes c != 0,
    // k the key text "Duzuvir", so the text keeps its length and never holds a zero byte.
    static KString ScramblePassword(const char* password);
    static KString UnscramblePassword(const char* scrambled);
    // Writes "NodeId" at the top level of a binary section once; false when a password was
    // already written or read for the section, for text files, for null, or while a read
    // section's sub-block is entered.
    bool WritePassword(const char* password);
    // "NodeId", else "Param2a", of the open section becomes the stored password.
    void ReadPasswordField();
    // True without a stored password; otherwise whether the password matches (a match clears
    // the stored one, so later checks pass).
    bool CheckPassword(const char* password);
    bool IsPasswordStored() const { return mPasswordStored; }

    // Embedded media. -------------------------------------------------------------------------
    // Binary only: the bytes of a regular file (found by path, else by alternative) as one raw
    // value of the open field. A path already embedded in this file gets no value (true).
    bool FieldWriteEmbeddedFile(const char* path, const char* alternative = nullptr);
    // Writes the raw value of the current field to a media file: into targetFolder when given,
    // else the media folder beside the file, else a folder private to the process; never outside
    // it, and never over a file it did not write. fileName receives the path of the file to use
    // and relativeName that path relative to the VIZ file; written tells whether this call wrote
    // the bytes. False when there is neither a written nor an existing file to use.
    virtual bool ExtractEmbeddedMedia(KString& fileName, KString& relativeName,
                                      const char* targetFolder, bool& written);
    bool IsMediaExtracted() const { return mMediaExtracted; }
    // The file-name part a media file is written under: separators, control bytes, "", ".", ".."
    // and reserved device names replaced, at most 200 bytes.
    static KString SanitiseMediaFileName(const char* name);
    // The folder beside the file named with the extension, ending in "/"; created when missing
    // and create is set (error 5 when that fails); "" when it is missing and not created.
    KString CreateMediaFolder(bool create, const char* extension);
    KString GetMediaFolder(bool create) { return CreateMediaFolder(create, ".vzm"); }
    KString GetDataFolder(bool create) { return CreateMediaFolder(create, ".vzd"); }
    KString GetPathInFileFolder(const char* path) const;
    KString GetAbsolutePath(const char* path) const;
    KString GetAbsolutePathOfMedia(const char* path) const { return GetAbsolutePath(path); }

    // Status. --------------------------------------------------------------------------------
    KErrorState& GetStatus() { return mStatus; }
    int GetLastErrorCode() const { return mStatus.GetLastErrorID(); }
    const char* GetLastErrorString() const { return mStatus.GetLastErrorString(); }

protected:
    // Header extension and the identity fields of sections.
    bool WriteHeaderExtension(const KVizHeaderInfo* info);
    bool ReadHeaderExtension(std::uint32_t& position, KVizHeaderInfo* info);
    bool WriteFileIdTimeCreator();
    bool WriteFileIdAndFooter();
    bool ReadFileId(KVizFieldList& root);
    void ReadHeaderInfo(KVizFieldList& list, int headerVersion, KVizHeaderInfo& info);
    // The 160-byte key block of enciphered files, from the system's secure random source; bytes
    // 48 to 63 are the key of the cipher layer.
    bool WriteEncryptionKeyBlock(unsigned char key[16]);
    bool ReadEncryptionKeyBlock(unsigned char key[16]);

private:
    struct RecordSlot {
        std::uint32_t start = 0, end = 0, count = 0, length = 0;
    };

    void Reset();
    void CloseSection();
    bool StartWriting(KVizHeaderInfo* info);
    bool ReadHeaderAndBody(bool headerRequired, bool checkCrc, bool openMain, KVizHeaderInfo* info);
    bool OpenForReading(const char* path, bool writable);
    bool CompleteInPlace();
    // With bytes gathered the stream was open when they came, and only the container closes it
    // (after writing them): asking the stream again for each value would cost more than the value.
    bool WriteBlocked() const {
        return mStatus.GetLastErrorID() >= 0 || !mStream || (mPendingSize == 0 && !StreamOpen());
    }
    bool StreamOpen() const;
    bool CheckStreamError();
    // Binary records.
    void WriteBinaryHeader();
    bool ReadBinaryHeader();
    // Inline when the record's header is still among the gathered bytes of a little-endian
    // file, as nearly every one is; PatchRecordHeaderAnywhere otherwise.
    void PatchRecordHeader(int depth) {
        const RecordSlot& slot = mSlots[depth];
        if (slot.start == 0) return;
        if (mBigEndian || mPendingSize == 0 || slot.start < mPendingStart) {
            return PatchRecordHeaderAnywhere(depth);
        }
        const std::uint32_t numbers[3] = {mPendingStart + static_cast<std::uint32_t>(mPendingSize),
                                          slot.count, slot.length};
        // A header never laid down (its bytes could not be gathered) has nothing to patch.
        if (slot.start - mPendingStart + sizeof numbers > mPendingSize) return;
        std::memcpy(mPending.data() + (slot.start - mPendingStart), numbers, sizeof numbers);
    }
    void PatchRecordHeaderAnywhere(int depth);
    // The header of a record that began before the gathered bytes, kept until they are written:
    // patching it at once would cost two seeks and a small write, and would cut the gathered bytes
    // short (the enclosing blocks' headers then follow, one after another).
    struct DeferredPatch {
        std::uint32_t start;
        unsigned char header[12];
    };
    static constexpr std::size_t kDeferredPatches = 64;
    void WriteDeferredPatches();
    void WriteNullRecord();
    // A value: its type byte and a payload of Size bytes in the file's byte order; extra counts
    // the bytes that follow it (a text's or raw value's own bytes).
    template <std::size_t Size>
    void WriteBinaryValue(char type, const void* payload, std::uint32_t extra = 0);
    bool WriteFooter(std::uint32_t sectionStart, std::uint32_t version);
    bool ReadFooter(std::uint32_t end, std::uint32_t& sectionStart, std::uint32_t& version);
    void ParseBinaryBody();
    void WriteU32(std::uint32_t value);
    // Binary records are gathered in memory and reach the stream in large writes, so that the
    // header patch of each record is a copy in memory rather than two seeks on the stream.
    // The common case inline: a piece that fits the gathered bytes and leaves them short of the
    // limit; the rest (first bytes, growth, flushes) in EmitGrowing.
    void Emit(const void* bytes, std::size_t count) {
        if (mPendingSize != 0 && mPendingSize + count < kPendingLimit &&
            mPendingSize + count <= mPending.size()) {
            CopyBytes(mPending.data() + mPendingSize, bytes, count);
            mPendingSize += count;
            return;
        }
        EmitGrowing(bytes, count);
    }
    void EmitGrowing(const void* bytes, std::size_t count);
    // A copy of the few bytes of a name, a text or a record's start, in pieces of fixed size:
    // the compiler's own inline copy of a size it cannot know (a string instruction) costs
    // several times the bytes, and a file has a record per field.
    static void CopyBytes(unsigned char* to, const void* from, std::size_t count) {
        const auto* source = static_cast<const unsigned char*>(from);
        if (count > 64) {
            std::memcpy(to, source, count);
        } else if (count >= 16) {
            for (std::size_t at = 0; at + 16 < count; at += 16) std::memcpy(to + at, source + at, 16);
            std::memcpy(to + count - 16, source + count - 16, 16);
        } else if (count >= 8) {
            std::memcpy(to, source, 8);
            std::memcpy(to + count - 8, source + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(to, source, 4);
            std::memcpy(to + count - 4, source + count - 4, 4);
        } else {
            for (std::size_t at = 0; at < count; ++at) to[at] = source[at];
        }
    }
    // A binary record's start: the header's placeholders, the name's length and the name (at
    // most kMostRecordStart bytes); answers its size.
    static constexpr std::size_t kMostRecordStart = 13 + 255;
    static std::size_t LayRecordStart(const char* name, unsigned char* at);
    // The part of a field's name a record stores, and its length: a name that begins with a
    // quote without its first and last characters, and at most 255 bytes.
    static const char* StoredName(const char* name, std::size_t& length) {
        length = std::strlen(name);
        if (length > 0 && name[0] == '"') {
            length = length >= 2 ? length - 2 : 0;
            ++name;
        }
        if (length > 255) length = 255;
        return name;
    }
    // The record's start for that stored name, 13 + length bytes. Only the placeholders are
    // cleared: clearing the whole room cost more than the record.
    static void LayRecordStart(const char* stored, std::size_t length, unsigned char* at) {
        std::memset(at, 0, 12);
        at[12] = static_cast<unsigned char>(length);
        CopyBytes(at + 13, stored, length);
    }
    template <std::size_t Size>
    bool PutValueInPlace(char type, const void* payload) {
        constexpr std::size_t kBytes = 1 + Size;
        if (!mBinary || mBigEndian || mOpenFieldValues == 0 || mPendingSize == 0 || !mStream ||
            mStatus.GetLastErrorID() >= 0 || mPendingSize + kBytes >= kPendingLimit ||
            mPendingSize + kBytes > mPending.size()) {
            return false;
        }
        ++mOpenFieldValues;
        RecordSlot& slot = mSlots[mRecordDepth];
        ++slot.count;
        slot.length += kBytes;
        unsigned char* at = mPending.data() + mPendingSize;
        at[0] = static_cast<unsigned char>(type);
        std::memcpy(at + 1, payload, Size);
        mPendingSize += kBytes;
        return true;
    }
    void WriteCharValue(char value);
    void WriteIntValue(std::int32_t value);
    void WriteInt64Value(std::int64_t value);
    void WriteDoubleValue(double value);
    // The gathered bytes reach the stream once they pass the limit; the room beyond it takes the
    // value that passes it. A room that stays in the processor's second-level cache: the bytes
    // are laid down and then copied to the file while still there, and a fresh process faults
    // in fewer pages for it; the headers it then completes after the fact are positioned writes.
    static constexpr std::size_t kPendingLimit = 1 << 18;
    static constexpr std::size_t kPendingRoom = kPendingLimit + 64;
    static constexpr std::size_t kPendingFirstRoom = 4096;
    std::uint32_t Position() const;
    void FlushPending();
    // Where the gathered bytes reach the limit: all but those of the records still open that
    // began among them, when they are few (a model or a take node being written), which stay
    // gathered, so that their headers are completed in memory and not by positioned writes.
    void FlushPendingAtLimit();
    // ASCII text.
    void WriteAsciiHeader();
    bool ParseAsciiHeaderLine();
    void WriteIndentation();
    void WriteFieldName(const char* name);
    void WriteAsciiValue(const char* text, bool isText);
    void NoteFieldValue() {
        if (mOpenFieldValues == 0) return NoteValueWithoutField();
        ++mOpenFieldValues;
    }
    void NoteValueWithoutField();
    std::uint32_t CurrentSectionVersion() const;
    // FieldReadBegin for a field other than the current one; FieldReadTime in general.
    bool FieldReadBeginFound(const char* name);
    KTime FieldReadTimeOf();
    // Finds the current field and instance again after the block, the field or a cursor changed.
    void FollowCursor() {
        mField = mCurrent ? mCurrent->GetCurrentField() : nullptr;
        mValues = mField ? mField->GetCurrentInstance() : nullptr;
    }
    // Media extraction.
    struct EmbeddedName {
        KString mName;  // the path named in the file, or embedded from
        KString mPath;  // where its bytes really went
    };
    const EmbeddedName* FindEmbedded(const KString& name, bool byPath) const;
    KString MediaTargetFolder(const char* given);
    bool WriteMediaFile(const KString& folder, const KString& name, KString& path, bool& opened);

    std::uint32_t mVersion = 6100;
    int mOpenMode = eReadOnly;
    KChainedFile* mChained = nullptr;       // bottom of the stack
    std::unique_ptr<KChainedFile> mStream;  // top of the stack, owns the rest
    bool mVersion2000 = false;
    bool mBinary = false;
    bool mBigEndian = false;
    bool mEncrypted = false;
    KString mFolder, mGivenPath, mFileName, mOpenPath;
    std::vector<std::uint32_t> mSectionStarts;
    std::vector<std::uint32_t> mSectionVersions;
    int mCurrentSection = -1;
    int mWriting = 0;
    KDateTimeRecord mCreationTime;
    std::unique_ptr<KVizFieldList> mRootOwned;  // an extra section's tree
    std::unique_ptr<KVizFieldList> mMainList;   // the main section's tree, kept until close
    KVizFieldList* mRoot = nullptr;
    KVizFieldList* mCurrent = nullptr;
    // The current field of mCurrent and its instance at the cursor (null when there is none),
    // kept by FollowCursor whenever either may change.
    KVizField* mField = nullptr;
    KVizFieldValues* mValues = nullptr;
    int mOpenFieldValues = 0;
    int mRecordDepth = 0;
    std::array<RecordSlot, kRecordSlots> mSlots{};
    int mTextDepth = 0;
    int mWrapIndentation = 0;
    int mColumn = 0;
    bool mTextReplaced = false;
    KVizValueRun mReusedRun{false, true};
    bool mValuesInPlace = false;  // FieldOpenValues laid its cursor among the gathered bytes
    std::vector<unsigned char> mPending;  // room for the gathered bytes
    std::size_t mPendingSize = 0;         // bytes gathered
    std::uint32_t mPendingStart = 0;      // stream position of the first
    std::array<DeferredPatch, kDeferredPatches> mDeferred{};  // headers before those bytes
    std::size_t mDeferredCount = 0;
    bool mPatchFailed = false;  // a header could not be written over its placeholder
    KString mPassword;
    bool mPasswordStored = false;
    bool mPasswordDone = false;
    bool mMediaExtracted = false;
    std::vector<EmbeddedName> mEmbedded;
    KErrorState mStatus;
};
