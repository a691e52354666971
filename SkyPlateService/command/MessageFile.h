#pragma once
// The command tool's request and result file, Data/Message.xml, through the configuration store's narrow
// text access. Keys such as "INFO:BLOBS:MAXNUMBER" name the root INFO, its child BLOBS and that one's
// child MAXNUMBER; every read and write uses the first element of each name. A write replaces an existing
// element's text or creates what is missing, appending new elements in the order they are written.
#include <cstdint>
#include <string>

#include "ZelSource/config/ZelXmlDocument.h"

namespace skyplate::service::command {

class MessageFile {
public:
    static constexpr const char* kFileName = "Message.xml";

    // The file "Message.xml" in the data folder of the current directory.
    MessageFile();
    // Any file; for tests.
    explicit MessageFile(std::string path) : path_(std::move(path)) {}

    // Parses the file. Creates nothing: a file that is missing or does not parse leaves an empty document,
    // and the caller must then not save it over the file.
    bool Load();
    // Replaces the file at once (written beside it, then renamed), so that a failed save leaves the
    // previous file whole. False on failure (logged).
    bool Save() const;
    // Why the last Load failed, for the log: "missing", "malformed: <parser's text>", ...
    std::string LoadProblem() const;
    const std::string& Path() const { return path_; }

    // Missing keys read as 0 or as the fallback text; text that holds no number reads as 0.
    int32_t Int(const char* key) const { return document_.GetIntA(key, 0, 0); }
    uint8_t Byte(const char* key) const { return static_cast<uint8_t>(Int(key)); }  // the low 8 bits
    float Real(const char* key) const { return document_.GetFloatA(key, 0.0, 0); }
    std::string Text(const char* key, const std::string& fallback) const {
        return document_.GetStringA(key, fallback, 0);
    }

    void SetInt(const char* key, int32_t value) { document_.SetIntA(key, value, 0); }    // "%i"
    void SetReal(const char* key, double value) { document_.SetFloatA(key, value, 0); }  // "%f"
    void SetText(const char* key, const std::string& value) { document_.SetStringA(key, value, 0); }

private:
    std::string path_;
    ZelSource::ZelXmlDocument document_;
};

}  // namespace skyplate::service::command
