/*
 * Gives tests a scratch folder that removes itself, and small helpers that read, write and split
 * whole files by line.
 */
#include "tests/support/Files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace skyplate::tests {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp replaces the six X's in place with a unique name and makes the folder.
    char pattern[] = "/tmp/sp.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder under /tmp");
    path_ = pattern;
    chmod(path_.c_str(), 0755);  // programs a test starts as another user read it too
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Errors are ignored, so a folder that cannot be fully removed never throws from the
    // destructor.
    fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::error_code ignored;
    // A bare file name has an empty parent; the error that gives is ignored.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary) << text;
}

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat, not stat, so a dangling link still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the empty piece after a final newline: "a\nb\n" gives {"a", "b"}, and "" gives
    // no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(text)) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

size_t CountLinesWith(const std::string& text, const std::string& part) { return LinesWith(text, part).size(); }

}  // namespace skyplate::tests
