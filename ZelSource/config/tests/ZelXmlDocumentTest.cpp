// Paths, writes, reads, counting and the cursor of ZelXmlDocument, checked against the files it writes.
#include "ZelSource/config/ZelXmlDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZelSource/config/ZelXmlNesting.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"

namespace ZelSource {
namespace {

using skyplate::tests::Exists;
using skyplate::tests::ReadFile;
using skyplate::tests::TempFolder;
using skyplate::tests::WriteFile;

// LoadText writes the text to in.xml and loads it. SavedText saves to out.xml and returns its
// bytes. Read returns the wide text, where "<default>" shows that the default came back.
class ZelXmlDocumentTest : public ::testing::Test {
protected:
    void LoadText(const std::string& xml) {
        WriteFile(folder_.File("in.xml"), xml);
        ASSERT_TRUE(document_.Load(folder_.File("in.xml")));
    }
    std::string SavedText() {
        EXPECT_TRUE(document_.Save(folder_.File("out.xml")));
        return ReadFile(folder_.File("out.xml"));
    }
    std::wstring Read(const std::string& path, int32_t index = 0) {
        return document_.GetString(path, ZelText(L"<default>"), index).text;
    }

    TempFolder folder_;
    ZelXmlDocument document_;
};

// Index 0 builds the whole missing chain, while index -1 appends a second chain starting at the
// root, so the file gets two top-level Configuration elements.
TEST_F(ZelXmlDocumentTest, WriteBuildsMissingChainAndIndexMinusOneAppendsAWholeNewOne) {
    EXPECT_EQ(0, document_.SetString("Configuration:Tuio:Port", ZelText(L"3333"), 0));
    EXPECT_EQ(1, document_.SetString("Configuration:Tuio:Port", ZelText(L"3334"), -1));
    EXPECT_EQ(
        "<Configuration>\n    <Tuio>\n        <Port>3333</Port>\n    </Tuio>\n</Configuration>\n"
        "<Configuration>\n    <Tuio>\n        <Port>3334</Port>\n    </Tuio>\n</Configuration>\n",
        SavedText());
}

// Writing to an element that has children replaces all of them, the Port element and the comment
// alike, with the text.
TEST_F(ZelXmlDocumentTest, WriteReplacesTextOfExistingElementAndRemovesItsChildren) {
    LoadText("<Configuration><Version>2.0.0.0</Version><Tuio><Port>1</Port><!-- note --></Tuio></Configuration>");
    EXPECT_EQ(0, document_.SetString("Configuration:Version", ZelText(L"2.1.0.0"), 0));
    EXPECT_EQ(0, document_.SetInt("Configuration:Tuio", -3, 0));
    EXPECT_EQ("<Configuration>\n    <Version>2.1.0.0</Version>\n    <Tuio>-3</Tuio>\n</Configuration>\n", SavedText());
}

// With one Item present, index 1 appends a new Item beside it under the same C rather than
// starting a new chain from the root.
TEST_F(ZelXmlDocumentTest, IndexBeyondTheLastAppendsFromTheComponentThatWasMissing) {
    LoadText("<C><Item>a</Item></C>");
    EXPECT_EQ(0, document_.SetString("C:Item", ZelText(L"b"), 1));
    EXPECT_EQ(L"a", Read("C:Item", 0));
    EXPECT_EQ(L"b", Read("C:Item", 1));
    EXPECT_EQ(2, document_.CountTags("C:Item"));
    EXPECT_EQ(1, document_.CountTags("C"));  // no second C: the chain started below it
}

// A negative value too small to show in six decimals still keeps its minus sign: -0.0000004 is
// written as "-0.000000".
TEST_F(ZelXmlDocumentTest, NumbersAreWrittenWithIntegerAndFixedPointFormats) {
    document_.SetFloat("C:Real", 1.5, 0);
    document_.SetInt("C:Int", -3, 0);
    document_.SetFloat("C:Small", -0.0000004, 0);
    EXPECT_EQ(L"1.500000", Read("C:Real"));
    EXPECT_EQ(L"-3", Read("C:Int"));
    EXPECT_EQ(L"-0.000000", Read("C:Small"));
}

// A read returns text only when the element's first child is text or CDATA; any other first child,
// or no child at all, gives the default.
TEST_F(ZelXmlDocumentTest, ReadsGiveTheDefaultUnlessTheElementStartsWithText) {
    LoadText(
        "<C><Empty/><Nested><X>1</X></Nested><Commented><!-- c -->2</Commented><V>v</V>"
        "<Blank2><![CDATA[cdata]]></Blank2></C>");
    struct Case {
        const char* path;
        int32_t index;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"C:V", 0, L"v"},
        {"C:Blank2", 0, L"cdata"},
        {"C:Missing", 0, L"<default>"},
        {"Missing:V", 0, L"<default>"},
        {"C:Empty", 0, L"<default>"},
        {"C:Nested", 0, L"<default>"},     // first child is an element
        {"C:Commented", 0, L"<default>"},  // first child is a comment
        {"C:V", 1, L"<default>"},          // only one V
        {"C:V", -1, L"v"},                 // a negative index reads the first
        {"C::V", 0, L"<default>"},         // looks for an element named " " below C
        {"C:V:", 0, L"<default>"},
        {"", 0, L"<default>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Read(c.path, c.index)) << c.path << " " << c.index;
}

// The flag is taken from the default whether or not the element is found.
TEST_F(ZelXmlDocumentTest, GetStringKeepsTheFlagOfTheDefault) {
    LoadText("<C><V>v</V></C>");
    EXPECT_EQ(0, document_.GetString("C:V", ZelText(L"d", 0), 0).flag);
    EXPECT_EQ(1, document_.GetString("C:V", ZelText(L"d", 1), 0).flag);
    EXPECT_EQ(7, document_.GetString("C:Missing", ZelText(L"d", 7), 0).flag);
}

// 1022 'y' plus a two-unit character would make 1024 units, more than the 1023 allowed, so the
// character is dropped whole and nothing after it is kept.
TEST_F(ZelXmlDocumentTest, LongTextsAreReadCutTo1023Utf16Units) {
    std::wstring bmp(1500, L'x');
    document_.SetString("C:Long", ZelText(bmp), 0);
    EXPECT_EQ(std::wstring(1023, L'x'), Read("C:Long"));

    // A character outside the basic plane counts two units and is not split at the limit.
    std::wstring astral = std::wstring(1022, L'y') + L"\U0001F600" + L"z";
    document_.SetString("C:Astral", ZelText(astral), 0);
    EXPECT_EQ(std::wstring(1022, L'y'), Read("C:Astral"));
}

// Counting starts at the first node named Item and runs over its following siblings, so the Other
// before it is skipped; the comment, whose text is "Item", is counted.
TEST_F(ZelXmlDocumentTest, CountTagsCountsNamesakesFromTheFirstOneAlongItsSiblings) {
    LoadText("<C><Other/><Item/><!--Item--><Item>t</Item><Other/><Item/></C><C/>");
    EXPECT_EQ(4, document_.CountTags("C:Item"));  // nodes of any kind: the comment "Item" counts too
    EXPECT_EQ(2, document_.CountTags("C"));
    EXPECT_EQ(0, document_.CountTags("C:Missing"));
    EXPECT_EQ(0, document_.CountTags("Missing:Item"));
    EXPECT_EQ(0, document_.CountTags(""));
}

// PopTag returns the depth after popping, and at depth 0 another pop stays at 0.
TEST_F(ZelXmlDocumentTest, PushTagMovesToTheFirstComponentAndPopTagReturnsToTheDocument) {
    LoadText("<Configuration><Version>1</Version><Sub><Version>2</Version></Sub></Configuration>");
    EXPECT_TRUE(document_.PushTag("Configuration:Version", 0));  // to Configuration, not to Version
    EXPECT_EQ(1, document_.Depth());
    EXPECT_EQ(L"1", Read("Version"));
    EXPECT_TRUE(document_.PushTag("Sub", 0));
    EXPECT_EQ(L"2", Read("Version"));
    EXPECT_EQ(0, document_.SetString("Extra", ZelText(L"e"), 0));  // writes start at the cursor too
    EXPECT_EQ(1, document_.PopTag());
    EXPECT_EQ(L"e", Read("Sub:Extra"));
    EXPECT_EQ(0, document_.PopTag());
    EXPECT_EQ(0, document_.PopTag());
    EXPECT_EQ(L"1", Read("Configuration:Version"));
}

// A failed PushTag prints to standard output and leaves the cursor where it was; there is no
// second Version, so index 1 fails too.
TEST_F(ZelXmlDocumentTest, PushTagOfAMissingElementPrintsAndStays) {
    LoadText("<Configuration><Version>1</Version></Configuration>");
    ASSERT_TRUE(document_.PushTag("Configuration", 0));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(document_.PushTag("Missing", 0));
    EXPECT_FALSE(document_.PushTag("Version", 1));
    EXPECT_EQ("PushTag - tag not found\nPushTag - tag not found\n", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(1, document_.Depth());
    EXPECT_EQ(L"1", Read("Version"));
}

// An empty path, an empty component, a leading or trailing colon, or a component that starts with
// a digit or holds a space or markup cannot name an element: -1 is returned and the document is
// unchanged.
TEST_F(ZelXmlDocumentTest, PathsThatCannotNameElementsWriteNothing) {
    LoadText("<C><V>1</V></C>");
    for (const char* path : {"", "C::V", "C:V:", ":C", "C:1st", "C:a b", "C:<x>"})
        EXPECT_EQ(-1, document_.SetString(path, ZelText(L"x"), 0)) << path;
    EXPECT_EQ("<C>\n    <V>1</V>\n</C>\n", SavedText());
}

// Markup characters, quotes and non-ASCII characters, one of them outside the basic plane, must
// survive a save and a reload unchanged.
TEST_F(ZelXmlDocumentTest, ValuesThatXmlMustEscapeComeBackUnchanged) {
    const std::wstring value = L"<a & \"b\" 'c'> \u00e9\u4e2d\U0001F600";
    document_.SetString("C:V", ZelText(value), 0);
    ZelXmlDocument reloaded;
    ASSERT_TRUE(document_.Save(folder_.File("escaped.xml")));
    ASSERT_TRUE(reloaded.Load(folder_.File("escaped.xml")));
    EXPECT_EQ(value, reloaded.GetString("C:V", ZelText(L""), 0).text);
}

// In narrow access the index picks among the first component, so index 1 means the second Cmd, and
// empty components are skipped ("Cmd::P" reads like "Cmd:P"). Index -1 appends a third Cmd for Q,
// while index 0 puts R into the first Cmd.
TEST_F(ZelXmlDocumentTest, NarrowAccessIndexesTheFirstComponentAndSkipsEmptyComponents) {
    LoadText("<Cmd><P>1</P><P>x</P></Cmd><Cmd><P>2</P></Cmd>");
    EXPECT_EQ("2", document_.GetStringA("Cmd:P", "d", 1));
    EXPECT_EQ("1", document_.GetStringA("Cmd::P", "d", 0));
    EXPECT_EQ("d", document_.GetStringA("Cmd:P", "d", 2));
    EXPECT_EQ(1, document_.SetStringA("Cmd:P", "3", 1));
    EXPECT_EQ(2, document_.SetIntA("::Cmd::Q", 0x1F, -1));
    EXPECT_EQ(2, document_.SetFloatA("Cmd:R", 2.25, 0));
    EXPECT_EQ(
        "<Cmd>\n    <P>1</P>\n    <P>x</P>\n    <R>2.250000</R>\n</Cmd>\n"
        "<Cmd>\n    <P>3</P>\n</Cmd>\n"
        "<Cmd>\n    <Q>31</Q>\n</Cmd>\n",
        SavedText());
    EXPECT_EQ(31, document_.GetIntA("Cmd:Q", 0, 2));
    EXPECT_FLOAT_EQ(2.25f, document_.GetFloatA("Cmd:R", 0, 0));
}

// Narrow values are stored and read back as raw bytes, even ones that are not valid UTF-8, and a
// long value is cut at 1023 bytes.
TEST_F(ZelXmlDocumentTest, NarrowValuesAreBytesWithoutConversion) {
    const std::string bytes = "a\xff\xfe\xc3\xa9";
    document_.SetStringA("C:V", bytes, 0);
    EXPECT_EQ(bytes, document_.GetStringA("C:V", "", 0));
    document_.SetStringA("C:Long", std::string(2000, 'n'), 0);
    EXPECT_EQ(std::string(1023, 'n'), document_.GetStringA("C:Long", "", 0));
}

TEST_F(ZelXmlDocumentTest, LoadKeepsTheDeclarationAndCreatesNoFile) {
    LoadText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<C><V>1</V></C>");
    // The declaration is written back with a space before "?>".
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<C>\n    <V>1</V>\n</C>\n", SavedText());

    EXPECT_FALSE(document_.Load(folder_.File("missing.xml")));
    EXPECT_EQ(ZelXmlLoadOutcome::Missing, document_.LastLoadOutcome());
    EXPECT_FALSE(Exists(folder_.File("missing.xml")));
    // The failed load emptied the document, so even what was loaded before reads as the default.
    EXPECT_EQ(L"<default>", Read("C:V"));  // the failed load left an empty document
}

TEST_F(ZelXmlDocumentTest, LoadTellsEmptyMalformedAndUnreadableApart) {
    struct Case {
        const char* name;
        std::string content;  // "/": a folder of that name
        ZelXmlLoadOutcome outcome;
    };
    const Case cases[] = {
        {"empty.xml", "", ZelXmlLoadOutcome::Empty},
        {"blank.xml", " \n\t\n", ZelXmlLoadOutcome::Empty},
        {"open.xml", "<C><V>1</V>", ZelXmlLoadOutcome::Malformed},
        {"mismatch.xml", "<C><V>1</W></C>", ZelXmlLoadOutcome::Malformed},
        {"nul-led.xml", std::string("\0<C/>", 5), ZelXmlLoadOutcome::Malformed},
        {"nul-inside.xml", std::string("<C/>\0", 5), ZelXmlLoadOutcome::Malformed},
        {"text.xml", "no markup", ZelXmlLoadOutcome::Malformed},
        // TinyXML itself reports no error for these: the next save would drop what it did not read.
        {"cut-declaration.xml", "<?xml version=\"1.0", ZelXmlLoadOutcome::Malformed},
        {"cut-comment.xml", "<C><V>1</V></C><!-- <V>2</V", ZelXmlLoadOutcome::Malformed},
        {"text-after.xml", "<C/>tail", ZelXmlLoadOutcome::Malformed},
        // Written back between quotes as it stands, this value would end the declaration early.
        {"declaration-quote.xml", "<?xml version=\"1.0\" encoding=\"a&quot;b\"?><C/>", ZelXmlLoadOutcome::Malformed},
        {"folder.xml", "/", ZelXmlLoadOutcome::Unreadable},
    };
    for (const Case& c : cases) {
        std::string path = folder_.File(c.name);
        // A content of "/" makes a folder at the path instead of a file.
        if (c.content == "/")
            std::filesystem::create_directory(path);
        else
            WriteFile(path, c.content);
        EXPECT_FALSE(document_.Load(path)) << c.name;
        EXPECT_EQ(c.outcome, document_.LastLoadOutcome()) << c.name;
    }
}

// Returns text repeated count times; a count of 0 or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// The nesting limit holds for the elements TinyXML would build, not for what the text looks like: the
// probe in front of the parser follows its reading of entities, UTF-8 lead bytes and comments.
TEST_F(ZelXmlDocumentTest, ElementsNestedDeeperThan64AreMalformedAsTinyXmlWouldNestThem) {
    struct Case {
        const char* what;
        std::string content;
        ZelXmlLoadOutcome outcome;
    };
    // Exactly 64 levels parse and 65 do not, even when the 65th is an empty element. Many shallow
    // siblings are fine. Tags inside a comment or CDATA are not elements and do not count.
    const Case cases[] = {
        {"64 deep", Repeat("<a>", 64) + Repeat("</a>", 64), ZelXmlLoadOutcome::Parsed},
        {"65 deep", Repeat("<a>", 65) + Repeat("</a>", 65), ZelXmlLoadOutcome::Malformed},
        {"65 deep, empty innermost", Repeat("<a>", 64) + "<b/>" + Repeat("</a>", 64), ZelXmlLoadOutcome::Malformed},
        {"deep siblings, shallow tree", "<r>" + Repeat("<a><b/></a>", 500) + "</r>", ZelXmlLoadOutcome::Parsed},
        {"tags in comments and CDATA", "<r><!--" + Repeat("<a>", 100) + "--><![CDATA[" + Repeat("<a>", 100) + "]]></r>",
         ZelXmlLoadOutcome::Parsed},
        // TinyXML takes "&#x...x1;" for one character reference, whatever lies before the last "x".
        {"tags inside a character reference", "<r>&#x" + Repeat("<a>", 100) + "x1;</r>", ZelXmlLoadOutcome::Parsed},
        // In UTF-8 a lead byte takes the quote after it: the attribute runs on, and what looks like a
        // comment is its value; the elements after it are nested.
        {"tags behind a swallowed quote",
         "<?xml version=\"1.0\"?><r a=\"\xC3\" <!-- \">" + Repeat("<a>", 70) + Repeat("</a>", 70) + "--></r>",
         ZelXmlLoadOutcome::Malformed},
        {"50000 deep", Repeat("<a>", 50000), ZelXmlLoadOutcome::Malformed},
    };
    for (const Case& c : cases) {
        WriteFile(folder_.File("in.xml"), c.content);
        // The return value of Load is not checked here; the outcome and the error text are
        // compared instead.
        document_.Load(folder_.File("in.xml"));
        EXPECT_EQ(c.outcome, document_.LastLoadOutcome()) << c.what << ": " << document_.LastLoadError();
        if (c.outcome == ZelXmlLoadOutcome::Malformed) {
            EXPECT_EQ("elements nested deeper than 64", document_.LastLoadError()) << c.what;
        }
    }
}

// Indentation grows a file written without it by a third and more: such a document is saved as one line,
// and one too large even so is not saved. What is saved loads again.
TEST_F(ZelXmlDocumentTest, SavingNeverWritesAFileLargerThanLoadAccepts) {
    // 60 levels holding 70000 leaves: indented, the text would exceed the size limit, so the save
    // must write it as one line, identical to the input.
    std::string compact = Repeat("<w>", 60) + Repeat("<k>1</k>", 70000) + Repeat("</w>", 60);
    LoadText(compact);
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    std::string saved = SavedText();
    EXPECT_EQ(compact, saved) << "written as one line";
    EXPECT_NE(std::string::npos, log.Text().find("without indentation: indented it would be ")) << log.Text();
    ZelXmlDocument again;
    EXPECT_TRUE(again.Load(folder_.File("out.xml")));

    // The target first holds "before". A value of kLargestXmlFile bytes makes even the one-line
    // form too large, so Save fails and the target must keep its old bytes.
    WriteFile(folder_.File("out.xml"), "before");
    document_.SetStringA("w:Big", std::string(static_cast<size_t>(kLargestXmlFile), 'v'), 0);
    EXPECT_FALSE(document_.Save(folder_.File("out.xml")));
    EXPECT_EQ("before", ReadFile(folder_.File("out.xml")));
    EXPECT_NE(std::string::npos, log.Finish().find("refused: it would be "));
}

TEST_F(ZelXmlDocumentTest, KeyPathsOfMoreThan16ComponentsWriteNothingAndReadNothing) {
    // "C" plus 15 ":k" makes 16 components, the most a path may have.
    const std::string sixteen = "C" + Repeat(":k", 15);
    EXPECT_EQ(0, document_.SetString(sixteen, ZelText(L"v"), 0));
    EXPECT_EQ(L"v", Read(sixteen));
    skyplate::tests::LogCapture log{skyplate::tests::LogEverything(nullptr, false)};
    EXPECT_EQ(-1, document_.SetString(sixteen + ":k", ZelText(L"v"), 0));
    EXPECT_EQ(-1, document_.SetIntA(sixteen + ":k", 1, 0));
    EXPECT_EQ(L"<default>", Read(sixteen + ":k"));
    EXPECT_NE(std::string::npos, log.Finish().find("has 17 components, more than 16: nothing written"));
    // Below a cursor, a path may not take the file past the nesting limit either.
    LoadText(Repeat("<a>", 60) + Repeat("</a>", 60));
    // With the cursor 60 levels deep, "b:c:d:e" reaches level 64 and is allowed, while one more
    // component would reach 65 and is refused.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(document_.PushTag("a", 0));
    EXPECT_EQ(0, document_.SetString("b:c:d:e", ZelText(L"v"), 0));
    EXPECT_EQ(-1, document_.SetString("b:c:d:e:f", ZelText(L"v"), 0));
}

TEST_F(ZelXmlDocumentTest, AFailedSaveLeavesTheTargetAsItWas) {
    document_.SetString("C:V", ZelText(L"new"), 0);
    // The folder does not exist, so the save fails before anything is written.
    EXPECT_FALSE(document_.Save(folder_.File("no-such-folder/out.xml")));

    std::string target = folder_.File("target.xml");
    // The temporary file is written first and the rename fails after it, so this checks that the
    // temporary file is cleaned up.
    std::filesystem::create_directory(target);  // rename over a folder fails after the temporary was written
    EXPECT_FALSE(document_.Save(target));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // No other file was made in this test, so one entry, the target folder, means the temporary
    // file is gone.
    EXPECT_EQ(1,
              std::distance(std::filesystem::directory_iterator(folder_.Path()), std::filesystem::directory_iterator()))
        << "the temporary file must be removed";
}

}  // namespace
}  // namespace ZelSource
