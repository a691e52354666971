/*
 * Splits key paths at every colon and checks element names byte by byte, without decoding UTF-8.
 */
#include "ZelSource/config/ZelKeyPath.h"

namespace ZelSource {

namespace {
std::vector<std::string> Split(const std::string& path, bool keepEmpty) {
    std::vector<std::string> components;
    // Without this return, an empty path would yield one empty component, which becomes " " when
    // empty components are kept.
    if (path.empty()) return components;
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        // "a::b" yields "a", then the empty text between the colons, then "b"; a trailing colon
        // yields one last empty component.
        std::string component = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!component.empty())
            components.push_back(component);
        else if (keepEmpty)
            components.push_back(" ");
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return components;
}

bool IsAsciiLetter(unsigned char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
}  // namespace

std::vector<std::string> SplitKeyPath(const std::string& path) { return Split(path, true); }

std::vector<std::string> SplitKeyPathSkippingEmpty(const std::string& path) { return Split(path, false); }

bool IsWritableElementName(const std::string& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(name[i]);
        // Any byte of 0x80 or above passes in any position, so every byte of a multi-byte UTF-8
        // character is accepted.
        bool allowed = IsAsciiLetter(ch) || ch == '_' || ch >= 0x80;
        if (i > 0) allowed = allowed || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace ZelSource
