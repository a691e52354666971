#pragma once
// Scratch folders and whole-file helpers for tests.
#include <string>
#include <vector>

namespace skyplate::tests {

// A fresh folder under /tmp (short, so that socket paths inside it fit), readable by every user, removed
// with its content. Throws when no folder can be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    std::string path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes the bytes, making the folders on the way.
void WriteFile(const std::string& path, const std::string& text);
// A shell script: "#!/bin/sh", the body, executable.
void WriteScript(const std::string& path, const std::string& body);
// True when anything (a link too) stands at the path.
bool Exists(const std::string& path);

std::vector<std::string> Lines(const std::string& text);
// The lines that contain the part, and how many there are.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part);
size_t CountLinesWith(const std::string& text, const std::string& part);

}  // namespace skyplate::tests
