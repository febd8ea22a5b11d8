// The container's own fields: the header extension, the first fields of a section, its identity
// value and the key block of enciphered files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "file/kchained_file.h"
#include "file/kviz.h"

namespace {

const char kCreator[] = "VIZ SDK/VIZ Duzuvir build 20070228";
// The section identity value; the transform that derives it from the creation time is not
// applied yet, so every section carries this value.
const unsigned char kIdentity[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2,
                                     0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};
constexpr int kKeyBlockSize = 160;

}  // namespace

bool KViz::WriteHeaderExtension(const KVizHeaderInfo* info) {
    FieldWriteBegin("VIZHeaderExtension");
    FieldWriteBlockBegin();
    FieldWriteBegin("VIZHeaderVersion");
    FieldWriteInt(1003);
    FieldWriteEnd();
    FieldWriteBegin("VIZVersion");
    FieldWriteInt(static_cast<std::int32_t>(mVersion));
    FieldWriteEnd();
    if (mBinary) {
        FieldWriteBegin("EncryptionType");
        FieldWriteInt(mEncrypted ? 1 : 0);
        FieldWriteEnd();
    }
    if (info && info->mHasResolution && !info->mResolutionMode.IsEmpty()) {
        FieldWriteBegin("CurrentCameraResolution");
        FieldWriteBlockBegin();
        FieldWriteBegin("CameraName");
        FieldWriteString(info->mCameraName.Buffer());
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionMode");
        FieldWriteString(info->mResolutionMode.Buffer());
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionW");
        FieldWriteDouble(info->mResolutionW);
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionH");
        FieldWriteDouble(info->mResolutionH);
        FieldWriteEnd();
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    FieldWriteBegin("CreationTimeStamp");
    FieldWriteBlockBegin();
    const struct {
        const char* name;
        int value;
    } stamp[] = {{"Version", 1000},
                 {"Year", mCreationTime.mYear},
                 {"Month", mCreationTime.mMonth},
                 {"Day", mCreationTime.mDay},
                 {"Hour", mCreationTime.mHour},
                 {"Minute", mCreationTime.mMinute},
                 {"Second", mCreationTime.mSecond},
                 {"Millisecond", mCreationTime.mMillisecond}};
    for (const auto& item : stamp) {
        FieldWriteBegin(item.name);
        FieldWriteInt(item.value);
        FieldWriteEnd();
    }
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteBegin("Creator");
    FieldWriteString(kCreator);
    FieldWriteEnd();
    FieldWriteBegin("OtherFlags");
    FieldWriteBlockBegin();
    FieldWriteBegin("FlagPLE");
    FieldWriteInt(0);
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
    return true;
}

bool KViz::ReadHeaderExtension(std::uint32_t& position, KVizHeaderInfo* info) {
    KVizFieldList list(mStream.get(), position, mBinary, mBigEndian);
    std::uint32_t next = position;
    // A file without the extension (older files) is read with what its header said.
    if (!list.ParseRecord("VIZHeaderExtension", next)) return true;
    if (!list.ParseBlock()) return mStatus.SetLastError(eFileCorrupted), false;
    if (KVizField* field = list.FindField("VIZVersion")) {
        if (KVizFieldValues* values = field->GetInstanceAt(0)) {
            const std::int32_t version = values->GetInt(0);
            if (version > 0) mVersion = static_cast<std::uint32_t>(version);
        }
    }
    if (KVizField* field = list.FindField("EncryptionType")) {
        const std::int32_t type = field->GetInstanceAt(0) ? field->GetInstanceAt(0)->GetInt(0) : 0;
        if (type != 0 && type != 1) {
            mStatus.SetLastError(eVersionNotSupportedYet, "Encryption type is not supported");
            return false;
        }
        mEncrypted = mBinary && type == 1;
    }
    if (info) info->mFlagPLE = false;
    position = next;
    return true;
}

bool KViz::WriteFileIdTimeCreator() {
    if (mBinary) {
        FieldWriteBegin("FileId");
        FieldWriteRaw(kIdentity, sizeof kIdentity);
        FieldWriteEnd();
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", mCreationTime.mYear,
                  mCreationTime.mMonth, mCreationTime.mDay, mCreationTime.mHour,
                  mCreationTime.mMinute, mCreationTime.mSecond, mCreationTime.mMillisecond);
    FieldWriteBegin("CreationTime");
    FieldWriteString(text);
    FieldWriteEnd();
    FieldWriteBegin("Creator");
    FieldWriteString(kCreator);
    FieldWriteEnd();
    return mStatus.GetLastErrorID() < 0;
}

bool KViz::WriteFileIdAndFooter() {
    Emit(kIdentity, sizeof kIdentity);
    const std::uint32_t start = mCurrentSection > 0 ? mSectionStarts[mCurrentSection] : 0;
    return WriteFooter(start, CurrentSectionVersion());
}

bool KViz::ReadFileId() {
    return true;
}

void KViz::WriteKeyBlock(unsigned char key[16]) {
    unsigned char block[kKeyBlockSize];
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < kKeyBlockSize; i += 2) {
        const unsigned value = static_cast<unsigned>(std::rand()) & 0xffffu;
        block[i] = static_cast<unsigned char>(value & 0xff);
        block[i + 1] = static_cast<unsigned char>(value >> 8);
    }
    FlushPending();
    mStream->Write(block, sizeof block);
    std::memcpy(key, block + 48, 16);
}

bool KViz::ReadKeyBlock(unsigned char key[16]) {
    unsigned char block[kKeyBlockSize];
    if (mStream->Read(block, sizeof block) != sizeof block) return false;
    std::memcpy(key, block + 48, 16);
    return true;
}
