#include "ZelSource/config/ZelXmlDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZelSource/ZelLog.h"
#include "ZelSource/config/ZelKeyPath.h"
#include "ZelSource/config/ZelValueText.h"

namespace ZelSource {

namespace {
constexpr size_t kLongestValue = 1023;  // what a read keeps, in UTF-16 code units or bytes
// A configuration or command file is a few kilobytes; anything near this is not one, and TinyXML would try
// to hold all of it in memory at once.
constexpr off_t kLargestFile = 16 * 1024 * 1024;

// The index-th child element of that name, counted from 0 as TinyXML does (a negative index gives the first).
TiXmlElement* NthChildElement(TiXmlNode* parent, const std::string& name, int32_t index) {
    TiXmlElement* child = parent->FirstChildElement(name);
    for (int32_t i = 0; child && i < index; ++i) child = child->NextSiblingElement(name);
    return child;
}

int32_t CountNamesakes(TiXmlNode* parent, const std::string& name) {
    int32_t count = 0;
    for (TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name)) ++count;
    return count;
}

// New elements components[from..] each the only child of the one before, the text below the last.
TiXmlElement* BuildChain(const std::vector<std::string>& components, size_t from, const std::string& text) {
    TiXmlElement* top = new TiXmlElement(components[from]);
    TiXmlElement* last = top;
    for (size_t k = from + 1; k < components.size(); ++k) {
        TiXmlElement* next = new TiXmlElement(components[k]);
        last->LinkEndChild(next);
        last = next;
    }
    last->LinkEndChild(new TiXmlText(text));
    return top;
}

std::string TinyXmlError(const TiXmlDocument& document) {
    std::string text = document.ErrorDesc();
    if (document.ErrorRow() > 0) text += " at line " + std::to_string(document.ErrorRow());
    return text;
}

// Opens without blocking on a FIFO and never hands TinyXML a directory, whose size it cannot take.
FILE* OpenRegularFile(const std::string& fileName, ZelXmlLoadOutcome& outcome, std::string& error) {
    int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        outcome = (errno == ENOENT || errno == ENOTDIR) ? ZelXmlLoadOutcome::Missing : ZelXmlLoadOutcome::Unreadable;
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    outcome = ZelXmlLoadOutcome::Unreadable;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (info.st_size > kLargestFile) {
        error = "larger than " + std::to_string(kLargestFile) + " bytes";
    } else if (FILE* file = fdopen(fd, "rb")) {
        return file;
    } else {
        error = std::strerror(errno);
    }
    close(fd);
    return nullptr;
}

mode_t ModeForSavedFile(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) == 0) return info.st_mode & 07777;
    return 0644;
}
}  // namespace

ZelXmlDocument::ZelXmlDocument() : document_(new TiXmlDocument()), cursor_(document_.get()) {}

ZelXmlDocument::~ZelXmlDocument() = default;

bool ZelXmlDocument::Load(const std::string& fileName) {
    document_->Clear();
    lastError_.clear();
    if (FILE* file = OpenRegularFile(fileName, lastOutcome_, lastError_)) {
        lastOutcome_ = Parse(file);
        std::fclose(file);
    }
    if (lastOutcome_ != ZelXmlLoadOutcome::Parsed) document_->Clear();  // no half-parsed tree
    cursor_ = document_.get();
    depth_ = 0;
    return lastOutcome_ == ZelXmlLoadOutcome::Parsed;
}

ZelXmlLoadOutcome ZelXmlDocument::Parse(FILE* file) {
    if (document_->LoadFile(file)) return ZelXmlLoadOutcome::Parsed;
    if (document_->ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) return ZelXmlLoadOutcome::Empty;
    // A declaration that promises UTF-8 makes TinyXML stumble over bytes that are not UTF-8. Such a file is
    // read byte by byte instead: its text then reads with replacement characters rather than not at all.
    lastError_ = TinyXmlError(*document_);
    if (document_->LoadFile(file, TIXML_ENCODING_LEGACY)) return ZelXmlLoadOutcome::Parsed;
    return ZelXmlLoadOutcome::Malformed;
}

bool ZelXmlDocument::Save(const std::string& fileName) const {
    std::string temporary = fileName + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        ZEL_EXCEPTION_ERR(L"Saving %ls failed", ZelUtf8ToWide(fileName).c_str());
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    bool written = file && fchmod(fd, ModeForSavedFile(fileName)) == 0 && document_->SaveFile(file) &&
                   std::fflush(file) == 0 && fsync(fd) == 0;
    written = (file ? std::fclose(file) : close(fd)) == 0 && written;
    if (written && std::rename(temporary.c_str(), fileName.c_str()) == 0) return true;
    int error = errno;
    unlink(temporary.c_str());
    errno = error;
    ZEL_EXCEPTION_ERR(L"Saving %ls failed", ZelUtf8ToWide(fileName).c_str());
    return false;
}

int32_t ZelXmlDocument::CountTags(const std::string& path) const {
    std::vector<std::string> components = SplitKeyPath(path);
    if (components.empty()) return 0;
    const TiXmlNode* node = cursor_;
    for (const std::string& name : components) {
        node = node->FirstChild(name);  // any kind of node whose value is the name
        if (!node) return 0;
    }
    int32_t count = 0;
    for (; node; node = node->NextSibling())
        if (node->ValueStr() == components.back()) ++count;
    return count;
}

bool ZelXmlDocument::FindText(const std::string& path, int32_t index, PathStyle style, std::string& text) const {
    std::vector<std::string> components =
        style == PathStyle::Wide ? SplitKeyPath(path) : SplitKeyPathSkippingEmpty(path);
    TiXmlNode* node = cursor_;
    for (size_t j = 0; j < components.size(); ++j) {
        node = NthChildElement(node, components[j], IsIndexed(style, j, components.size()) ? index : 0);
        if (!node) return false;
    }
    const TiXmlNode* first = components.empty() ? nullptr : node->FirstChild();
    const TiXmlText* textNode = first ? first->ToText() : nullptr;
    if (!textNode) return false;
    text = textNode->ValueStr();
    return true;
}

int32_t ZelXmlDocument::Write(const std::string& path, std::string text, int32_t index, PathStyle style) {
    std::vector<std::string> components =
        style == PathStyle::Wide ? SplitKeyPath(path) : SplitKeyPathSkippingEmpty(path);
    if (components.empty()) return -1;
    for (const std::string& name : components) {
        if (!IsWritableElementName(name)) {
            ZEL_EXCEPTION(L"Configuration path [%ls] holds a name that cannot be an element, nothing written",
                          ZelUtf8ToWide(path).c_str());
            return -1;
        }
    }
    text.resize(std::strlen(text.c_str()));  // a value ends at its first NUL, which XML cannot hold
    TiXmlNode* node = cursor_;
    for (size_t j = 0; j < components.size(); ++j) {
        TiXmlElement* found = index == -1 ? nullptr
                                          : NthChildElement(node, components[j],
                                                            IsIndexed(style, j, components.size()) ? index : 0);
        if (!found) {
            node->LinkEndChild(BuildChain(components, j, text));
            break;
        }
        node = found;
        if (j + 1 == components.size()) {
            found->Clear();  // text and child elements alike
            found->LinkEndChild(new TiXmlText(text));
        }
    }
    return CountNamesakes(cursor_, components.front()) - 1;
}

bool ZelXmlDocument::IsIndexed(PathStyle style, size_t component, size_t count) {
    return style == PathStyle::Wide ? component + 1 == count : component == 0;
}

int32_t ZelXmlDocument::SetString(const std::string& path, const ZelText& value, int32_t index) {
    return Write(path, ZelWideToUtf8(value.text), index, PathStyle::Wide);
}

int32_t ZelXmlDocument::SetFloat(const std::string& path, double value, int32_t index) {
    return Write(path, ZelWideToUtf8(RealValueText(value)), index, PathStyle::Wide);
}

int32_t ZelXmlDocument::SetInt(const std::string& path, int32_t value, int32_t index) {
    return Write(path, ZelWideToUtf8(IntValueText(value)), index, PathStyle::Wide);
}

ZelText ZelXmlDocument::GetString(const std::string& path, const ZelText& defaultValue, int32_t index) const {
    std::string text;
    if (!FindText(path, index, PathStyle::Wide, text)) return defaultValue;
    return ZelText(CutToUtf16Units(ZelUtf8ToWide(text), kLongestValue), defaultValue.flag);
}

float ZelXmlDocument::GetFloat(const std::string& path, double defaultValue, int32_t index) const {
    std::string text;
    if (!FindText(path, index, PathStyle::Wide, text)) return RoundToFloat(defaultValue);
    return ReadRealValue(CutToUtf16Units(ZelUtf8ToWide(text), kLongestValue));
}

int32_t ZelXmlDocument::GetInt(const std::string& path, int32_t defaultValue, int32_t index) const {
    std::string text;
    if (!FindText(path, index, PathStyle::Wide, text)) return defaultValue;
    return ReadIntValue(CutToUtf16Units(ZelUtf8ToWide(text), kLongestValue));
}

bool ZelXmlDocument::PushTag(const std::string& path, int32_t index) {
    size_t colon = path.find(':', 1);  // a ":" that is not the first character
    TiXmlElement* element = NthChildElement(cursor_, colon == std::string::npos ? path : path.substr(0, colon), index);
    if (!element) {
        std::fputs("PushTag - tag not found\n", stdout);
        return false;
    }
    cursor_ = element;
    ++depth_;
    return true;
}

int32_t ZelXmlDocument::PopTag() {
    if (depth_ <= 0) {
        cursor_ = document_.get();
        depth_ = 0;
        return 0;
    }
    cursor_ = cursor_->Parent();
    return --depth_;
}

int32_t ZelXmlDocument::SetStringA(const std::string& path, const std::string& value, int32_t index) {
    return Write(path, value, index, PathStyle::Narrow);
}

int32_t ZelXmlDocument::SetFloatA(const std::string& path, double value, int32_t index) {
    return Write(path, RealValueTextA(value), index, PathStyle::Narrow);
}

int32_t ZelXmlDocument::SetIntA(const std::string& path, int32_t value, int32_t index) {
    return Write(path, IntValueTextA(value), index, PathStyle::Narrow);
}

std::string ZelXmlDocument::GetStringA(const std::string& path, const std::string& defaultValue,
                                       int32_t index) const {
    std::string text;
    if (!FindText(path, index, PathStyle::Narrow, text)) return defaultValue;
    return text.substr(0, kLongestValue);
}

float ZelXmlDocument::GetFloatA(const std::string& path, double defaultValue, int32_t index) const {
    std::string text;
    if (!FindText(path, index, PathStyle::Narrow, text)) return RoundToFloat(defaultValue);
    return ReadRealValueA(text.substr(0, kLongestValue));
}

int32_t ZelXmlDocument::GetIntA(const std::string& path, int32_t defaultValue, int32_t index) const {
    std::string text;
    if (!FindText(path, index, PathStyle::Narrow, text)) return defaultValue;
    return ReadIntValueA(text.substr(0, kLongestValue));
}

}  // namespace ZelSource
