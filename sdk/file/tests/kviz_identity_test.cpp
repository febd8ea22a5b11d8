// The container's own fields: header extension, section identity with its pinned transform,
// the password field, the key block of enciphered files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file/kviz.h"
#include "scratch_folder.h"

namespace {

// A fixed moment whose month, day, minute and second have one digit and whose millisecond has two,
// so a formatter that drops leading zeros fails the pinned strings.
KDateTimeRecord March5() {
    KDateTimeRecord t;
    t.mYear = 2007, t.mMonth = 3, t.mDay = 5, t.mHour = 14, t.mMinute = 7, t.mSecond = 9;
    t.mMillisecond = 45;
    return t;
}

// Two lower case digits for each byte, leading zero kept, so 16 bytes give 32 characters and can
// be compared with a pinned literal.
std::string Hex(const unsigned char* bytes, int count) {
    std::string out;
    char two[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Pinned values: files written by one build are checked by every later one.
TEST(KVizIdentity, TransformVectors) {
    const KDateTimeRecord t = March5();
    // The compact form has 17 digits without separators: 2007 03 05 14 07 09 045. The millisecond
    // is padded to three digits, so 45 becomes 045.
    EXPECT_STREQ(KViz::FormatFileIdDate(t).Buffer(), "20070305140709045");
    EXPECT_STREQ(KViz::FormatCreationTime(t).Buffer(), "2007-03-05 14:07:09:045");
    unsigned char field[16], value[16];
    KViz::ComputeFileIdField(field, t);
    KViz::ComputeFileIdValue(value, t);
    EXPECT_EQ(Hex(field, 16), "2e8d3dc8724c42c9bab5a9367e84823a");
    EXPECT_EQ(Hex(value, 16), "2ae01345e0e0fc0cec24879f90452b8f");
    EXPECT_TRUE(KViz::CheckFileId(field, value, t));
    // One millisecond more must already break the match, so the whole time down to its last part
    // takes part in the check.
    KDateTimeRecord later = t;
    later.mMillisecond = 46;
    EXPECT_FALSE(KViz::CheckFileId(field, value, later));
    // The time is the right one again, and a single flipped bit in the field is the only
    // difference left to cause the failure.
    field[7] ^= 1;
    EXPECT_FALSE(KViz::CheckFileId(field, value, t));
}

TEST(KVizIdentity, ReverseUndoesOnePass) {
    // The fixed seed makes each run use the same bytes and keys, so a failing round can be
    // repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        unsigned char bytes[16], copy[16];
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        std::memcpy(copy, bytes, 16);
        // Keys are the decimal digits of a 32-bit number, so their length varies from 1 to 10
        // characters.
        const std::string key = std::to_string(random());
        KViz::ComputeFileId(bytes, key.c_str());
        // Without this check a pair of functions that both do nothing would pass the comparison
        // after the reverse.
        EXPECT_NE(std::memcmp(bytes, copy, 16), 0);
        KViz::ReverseFileId(bytes, key.c_str());
        EXPECT_EQ(std::memcmp(bytes, copy, 16), 0);
    }
}

TEST(KVizIdentity, CreationTimeParse) {
    KDateTimeRecord t;
    ASSERT_TRUE(KViz::ParseCreationTime("2007-03-05 14:07:09:045", t));
    // Comparing the formatted texts covers every part of the time, from year to millisecond, in
    // one step.
    EXPECT_EQ(KViz::FormatCreationTime(t), KViz::FormatCreationTime(March5()));
    // A date without a time of day is refused, as is a null pointer, and neither is taken as a
    // partial result.
    EXPECT_FALSE(KViz::ParseCreationTime("2007-03-05", t));
    EXPECT_FALSE(KViz::ParseCreationTime(nullptr, t));
}

TEST(KVizPassword, ScramblingVectorsAndInverse) {
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(KViz::ScramblePassword("secret").Buffer()),
                  6),
              "b7dbdfeadfe2");
    // The cases cover the empty text, a single character, and bytes at the edges of the character
    // range.
    for (const char* text : {"", "a", "secret", "\x01\xff\x7f long password with blanks"}) {
        const KString scrambled = KViz::ScramblePassword(text);
        // Equal lengths by strlen also show that scrambling puts no zero byte inside the text,
        // which would cut the stored string short.
        EXPECT_EQ(std::strlen(scrambled.Buffer()), std::strlen(text));
        EXPECT_STREQ(KViz::UnscramblePassword(scrambled.Buffer()).Buffer(), text);
    }
}

// Writes a file in the binary or text form and reports through written whether the first password
// was accepted. The checks are EXPECT ones because ASSERT returns without a value and so cannot be
// used in a function that returns a string.
std::string WritePasswordFile(const ScratchFolder& folder, bool binary, bool& written) {
    const std::string path = folder.Path(binary ? "locked.viz" : "locked_text.viz");
    KViz viz;
    EXPECT_TRUE(viz.CreateFile(path.c_str(), binary, false, nullptr));
    written = viz.WritePassword("secret");
    // Refused in both forms: in the binary one a password is already there, and in the text one
    // the first was not taken either.
    EXPECT_FALSE(viz.WritePassword("again"));
    viz.FieldWriteBegin("Body");
    viz.FieldWriteInt(1);
    viz.FieldWriteEnd();
    viz.CloseFile();
    return path;
}

TEST(KVizPassword, StoredScrambledAndChecked) {
    ScratchFolder folder;
    bool written = false;
    const std::string path = WritePasswordFile(folder, true, written);
    EXPECT_TRUE(written);
    EXPECT_EQ(folder.Read("locked.viz").find("secret"), std::string::npos);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
    EXPECT_TRUE(viz.IsPasswordStored());
    // The wrong candidates must be tried before the right one, because a successful check stays in
    // force for this open file and later calls then accept anything. "Secret" shows that case
    // matters.
    EXPECT_FALSE(viz.CheckPassword("Secret"));
    EXPECT_FALSE(viz.CheckPassword(nullptr));
    EXPECT_TRUE(viz.CheckPassword("secret"));
    EXPECT_TRUE(viz.CheckPassword("anything"));
    // The field is still there for a reader that looks.
    EXPECT_STREQ(viz.FieldReadNamedString("NodeId", ""), KViz::ScramblePassword("secret").Buffer());

    // The text form takes no password, so its reader has nothing to compare with and accepts any
    // candidate.
    const std::string text = WritePasswordFile(folder, false, written);
    EXPECT_FALSE(written);
    KViz plain;
    ASSERT_TRUE(plain.OpenFile(text.c_str(), false, true, nullptr));
    EXPECT_TRUE(plain.CheckPassword("whatever"));
}

// Offset of the first byte of the record named name's values.
std::size_t ValuesOf(const std::string& file, const std::string& name) {
    // In the binary form a name follows a byte holding its length, so "FileId" is searched as the
    // byte 6 and then the name. The length byte keeps the search from stopping at a longer name
    // that contains this one. A name not found gives npos, which callers must test before
    // indexing.
    const std::string marker = std::string(1, static_cast<char>(name.size())) + name;
    const std::size_t at = file.find(marker);
    return at == std::string::npos ? at : at + marker.size();
}

std::string WriteSmallFile(const ScratchFolder& folder, const char* name, bool binary,
                           bool encrypted = false, KDateTimeRecord* created = nullptr) {
    const std::string path = folder.Path(name);
    KViz viz;
    EXPECT_TRUE(viz.CreateFile(path.c_str(), binary, encrypted, nullptr));
    // Taken from the writer while the file is still open, so a test can compare it with what a
    // reader later gets from the file.
    if (created) *created = viz.GetCreationTime();
    viz.FieldWriteBegin("Body");
    viz.FieldWriteInt(1);
    viz.FieldWriteEnd();
    viz.CloseFile();
    return path;
}

TEST(KVizHeader, TimeStampCreatorAndTextFormDifferences) {
    ScratchFolder folder;
    KDateTimeRecord created;
    const std::string path = WriteSmallFile(folder, "stamp.viz", true, false, &created);
    KVizHeaderInfo info;
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, &info));
    ASSERT_TRUE(info.mHasTimeStamp);
    // The creation time must come out alike by three ways: the header info, the getter of the open
    // file and the top level "CreationTime" field.
    EXPECT_EQ(KViz::FormatCreationTime(info.mTimeStamp), KViz::FormatCreationTime(created));
    EXPECT_EQ(KViz::FormatCreationTime(viz.GetCreationTime()), KViz::FormatCreationTime(created));
    EXPECT_STREQ(info.mCreator.Buffer(), "VIZ SDK/VIZ Duzuvir build 20070228");
    EXPECT_STREQ(viz.FieldReadNamedString("CreationTime", ""),
                 KViz::FormatCreationTime(created).Buffer());

    WriteSmallFile(folder, "stamp_text.viz", false);
    const std::string text = folder.Read("stamp_text.viz");
    // The text form keeps its creation time but has neither an identity nor an encryption type.
    EXPECT_EQ(text.find("FileId"), std::string::npos);
    EXPECT_EQ(text.find("EncryptionType"), std::string::npos);
    EXPECT_NE(text.find("CreationTime"), std::string::npos);
}

TEST(KVizHeader, OlderHeaderVersionFillsNothing) {
    ScratchFolder folder;
    WriteSmallFile(folder, "old.viz", true);
    std::string bytes = folder.Read("old.viz");
    const std::size_t at = ValuesOf(bytes, "VIZHeaderVersion");
    ASSERT_NE(at, std::string::npos);
    // The type code 'I' confirms that the next four bytes are the integer, so the overwrite below
    // changes the version alone and moves no other byte.
    ASSERT_EQ(bytes[at], 'I');
    const std::int32_t version = 1000;
    std::memcpy(&bytes[at + 1], &version, 4);
    folder.Write("old.viz", bytes);
    KVizHeaderInfo info;
    // Set beforehand so that the test can tell a field left untouched from one that was cleared.
    info.mCreator = "stale";
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("old.viz").c_str(), false, true, &info));
    EXPECT_FALSE(info.mHasTimeStamp);
    EXPECT_FALSE(info.mHasResolution);
    EXPECT_STREQ(info.mCreator.Buffer(), "stale");
}

TEST(KVizHeader, UnknownEncryptionTypeFails) {
    ScratchFolder folder;
    WriteSmallFile(folder, "enc.viz", true);
    std::string bytes = folder.Read("enc.viz");
    const std::size_t at = ValuesOf(bytes, "EncryptionType");
    ASSERT_NE(at, std::string::npos);
    // The byte at the offset is the type code, so the value starts one further. Only its first
    // byte changes, and the file keeps its length.
    bytes[at + 1] = 2;
    folder.Write("enc.viz", bytes);
    KViz viz;
    EXPECT_FALSE(viz.OpenFile(folder.Path("enc.viz").c_str(), false, true, nullptr));
    EXPECT_STREQ(viz.GetLastErrorString(), "Encryption type is not supported");
}

TEST(KVizIdentity, AChangedIdentityByteMakesTheSectionFail) {
    ScratchFolder folder;
    WriteSmallFile(folder, "id.viz", true);
    {
        // The unchanged file must open first; otherwise the failures below would prove nothing
        // about the changed bytes.
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(folder.Path("id.viz").c_str(), false, true, nullptr));
    }
    const std::string good = folder.Read("id.viz");
    const std::size_t at = ValuesOf(good, "FileId");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(good[at], 'R');
    KDateTimeRecord created;
    {
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(folder.Path("id.viz").c_str(), false, true, nullptr));
        created = viz.GetCreationTime();
    }
    // The trailing value has no field name to search for, so it is computed again from the
    // creation time read back and found by its 16 bytes.
    unsigned char value[16];
    KViz::ComputeFileIdValue(value, created);
    const std::size_t trailing = good.find(std::string(reinterpret_cast<char*>(value), 16));
    ASSERT_NE(trailing, std::string::npos);
    // A raw value has its type code and a four-byte length before its data, so at + 5 is the first
    // identity byte and at + 12 the eighth. The other two are the first and last bytes of the
    // trailing value.
    for (std::size_t offset : {at + 5, at + 12, trailing, trailing + 15}) {
        // Each round starts from the good bytes, so exactly one bit is wrong at a time.
        std::string bad = good;
        bad[offset] = static_cast<char>(bad[offset] ^ 0x10);
        folder.Write("id.viz", bad);
        KViz viz;
        EXPECT_FALSE(viz.OpenFile(folder.Path("id.viz").c_str(), false, true, nullptr)) << offset;
        EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted);
    }
}

TEST(KVizIdentity, OldFileWithoutIdentityOpens) {
    ScratchFolder folder;
    // Builds the smallest file by hand: 20 characters of signature, three more bytes and a
    // four-byte version make 27 bytes, where the first record starts.
    std::string bytes("Zudirod VIZ Binary  ", 20);
    bytes += '\0', bytes += '\x1a', bytes += '\0';
    auto put32 = [&bytes](std::uint32_t v) { bytes.append(reinterpret_cast<char*>(&v), 4); };
    put32(6100);
    // The record's end offset is 27 + 13 + 1 + 5 = 46: three 32-bit numbers and the name length
    // take 13 bytes, the name 1, and the value 5, its type code and integer. The numbers after it
    // are the value count, 1, and the bytes of values, 5.
    put32(27 + 13 + 1 + 5), put32(1), put32(5);
    bytes += '\x01', bytes += 'A', bytes += 'I';
    put32(42);
    // Thirteen zero bytes, as long as a record header with an empty name, form the null record
    // that ends the list.
    bytes.append(13, '\0');
    folder.Write("old.viz", bytes);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(folder.Path("old.viz").c_str(), false, true, nullptr))
        << viz.GetLastErrorString();
    EXPECT_EQ(viz.FieldReadNamedInt("A", 0), 42);
}

TEST(KVizKeyBlock, EachEncipheredFileGetsItsOwnKey) {
    ScratchFolder folder;
    WriteSmallFile(folder, "one.viz", true, true);
    WriteSmallFile(folder, "two.viz", true, true);
    const std::string one = folder.Read("one.viz"), two = folder.Read("two.viz");
    // The key block follows the null record that ends the header extension.
    const std::size_t at = ValuesOf(one, "VIZHeaderExtension");
    ASSERT_NE(at, std::string::npos);
    std::uint32_t end = 0;
    // Steps back from the values over the 18 characters of the name, its length byte and three
    // 32-bit numbers to the start of the record, where its end offset stands.
    std::memcpy(&end, &one[at - 1 - 18 - 12], 4);
    const std::size_t block = end + 13;
    // Keeps both the start and the full 160 bytes within the file, as substr throws for a start
    // past the end and shortens a range that runs over it.
    ASSERT_LT(block + 160, one.size());
    EXPECT_NE(one.substr(block, 160), two.substr(block, 160));
    for (const char* name : {"one.viz", "two.viz"}) {
        KViz viz;
        // No key is passed in: what the reader needs to decipher the body comes from the file
        // itself.
        ASSERT_TRUE(viz.OpenFile(folder.Path(name).c_str(), false, true, nullptr));
        EXPECT_TRUE(viz.IsEncrypted());
        EXPECT_EQ(viz.FieldReadNamedInt("Body", 0), 1);
    }
}

}  // namespace
