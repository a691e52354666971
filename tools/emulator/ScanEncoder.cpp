/*
 * Turns a set of fingers into one scan payload for the configured frame. Configure must run first,
 * and it drops any earlier model. For a camera frame it only works out the screen size; otherwise
 * it builds a beam model from EffectiveModel once Servable accepts the figures. Encode then either
 * computes beam words, applies the configured beam faults and encodes them, or builds a camera
 * packet. In the camera case, each finger keeps its camera identity across calls until it is
 * lifted.
 */
#include "tools/emulator/ScanEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "Tessellor/include/Tessellor.h"
#include "Tessellor/codec/PayloadEncoder.h"
#include "tools/emulator/CameraPacket.h"

namespace skyplate::emulator {

namespace {

constexpr int kMaxIdentities = 48;
constexpr double kMmPerInch = 25.4;

// The figures the encoders and the core library can take: the beam word area holds 1024 LEDs, beams
// are odd and at most 15, and the diagonal must give a pitch.
bool Servable(const tessellor::codec::FrameModel& m, std::string& problem) {
    const auto& g = m.geometry;
    // In 64 bits: the sum of INT_MAX LEDs must not wrap round into a small number.
    const int64_t words = int64_t{g.ledsX} + g.ledsY + 2 * (int64_t{m.extraX} + m.extraY);
    // For example, 300 by 200 LEDs with 10 and 5 extra need 300 + 200 + 2 × 15 = 530 words.
    const bool counts = g.ledsX > 0 && g.ledsY > 0 && m.extraX >= 0 && m.extraY >= 0 && words <= TESSELLOR_MAX_WORDS;
    // Beams 7/7 pass, while 8/8 or 7/9 fail.
    const bool beams = g.beamsX == g.beamsY && g.beamsX > 0 && g.beamsX <= 15 && g.beamsX % 2 == 1;
    const bool gaps = g.gapX >= 0 && g.gapY >= 0 && g.gapX <= 1024 && g.gapY <= 1024;
    if (counts && beams && gaps && g.diagonal > 0) return true;
    problem = "the configuration block describes no frame the emulator can scan (LEDs " + std::to_string(g.ledsX) +
              " x " + std::to_string(g.ledsY) + ", beams " + std::to_string(g.beamsX) + "/" + std::to_string(g.beamsY) +
              ")";
    return false;
}

uint16_t Scaled(double fraction) {
    // Clamps to 0..1 before scaling, so a position off the screen lands on its edge; 0.5 gives
    // half of kCameraFullRange, rounded.
    return static_cast<uint16_t>(std::lround(std::min(1.0, std::max(0.0, fraction)) * kCameraFullRange));
}

}  // namespace

bool ScanEncoder::Configure(const FrameSettings& settings, std::string& problem) {
    camera_ = settings.preset.camera;
    // Dropped first, so a refused configuration leaves no model and Encode then empties the
    // payload.
    model_.reset();
    if (camera_) {
        // A 16:9 screen of the configured diagonal.
        const double diagonalMm = (settings.config.lcdSize ? settings.config.lcdSize : 55) * kMmPerInch;
        cameraWidthMm_ = diagonalMm * 16.0 / std::hypot(16.0, 9.0);
        cameraHeightMm_ = diagonalMm * 9.0 / std::hypot(16.0, 9.0);
        return true;
    }
    const auto model = EffectiveModel(settings);
    if (!Servable(model, problem)) return false;
    model_ = std::make_unique<tessellor::model::BeamModel>(model);
    beamFaults_ = settings.beamFaults;
    return true;
}

void ScanEncoder::Encode(const std::vector<FingerPosition>& fingers, std::vector<uint8_t>& payload) {
    if (camera_) return EncodeCamera(fingers, payload);
    if (!model_) {
        payload.clear();
        return;
    }
    fingers_.clear();
    for (const FingerPosition& f : fingers) fingers_.push_back({{f.x, f.y}, f.diameterMm});
    model_->BeamWords(fingers_, words_);
    ApplyBeamFaults(beamFaults_, *model_, words_, flickerRandom_);
    tessellor::codec::EncodeScanPayload(model_->frame().geometry, model_->PhysicalWords(words_), payload);
}

uint8_t ScanEncoder::CameraIdentity(int fingerId) {
    auto known = identities_.find(fingerId);
    if (known != identities_.end()) return known->second;
    // A new finger takes the lowest identity no other finger holds, so with 0 and 2 held it gets
    // 1.
    std::set<uint8_t> used;
    for (const auto& entry : identities_) used.insert(entry.second);
    uint8_t identity = 0;
    while (used.count(identity) && identity < kMaxIdentities - 1) ++identity;
    identities_[fingerId] = identity;
    return identity;
}

void ScanEncoder::EncodeCamera(const std::vector<FingerPosition>& fingers, std::vector<uint8_t>& payload) {
    // Fingers that were lifted give their identities back.
    for (auto it = identities_.begin(); it != identities_.end();) {
        bool down =
            std::any_of(fingers.begin(), fingers.end(), [&](const FingerPosition& f) { return f.id == it->first; });
        // Identities of lifted fingers are released before new ones are handed out, so they can be
        // reused in the same packet.
        it = down ? std::next(it) : identities_.erase(it);
    }
    std::vector<CameraTouch> touches;
    for (const FingerPosition& f : fingers) {
        // At most kCameraMaxTouches fingers are sent, taken in the order they are given.
        if (touches.size() == kCameraMaxTouches) break;
        // Touch width and height are the finger's diameter as a fraction of the screen's width and
        // height.
        touches.push_back({CameraIdentity(f.id), Scaled(f.x), Scaled(f.y), Scaled(f.diameterMm / cameraWidthMm_),
                           Scaled(f.diameterMm / cameraHeightMm_)});
    }
    payload = EncodeCameraPacket(touches);
}

}  // namespace skyplate::emulator
