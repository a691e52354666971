/*
 * Binds a MessageFile to one path, passes load and save through to the XML document, and turns the
 * document's last load outcome into a short text for the log.
 */
#include "SkyPlateService/command/MessageFile.h"

#include "ZelSource/ZelPath.h"

namespace skyplate::service::command {

using ZelSource::ZelXmlLoadOutcome;

// The default path is resolved once, here, and kept for every later Load and Save.
MessageFile::MessageFile() : path_(ZelSource::ZelResolvePath(kFileName, false)) {}

bool MessageFile::Load() { return document_.Load(path_); }

bool MessageFile::Save() const { return document_.Save(path_); }

std::string MessageFile::LoadProblem() const {
    // Parsed means no problem and gives the empty text. Only unreadable and malformed files add
    // the parser's own message.
    switch (document_.LastLoadOutcome()) {
        case ZelXmlLoadOutcome::Parsed:
            return "";
        case ZelXmlLoadOutcome::Missing:
            return "missing";
        case ZelXmlLoadOutcome::Empty:
            return "empty";
        case ZelXmlLoadOutcome::Unreadable:
            return "unreadable: " + document_.LastLoadError();
        case ZelXmlLoadOutcome::Malformed:
            return "malformed: " + document_.LastLoadError();
    }
    // Reached only by an outcome value outside the listed cases.
    return "";
}

}  // namespace skyplate::service::command
