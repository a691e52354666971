// The store over its file: first start without a file, the write-back at destruction, files that do not
// parse or are not UTF-8, and the driver version number read at service start.
#include "ZelSource/config/ZelConfigOnXML.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"

#include "ZelSource/config/ZelDriverVersion.h"

namespace ZelSource {
namespace {

using skyplate::tests::Exists;
using skyplate::tests::ReadFile;
using skyplate::tests::TempFolder;
using skyplate::tests::WriteFile;

class ZelConfigOnXMLTest : public ::testing::Test {
protected:
    std::string ConfigFile() const { return folder_.File("Configuration.xml"); }
    TempFolder folder_;
};

TEST_F(ZelConfigOnXMLTest, WithoutAFileReadsGiveDefaultsAndTheValuesWrittenAreSavedAtDestruction) {
    {
        ZelConfigOnXML config(ConfigFile());
        EXPECT_TRUE(Exists(ConfigFile())) << "the missing file is created";
        EXPECT_EQ(0, config.Load()) << "an empty file does not parse";
        EXPECT_EQ(L"2.0.0.0", config.GetString("Configuration:Version", ZelText(L"2.0.0.0"), 0).text);
        EXPECT_EQ(5, config.GetInt("Configuration:Count", 5, 0));
        EXPECT_EQ(0, config.SetInt("Configuration:Count", 7, 0));
        EXPECT_EQ(0, config.SetFloat("Configuration:Scale", 0.5, 0));
    }
    EXPECT_EQ("<Configuration>\n    <Count>7</Count>\n    <Scale>0.500000</Scale>\n</Configuration>\n",
              ReadFile(ConfigFile()));
    ZelConfigOnXML again(ConfigFile());
    EXPECT_EQ(1, again.Load());
    EXPECT_EQ(7, again.GetInt("Configuration:Count", 5, 0));
    EXPECT_EQ(1, again.CountTags("Configuration:Scale"));
    EXPECT_TRUE(again.PushTag("Configuration", 0));
    EXPECT_FLOAT_EQ(0.5f, again.GetFloat("Scale", 0, 0));
    EXPECT_EQ(0, again.PopTag());
}

TEST_F(ZelConfigOnXMLTest, AFileThatDoesNotParseIsKeptAsideNotEmptied) {
    const std::string broken = "<Configuration><Version>2.1.0.0</Version><Tuio>";
    const std::string brokenToo = "<Configuration>oops</Other>";
    WriteFile(ConfigFile(), broken);
    WriteFile(ConfigFile() + ".unparsable", brokenToo);  // kept from an earlier start
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    {
        ZelConfigOnXML config(ConfigFile());
        EXPECT_EQ(L"d", config.GetString("Configuration:Version", ZelText(L"d"), 0).text);
        config.SetString("Configuration:Version", ZelText(L"3.0"), 0);
    }
    std::string lines = log.Finish();
    EXPECT_NE(std::string::npos, lines.find("Exception - Configuration file " + ConfigFile() + " does not parse"))
        << lines;
    EXPECT_NE(std::string::npos, lines.find("kept as " + ConfigFile() + ".unparsable.1")) << lines;
    EXPECT_EQ(broken, ReadFile(ConfigFile() + ".unparsable.1"));
    EXPECT_EQ(brokenToo, ReadFile(ConfigFile() + ".unparsable"));
    EXPECT_EQ("<Configuration>\n    <Version>3.0</Version>\n</Configuration>\n", ReadFile(ConfigFile()));
}

TEST_F(ZelConfigOnXMLTest, AnEmptyFileIsNotKeptAsideAndNotWrittenWhenNothingWasSet) {
    WriteFile(ConfigFile(), "\n");
    { ZelConfigOnXML config(ConfigFile()); }
    EXPECT_FALSE(Exists(ConfigFile() + ".unparsable"));
    EXPECT_EQ("\n", ReadFile(ConfigFile()));
}

TEST_F(ZelConfigOnXMLTest, APathThatIsNoFileIsLeftAloneAndReported) {
    std::filesystem::create_directory(ConfigFile());
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    {
        ZelConfigOnXML config(ConfigFile());
        EXPECT_EQ(0, config.Load());
        EXPECT_EQ(3, config.GetInt("Configuration:Count", 3, 0));
        config.SetInt("Configuration:Count", 4, 0);
    }
    std::string lines = log.Finish();
    EXPECT_NE(std::string::npos, lines.find("cannot be read (not a regular file)")) << lines;
    EXPECT_NE(std::string::npos, lines.find("left as it is")) << lines;
    EXPECT_TRUE(std::filesystem::is_directory(ConfigFile()));
}

TEST_F(ZelConfigOnXMLTest, TextThatIsNotUtf8ReadsWithReplacementCharacters) {
    const std::string cases[] = {
        "<Configuration><Name>a\xff" "b\xe2\x82</Name></Configuration>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration><Name>a\xff" "b\xe2\x82</Name></Configuration>",
    };
    for (const std::string& content : cases) {
        WriteFile(ConfigFile(), content);
        ZelConfigOnXML config(ConfigFile());
        EXPECT_EQ(1, config.Load()) << content;
        EXPECT_EQ(L"a\uFFFDb\uFFFD", config.GetString("Configuration:Name", ZelText(L""), 0).text) << content;
    }
}

TEST_F(ZelConfigOnXMLTest, AValueThatIsNoUnicodeIsWrittenWithAReplacementCharacter) {
    {
        ZelConfigOnXML config(ConfigFile());
        std::wstring value = L"x";
        value.push_back(static_cast<wchar_t>(0xD800));  // a lone surrogate half
        value.push_back(static_cast<wchar_t>(0x110000));
        value += L"y";
        config.SetString("Configuration:Name", ZelText(value), 0);
    }
    EXPECT_NE(std::string::npos, ReadFile(ConfigFile()).find("<Name>x\xef\xbf\xbd\xef\xbf\xbdy</Name>"));
}

TEST_F(ZelConfigOnXMLTest, DriverVersionIsMajorTimesTenPlusMinor) {
    struct Case {
        const char* content;  // nullptr: no file
        int expected;
    };
    const Case cases[] = {
        {"<Configuration><Version>2.1.0.0</Version></Configuration>", 21},
        {nullptr, 20},
        {"<Configuration><Version>3</Version></Configuration>", 0},
        {"<Configuration><Version>10.2b</Version></Configuration>", 102},
        {"<Configuration><Version>x.5</Version></Configuration>", 5},
        {"<Configuration><Version>99999999999.9</Version></Configuration>", INT32_MAX},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ConfigFile());
        if (c.content) WriteFile(ConfigFile(), c.content);
        ZelConfigOnXML config(ConfigFile());
        EXPECT_EQ(c.expected, ReadDriverVersion(config)) << (c.content ? c.content : "no file");
    }
}

TEST_F(ZelConfigOnXMLTest, DriverVersionIsLoggedAsMajorDotMinor) {
    WriteFile(ConfigFile(), "<Configuration><Version>2.1.0.0</Version></Configuration>");
    ZelConfigOnXML config(ConfigFile());
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    ReadDriverVersion(config);
    EXPECT_EQ("Debug - Current version 2.1\n", log.Finish());
}

}  // namespace
}  // namespace ZelSource
