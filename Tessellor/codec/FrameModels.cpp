/*
 * Holds the table of known frame models and the lookups over it. The table is built once and
 * returned by reference, and the other functions filter, search or copy it. LargeFrameModels
 * derives scaled copies whose format and fix are judged again through KeyOf, FormatOf and FixOf,
 * which read only the geometry. A change to a model's LED counts can therefore change how the
 * decoder reads it. FormatName gives the short label that reports and benchmark names use.
 */
#include "Tessellor/codec/FrameModels.h"

#include <stdexcept>

namespace tessellor::codec {

namespace {

// The blob distance of a frame's default effects block.
constexpr float kJumpLimit = 50.0f;

}  // namespace

// The table is a function-local static built on first call, so the references and pointers that
// FrameModelNamed and FindFrameModel hand out stay valid for the rest of the program.
const std::vector<FrameModel>& FrameModels() {
    // name, description, {diagonal, ledsX, ledsY, beamsX, beamsY, gapX, gapY}, extraX, extraY, format, flipX,
    // flipY, jump limit, camera. The 21.5-inch panel reports 22 inches: what its frame's LCD_SIZE holds.
    static const std::vector<FrameModel> models = {
        {"A21",
         "21.5-inch 5-beam frame, format A (direction bitmaps)",
         {22.0f, 92, 52, 5, 5, 4, 4},
         1,
         1,
         ScanFormat::A,
         1,
         1,
         kJumpLimit,
         false},
        {"B26",
         "26-inch 7-beam frame, format B (interleaved bitmaps)",
         {26.0f, 87, 51, 7, 7, 13, 9},
         1,
         1,
         ScanFormat::B,
         1,
         1,
         kJumpLimit,
         false},
        {"C27",
         "27-inch 7-beam frame, format C (inverted receiver bytes), gap 14",
         {27.0f, 110, 62, 7, 7, 14, 14},
         2,
         1,
         ScanFormat::C,
         1,
         1,
         kJumpLimit,
         false},
        {"C24",
         "24-inch 7-beam frame, format C, gap 16",
         {24.0f, 100, 56, 7, 7, 16, 16},
         1,
         1,
         ScanFormat::C,
         1,
         1,
         kJumpLimit,
         false},
        {"D19",
         "19-inch 5-beam 89 x 51 frame, format D (one byte per LED)",
         {19.0f, 89, 51, 5, 5, 3, 3},
         1,
         1,
         ScanFormat::D,
         1,
         1,
         kJumpLimit,
         false},
        {"D24",
         "24-inch 7-beam frame, format D with rotated bytes",
         {24.0f, 104, 58, 7, 7, 10, 10},
         1,
         1,
         ScanFormat::D,
         1,
         1,
         kJumpLimit,
         false},
        {"D21",
         "21-inch 7-beam frame, format D, unmirrored",
         {21.0f, 92, 52, 7, 7, 9, 8},
         1,
         1,
         ScanFormat::D,
         0,
         0,
         kJumpLimit,
         false},
        {"D20",
         "20-inch 7-beam frame, format D, mirrored in y",
         {20.0f, 88, 50, 7, 7, 9, 8},
         0,
         0,
         ScanFormat::D,
         0,
         1,
         kJumpLimit,
         false},
        {"D23",
         "23-inch 7-beam frame, format D with reordered bits",
         {23.0f, 100, 56, 7, 7, 12, 20},
         1,
         1,
         ScanFormat::D,
         0,
         1,
         kJumpLimit,
         false},
        {"D19R",
         "19-inch 7-beam 72 x 58 frame, format D as receiver bytes",
         {19.0f, 72, 58, 7, 7, 8, 7},
         1,
         1,
         ScanFormat::D,
         0,
         0,
         kJumpLimit,
         false},
        {"D17R",
         "17-inch 7-beam 65 x 52 frame, format D as receiver bytes",
         {17.0f, 65, 52, 7, 7, 7, 6},
         1,
         1,
         ScanFormat::D,
         0,
         0,
         kJumpLimit,
         false},
        {"E65-5",
         "65-inch 5-beam frame, format E (run-length receiver bytes)",
         {65.0f, 288, 162, 5, 5, 8, 8},
         2,
         2,
         ScanFormat::E5,
         0,
         0,
         kJumpLimit,
         false},
        {"E65-7",
         "65-inch 7-beam frame, format E",
         {65.0f, 288, 162, 7, 7, 12, 10},
         2,
         2,
         ScanFormat::E7,
         0,
         0,
         kJumpLimit,
         false},
        {"F55",
         "55-inch 15-beam fast frame, format F",
         {55.0f, 240, 135, 15, 15, 4, 4},
         1,
         1,
         ScanFormat::F,
         1,
         1,
         kJumpLimit,
         false},
        {"W32",
         "32-inch 9-beam frame that sends plain 16-bit words",
         {32.0f, 140, 80, 9, 9, 5, 5},
         1,
         1,
         ScanFormat::PlainWords,
         1,
         1,
         kJumpLimit,
         false},
        // A camera frame has no beams; its size is what the configuration program shows for it.
        {"CAM55",
         "55-inch camera frame; scans are camera touch packets",
         {55.0f, 0, 0, 0, 0, 0, 0},
         0,
         0,
         ScanFormat::Unchanged,
         1,
         1,
         kJumpLimit,
         true},
    };
    // Entries stay in table order, since callers list presets in that order.
    return models;
}

// Returns copies in table order, keeping each model whose camera flag is false; with this table
// that is fifteen of the sixteen entries, every one but CAM55.
std::vector<FrameModel> InfraredFrameModels() {
    std::vector<FrameModel> infrared;
    for (const FrameModel& model : FrameModels())
        if (!model.camera) infrared.push_back(model);
    return infrared;
}

// A linear search that returns the first model whose name matches exactly, case included; the
// pointer points into the static table.
const FrameModel* FindFrameModel(const std::string& name) {
    for (const FrameModel& model : FrameModels())
        if (model.name == name) return &model;
    return nullptr;
}

const FrameModel& FrameModelNamed(const std::string& name) {
    const FrameModel* model = FindFrameModel(name);
    // The message quotes the requested name, so a mistyped preset in a test shows up in the
    // exception text.
    if (model == nullptr) throw std::out_of_range("no frame model \"" + name + "\"");
    return *model;
}

// Every infrared model is tried at 288 by 163 LEDs. The scaled copy is kept only when its key
// still maps to the same format and the same fix as the original. Otherwise the unscaled model is
// kept, because its format or fix is recognised by its exact counts and scaling would make the
// decoder read a different frame. The result has one entry per infrared model either way.
std::vector<FrameModel> LargeFrameModels() {
    // 288 by 163 keeps the partial bytes of format B within their start bits.
    constexpr int kLedsX = 288, kLedsY = 163;
    std::vector<FrameModel> large;
    for (const FrameModel& model : InfraredFrameModels()) {
        FrameModel scaled = model;
        scaled.geometry.ledsX = kLedsX;
        scaled.geometry.ledsY = kLedsY;
        // Both keys come from the geometry alone, so only the LED counts differ between them.
        const ModelKey before = KeyOf(model.geometry), after = KeyOf(scaled.geometry);
        // Models recognised by their LED counts keep them.
        const bool sameModel = FormatOf(before) == FormatOf(after) && FixOf(before) == FixOf(after);
        // E65-5, for example, goes from 288 by 162 to 288 by 163 and is kept scaled only if its
        // key still gives format E5 with the same fix.
        large.push_back(sameModel ? scaled : model);
    }
    return large;
}

// Both E variants share the label "E", so the name alone does not tell 5-beam from 7-beam.
const char* FormatName(ScanFormat format) {
    switch (format) {
        case ScanFormat::A:
            return "A";
        case ScanFormat::B:
            return "B";
        case ScanFormat::C:
            return "C";
        case ScanFormat::D:
            return "D";
        case ScanFormat::E5:
        case ScanFormat::E7:
            return "E";
        case ScanFormat::F:
            return "F";
        case ScanFormat::PlainWords:
            return "plain words";
        // Unchanged, and any value outside the enumerators, falls through to "none".
        case ScanFormat::Unchanged:
            break;
    }
    return "none";
}

}  // namespace tessellor::codec
