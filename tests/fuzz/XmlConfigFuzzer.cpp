// The configuration file parser on any bytes: the file is loaded as the service and the builder load it,
// read, written and saved, and the saved file loaded again. Beyond what the sanitizers catch, it stops on
// a document parsed deeper than the nesting limit (the probe that guards TinyXML's recursion missed a
// way to nest) and on a saved file that does not load (the store wrote a file it refuses to read).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "ZelSource/config/ZelXmlDocument.h"
#include "ZelSource/config/ZelXmlNesting.h"

using namespace ZelSource;

namespace {

// The input as a file without touching a disk: a memory file reopened through /proc.
struct Scratch {
    Scratch() {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0) std::abort();
        input = "/proc/self/fd/" + std::to_string(fd);
        const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        char folder[64];
        std::snprintf(folder, sizeof folder, "%s/xmlfuzz.XXXXXX", shm);
        if (!mkdtemp(folder)) std::abort();
        saved = std::string(folder) + "/Configuration.xml";
    }
    int fd = -1;
    std::string input;
    std::string saved;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

// Deepest element of the parsed tree, walked without recursion.
size_t TreeDepth(const std::string& file) {
    TiXmlDocument document;
    if (!document.LoadFile(file.c_str())) return 0;  // only called on a file that ZelXmlDocument parsed
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> open{{&document, 0}};
    while (!open.empty()) {
        auto [node, depth] = open.back();
        open.pop_back();
        if (node->ToElement() && depth > deepest) deepest = depth;
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            open.emplace_back(child, depth + (child->ToElement() ? 1 : 0));
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The log stays off (its default); PushTag prints to the standard output when it finds nothing.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& scratch = TheScratch();
    if (ftruncate(scratch.fd, 0) != 0 || pwrite(scratch.fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    ZelXmlDocument document;
    if (!document.Load(scratch.input)) return 0;
    // Parsed by TinyXML after the probe let it: it must not have nested deeper than the probe found.
    // (TinyXML parses the same text again here; the text is small, its recursion is not a danger.)
    if (size < 65536 && TreeDepth(scratch.input) > kDeepestXmlNesting) std::abort();

    document.GetString("Configuration:Version", ZelText(L"2.0.0.0"), 0);
    document.GetIntA("INFO:BLOBS:MAXNUMBER", 0, 0);
    document.CountTags("Configuration");
    if (document.PushTag("Configuration", 0)) document.SetInt("Fuzz:Value", 7, 0);
    document.SetString("Configuration:Fuzz", ZelText(L"<&\"'>"), 0);
    if (!document.Save(scratch.saved)) return 0;
    ZelXmlDocument again;
    if (!again.Load(scratch.saved)) {
        std::fprintf(stderr, "saved file does not load: %s\n", again.LastLoadError().c_str());
        std::abort();
    }
    return 0;
}
