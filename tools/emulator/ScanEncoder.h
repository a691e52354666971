#pragma once
// Fingers to the payload of one touch packet, as the frame's format carries them: through the beam model
// and the payload encoder of the frame's model for infrared frames, as a camera touch packet for camera
// frames.
//
// Not thread-safe; the emulated frame guards it with its lock.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Tessellor/model/BeamModel.h"
#include "tools/emulator/Fingers.h"
#include "tools/emulator/FrameSettings.h"

namespace skyplate::emulator {

class ScanEncoder {
public:
    // Takes the geometry the host will decode with (call again when the host rewrites it). False with a
    // reason when the figures describe no frame the encoders can serve; scans are then empty.
    bool Configure(const FrameSettings& settings, std::string& problem);
    // The payload of one scan; empty when the frame is not configured for scans.
    void Encode(const std::vector<FingerPosition>& fingers, std::vector<uint8_t>& payload);

private:
    void EncodeCamera(const std::vector<FingerPosition>& fingers, std::vector<uint8_t>& payload);
    uint8_t CameraIdentity(int fingerId);

    bool camera_ = false;
    double cameraWidthMm_ = 0;
    double cameraHeightMm_ = 0;
    std::unique_ptr<tessellor::model::BeamModel> model_;
    std::vector<tessellor::model::Finger> fingers_;  // reused per scan
    std::vector<uint16_t> words_;                    // reused per scan
    BeamFaults beamFaults_;
    std::mt19937 flickerRandom_{1};  // the same flicker pattern in every run
    std::map<int, uint8_t> identities_;              // camera touch identities of the fingers down, stable while down
};

}  // namespace skyplate::emulator
