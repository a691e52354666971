#include "Tessellor/model/BeamModel.h"

#include <algorithm>
#include <cmath>

namespace tessellor::model {

namespace {
constexpr uint16_t kVirtualLedWord = 0x80;  // what the decoder writes for virtual edge LEDs
}

std::vector<FrameModel> ModelledFrames() {
    return {codec::FrameModelNamed(kSmallFrame), codec::FrameModelNamed(kLargeFrame)};
}

FrameModel CoarseFrame() {
    FrameModel coarse = codec::FrameModelNamed(kLargeFrame);
    coarse.name = "E65-coarse";
    coarse.description = "65-inch 7-beam frame at about 7.5 mm per LED, format E (modelled, not a preset)";
    coarse.geometry.ledsX = 188;
    coarse.geometry.ledsY = 104;
    // Two thirds of the large frame's gaps keep the oblique beams at about its angles.
    coarse.geometry.gapX = 8;
    coarse.geometry.gapY = 7;
    return coarse;
}

std::vector<FrameModel> SpannedFrames() {
    std::vector<FrameModel> frames = ModelledFrames();
    frames.push_back(CoarseFrame());
    return frames;
}

BeamModel::BeamModel(const FrameModel& frame, double shadeFraction)
    : frame_(frame),
      shadeFraction_(shadeFraction),
      nX_(frame.geometry.ledsX + 2 * frame.extraX),
      nY_(frame.geometry.ledsY + 2 * frame.extraY),
      // The library's own measure: the diagonal spans every LED position, virtual ones included.
      mmPerLed_(frame.geometry.diagonal * 25.4 / std::sqrt(double(nX_) * nX_ + double(nY_) * nY_)) {}

double BeamModel::screenWidthMm() const { return frame_.geometry.ledsX * mmPerLed_; }
double BeamModel::screenHeightMm() const { return frame_.geometry.ledsY * mmPerLed_; }

bool BeamModel::XBeamExists(int i, int k) const {
    const int receiver = i + k * frame_.geometry.gapX;
    return i >= frame_.extraX && i < nX_ - frame_.extraX && receiver >= frame_.extraX && receiver < nX_ - frame_.extraX;
}

bool BeamModel::YBeamExists(int j, int k) const {
    // Y words run against y, so the receiver k * gap further along the row lies at position j - k * gap.
    const int receiver = j - k * frame_.geometry.gapY;
    return j >= frame_.extraY && j < nY_ - frame_.extraY && receiver >= frame_.extraY && receiver < nY_ - frame_.extraY;
}

std::vector<uint16_t> BeamModel::BeamWords(const std::vector<Finger>& fingers) const {
    std::vector<uint16_t> words;
    BeamWords(fingers, words);
    return words;
}

void BeamModel::BeamWords(const std::vector<Finger>& fingers, std::vector<uint16_t>& words) const {
    words.assign(wordCount(), kVirtualLedWord);
    const int half = frame_.geometry.beamsX / 2;
    for (int j = frame_.extraY; j < nY_ - frame_.extraY; ++j) {
        uint16_t word = 0;  // directions without a receiver read as blocked, as the decoder leaves them
        for (int k = -half; k <= half; ++k)
            if (YBeamExists(j, k)) word |= uint16_t(1u << BeamBit(k));
        words[YWordIndex(j)] = word;
    }
    for (int i = frame_.extraX; i < nX_ - frame_.extraX; ++i) {
        uint16_t word = 0;
        for (int k = -half; k <= half; ++k)
            if (XBeamExists(i, k)) word |= uint16_t(1u << BeamBit(k));
        words[XWordIndex(i)] = word;
    }
    for (const Finger& finger : fingers) ShadeFinger(finger, words);
}

std::vector<uint16_t> BeamModel::PhysicalWords(const std::vector<uint16_t>& words) const {
    std::vector<uint16_t> physical;
    physical.reserve(frame_.geometry.ledsX + frame_.geometry.ledsY);
    physical.insert(physical.end(), words.begin() + frame_.extraY, words.begin() + nY_ - frame_.extraY);
    physical.insert(physical.end(), words.begin() + nY_ + frame_.extraX, words.begin() + nY_ + nX_ - frame_.extraX);
    return physical;
}

bool BeamModel::Darkens(double lo, double hi, int index) const {
    // The band (index, index + 1) is dark when the shadow [lo, hi] covers at least shadeFraction of it
    // (any of it when the fraction is kAnyPart).
    const double covered = std::min(hi, index + 1.0) - std::max(lo, double(index));
    return shadeFraction_ > kAnyPart ? covered >= shadeFraction_ : covered > 0.0;
}

void BeamModel::ShadeFinger(const Finger& finger, std::vector<uint16_t>& words) const {
    const Point beam = ScreenToBeam(finger.screen);
    const double u = beam.x * nX_;
    const double v = beam.y * nY_;
    const double radius = finger.diameterMm / 2.0 / mmPerLed_;
    const int half = frame_.geometry.beamsX / 2;
    for (int k = -half; k <= half; ++k) {
        // X beams: the band coordinate f = u - v * a; over a disc it spans f(c) +- r * sqrt(1 + a^2).
        const double ax = double(frame_.geometry.gapX) * k / nY_;
        const double fx = u - v * ax;
        const double wx = radius * std::sqrt(1.0 + ax * ax);
        for (int i = std::max(int(std::floor(fx - wx)), 0); i <= std::min(int(fx + wx), nX_ - 1); ++i)
            if (XBeamExists(i, k) && Darkens(fx - wx, fx + wx, i))
                words[XWordIndex(i)] &= uint16_t(~(1u << BeamBit(k)));

        const double ay = double(frame_.geometry.gapY) * k / nX_;
        const double fy = v + u * ay;
        const double wy = radius * std::sqrt(1.0 + ay * ay);
        for (int j = std::max(int(std::floor(fy - wy)), 0); j <= std::min(int(fy + wy), nY_ - 1); ++j)
            if (YBeamExists(j, k) && Darkens(fy - wy, fy + wy, j))
                words[YWordIndex(j)] &= uint16_t(~(1u << BeamBit(k)));
    }
}

Point BeamModel::ScreenToBeam(Point screen) const {
    // Inverse of the library's output mapping: margin removal, then mirroring.
    double x = (screen.x - 0.5) * (nX_ - 2.0 * frame_.extraX) / nX_ + 0.5;
    double y = (screen.y - 0.5) * (nY_ - 2.0 * frame_.extraY) / nY_ + 0.5;
    if (frame_.flipX) x = 1.0 - x;
    if (frame_.flipY) y = 1.0 - y;
    return {x, y};
}

Point BeamModel::BeamToScreen(Point beam) const {
    double x = frame_.flipX ? 1.0 - beam.x : beam.x;
    double y = frame_.flipY ? 1.0 - beam.y : beam.y;
    x = (x - 0.5) * nX_ / (nX_ - 2.0 * frame_.extraX) + 0.5;
    y = (y - 0.5) * nY_ / (nY_ - 2.0 * frame_.extraY) + 0.5;
    return {x, y};
}

Point BeamModel::ScreenToMm(Point screen) const { return {screen.x * screenWidthMm(), screen.y * screenHeightMm()}; }

Point BeamModel::MmToScreen(Point mm) const { return {mm.x / screenWidthMm(), mm.y / screenHeightMm()}; }

double BeamModel::DistanceMm(Point a, Point b) const {
    const Point ma = ScreenToMm(a);
    const Point mb = ScreenToMm(b);
    return std::hypot(ma.x - mb.x, ma.y - mb.y);
}

double BeamModel::EdgeDistanceMm(Point screen) const {
    const Point mm = ScreenToMm(screen);
    return std::min({mm.x, mm.y, screenWidthMm() - mm.x, screenHeightMm() - mm.y});
}

}  // namespace tessellor::model
