#include "ZelSource/config/ZelXmlDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/config/ZelKeyPath.h"
#include "ZelSource/config/ZelValueText.h"
#include "ZelSource/config/ZelXmlNesting.h"

namespace ZelSource {

namespace {
constexpr size_t kLongestValue = 1023;  // what a read keeps, in UTF-16 code units or bytes
// TinyXML may step up to three bytes past the end of the text inside a UTF-8 sequence: the text it parses
// is followed by this many NUL bytes.
constexpr size_t kTextPadding = 8;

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

// Opens without blocking on a FIFO and never reads a directory. A file beyond the size limit is no
// configuration: it is Malformed (kept aside by the store), not Unreadable.
int OpenRegularFile(const std::string& fileName, ZelXmlLoadOutcome& outcome, std::string& error, off_t& size) {
    int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        outcome = (errno == ENOENT || errno == ENOTDIR) ? ZelXmlLoadOutcome::Missing : ZelXmlLoadOutcome::Unreadable;
        error = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        outcome = ZelXmlLoadOutcome::Unreadable;
        error = "not a regular file";
    } else if (info.st_size > kLargestXmlFile) {
        outcome = ZelXmlLoadOutcome::Malformed;
        error = "larger than " + std::to_string(kLargestXmlFile) + " bytes";
    } else {
        size = info.st_size;
        return fd;
    }
    close(fd);
    return -1;
}

// The whole file, or false with the system's reason.
bool ReadAll(int fd, off_t size, std::string& text, std::string& error) {
    text.reserve(static_cast<size_t>(size) + kTextPadding);  // the parser's padding goes on without a copy
    text.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t got = read(fd, &text[done], text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0) break;  // shrank meanwhile
        done += static_cast<size_t>(got);
    }
    text.resize(done);
    return true;
}

// Nothing but white space up to the first NUL, after a UTF-8 byte order mark if there is one.
bool IsBlank(const char* text) {
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    for (; *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

// TinyXML writes a declaration's values between double quotes as they are, and reads them back with
// entities and UTF-8 sequences decoded: a value with a double quote, an ampersand or a byte beyond ASCII
// would be written into a file that no longer parses. Real values ("1.0", "UTF-8", "yes") have none.
// TinyXML also takes a declaration inside an element.
bool DeclarationValuesWriteBack(const TiXmlDeclaration& declaration) {
    for (const char* value : {declaration.Version(), declaration.Encoding(), declaration.Standalone()}) {
        for (const char* c = value; *c; ++c) {
            const unsigned char byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '&') return false;
        }
    }
    return true;
}

// The next node after node in document order, none after the last: a walk that needs neither recursion
// nor memory of its own, for trees of hundreds of thousands of nodes.
const TiXmlNode* NextInDocumentOrder(const TiXmlNode* node, const TiXmlNode* root) {
    if (node->FirstChild()) return node->FirstChild();
    for (; node && node != root; node = node->Parent())
        if (node->NextSibling()) return node->NextSibling();
    return nullptr;
}

bool DeclarationWritesBack(const TiXmlDocument& document) {
    for (const TiXmlNode* node = &document; node; node = NextInDocumentOrder(node, &document)) {
        const TiXmlDeclaration* declaration = node->ToDeclaration();
        if (declaration && !DeclarationValuesWriteBack(*declaration)) return false;
    }
    return true;
}

// What TinyXML's file reader does before parsing: every CR LF and lone CR becomes LF.
void NormalizeLineEnds(std::string& text) {
    size_t out = 0;
    for (size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

mode_t ModeForSavedFile(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) == 0) return info.st_mode & 07777;
    return kCreatedFileMode;
}
}  // namespace

ZelXmlDocument::ZelXmlDocument() : document_(new TiXmlDocument()), cursor_(document_.get()) {}

ZelXmlDocument::~ZelXmlDocument() = default;

bool ZelXmlDocument::Load(const std::string& fileName) {
    document_->Clear();
    lastError_.clear();
    off_t size = 0;
    int fd = OpenRegularFile(fileName, lastOutcome_, lastError_, size);
    if (fd >= 0) {
        std::string text;
        bool read = ReadAll(fd, size, text, lastError_);
        close(fd);
        lastOutcome_ = read ? Parse(std::move(text)) : ZelXmlLoadOutcome::Unreadable;
    }
    if (lastOutcome_ != ZelXmlLoadOutcome::Parsed) document_->Clear();  // no half-parsed tree
    cursor_ = document_.get();
    depth_ = 0;
    return lastOutcome_ == ZelXmlLoadOutcome::Parsed;
}

ZelXmlLoadOutcome ZelXmlDocument::Parse(std::string text) {
    // TinyXML reads text up to its first NUL and would take a file that starts with one for an empty file;
    // no configuration holds one.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        lastError_ = "a NUL byte at offset " + std::to_string(nul);
        return ZelXmlLoadOutcome::Malformed;
    }
    NormalizeLineEnds(text);
    text.append(kTextPadding, '\0');
    if (ParseAs(text, TIXML_DEFAULT_ENCODING)) return ZelXmlLoadOutcome::Parsed;
    if (lastOutcome_ == ZelXmlLoadOutcome::Empty) {
        // TinyXML calls any text without markup empty; only white space is.
        if (IsBlank(text.c_str())) return ZelXmlLoadOutcome::Empty;
        lastError_ = "text without any element";
        return ZelXmlLoadOutcome::Malformed;
    }
    // A declaration that promises UTF-8 makes TinyXML stumble over bytes that are not UTF-8. Such a file is
    // read byte by byte instead: its text then reads with replacement characters rather than not at all.
    std::string firstError = lastError_;
    if (ParseAs(text, TIXML_ENCODING_LEGACY)) return ZelXmlLoadOutcome::Parsed;
    lastError_ = firstError;
    return ZelXmlLoadOutcome::Malformed;
}

bool ZelXmlDocument::ParseAs(const std::string& text, int encoding) {
    // TinyXML parses nested elements by recursion: the nesting is measured before it may go deep.
    const ZelXmlProbeEncoding probe =
        encoding == TIXML_ENCODING_LEGACY ? ZelXmlProbeEncoding::Legacy : ZelXmlProbeEncoding::AsDeclared;
    const ZelXmlProbeResult shape = ZelXmlProbeText(text.c_str(), probe, kDeepestXmlNesting);
    if (shape.deepest > kDeepestXmlNesting) {
        lastOutcome_ = ZelXmlLoadOutcome::Malformed;
        lastError_ = "elements nested deeper than " + std::to_string(kDeepestXmlNesting);
        return false;
    }
    document_->Clear();
    document_->Parse(text.c_str(), nullptr, static_cast<TiXmlEncoding>(encoding));
    if (!document_->Error()) {
        // TinyXML reports no error for a document cut short in a declaration or comment, nor for text after
        // the last element: the next save would lose what it did not read.
        if (!shape.whole) {
            lastOutcome_ = ZelXmlLoadOutcome::Malformed;
            lastError_ = "cut short, or text after the last element";
            return false;
        }
        if (!DeclarationWritesBack(*document_)) {
            lastOutcome_ = ZelXmlLoadOutcome::Malformed;
            lastError_ = "a declaration value that cannot be written back";
            return false;
        }
        return true;
    }
    lastOutcome_ = document_->ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY ? ZelXmlLoadOutcome::Empty
                                                                                 : ZelXmlLoadOutcome::Malformed;
    lastError_ = TinyXmlError(*document_);
    return false;
}

bool ZelXmlDocument::IsSaveTemporaryOf(const std::string& name, const std::string& base) {
    const std::string prefix = base + kSaveInfix;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool ZelXmlDocument::Save(const std::string& fileName) const {
    std::string temporary = fileName + kSaveInfix + "XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        ZEL_EXCEPTION_ERR(L"Saving %ls failed", ZelUtf8ToWide(fileName).c_str());
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    bool tooLarge = false;
    bool written = file && fchmod(fd, ModeForSavedFile(fileName)) == 0 && WriteWithinLimit(file, fileName, tooLarge) &&
                   std::fflush(file) == 0 && fsync(fd) == 0;
    written = (file ? std::fclose(file) : close(fd)) == 0 && written;
    if (written && std::rename(temporary.c_str(), fileName.c_str()) == 0) return true;
    int error = errno;
    unlink(temporary.c_str());
    errno = error;
    if (!tooLarge) ZEL_EXCEPTION_ERR(L"Saving %ls failed", ZelUtf8ToWide(fileName).c_str());
    return false;
}

// TinyXML's writer indents every element by four blanks a level and ends it with a line break: a file
// written without them (or by a key path thousands deep) grows on every save, past what Load accepts.
// Such a document is written as one line instead, and not at all when even that is too large.
bool ZelXmlDocument::WriteWithinLimit(FILE* file, const std::string& fileName, bool& tooLarge) const {
    if (!document_->SaveFile(file) || std::fflush(file) != 0) return false;
    const long indented = std::ftell(file);
    if (indented >= 0 && indented <= kLargestXmlFile) return true;
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    document_->Accept(&printer);
    if (printer.Size() > static_cast<size_t>(kLargestXmlFile)) {
        tooLarge = true;
        ZEL_EXCEPTION(
            L"Saving %ls refused: it would be %zu bytes, more than the %lld bytes that a configuration "
            L"file may have",
            ZelUtf8ToWide(fileName).c_str(), printer.Size(), kLargestXmlFile);
        return false;
    }
    ZEL_INFO(L"Saving %ls without indentation: indented it would be %ld bytes, more than %lld",
             ZelUtf8ToWide(fileName).c_str(), indented, kLargestXmlFile);
    std::rewind(file);
    return ftruncate(fileno(file), 0) == 0 && std::fwrite(printer.CStr(), 1, printer.Size(), file) == printer.Size();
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
    if (components.size() > kMostKeyPathComponents) return false;  // no such element can have been written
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
    if (components.size() > kMostKeyPathComponents) {
        ZEL_EXCEPTION(L"Configuration path [%ls] has %zu components, more than %zu: nothing written",
                      ZelUtf8ToWide(path).c_str(), components.size(), kMostKeyPathComponents);
        return -1;
    }
    if (static_cast<size_t>(depth_) + components.size() > kDeepestXmlNesting) {
        ZEL_EXCEPTION(L"Configuration path [%ls] would nest elements deeper than %zu: nothing written",
                      ZelUtf8ToWide(path).c_str(), kDeepestXmlNesting);
        return -1;
    }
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
        TiXmlElement* found =
            index == -1 ? nullptr
                        : NthChildElement(node, components[j], IsIndexed(style, j, components.size()) ? index : 0);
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

std::string ZelXmlDocument::GetStringA(const std::string& path, const std::string& defaultValue, int32_t index) const {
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
