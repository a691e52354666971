/*
 * Parses the distort setting into a FrameDistortion and maps each screen position to the position
 * the frame reports. The mapping scales and rotates about the centre (0.5, 0.5), adds the offset,
 * then applies the quarter turns. DistortedPositions works on its own copy and skips the
 * arithmetic for the identity.
 */
#include "tools/emulator/FrameDistortion.h"

#include <cmath>
#include <cstdlib>

namespace skyplate::emulator {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Beyond these the setting describes no frame that a calibration could rescue.
constexpr double kMaxOffset = 0.5;
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 2.0;
constexpr double kMaxDegrees = 45.0;

// Accepts only text that strtod consumes whole and that gives a finite value within [low, high];
// an empty field, trailing characters, NaN or infinity fail.
bool ReadReal(const std::string& text, double low, double high, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// Keeps empty fields: "0::1" yields "0", "" and "1", and the empty one later fails ReadReal.
std::vector<std::string> SplitColons(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

bool FrameDistortion::IsIdentity() const {
    return offsetX == 0 && offsetY == 0 && scaleX == 1 && scaleY == 1 && degrees == 0 && quarterTurns == 0;
}

void FrameDistortion::Apply(double& x, double& y) const {
    // Scaling and rotation act on the offset from the centre, so a finger at (0.5, 0.5) moves only
    // by the offset; e.g. offsetX 0.1 reports it at (0.6, 0.5).
    const double dx = scaleX * (x - 0.5);
    const double dy = scaleY * (y - 0.5);
    const double angle = degrees * kPi / 180.0;
    x = 0.5 + dx * std::cos(angle) - dy * std::sin(angle) + offsetX;
    y = 0.5 + dx * std::sin(angle) + dy * std::cos(angle) + offsetY;
    // The host turns frame (x, y) into screen (1 - y, x) per quarter; the frame reports the inverse.
    for (int i = 0; i < quarterTurns; ++i) {
        const double screenX = x;
        x = y;
        y = 1.0 - screenX;
    }
}

bool ParseFrameDistortion(const std::string& text, FrameDistortion& distortion, std::string& error) {
    if (text == "none") {
        distortion = FrameDistortion{};
        return true;
    }
    const std::vector<std::string> parts = SplitColons(text);
    FrameDistortion parsed;
    // Quarters is read as a real and must be whole, so "1" and "1.0" pass and "1.5" fails.
    double quarters = 0;
    const bool ok = (parts.size() == 5 || parts.size() == 6) &&
                    ReadReal(parts[0], -kMaxOffset, kMaxOffset, parsed.offsetX) &&
                    ReadReal(parts[1], -kMaxOffset, kMaxOffset, parsed.offsetY) &&
                    ReadReal(parts[2], kMinScale, kMaxScale, parsed.scaleX) &&
                    ReadReal(parts[3], kMinScale, kMaxScale, parsed.scaleY) &&
                    ReadReal(parts[4], -kMaxDegrees, kMaxDegrees, parsed.degrees) &&
                    (parts.size() == 5 || (ReadReal(parts[5], 0, 3, quarters) && quarters == std::floor(quarters)));
    if (!ok) {
        error =
            "distort wants none or OFFX:OFFY:SCALEX:SCALEY:DEGREES[:QUARTERS] (offsets -0.5..0.5, scales "
            "0.5..2, degrees -45..45, quarters 0..3)";
        return false;
    }
    parsed.quarterTurns = static_cast<int>(quarters);
    distortion = parsed;
    return true;
}

std::vector<FingerPosition> DistortedPositions(std::vector<FingerPosition> fingers, const FrameDistortion& distortion) {
    if (distortion.IsIdentity()) return fingers;
    for (FingerPosition& finger : fingers) distortion.Apply(finger.x, finger.y);
    return fingers;
}

}  // namespace skyplate::emulator
