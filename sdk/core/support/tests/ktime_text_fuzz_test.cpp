// Robustness of the time-text parser against random and mutated texts, and round trips of the
// written forms through it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/support/ktime.h"
#include "core/support/tests/random_text.h"

namespace {

constexpr std::int64_t kSentinel = 0x0123456789abcdefLL;

const std::vector<std::string> kSeeds = {
    "001:02:03.04",
    "5",
    "3.4",
    ".4",
    "1:2:3.4.5",
    "-01:59:59.29",
    "12",
    "12 (50)",
    "12.5",
    "12.05",
    "-0 (75)",
    "- 0 (75)",
    "1;2;3",
    "0:0:0.0.99",
    "(50)",
    ".5",
    "(",
    ")",
    "1.2.3.9(2147483647",
    "1...9(2147483647",
    "-1.2.3.4.5",
    "  42",
    "+7 (3)",
};
const std::string kAlphabet = "0123456789-+.:;() \t\r\nax";

// A heap copy sized to the text exactly, so that a read past its terminator shows under ASan.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

int ResolvedProtocol(int protocol) {
    return protocol == KTime::eDefaultProtocol ? KTime::GetGlobalTimeProtocol() : protocol;
}

bool KnownMode(int mode) {
    return mode >= KTime::eDefaultMode && mode < KTime::eTimeModeCount;
}

// The cases in which the parser documents that the time stays as it was.
bool MustLeaveTimeAlone(const std::string& text, int mode, int protocol) {
    const std::size_t length = std::strlen(text.c_str());
    if (length == 0 || length > 18 || !KnownMode(mode)) return true;
    protocol = ResolvedProtocol(protocol);
    if (protocol != KTime::eTimecode && protocol != KTime::eFrameCount) return true;
    if (protocol == KTime::eFrameCount) {
        const std::string cut = text.substr(0, length);
        if (cut.find('(') != std::string::npos || cut.find('.') != std::string::npos) return false;
        // No frame count: a count is white space, an optional sign (blanks may follow a "-"),
        // then digits.
        std::size_t at = 0;
        while (at < cut.size() && std::isspace(static_cast<unsigned char>(cut[at]))) ++at;
        if (at < cut.size() && cut[at] == '-') {
            ++at;
            while (at < cut.size() && std::isspace(static_cast<unsigned char>(cut[at]))) ++at;
        } else if (at < cut.size() && cut[at] == '+') {
            ++at;
        }
        return at == cut.size() || !std::isdigit(static_cast<unsigned char>(cut[at]));
    }
    return false;
}

TEST(KTimeTextFuzz, RandomTextsNeverHarmAndKeepTheDocumentedFailureAnswers) {
    trevane_test::RandomText random(20061101);
    const std::vector<int> modes = {
        KTime::eDefaultMode, KTime::eFrames30Drop, KTime::eNtscDrop,      KTime::eFrames1000,
        KTime::eFrames23976, KTime::ePal,          KTime::eTimeModeCount, -1};
    for (int i = 0; i < 4000; ++i) {
        const std::string text = random.Next(kSeeds, kAlphabet);
        const int mode = i % 5 == 0 ? random.Pick(modes) : random.Int(0, 13);
        const int protocol = random.Int(0, 3);
        SCOPED_TRACE("'" + text + "' mode " + std::to_string(mode) + " protocol " +
                     std::to_string(protocol));
        const std::unique_ptr<char[]> buffer = ExactCopy(text);
        KTime time(kSentinel);
        time.SetTimeString(buffer.get(), mode, protocol);
        ASSERT_EQ(std::memcmp(buffer.get(), text.c_str(), text.size() + 1), 0)
            << "the parser wrote into the caller's text";
        if (MustLeaveTimeAlone(text, mode, protocol)) {
            ASSERT_EQ(time.Get(), kSentinel);
        }
    }
}

// Residual texts at the ends of the int range, where adding the fraction used to overflow.
TEST(KTimeTextFuzz, ExtremeResidualsAddWithoutOverflow) {
    const struct {
        const char* text;
        int protocol;
    } cases[] = {
        {"1.2.3.9(2147483647", KTime::eTimecode}, {"1.2.-9(-9999999999", KTime::eTimecode},
        {"1.2.3.9(9999999999", KTime::eTimecode}, {"-0(2147483647)", KTime::eFrameCount},
        {"-0(-2147483648)", KTime::eFrameCount},  {"-0.9999999999", KTime::eFrameCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KTime time(kSentinel);
        time.SetTimeString(c.text, KTime::eFrames30, c.protocol);
        EXPECT_NE(time.Get(), kSentinel);
    }
    // The residual saturates with the fraction; it is not wrapped to a large negative count.
    KTime time;
    time.SetTimeString("1.2.3.9(2147483647", KTime::eFrames24, KTime::eTimecode);
    EXPECT_GT(time.Get(), 0);
}

// A written time of either protocol reads back to the same time, cut to the hundredth of a
// frame the text keeps: the parsed time is never later and less than a hundredth earlier.
TEST(KTimeTextFuzz, WrittenTextsReadBackToTheHundredth) {
    trevane_test::RandomText random(3101);
    for (int i = 0; i < 3000; ++i) {
        const int mode = random.Int(1, 13);
        KTime unitTime;
        unitTime.SetTime(0, 0, 0, 1, 0, mode);
        const std::int64_t unit = unitTime.Get();
        // Up to 999 timecode hours, so that the text stays within the parser's 18 characters.
        const KTime original(random.Int64(0, 999 * KTime::kTicksPerHour));
        for (int protocol : {KTime::eTimecode, KTime::eFrameCount}) {
            char text[KTime::kTimeStringSize];
            original.GetTimeString(text, 6, mode, protocol);
            SCOPED_TRACE(std::string(text) + " mode " + std::to_string(mode));
            KTime parsed(kSentinel);
            parsed.SetTimeString(text, mode, protocol);
            ASSERT_LE(parsed.Get(), original.Get());
            ASSERT_LE(original.Get() - parsed.Get(), unit / 100 + 1);
        }
    }
}

// Every time, the infinities and their neighbours included, writes within the fixed buffer in
// every format, mode and protocol, and the text is terminated.
TEST(KTimeTextFuzz, EveryTimeWritesWithinTheFixedBuffer) {
    trevane_test::RandomText random(2898);
    const std::int64_t extremes[] = {KTime::kPlusInfinity,
                                     KTime::kMinusInfinity,
                                     INT64_MIN,
                                     KTime::kPlusInfinity - 1,
                                     KTime::kMinusInfinity + 1,
                                     0,
                                     -1};
    for (int i = 0; i < 150; ++i) {
        const KTime time(i < 7 ? extremes[i] : random.Int64(INT64_MIN, INT64_MAX));
        for (int mode = -1; mode <= KTime::eTimeModeCount; ++mode) {
            for (int format = 0; format <= 7; ++format) {
                for (int protocol = 0; protocol <= 3; ++protocol) {
                    auto buffer = std::make_unique<char[]>(KTime::kTimeStringSize);
                    time.GetTimeString(buffer.get(), format, mode, protocol);
                    ASSERT_NE(std::memchr(buffer.get(), '\0', KTime::kTimeStringSize), nullptr);
                }
            }
        }
    }
}

}  // namespace
