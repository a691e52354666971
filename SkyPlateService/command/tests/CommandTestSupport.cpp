/*
 * Test bench for the command tool. It switches the process into a work folder that holds a Data
 * subfolder, so that MessageFile's default file lies in the data folder of the current directory,
 * and restores the previous directory on destruction. Helpers write Message.xml as raw text and
 * read it back as text or through MessageFile. They also list every leaf key in document order
 * with its value, so tests can check both the values and the order in which keys were written.
 */
#include "SkyPlateService/command/tests/CommandTestSupport.h"

#include <tinyxml.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace skyplate::service::command::testing {

namespace {

// Builds colon keys as MessageFile names them. Only elements without child elements become keys,
// so "INFO:COMMAND" is listed but "INFO" is not, and a repeated name is listed once per element.
void CollectKeys(const TiXmlElement* element, const std::string& prefix, std::vector<std::string>& keys) {
    std::string path = prefix.empty() ? element->ValueStr() : prefix + ":" + element->ValueStr();
    if (element->FirstChildElement() == nullptr) keys.push_back(path);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        CollectKeys(child, path, keys);
}

}  // namespace

CommandBench::CommandBench() {
    std::filesystem::create_directories(work_ / "Data");
    // The current directory is process-wide; the one saved here is what the destructor returns to.
    previousDirectory_ = std::filesystem::current_path().string();
    std::filesystem::current_path(work_.Path());
}

CommandBench::~CommandBench() { std::filesystem::current_path(previousDirectory_); }

// The temporary stream is flushed and closed at the end of the statement, before any later read.
void CommandBench::WriteMessage(const std::string& xml) const { std::ofstream(MessagePath()) << xml; }

std::string CommandBench::MessageText() const {
    std::ifstream in(MessagePath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CommandBench::MessageExists() const { return std::filesystem::exists(MessagePath()); }

std::unique_ptr<MessageFile> CommandBench::Result() const {
    auto message = std::make_unique<MessageFile>(MessagePath());
    // A failed load fails the test and shows the file's text, but the message is still returned.
    EXPECT_TRUE(message->Load()) << MessageText();
    return message;
}

std::vector<std::string> CommandBench::KeyValues() const {
    std::unique_ptr<MessageFile> message = Result();
    std::vector<std::string> keyValues;
    // A missing key and an empty one both read as "", so "KEY=" can mean either.
    for (const std::string& key : KeyOrder()) keyValues.push_back(key + "=" + message->Text(key.c_str(), ""));
    return keyValues;
}

std::vector<std::string> CommandBench::KeyOrder() const {
    TiXmlDocument document;
    std::vector<std::string> keys;
    // MessageFile offers no way to list elements, so the file is parsed again here with TinyXML.
    if (!document.LoadFile(MessagePath())) {
        ADD_FAILURE() << "Message.xml does not parse: " << MessageText();
        return keys;
    }
    for (const TiXmlElement* root = document.FirstChildElement(); root; root = root->NextSiblingElement())
        CollectKeys(root, "", keys);
    return keys;
}

void CommandBench::ExpectFinished(const char* status) const {
    std::unique_ptr<MessageFile> message = Result();
    // A finished run leaves INFO:COMMAND at "0". The "<missing>" fallback makes an absent key fail
    // visibly instead of matching.
    EXPECT_EQ(message->Text("INFO:COMMAND", "<missing>"), "0");
    EXPECT_EQ(message->Text("INFO:STATUS", "<missing>"), status);
}

}  // namespace skyplate::service::command::testing
