#include "ZelSource/config/ZelXmlNesting.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Each step below follows the TinyXML 2.6 parser function named in its comment, so that the probe stops,
// jumps and nests exactly where the parser does. Where the parser would fail, the probe stops: a parse
// that fails goes no deeper. Where the probe is unsure it errs towards deeper (duplicate attributes, which
// the parser refuses, are not looked for).

namespace ZelSource {

namespace {

// Bytes a UTF-8 lead byte stands for, as TinyXML's table has them (0xC0, 0xC1 and 0xF5 up count as one).
int Utf8Length(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 1;
}

bool IsWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r'; }
bool IsAlpha(unsigned char c) { return c >= 127 || std::isalpha(c); }
bool IsAlphaNum(unsigned char c) { return c >= 127 || std::isalnum(c); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

class NestingProbe {
public:
    NestingProbe(bool utf8, size_t limit) : utf8_(utf8), limit_(limit) {}

    // TiXmlDocument::Parse, from the byte order mark check on.
    ZelXmlProbeResult Document(const char* p, bool encodingUnknown) {
        ZelXmlProbeResult result;
        if (!*p) return result;
        if (encodingUnknown && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            utf8_ = true;
            encodingUnknown = false;
        }
        result.whole = true;
        p = SkipWhiteSpace(p);
        while (p && *p) {
            Kind kind = Identify(p);
            if (kind == Kind::None) {
                result.whole = false;  // text after the last node: TinyXML stops here without an error
                break;
            }
            std::string encoding;
            const char* after = kind == Kind::Element ? Element(p) : Other(kind, p, &encoding);
            if (!after) {
                result.whole = false;
                break;
            }
            if (encodingUnknown && kind == Kind::Declaration) {
                encodingUnknown = false;
                const char* e = encoding.c_str();
                utf8_ = *e == 0 || StringEqual(e, "UTF-8", true) || StringEqual(e, "UTF8", true);
            }
            p = SkipWhiteSpace(after);
        }
        result.deepest = deepest_;
        return result;
    }

private:
    enum class Kind { None, Declaration, Comment, Cdata, Unknown, Element };

    // TiXmlBase::SkipWhiteSpace: in UTF-8 also byte order marks and two other three-byte marks.
    const char* SkipWhiteSpace(const char* p) const {
        if (!p || !*p) return nullptr;
        for (;;) {
            if (utf8_ && (std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 || std::memcmp(p, "\xEF\xBF\xBE", 3) == 0 ||
                          std::memcmp(p, "\xEF\xBF\xBF", 3) == 0)) {
                p += 3;
            } else if (*p && IsWhiteSpace(*p)) {
                ++p;
            } else {
                return p;
            }
        }
    }

    // TiXmlBase::StringEqual: tag is a prefix of p.
    static bool StringEqual(const char* p, const char* tag, bool ignoreCase) {
        if (!p || !*p) return false;
        for (; *tag; ++p, ++tag) {
            if (!*p) return false;
            if (ignoreCase ? AsciiLower(*p) != AsciiLower(*tag) : *p != *tag) return false;
        }
        return true;
    }

    // TiXmlBase::ReadName: null unless a name starts here.
    static const char* ReadName(const char* p) {
        if (!p || !*p || !(IsAlpha(static_cast<unsigned char>(*p)) || *p == '_')) return nullptr;
        while (*p && (IsAlphaNum(static_cast<unsigned char>(*p)) || std::strchr("_-.:", *p))) ++p;
        return p;
    }

    // TiXmlBase::GetEntity: a character reference runs to the next ";" anywhere after it, provided that
    // everything between that ";" and the last "x" (or "#") before it is a digit.
    const char* GetEntity(const char* p, std::string* value) const {
        if (p[1] == '#' && p[2]) {
            const bool hex = p[2] == 'x';
            if (hex && !p[3]) return nullptr;
            const char* end = std::strchr(p + (hex ? 3 : 2), ';');
            if (!end) return nullptr;
            unsigned long code = 0;
            unsigned long weight = 1;
            for (const char* q = end - 1; *q != (hex ? 'x' : '#'); --q, weight *= hex ? 16 : 10) {
                const char c = *q;
                if (c >= '0' && c <= '9')
                    code += weight * static_cast<unsigned long>(c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    code += weight * static_cast<unsigned long>(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F')
                    code += weight * static_cast<unsigned long>(c - 'A' + 10);
                else
                    return nullptr;
            }
            // Only the declaration's encoding is kept, and it is read before UTF-8 is known: one byte.
            if (value) value->push_back(static_cast<char>(code));
            return end + 1;
        }
        static const struct {
            const char* text;
            char character;
        } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& named : kNamed) {
            const size_t length = std::strlen(named.text);
            if (std::strncmp(named.text, p, length) == 0) {
                if (value) value->push_back(named.character);
                return p + length;
            }
        }
        if (value) value->push_back(*p);
        return p + 1;
    }

    // TiXmlBase::GetChar: in UTF-8 a lead byte takes the bytes after it, whatever they are.
    const char* GetChar(const char* p, std::string* value) const {
        const int length = utf8_ ? Utf8Length(static_cast<unsigned char>(*p)) : 1;
        if (length == 1) {
            if (*p == '&') return GetEntity(p, value);
            if (value) value->push_back(*p);
            return p + 1;
        }
        if (value)
            for (int i = 0; p[i] && i < length; ++i) value->push_back(p[i]);
        return p + length;
    }

    // TiXmlBase::ReadText up to endTag; null when the text runs to the end.
    const char* ReadText(const char* p, bool trimWhiteSpace, const char* endTag, std::string* value) const {
        if (trimWhiteSpace) p = SkipWhiteSpace(p);
        while (p && *p && !StringEqual(p, endTag, false)) {
            if (trimWhiteSpace && IsWhiteSpace(*p))
                ++p;
            else
                p = GetChar(p, value);
        }
        if (p && *p) p += std::strlen(endTag);
        return (p && *p) ? p : nullptr;
    }

    // TiXmlNode::Identify.
    Kind Identify(const char* p) const {
        p = SkipWhiteSpace(p);
        if (!p || *p != '<') return Kind::None;
        if (StringEqual(p, "<?xml", true)) return Kind::Declaration;
        if (StringEqual(p, "<!--", false)) return Kind::Comment;
        if (StringEqual(p, "<![CDATA[", false)) return Kind::Cdata;
        if (StringEqual(p, "<!", false)) return Kind::Unknown;
        if (IsAlpha(static_cast<unsigned char>(p[1])) || p[1] == '_') return Kind::Element;
        return Kind::Unknown;
    }

    // The nodes that hold no elements.
    const char* Other(Kind kind, const char* p, std::string* encoding) const {
        switch (kind) {
            case Kind::Declaration:
                return Declaration(p, encoding);
            case Kind::Comment:
                return Comment(p);
            case Kind::Cdata:
                return Cdata(p);
            default:
                return Unknown(p);
        }
    }

    // TiXmlDeclaration::Parse: only the values of version, encoding and standalone are read as quoted.
    const char* Declaration(const char* p, std::string* encoding) const {
        p = SkipWhiteSpace(p);
        if (!p || !StringEqual(p, "<?xml", true)) return nullptr;
        p += 5;
        while (p && *p) {
            if (*p == '>') return p + 1;
            p = SkipWhiteSpace(p);
            if (!p || !*p) break;
            if (StringEqual(p, "encoding", true)) {
                encoding->clear();
                p = Attribute(p, encoding);
            } else if (StringEqual(p, "version", true) || StringEqual(p, "standalone", true)) {
                p = Attribute(p, nullptr);
            } else {
                while (*p && *p != '>' && !IsWhiteSpace(*p)) ++p;
            }
        }
        return nullptr;
    }

    // TiXmlAttribute::Parse.
    const char* Attribute(const char* p, std::string* value) const {
        p = SkipWhiteSpace(p);
        if (!p || !*p) return nullptr;
        p = ReadName(p);
        if (!p || !*p) return nullptr;
        p = SkipWhiteSpace(p);
        if (!p || *p != '=') return nullptr;
        p = SkipWhiteSpace(p + 1);
        if (!p || !*p) return nullptr;
        if (*p == '\'') return ReadText(p + 1, false, "'", value);
        if (*p == '"') return ReadText(p + 1, false, "\"", value);
        while (*p && !IsWhiteSpace(*p) && *p != '/' && *p != '>') {
            if (*p == '\'' || *p == '"') return nullptr;
            if (value) value->push_back(*p);
            ++p;
        }
        return p;
    }

    // TiXmlComment::Parse: byte by byte to "-->", entities and encoding ignored.
    const char* Comment(const char* p) const {
        p = SkipWhiteSpace(p);
        if (!StringEqual(p, "<!--", false)) return nullptr;
        p += 4;
        while (*p && !StringEqual(p, "-->", false)) ++p;
        return *p ? p + 3 : nullptr;  // unclosed: the parser returns the end, which fails any parent alike
    }

    // TiXmlText::Parse of a CDATA section.
    const char* Cdata(const char* p) const {
        p += 9;  // "<![CDATA["
        while (*p && !StringEqual(p, "]]>", false)) ++p;
        return ReadText(p, false, "]]>", nullptr);
    }

    // TiXmlUnknown::Parse: to the next ">".
    const char* Unknown(const char* p) const {
        p = SkipWhiteSpace(p);
        if (!p || *p != '<') return nullptr;
        ++p;
        while (*p && *p != '>') ++p;
        return *p == '>' ? p + 1 : nullptr;  // unclosed: as for a comment
    }

    // TiXmlText::Parse of text between elements.
    const char* Text(const char* p) const {
        p = ReadText(p, true, "<", nullptr);
        return p ? p - 1 : nullptr;
    }

    // TiXmlElement::Parse with its TiXmlElement::ReadValue, the one pair that recurses in TinyXML: here the
    // open elements are a list, and a child element continues the loop instead of calling it again.
    const char* Element(const char* p) {
        struct Open {
            const char* name;
            size_t length;
        };
        std::vector<Open> open;
        for (;;) {
            // The start tag of the element at p.
            p = SkipWhiteSpace(p);
            if (!p || *p != '<') return nullptr;
            p = SkipWhiteSpace(p + 1);
            const char* name = p;
            p = ReadName(p);
            if (!p || !*p) return nullptr;
            open.push_back({name, static_cast<size_t>(p - name)});
            if (open.size() > deepest_) deepest_ = open.size();
            if (deepest_ > limit_) return nullptr;
            bool hasContent = false;
            for (;;) {  // attributes up to "/>" or ">"
                p = SkipWhiteSpace(p);
                if (!p || !*p) return nullptr;
                if (*p == '/') {
                    if (p[1] != '>') return nullptr;
                    p += 2;
                    break;
                }
                if (*p == '>') {
                    ++p;
                    hasContent = true;
                    break;
                }
                p = Attribute(p, nullptr);
                if (!p || !*p) return nullptr;
            }
            // The content of the innermost open element, and the end tags that close elements, until a
            // child element starts (next turn of the outer loop) or the outermost element is closed.
            bool childStarts = false;
            while (!childStarts) {
                if (hasContent) {
                    p = SkipWhiteSpace(p);
                    while (p && *p) {
                        if (*p != '<') {
                            p = Text(p);
                        } else if (StringEqual(p, "</", false)) {
                            break;
                        } else {
                            Kind kind = Identify(p);
                            if (kind == Kind::None) return nullptr;
                            if (kind == Kind::Element) {
                                childStarts = true;
                                break;
                            }
                            std::string unused;
                            p = Other(kind, p, &unused);
                        }
                        p = SkipWhiteSpace(p);
                    }
                    if (childStarts) break;
                    if (!p || !*p) return nullptr;
                    const Open& element = open.back();
                    if (!StringEqual(p, "</", false) || std::strncmp(p + 2, element.name, element.length) != 0)
                        return nullptr;
                    p = SkipWhiteSpace(p + 2 + element.length);
                    if (!p || *p != '>') return nullptr;
                    ++p;
                }
                open.pop_back();
                if (open.empty()) return p;
                hasContent = true;  // back in the parent's content, after the child just closed
                p = SkipWhiteSpace(p);
                if (!p || !*p) return nullptr;
                // p is where the parent's content goes on; skip the white space step at its start again
                // (a no-op on text that starts without it).
            }
        }
    }

    bool utf8_;
    const size_t limit_;
    size_t deepest_ = 0;
};

}  // namespace

ZelXmlProbeResult ZelXmlProbeText(const char* text, ZelXmlProbeEncoding encoding, size_t limit) {
    NestingProbe probe(false, limit);
    return probe.Document(text, encoding == ZelXmlProbeEncoding::AsDeclared);
}

}  // namespace ZelSource
