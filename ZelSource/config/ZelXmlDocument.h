#pragma once
// A parsed XML file with a cursor: values are addressed by colon-separated element paths that start at the
// cursor ("Configuration:Version"). Used by one thread at a time; there is no lock and no file locking.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ZelSource/ZelText.h"

class TiXmlDocument;
class TiXmlNode;

namespace ZelSource {

// A configuration or command file is a few kilobytes; anything near this is not one. Load refuses larger
// files and Save never writes one.
constexpr long long kLargestXmlFile = 16 * 1024 * 1024;

// Why the last Load did or did not give a document.
enum class ZelXmlLoadOutcome {
    Parsed,
    Missing,     // no such file
    Unreadable,  // exists but is no regular file or cannot be opened or read
    Empty,       // holds nothing but white space
    Malformed,   // holds something that does not parse: broken XML, a NUL byte, elements nested deeper than
                 // kDeepestXmlNesting, or more than kLargestXmlFile bytes
};

class ZelXmlDocument {
public:
    ZelXmlDocument();
    ~ZelXmlDocument();
    ZelXmlDocument(const ZelXmlDocument&) = delete;  // the cursor points into the document
    ZelXmlDocument& operator=(const ZelXmlDocument&) = delete;

    // Parses the file into the document, replacing what it held (an empty document on failure), and puts the
    // cursor on the document. Creates no file. True when the file parsed.
    bool Load(const std::string& fileName);
    ZelXmlLoadOutcome LastLoadOutcome() const { return lastOutcome_; }
    const std::string& LastLoadError() const { return lastError_; }  // TinyXML's text and line, or the system's

    // Writes the document with TinyXML's writer into a temporary file beside the target and renames it over
    // the target, so that a failed write never leaves a half-written or emptied file. A document whose
    // indented form would exceed kLargestXmlFile is written without indentation; one that is too large even
    // so is not written. False on failure (logged); the target is then unchanged.
    bool Save(const std::string& fileName) const;
    // The temporary file's name: the target's, kSaveInfix and six random letters or digits
    // ("Configuration.xml.saving-Ab3xYz"). An interrupted save leaves it behind; the infix keeps the
    // pattern away from the names people give copies ("Configuration.xml.backup", ".orig01").
    static constexpr const char* kSaveInfix = ".saving-";
    // Whether name (a file name without folder) is such a temporary of the target named base.
    static bool IsSaveTemporaryOf(const std::string& name, const std::string& base);

    // Wide access: values are UTF-16 text converted to and from the UTF-8 of the document. In a path every
    // ":" ends a component; an empty component stands for the name " ". Index selects among namesakes of the
    // last component, counted from 0.

    // Number of nodes named like the last component, from the node the path leads to along its siblings.
    int32_t CountTags(const std::string& path) const;
    // Writes the value ("%i", "%f" or the text) below the cursor, creating what is missing; index -1 appends a
    // whole new chain. Returns the number of cursor children named like the first component minus 1, or -1 when
    // the path has a component that cannot be an element name (nothing is written then).
    int32_t SetString(const std::string& path, const ZelText& value, int32_t index);
    int32_t SetFloat(const std::string& path, double value, int32_t index);
    int32_t SetInt(const std::string& path, int32_t value, int32_t index);
    // Reads the element's text (cut to 1023 UTF-16 code units); the default when the element is missing, empty
    // or starts with something other than text. GetString keeps the default's flag.
    ZelText GetString(const std::string& path, const ZelText& defaultValue, int32_t index) const;
    // Decimal real, rounded to float; 0 when the text holds no number.
    float GetFloat(const std::string& path, double defaultValue, int32_t index) const;
    // Integer with the base taken from the text ("0x" hexadecimal, leading "0" octal); 0 when no digits.
    int32_t GetInt(const std::string& path, int32_t defaultValue, int32_t index) const;
    // Moves the cursor to the index-th child element named like the path up to its first ":" (prints
    // "PushTag - tag not found\n" and stays when there is none).
    bool PushTag(const std::string& path, int32_t index);
    // Moves the cursor to its parent and returns the new depth (0 and the document at the top).
    int32_t PopTag();
    int32_t Depth() const { return depth_; }

    // Narrow access for command files: values are bytes, stored and read without conversion; empty path
    // components are skipped; index selects among namesakes of the FIRST component, later components use
    // their first namesake; reads keep at most 1023 bytes. Results as in the wide access.
    int32_t SetStringA(const std::string& path, const std::string& value, int32_t index);
    int32_t SetFloatA(const std::string& path, double value, int32_t index);
    int32_t SetIntA(const std::string& path, int32_t value, int32_t index);
    std::string GetStringA(const std::string& path, const std::string& defaultValue, int32_t index) const;
    float GetFloatA(const std::string& path, double defaultValue, int32_t index) const;
    int32_t GetIntA(const std::string& path, int32_t defaultValue, int32_t index) const;

private:
    // Wide paths keep empty components as " " and index their last component; narrow paths skip empty
    // components and index their first.
    enum class PathStyle { Wide, Narrow };
    ZelXmlLoadOutcome Parse(std::string text);
    bool ParseAs(const std::string& text, int encoding);  // a TiXmlEncoding; sets the outcome on failure
    bool WriteWithinLimit(FILE* file, const std::string& fileName, bool& tooLarge) const;
    static bool IsIndexed(PathStyle style, size_t component, size_t count);
    bool FindText(const std::string& path, int32_t index, PathStyle style, std::string& text) const;
    int32_t Write(const std::string& path, std::string text, int32_t index, PathStyle style);

    std::unique_ptr<TiXmlDocument> document_;
    TiXmlNode* cursor_;
    int32_t depth_ = 0;
    ZelXmlLoadOutcome lastOutcome_ = ZelXmlLoadOutcome::Missing;
    std::string lastError_;
};

}  // namespace ZelSource
