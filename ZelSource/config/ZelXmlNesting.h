#pragma once
// How deeply TinyXML would nest elements while parsing a text, found without recursion.
//
// TinyXML parses an element inside its parent by calling itself, one stack frame chain per level: a file
// nested some tens of thousands deep ends the program with a stack overflow. Before the text is handed to
// it, this probe walks the text the way TinyXML's parser does (same tokens, same quirks: entities that
// jump to the next ";", UTF-8 lead bytes that swallow what follows, the declaration that switches the
// encoding), keeping the open elements on a counter instead of the stack.
#include <cstddef>

namespace ZelSource {

// The most elements nested in one another that a configuration or command file may have.
constexpr size_t kDeepestXmlNesting = 64;

// How TinyXML is asked to read the text: as by default (bytes until a byte order mark or a declaration
// says UTF-8), or byte by byte throughout (its legacy encoding).
enum class ZelXmlProbeEncoding { AsDeclared, Legacy };

struct ZelXmlProbeResult {
    size_t deepest = 0;  // the deepest element nesting reached, at most limit + 1
    // The parse would read every node of the text to its end: TinyXML reports no error for a document that
    // stops inside a declaration, comment or other markup, or before text after the last element.
    bool whole = false;
};

// Walks text (NUL-terminated, followed by at least four more NUL bytes, as TinyXML may step past the first
// one inside a UTF-8 sequence) as TinyXML parses it; stops as soon as the nesting exceeds limit.
ZelXmlProbeResult ZelXmlProbeText(const char* text, ZelXmlProbeEncoding encoding, size_t limit);

}  // namespace ZelSource
