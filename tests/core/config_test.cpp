/*
 * Tests Config, which reads and replaces the text of XML elements named by a slash-separated
 * section path and a key, and tests the findPath and findNode tree searches it builds on. Each
 * fixture writes XML into a private working folder, then points a Config at it with setPath and
 * calls load. getValue and setValue return 0 on success and fixed numeric codes otherwise, and the
 * tests check those codes together with the file bytes on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "TempDir.h"
#include "core/Config.h"
#include "core/oxModule.h"

namespace {

std::u16string str(const oxStr& s) { return std::u16string(s.view()); }

// The theme appears twice, at application level and nested inside extra, to show that the first
// match wins. The two driver and device pairs can only be told apart by the section path, and
// checkforupdates exists but has no text.
const char* const kNested = R"(<?xml version="1.0"?>
<settings>
  <application>
    <theme>Pink</theme>
    <checkforupdates></checkforupdates>
    <audio>
      <output><driver>ALSA</driver><device>speaker</device></output>
      <input><driver>ALSA-in</driver><device>mic</device></input>
    </audio>
    <extra><theme>inner</theme></extra>
  </application>
</settings>
)";

// Members are built in declaration order, so TempDir makes the private folder the working
// directory before Config exists. They are destroyed in reverse order, so Config is gone while
// that folder is still current.
struct ConfigTest : ::testing::Test {
    TempDir dir;
    Config config;

    void use(const std::string& xml)
    {
        TempDir::write("config.xml", xml);
        config.setPath(u"config.xml");
        config.load();
    }
    // out starts as "unchanged" so a failed lookup that leaves it untouched shows up in the
    // returned text.
    std::u16string value(const char16_t* section, const char16_t* key, int expected = 0)
    {
        oxStr out(u"unchanged");
        EXPECT_EQ(config.getValue(section, key, out), expected);
        return str(out);
    }
};

TEST_F(ConfigTest, ReadsByPathAndKey)
{
    use(kNested);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        int result;
        std::u16string text;
    } cases[] = {
        {u"application", u"theme", 0, u"Pink"},  // the first in document order wins
        {u"application/audio/input", u"driver", 0, u"ALSA-in"},
        {u"application/audio/output", u"driver", 0, u"ALSA"},
        {u"application/audio/input", u"device", 0, u"mic"},
        {u"application", u"checkforupdates", 0, u""},  // present but empty
        {u"application", u"missing", 1168, u"unchanged"},
        {u"nosection", u"theme", 1168, u"unchanged"},
        {u"application/nothing/input", u"driver", 1168, u"unchanged"},
        {nullptr, u"device", 0, u"speaker"},  // no section: the whole document
    };
    // A fresh out is used for each case, so text from an earlier case cannot pass for a later
    // result.
    for (const Case& c : cases) {
        oxStr out(u"unchanged");
        EXPECT_EQ(config.getValue(c.section, c.key, out), c.result);
        EXPECT_EQ(str(out), c.text);
    }
}

TEST_F(ConfigTest, RootMayBeTheSectionItself)
{
    use("<application><theme>Black</theme></application>");
    // The section matches the root element itself, not only its descendants.
    EXPECT_EQ(value(u"application", u"theme"), u"Black");
}

TEST_F(ConfigTest, NullKeyIsInvalidWithoutTouchingTheFile)
{
    // No load is called here. The test shows that rejecting a null key neither reads nor creates
    // the file.
    config.setPath(u"absent.xml");
    oxStr out;
    EXPECT_EQ(config.getValue(u"application", nullptr, out), 87);
    EXPECT_EQ(config.setValue(u"application", nullptr, u"x"), 87);
    EXPECT_FALSE(std::filesystem::exists("absent.xml"));
}

TEST_F(ConfigTest, MissingOrBrokenFileAnswersNotFoundAndIsRetried)
{
    for (std::string broken : {std::string(), std::string("<application><theme>x</theme>"), std::string("\xff\xfe garbage")}) {
        if (broken.empty())
            std::filesystem::remove("config.xml");
        else
            TempDir::write("config.xml", broken);
        config.setPath(u"config.xml");
        config.load();
        oxStr out;
        EXPECT_EQ(config.getValue(u"application", u"theme", out), 1168);
        EXPECT_EQ(config.setValue(u"application", u"theme", u"Pink"), 1168);
        // Saving after a failed load must not overwrite or create the file.
        config.save();
        EXPECT_EQ(TempDir::read("config.xml"), broken);  // nothing written over it
    }
    // Once the file is good, the next access reads it.
    TempDir::write("config.xml", "<application><theme>Black</theme></application>");
    // No setPath or load is called again here. getValue alone picks up the repaired file.
    EXPECT_EQ(value(u"application", u"theme"), u"Black");
}

TEST_F(ConfigTest, SetValueReplacesTextAndNeverAddsElements)
{
    use(kNested);
    // The characters & and < must survive the round trip, so they have to be escaped in the saved
    // XML.
    EXPECT_EQ(config.setValue(u"application/audio/output", u"device", u"Speakers & Headphones <USB>"), 0);
    EXPECT_EQ(config.setValue(u"application", u"theme", u"Caf\u00e9 \u20ac"), 0);
    EXPECT_EQ(config.setValue(u"application", u"checkforupdates", nullptr), 0);
    EXPECT_EQ(config.setValue(u"application", u"newkey", u"x"), 1168);
    config.save();

    std::string saved = TempDir::read("config.xml");
    EXPECT_EQ(saved.find("newkey"), std::string::npos);
    // A second Config reads only what reached the disk, not the first object's memory.
    Config again;
    again.setPath(u"config.xml");
    again.load();
    oxStr out;
    EXPECT_EQ(again.getValue(u"application/audio/output", u"device", out), 0);
    EXPECT_EQ(str(out), u"Speakers & Headphones <USB>");
    EXPECT_EQ(again.getValue(u"application", u"theme", out), 0);
    EXPECT_EQ(str(out), u"Caf\u00e9 \u20ac");
    EXPECT_EQ(again.getValue(u"application", u"checkforupdates", out), 0);
    EXPECT_EQ(out.length(), 0u);
    EXPECT_EQ(again.getValue(u"application/audio/input", u"device", out), 0);
    EXPECT_EQ(str(out), u"mic");  // untouched values survive
}

// A file that cannot be written is reported and the file already there is kept.
TEST_F(ConfigTest, SaveReportsWhatCouldNotBeWritten)
{
    // A subfolder lets the cases remove the directory that holds the file, or replace it with a
    // file.
    std::filesystem::create_directory("profile");
    TempDir::write("profile/config.xml", kNested);
    config.setPath(u"profile/config.xml");
    config.load();
    ASSERT_EQ(config.setValue(u"application", u"theme", u"Black"), 0);
    struct Case {
        const char* what;
        std::function<void()> spoil, mend;
        int result;
    } cases[] = {
        {"folder gone", [] { std::filesystem::rename("profile", "moved"); }, [] { std::filesystem::rename("moved", "profile"); }, 3},
        {"folder became a file",
         [] {
             std::filesystem::rename("profile", "moved");
             TempDir::write("profile", "x");
         },
         [] {
             std::filesystem::remove("profile");
             std::filesystem::rename("moved", "profile");
         },
         3},
    };
    // Each spoil makes the folder unusable, so save must return 3. After mend, the file must still
    // hold kNested byte for byte.
    for (const Case& c : cases) {
        c.spoil();
        EXPECT_EQ(config.save(), c.result) << c.what;
        c.mend();
        EXPECT_EQ(TempDir::read("profile/config.xml"), kNested) << c.what;
    }
    // The change made before the failed saves is still pending, so a save with a working folder
    // writes it.
    EXPECT_EQ(config.save(), 0);
    EXPECT_NE(TempDir::read("profile/config.xml").find("<theme>Black</theme>"), std::string::npos);
}

TEST_F(ConfigTest, DestructorWritesBack)
{
    use(kNested);
    {
        Config scoped;
        scoped.setPath(u"config.xml");
        scoped.load();
        // No save is called; the file changes only when scoped is destroyed at the closing brace.
        scoped.setValue(u"application", u"theme", u"Windows");
    }
    EXPECT_NE(TempDir::read("config.xml").find("<theme>Windows</theme>"), std::string::npos);
}

TEST_F(ConfigTest, ShippedConfigurationHasEveryElementTheProgramAddresses)
{
    // Loads the configuration file shipped with the program. setValue can only replace existing
    // elements, so a 0 from it for every key proves each element is present.
    use(std::string(oxModule::program().file("config.xml")));
    const char16_t* keys[][2] = {
        {u"application", u"theme"},
        {u"application", u"checkforupdates"},
        {u"application/audio/input", u"driver"},
        {u"application/audio/input", u"device"},
        {u"application/audio/output", u"driver"},
        {u"application/audio/output", u"device"},
    };
    for (auto& k : keys) {
        oxStr out;
        EXPECT_EQ(config.getValue(k[0], k[1], out), 0);
        EXPECT_EQ(config.setValue(k[0], k[1], u"x"), 0);
    }
}

std::string content(xmlNodePtr node)
{
    // xmlNodeGetContent returns a new string or null; null becomes "" here, and the buffer is
    // freed with xmlFree.
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

TEST(findPath, SegmentsAndLimits)
{
    xmlDocPtr doc = xmlReadMemory("<a><b><c>1</c></b><c>2</c></a>", 31, "noname.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // A null path returns the starting node unchanged.
    EXPECT_EQ(findPath(root, nullptr), root);
    EXPECT_EQ(content(findPath(root, u"b/c")), "1");
    // The search is depth first, so <c>1</c> inside b is reached before its sibling <c>2</c>.
    EXPECT_EQ(content(findPath(root, u"c")), "1");  // depth first: the nested one comes first
    EXPECT_EQ(findPath(root, u"x/c"), nullptr);
    EXPECT_EQ(findNode(root, u"a"), root);  // the node itself is searched first
    // libxml2 names text nodes "text", so this match proves that non-element nodes are compared
    // too.
    EXPECT_NE(findNode(root, u"text"), nullptr);  // every node kind is visited
    std::u16string longSegment(65, u'b');
    // A 65-character segment finds nothing, even though b/c exists.
    EXPECT_EQ(findPath(root, (longSegment + u"/c").c_str()), nullptr);
    EXPECT_EQ(findNode(nullptr, u"a"), nullptr);
    xmlFreeDoc(doc);
}

}  // namespace
