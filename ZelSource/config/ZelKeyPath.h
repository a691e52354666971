#pragma once
// Colon-separated element paths of the configuration store.
#include <string>
#include <vector>

namespace ZelSource {

// The most components a key path may have. Settings are a few levels deep; a longer path is a mistake
// (each level of a written chain indents the file further).
constexpr size_t kMostKeyPathComponents = 16;

// Every ":" ends a component; an empty component (leading or trailing colon, two colons in a row) stands for
// the one-character name " ". The empty path has no components.
std::vector<std::string> SplitKeyPath(const std::string& path);
// The same, but empty components are skipped ("a::b" is "a", "b").
std::vector<std::string> SplitKeyPathSkippingEmpty(const std::string& path);
// Whether TinyXML can read an element of this name back: a letter, "_" or non-ASCII byte first, then also
// digits, "-" and ".". Writing any other name would leave a file that no longer parses.
bool IsWritableElementName(const std::string& name);

}  // namespace ZelSource
