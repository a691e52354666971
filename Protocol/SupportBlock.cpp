/*
 * Reads and writes the support block's description and derives the sensing technology from it.
 * Technology splits the result of DescriptionFields, which in turn splits DescriptionText. A
 * description with no zero byte is therefore split over all 38 bytes.
 */
#include "Protocol/SupportBlock.h"

#include <algorithm>

namespace skyplate::protocol {

std::string SupportBlock::DescriptionText() const {
    auto end = std::find(description.begin(), description.end(), 0);
    return std::string(description.begin(), end);
}

void SupportBlock::SetDescriptionText(const std::string& text) {
    description.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), kDescriptionLength - 1), description.begin());
}

std::vector<std::string> SupportBlock::DescriptionFields() const {
    std::vector<std::string> fields;
    std::string text = DescriptionText();
    size_t start = 0;
    // After the last colon, start passes the end by one and the loop stops. Thus "camera::x" gives
    // "camera" and "x", and "" gives no field.
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

SensingTechnology SupportBlock::Technology() const {
    std::vector<std::string> fields = DescriptionFields();
    return !fields.empty() && fields.front() == "camera" ? SensingTechnology::Camera : SensingTechnology::Infrared;
}

}  // namespace skyplate::protocol
