#pragma once
// Test helper: deterministic random and mutated texts for the robustness tests of the parsers
// that read what files and users give them. The mix leans on the inputs that break parsers:
// numbers far beyond every integer and double range, lone signs and marks, line ends of either
// kind, control and high bytes, and texts long enough to pass every fixed buffer.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace trevane_test {

// Pieces spliced into texts: overflowing and boundary numbers, and the characters that end or
// split things.
inline const std::vector<std::string>& HostilePieces() {
    static const std::vector<std::string> pieces = {
        "99999999999999999999999999",
        "-99999999999999999999999999",
        "9223372036854775807",
        "-9223372036854775808",
        "9223372036854775808",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "4294967296",
        "1e308",
        "1e400",
        "-1e400",
        "1e-400",
        "0x7fffffffffffffff",
        "0x1p9999",
        "nan",
        "-inf",
        "infinity",
        "1e",
        "-",
        "+",
        ".",
        "..",
        "-0",
        "00000000000000000000000000000001",
        "\r\n",
        "\r",
        "\n",
        "\t",
        " ",
        "\x01",
        "\x7f",
        "\x80",
        "\xff",
        "\xc3\xa9",
    };
    return pieces;
}

class RandomText {
public:
    explicit RandomText(std::uint32_t seed) : mRng(seed) {}

    // Uniform in [low, high].
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(mRng); }
    std::int64_t Int64(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(mRng);
    }
    double Real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(mRng);
    }
    bool Percent(int percent) { return Int(0, 99) < percent; }

    template <class Container>
    const typename Container::value_type& Pick(const Container& items) {
        return items[static_cast<std::size_t>(Int(0, static_cast<int>(items.size()) - 1))];
    }

    // Characters drawn from the alphabet; short most of the time, now and then far longer.
    std::string FromAlphabet(const std::string& alphabet, int maxLength) {
        const int length = Percent(5) ? Int(maxLength, maxLength * 8) : Int(0, maxLength);
        std::string text;
        for (int i = 0; i < length; ++i) text += Pick(alphabet);
        return text;
    }

    // A copy of seed after a few random edits: characters replaced, inserted, deleted, repeated,
    // hostile pieces spliced in, or the text cut short.
    std::string Mutate(std::string text, const std::string& alphabet) {
        const int edits = Int(1, 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at =
                text.empty() ? 0 : static_cast<std::size_t>(Int(0, static_cast<int>(text.size())));
            switch (Int(0, 6)) {
                case 0:
                    if (at < text.size()) text[at] = Pick(alphabet);
                    break;
                case 1:
                    text.insert(at, 1, Pick(alphabet));
                    break;
                case 2:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                case 3:
                    text.insert(at, Pick(HostilePieces()));
                    break;
                case 4:
                    text = text.substr(0, at);
                    break;
                case 5:
                    text += text.substr(at);
                    break;
                default:
                    text.insert(at, static_cast<std::size_t>(Int(1, 40)), Pick(alphabet));
                    break;
            }
        }
        return text;
    }

    // One input: a mutated seed, a random text of the alphabet, or a hostile piece inside one.
    std::string Next(const std::vector<std::string>& seeds, const std::string& alphabet,
                     int maxLength = 24) {
        switch (Int(0, 3)) {
            case 0:
                return Pick(seeds);
            case 1:
                return FromAlphabet(alphabet, maxLength);
            case 2:
                return Pick(HostilePieces()) + FromAlphabet(alphabet, 4);
            default:
                return Mutate(Pick(seeds), alphabet);
        }
    }

private:
    std::mt19937 mRng;
};

}  // namespace trevane_test
