// The store over its file: first start without a file, the write-back at destruction, files that do not
// parse or are not UTF-8, and the driver version number read at service start.
#include "ZelSource/config/ZelConfigOnXML.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"

#include "ZelSource/config/ZelConfigFileLock.h"
#include "ZelSource/config/ZelDriverVersion.h"

namespace ZelSource {
namespace {

using skyplate::tests::Exists;
using skyplate::tests::ReadFile;
using skyplate::tests::TempFolder;
using skyplate::tests::WriteFile;

// Each test gets a new temporary folder, and ConfigFile gives the same path inside it on every
// call, so the test and every store it builds share one file.
class ZelConfigOnXMLTest : public ::testing::Test {
protected:
    std::string ConfigFile() const { return folder_.File("Configuration.xml"); }
    TempFolder folder_;
};

// The braces matter: what the first store set reaches the disk only when it is destroyed, so the
// file is read back after the scope closes.
TEST_F(ZelConfigOnXMLTest, WithoutAFileReadsGiveDefaultsAndTheValuesWrittenAreSavedAtDestruction) {
    {
        ZelConfigOnXML config(ConfigFile());
        EXPECT_TRUE(Exists(ConfigFile())) << "the missing file is created";
        // The constructor has just created the missing file empty, so Load gives 0 and every read
        // falls back to the default passed in.
        EXPECT_EQ(0, config.Load()) << "an empty file does not parse";
        // A read that finds nothing returns the default without storing it, which is why no
        // Version element shows up in the saved text below.
        EXPECT_EQ(L"2.0.0.0", config.GetString("Configuration:Version", ZelText(L"2.0.0.0"), 0).text);
        EXPECT_EQ(5, config.GetInt("Configuration:Count", 5, 0));
        EXPECT_EQ(0, config.SetInt("Configuration:Count", 7, 0));
        EXPECT_EQ(0, config.SetFloat("Configuration:Scale", 0.5, 0));
    }
    // Each level is indented by four spaces and ends with a newline, and the float is written in
    // fixed notation with six decimals.
    EXPECT_EQ("<Configuration>\n    <Count>7</Count>\n    <Scale>0.500000</Scale>\n</Configuration>\n",
              ReadFile(ConfigFile()));
    ZelConfigOnXML again(ConfigFile());
    // A second store over the saved file parses it, so Load gives 1 this time.
    EXPECT_EQ(1, again.Load());
    EXPECT_EQ(7, again.GetInt("Configuration:Count", 5, 0));
    EXPECT_EQ(1, again.CountTags("Configuration:Scale"));
    // PushTag moves the cursor onto Configuration, so the plain path "Scale" resolves below it;
    // PopTag then returns the depth it left, here 0.
    EXPECT_TRUE(again.PushTag("Configuration", 0));
    EXPECT_FLOAT_EQ(0.5f, again.GetFloat("Scale", 0, 0));
    EXPECT_EQ(0, again.PopTag());
}

// The name ".unparsable" is already taken by an earlier keep, so the broken file must be renamed
// to ".unparsable.1" and the older copy must keep its bytes.
TEST_F(ZelConfigOnXMLTest, AFileThatDoesNotParseIsKeptAsideNotEmptied) {
    const std::string broken = "<Configuration><Version>2.1.0.0</Version><Tuio>";
    const std::string brokenToo = "<Configuration>oops</Other>";
    WriteFile(ConfigFile(), broken);
    WriteFile(ConfigFile() + ".unparsable", brokenToo);  // kept from an earlier start
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    {
        ZelConfigOnXML config(ConfigFile());
        // Nothing from the unparsable text is read: the store works on its defaults.
        EXPECT_EQ(L"d", config.GetString("Configuration:Version", ZelText(L"d"), 0).text);
        config.SetString("Configuration:Version", ZelText(L"3.0"), 0);
    }
    std::string lines = log.Finish();
    EXPECT_NE(std::string::npos, lines.find("Exception - Configuration file " + ConfigFile() + " does not parse"))
        << lines;
    EXPECT_NE(std::string::npos, lines.find("kept as " + ConfigFile() + ".unparsable.1")) << lines;
    EXPECT_EQ(broken, ReadFile(ConfigFile() + ".unparsable.1"));
    EXPECT_EQ(brokenToo, ReadFile(ConfigFile() + ".unparsable"));
    // The file written at destruction holds only what was set through the store, not the broken
    // content.
    EXPECT_EQ("<Configuration>\n    <Version>3.0</Version>\n</Configuration>\n", ReadFile(ConfigFile()));
}

// A file holding just a newline loads as empty rather than malformed, so it is not renamed aside,
// and with nothing set no save rewrites it.
TEST_F(ZelConfigOnXMLTest, AnEmptyFileIsNotKeptAsideAndNotWrittenWhenNothingWasSet) {
    WriteFile(ConfigFile(), "\n");
    { ZelConfigOnXML config(ConfigFile()); }
    EXPECT_FALSE(Exists(ConfigFile() + ".unparsable"));
    EXPECT_EQ("\n", ReadFile(ConfigFile()));
}

// A folder at the file's path cannot be read or replaced: the store reports it, answers reads with
// defaults, and at destruction leaves the folder in place even though a value was set.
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

// One case has a UTF-8 declaration and one has none, and both must give the same result: each
// invalid byte sequence in the value reads as one U+FFFD.
TEST_F(ZelConfigOnXMLTest, TextThatIsNotUtf8ReadsWithReplacementCharacters) {
    const std::string cases[] = {
        "<Configuration><Name>a\xff"
        "b\xe2\x82</Name></Configuration>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration><Name>a\xff"
        "b\xe2\x82</Name></Configuration>",
    };
    // A new store is built for each rewritten file, and it is destroyed at the end of the
    // iteration without having set anything.
    for (const std::string& content : cases) {
        WriteFile(ConfigFile(), content);
        ZelConfigOnXML config(ConfigFile());
        EXPECT_EQ(1, config.Load()) << content;
        EXPECT_EQ(L"a\uFFFDb\uFFFD", config.GetString("Configuration:Name", ZelText(L""), 0).text) << content;
    }
}

// Neither 0xD800, a lone surrogate, nor 0x110000, which lies above the highest code point, can be
// encoded, so each must be written as EF BF BD, the UTF-8 form of U+FFFD.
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

// Another writer (the builder's /SetCfg, a second service) changes the file while a store holds it: the
// store writes only what was set through it, below the same cursor, into the file as it is by then.
TEST_F(ZelConfigOnXMLTest, SavingMergesWhatWasSetIntoTheFileAsItIsNowAndWritesNothingElse) {
    WriteFile(ConfigFile(), "<Configuration><Version>2.0.0.0</Version><Port>1</Port></Configuration>");
    // otherWriter loads, edits and saves the file through its own ZelXmlDocument, changing it
    // between the store's set and the store's save.
    auto otherWriter = [&](const char* key, const wchar_t* value) {
        ZelXmlDocument document;
        ASSERT_TRUE(document.Load(ConfigFile()));
        document.SetString(key, ZelText(value), 0);
        ASSERT_TRUE(document.Save(ConfigFile()));
    };
    {
        // Objects are destroyed in reverse order, so writer saves first and reader is destroyed
        // after it; if reader wrote back the text it loaded, it would undo the merge.
        ZelConfigOnXML reader(ConfigFile());  // sets nothing: never writes
        ZelConfigOnXML writer(ConfigFile());
        ASSERT_TRUE(writer.PushTag("Configuration", 0));
        // The cursor is on Configuration, so "Port" names Configuration:Port, and the save must
        // apply it below that same element.
        writer.SetInt("Port", 2, 0);
        otherWriter("Configuration:Version", L"2.1.0.0");
        otherWriter("Configuration:Profile", L"standard");
    }
    // The other writer's Version and Profile stay, and Port is replaced where it stood, keeping
    // the sibling order.
    EXPECT_EQ(
        "<Configuration>\n    <Version>2.1.0.0</Version>\n    <Port>2</Port>\n    <Profile>standard</Profile>\n"
        "</Configuration>\n",
        ReadFile(ConfigFile()));

    const std::string edited = "<Configuration><Version>9</Version></Configuration>";
    {
        ZelConfigOnXML config(ConfigFile());
        // The element is already present, so EnsureElement records nothing to save.
        config.EnsureElement("Configuration");  // there: nothing to write
        EXPECT_FALSE(config.HasUnsavedValues());
        // The edit made after the store loaded must survive that store's destruction.
        WriteFile(ConfigFile(), edited);
    }
    EXPECT_EQ(edited, ReadFile(ConfigFile())) << "a store that set nothing leaves the file as others wrote it";
}

// Whatever makes a file unparsable, the file is renamed aside byte for byte before anything replaces it,
// and the store works on defaults. A file nested tens of thousands deep once overflowed the parser's stack.
TEST_F(ZelConfigOnXMLTest, EveryKindOfUnparsableFileIsKeptAsideBeforeTheStoreWrites) {
    std::string deep;
    // 50000 open tags with no close tags, far past the nesting limit of 64.
    for (int level = 0; level < 50000; ++level) deep += "<a>";
    std::string huge = "<Configuration><Version>2.1.0.0</Version><Pad>";
    // The padding alone is kLargestXmlFile bytes, so with its wrapping the file is larger than the
    // size limit.
    huge += std::string(static_cast<size_t>(kLargestXmlFile), 'x') + "</Pad></Configuration>";
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"NUL-led", std::string("\0<Configuration><Version>2.1.0.0</Version></Configuration>", 58),
         "a NUL byte at offset 0"},
        {"deep", deep, "nested deeper than 64"},
        {"truncated", "<Configuration><Version>2.1.0.0</Version><Tu", "at line 1"},
        {"garbage", "\x89PNG\r\n\x1a\n binary", "text without any element"},
        {"huge", huge, "larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        // The previous case's keep is removed so that each case is renamed to the plain
        // ".unparsable" name rather than a numbered one.
        std::filesystem::remove(ConfigFile() + ".unparsable");
        WriteFile(ConfigFile(), c.content);
        skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
        {
            ZelConfigOnXML config(ConfigFile());
            EXPECT_EQ(0, config.Load()) << c.what;
            EXPECT_EQ(L"d", config.GetString("Configuration:Version", ZelText(L"d"), 0).text) << c.what;
            config.SetString("Configuration:Version", ZelText(L"3.0"), 0);
        }
        std::string lines = log.Finish();
        EXPECT_NE(std::string::npos, lines.find("does not parse (")) << c.what << lines;
        EXPECT_NE(std::string::npos, lines.find(c.reason)) << c.what << lines;
        // The kept file must match the original byte for byte, even for the multi-megabyte case.
        EXPECT_TRUE(ReadFile(ConfigFile() + ".unparsable") == c.content) << c.what;
        EXPECT_EQ("<Configuration>\n    <Version>3.0</Version>\n</Configuration>\n", ReadFile(ConfigFile())) << c.what;
    }
}

// Only what a save of ours left is removed: the operator's copies, whatever their names, stay, and so do
// files of the save's pattern that another user made or that are not plain files.
TEST_F(ZelConfigOnXMLTest, TemporariesOfAnInterruptedSaveAreRemovedAtLoadAndNothingElse) {
    // Only names of the form ".saving-" plus exactly six letters or digits count as left by a
    // save; the kept list holds near misses with five or seven characters, a hyphen inside, or
    // another base name.
    const std::string stale[] = {"Configuration.xml.saving-Ab12Cd", "Configuration.xml.saving-zzzzzz"};
    const std::string kept[] = {
        "Configuration.xml.backup",         "Configuration.xml.orig01",        "Configuration.xml.OLD123",
        "Configuration.xml.202612",         "Configuration.xml.unparsable",    "Configuration.xml.saving-Ab12C",
        "Configuration.xml.saving-Ab12Cde", "Configuration.xml.saving-Ab-2Cd", "Other.xml.saving-Ab12Cd"};
    for (const std::string& name : stale) WriteFile(folder_.File(name), "<Configuration><Ver");
    for (const std::string& name : kept) WriteFile(folder_.File(name), "kept");
    const std::string othersFile = folder_.File("Configuration.xml.saving-Others");
    WriteFile(othersFile, "kept");
    // As root, the file is handed to other owner ids and must stay. Without root, it belongs to
    // the test and matches the pattern, so it is removed; hence the check against root.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, chown(othersFile.c_str(), 65534, 65534));
    }
    // A symbolic link with a matching name is not a plain file: the link must stay, and so must
    // the backup it points to.
    const std::string link = folder_.File("Configuration.xml.saving-Linked");
    ASSERT_EQ(0, symlink(folder_.File("Configuration.xml.backup").c_str(), link.c_str()));
    WriteFile(ConfigFile(), "<Configuration/>");
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    // The cleanup runs in the constructor: no Load call is needed before the checks.
    ZelConfigOnXML config(ConfigFile());
    for (const std::string& name : stale) EXPECT_FALSE(Exists(folder_.File(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(Exists(folder_.File(name))) << name;
    EXPECT_EQ(root, Exists(othersFile)) << "another user's file (this test's own when not root)";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(std::string::npos,
              log.Finish().find("Removed " + folder_.File(stale[0]) + ", left by an interrupted save"));
}

// A saved file is readable by all and writable by its owner; the lock is in a folder nobody else may enter,
// so that no other user can open the lock file to hold it.
TEST_F(ZelConfigOnXMLTest, FilesAreCreatedReadableByAllTheLockByTheWritersAloneWhateverTheUmask) {
    // lstat does not follow links, and the mask keeps only the permission and special bits.
    auto modeOf = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(0, lstat(path.c_str(), &info)) << path;
        return info.st_mode & 07777;
    };
    // The same modes must come out under umask 0 and umask 077, so the code cannot depend on the
    // process umask.
    for (mode_t mask : {mode_t{0}, mode_t{077}}) {
        std::filesystem::remove(ConfigFile());
        // The file and the lock folder are removed so that each pass creates them anew under its
        // own umask.
        std::filesystem::remove_all(ZelConfigFileLock::LockFolderOf(ConfigFile()));
        // umask returns the previous mask, which is restored at the end of the pass.
        const mode_t before = umask(mask);
        {
            ZelConfigOnXML config(ConfigFile());
            EXPECT_EQ(0644u, modeOf(ConfigFile())) << "created missing, umask " << mask;
            EXPECT_EQ(0700u, modeOf(ZelConfigFileLock::LockFolderOf(ConfigFile()))) << "lock folder, umask " << mask;
            EXPECT_EQ(0600u, modeOf(ZelConfigFileLock::LockFileOf(ConfigFile()))) << "lock, umask " << mask;
            config.SetInt("Configuration:Count", 1, 0);
        }
        EXPECT_EQ(0644u, modeOf(ConfigFile())) << "saved, umask " << mask;
        umask(before);
    }
}

TEST_F(ZelConfigOnXMLTest, TheFileLockIsHeldByOneWriterAtATime) {
    // The second argument is how long to wait for the lock: 0 tries once, and the second lock
    // below gives up after 50 ms.
    auto first = std::make_unique<ZelConfigFileLock>(ConfigFile(), 0);
    ASSERT_TRUE(first->Held());
    {
        skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
        ZelConfigFileLock second(ConfigFile(), 50);
        EXPECT_FALSE(second.Held());
        EXPECT_NE(std::string::npos, log.Finish().find("not taken within 50 ms"));
    }
    // Destroying the first lock releases it, so a new one is taken at once.
    first.reset();
    EXPECT_TRUE(ZelConfigFileLock(ConfigFile(), 0).Held());
}

// A lock folder that others could enter (or one put in its place) is not used, and without the lock the
// store writes nothing: its values wait for a Save that has the lock.
TEST_F(ZelConfigOnXMLTest, WithoutTheLockNothingIsWrittenAndAForeignLockFolderIsNotUsed) {
    const std::string folder = ZelConfigFileLock::LockFolderOf(ConfigFile());
    const std::string elsewhere = folder_.File("elsewhere");
    std::filesystem::create_directory(elsewhere);
    // The target folder is private, so the symbolic-link case is refused for being a link, not for
    // the mode of what it points to.
    chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"open to others",
         [&] {
             std::filesystem::create_directory(folder);
             chmod(folder.c_str(), 0755);
         }},
        {"a symbolic link", [&] { std::filesystem::create_directory_symlink(elsewhere, folder); }},
        {"a plain file", [&] { WriteFile(folder, ""); }},
    };
    for (const Case& c : cases) {
        // Each case starts from no lock folder, since the previous case left its own kind of
        // object at that path.
        std::filesystem::remove_all(folder);
        c.make();
        skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
        EXPECT_FALSE(ZelConfigFileLock(ConfigFile(), 0).Held()) << c.what;
        EXPECT_NE(std::string::npos, log.Finish().find("cannot be opened")) << c.what;
    }

    std::filesystem::remove_all(folder);
    WriteFile(ConfigFile(), "<Configuration/>");
    ZelConfigOnXML config(ConfigFile());
    // SetInt only records the value; it is written at Save or at destruction.
    config.SetInt("Configuration:Count", 3, 0);
    {
        ZelConfigFileLock other(ConfigFile(), 0);  // another writer
        ASSERT_TRUE(other.Held());
        skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
        // While another lock is held, Save logs, leaves the file untouched and keeps the value
        // pending.
        config.Save();
        EXPECT_NE(std::string::npos, log.Finish().find("not written: its lock was not taken"));
        EXPECT_EQ("<Configuration/>", ReadFile(ConfigFile()));
        EXPECT_TRUE(config.HasUnsavedValues());
    }
    // Once the other lock is gone, the pending value is written.
    config.Save();
    EXPECT_EQ("<Configuration>\n    <Count>3</Count>\n</Configuration>\n", ReadFile(ConfigFile()));
}

// The version is read as major.minor into major * 10 + minor. With no file it is 20; a text
// without a dot gives 0; a non-numeric major counts as 0 ("x.5" gives 5); trailing letters are
// ignored ("10.2b" gives 102); a major too large clamps to INT32_MAX.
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
    // The capture starts after the store is built, so only the line logged by ReadDriverVersion is
    // seen.
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    ReadDriverVersion(config);
    EXPECT_EQ("Debug - Current version 2.1\n", log.Finish());
}

}  // namespace
}  // namespace ZelSource
