#include "round_trip_noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "scene_text.h"

namespace {

// The words of a key line: key <element> <parameter> <time> <value> <interpolation>
// <left span> <left value> <right span> <right value>.
constexpr std::size_t kKeyWords = 10;
constexpr std::size_t kInterpolation = 5, kLeftSpan = 6, kLeftValue = 7, kRightSpan = 8, kRightValue = 9;
const char* const kBlank = "~";
const char* const kCubic = "3";

// A weight keeps a handle's share of its segment in steps of 1/9999 (cut, not rounded).
constexpr double kWeightStep = 1.0 / 9999.0;
constexpr double kRelative = 1e-5;

bool IsKey(const std::vector<std::string>& words) { return words.size() == kKeyWords && words[0] == "key"; }

std::string CurveOf(const std::vector<std::string>& words) { return words[1] + " " + words[2]; }

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// A number, also a typed one (d:, f:); false when the word is none.
bool Number(const std::string& word, std::string& prefix, double& value) {
    const std::size_t skip = word.size() > 2 && word[1] == ':' && (word[0] == 'd' || word[0] == 'f') ? 2 : 0;
    prefix = word.substr(0, skip);
    const char* start = word.c_str() + skip;
    char* end = nullptr;
    value = std::strtod(start, &end);
    return end != start && *end == '\0';
}

double Value(const std::string& word) {
    std::string prefix;
    double value = 0.0;
    return Number(word, prefix, value) ? value : 0.0;
}

// The segments on either side of each key of the scene text, by curve and key time.
class Segments {
public:
    explicit Segments(const std::string& text) {
        std::map<std::string, std::vector<std::string>> times;
        for (const std::string& line : SceneText::Split(text, '\n')) {
            const std::vector<std::string> words = SceneText::Split(line, ' ');
            if (IsKey(words)) times[CurveOf(words)].push_back(words[3]);
            if (words.size() == 3 && words[0] == "play" && words[1] == "Rate" && Value(words[2]) > 0.0) rate_ = Value(words[2]);
        }
        for (const auto& [curve, keys] : times)
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const double at = Value(keys[i]);
                Side& side = sides_[curve + " " + keys[i]];
                side.left = i > 0 ? at - Value(keys[i - 1]) : 0.0;
                side.right = i + 1 < keys.size() ? Value(keys[i + 1]) - at : 0.0;
            }
    }

    // How far a handle span of the key (left or right) may move on the way through a file.
    double SpanTolerance(const std::vector<std::string>& key, bool left) const {
        const auto found = sides_.find(CurveOf(key) + " " + key[3]);
        if (found == sides_.end()) return 0.0;
        // A handle of no length travels as the shortest span a file gives one, 1/9999 second.
        return (std::fabs(left ? found->second.left : found->second.right) + rate_) * kWeightStep * 1.0001;
    }

private:
    struct Side {
        double left = 0.0, right = 0.0;
    };
    std::map<std::string, Side> sides_;
    double rate_ = 30.0;  // frames a second, as the play control gives them
};

// A world position (also a mesh's point, where the format holds those in world space) is as
// exact as the largest coordinate of its mesh: single-precision storage and composed transforms
// leave noise of that size in coordinates near zero.
double WorldTolerance(const std::vector<std::string>& words) {
    // world <path> <n> <x y z>...; mesh <path> <n> <x y z>... <polygon data>
    const std::size_t end = std::min(words.size(), 3 + 3 * static_cast<std::size_t>(std::max(0.0, Value(words[2]))));
    double largest = 1.0;
    for (std::size_t i = 3; i < end; ++i) largest = std::max(largest, std::fabs(Value(words[i])));
    return kRelative * largest;
}

bool IsSpatial(const std::vector<std::string>& words) {
    return words.size() > 2 && (words[0] == "world" || words[0] == "mesh");
}

// A pose or a direction (pose|aim <path> <frame> <numbers>...) is as exact as its largest number:
// a file's single-precision or six-decimal numbers and resampled motion leave noise of that
// size in axes and places near zero.
bool IsPose(const std::vector<std::string>& words) { return words.size() > 2 && (words[0] == "pose" || words[0] == "aim"); }

constexpr double kPoseRelative = 1e-3;

// A pose compared without its path (pose <frame> <numbers>...) has its numbers a word earlier.
std::size_t FirstPoseNumber(const std::vector<std::string>& words) {
    std::string prefix;
    double value = 0.0;
    return Number(words[1], prefix, value) ? 2 : 3;
}

// value <element> <param> <frame> <value>: a curve made anew gives its value to a thousandth.
bool IsSampledValue(const std::vector<std::string>& words) { return words.size() == 5 && words[0] == "value"; }

double PoseTolerance(const std::vector<std::string>& words) {
    double largest = 1.0;
    for (std::size_t i = FirstPoseNumber(words); i < words.size(); ++i) largest = std::max(largest, std::fabs(Value(words[i])));
    return kPoseRelative * largest;
}

// The tolerance of a word that is not a point's coordinate (those are WorldTolerance's).
double Tolerance(const std::vector<std::string>& words, std::size_t i, double value, const Segments& segments) {
    double tolerance = kRelative * std::fabs(value);
    if (!IsKey(words)) return tolerance;
    const bool left = i == kLeftSpan || i == kLeftValue;
    if (i == kLeftSpan || i == kRightSpan) return tolerance + segments.SpanTolerance(words, left);
    if (i == kLeftValue || i == kRightValue) {
        // The handle's value moves with its span along the key's slope.
        const double span = Value(words[left ? kLeftSpan : kRightSpan]);
        if (span != 0.0) tolerance += std::fabs(value / span) * segments.SpanTolerance(words, left);
    }
    return tolerance;
}

bool WithinNoise(const std::string& a, const std::string& b, const Segments& segments) {
    const std::vector<std::string> x = SceneText::Split(a, ' '), y = SceneText::Split(b, ' ');
    if (x.size() != y.size()) return false;
    // A mesh's largest coordinate is found once for the line, not once for each word that differs.
    const bool spatial = IsSpatial(x);
    const double pose = IsPose(x) ? PoseTolerance(x) : -1.0;
    double world = -1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == y[i]) continue;
        std::string px, py;
        double vx = 0.0, vy = 0.0;
        if (!Number(x[i], px, vx) || !Number(y[i], py, vy) || px != py) return false;
        const double size = std::max(std::fabs(vx), std::fabs(vy));
        double tolerance = 0.0;
        if (pose >= 0.0) {
            if (i < FirstPoseNumber(x)) return false;  // the path and the frame are words, not noise
            tolerance = pose;
        } else if (IsSampledValue(x)) {
            if (i != 4) return false;
            tolerance = kPoseRelative * std::max(1.0, size);
        } else if (spatial) {
            if (world < 0.0) world = WorldTolerance(x);
            tolerance = std::max(kRelative * size, world);
        } else {
            tolerance = Tolerance(x, i, size, segments);
        }
        if (std::fabs(vx - vy) > tolerance) return false;
    }
    return true;
}

}  // namespace

std::string WithoutIdleHandles(const std::string& sceneText) {
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : SceneText::Split(sceneText, '\n')) lines.push_back(SceneText::Split(line, ' '));
    // A segment is cubic when the key it starts at is.
    const auto cubic = [](const std::vector<std::string>& key) { return key[kInterpolation] == kCubic; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!IsKey(lines[i])) continue;
        const bool first = i == 0 || !IsKey(lines[i - 1]) || CurveOf(lines[i - 1]) != CurveOf(lines[i]);
        const bool last = i + 1 == lines.size() || !IsKey(lines[i + 1]) || CurveOf(lines[i + 1]) != CurveOf(lines[i]);
        if (first || !cubic(lines[i - 1])) lines[i][kLeftSpan] = lines[i][kLeftValue] = kBlank;
        if (last || !cubic(lines[i])) lines[i][kRightSpan] = lines[i][kRightValue] = kBlank;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + Join(lines[i]);
    return out;
}

void SettleNoise(const std::string& before, std::vector<std::string>& lost, std::vector<std::string>& added) {
    const Segments segments(before);
    for (auto line = lost.begin(); line != lost.end();) {
        const auto match = std::find_if(added.begin(), added.end(),
                                        [&](const std::string& other) { return WithinNoise(*line, other, segments); });
        if (match == added.end()) {
            ++line;
            continue;
        }
        added.erase(match);
        line = lost.erase(line);
    }
}
