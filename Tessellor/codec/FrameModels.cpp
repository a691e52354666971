#include "Tessellor/codec/FrameModels.h"

#include "Tessellor/src/scan_model.h"

namespace tessellor::codec {

const std::vector<KnownFrameModel> &KnownFrameModels() {
    // name, {diagonal, ledsX, ledsY, beamsX, beamsY, gapX, gapY}, extraX, extraY, flipX, flipY
    static const std::vector<KnownFrameModel> models = {
        {"A 21.5in 5-beam", {21.5f, 92, 52, 5, 5, 4, 4}, 1, 1, 1, 1},
        {"B 26in 7-beam gap 13", {26.0f, 87, 51, 7, 7, 13, 9}, 1, 1, 1, 1},
        {"C 27in 7-beam gap 14", {27.0f, 110, 62, 7, 7, 14, 14}, 2, 1, 1, 1},
        {"C 24in 7-beam gap 16", {24.0f, 100, 56, 7, 7, 16, 16}, 1, 1, 1, 1},
        {"D 19in 5-beam 89x51", {19.0f, 89, 51, 5, 5, 3, 3}, 1, 1, 1, 1},
        {"D 24in 7-beam rotated", {24.0f, 104, 58, 7, 7, 10, 10}, 1, 1, 1, 1},
        {"D 21in 7-beam rotated", {21.0f, 92, 52, 7, 7, 9, 8}, 1, 1, 0, 0},
        {"D 20in 7-beam rotated", {20.0f, 88, 50, 7, 7, 9, 8}, 0, 0, 0, 1},
        {"D 23in 7-beam gap 12/20", {23.0f, 100, 56, 7, 7, 12, 20}, 1, 1, 0, 1},
        {"D 19in 7-beam 72x58 receivers", {19.0f, 72, 58, 7, 7, 8, 7}, 1, 1, 0, 0},
        {"D 17in 7-beam 65x52 receivers", {17.0f, 65, 52, 7, 7, 7, 6}, 1, 1, 0, 0},
        {"E 65in 5-beam", {65.0f, 288, 162, 5, 5, 8, 8}, 2, 2, 0, 0},
        {"E 65in 7-beam", {65.0f, 288, 162, 7, 7, 12, 10}, 2, 2, 0, 0},
        {"F 55in 15-beam", {55.0f, 240, 135, 15, 15, 4, 4}, 1, 1, 1, 1},
        {"plain words 32in 9-beam", {32.0f, 140, 80, 9, 9, 5, 5}, 1, 1, 1, 1},
    };
    return models;
}

namespace {

ModelKey KeyOf(const FrameGeometry &g) {
    return {g.diagonal, g.ledsX, g.ledsY, g.beamsX, g.beamsY, g.gapX, g.gapY, true};
}

}  // namespace

std::vector<KnownFrameModel> LargeFrameModels() {
    // 288 by 163 keeps the partial bytes of format B within their start bits.
    constexpr int kLedsX = 288, kLedsY = 163;
    std::vector<KnownFrameModel> large;
    for (const KnownFrameModel &model : KnownFrameModels()) {
        KnownFrameModel scaled = model;
        scaled.geometry.ledsX = kLedsX;
        scaled.geometry.ledsY = kLedsY;
        const ModelKey before = KeyOf(model.geometry), after = KeyOf(scaled.geometry);
        // Models recognised by their LED counts keep them.
        const bool sameModel = FormatOf(before) == FormatOf(after) && FixOf(before) == FixOf(after);
        large.push_back(sameModel ? scaled : model);
    }
    return large;
}

}  // namespace tessellor::codec
