// Reading the inner provisioning document into the account, the service list and the version.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <libxml/parser.h>

#include "core/Config.h"
#include "core/oxText.h"
#include "provider/provider.h"

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc parse(const std::string& xml) { return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "noname.xml", nullptr, 0)); }

xmlNodePtr root(const Doc& doc) { return xmlDocGetRootElement(doc.get()); }

std::u16string text(const char16_t* field) { return std::u16string(wideView(field)); }

// A copy of entry i: a 333-byte record in the list lies at an odd address every second entry.
_zavolyservice_t entry(const ZavolyServiceList& list, int i)
{
    _zavolyservice_t s{};
    list.get(i, s);
    return s;
}

TEST(parseServices, Entries)
{
    struct Case {
        const char* size;
        const char* enabled;
        int32_t width, height;
        uint8_t isEnabled;
    } cases[] = {
        {"480x320", "1", 480, 320, 1},
        {"480X320", "true", 0, 0, 0},
        {"x200", "01", 0, 200, 0},
        {"640x", "0", 640, 0, 0},
        {"abcx12", " 1", 0, 12, 0},
        {"99999999999x-5", "", INT32_MAX, -5, 0},
    };
    for (const Case& c : cases) {
        Doc doc = parse(std::string("<services><service><name>Top up</name><url>http://h/p?a=1&amp;b=2</url><size>") + c.size +
                        "</size><enabled>" + c.enabled + "</enabled><post_proc>2</post_proc><other>x</other></service></services>");
        ZavolyServiceList list;
        parseServices(root(doc), list);
        ASSERT_EQ(list.count(), 1) << c.size;
        _zavolyservice_t s{};
        list.get(0, s);
        EXPECT_EQ(text(s.name), u"Top up");
        EXPECT_EQ(text(s.url), u"http://h/p?a=1&b=2");
        EXPECT_EQ(s.width, c.width) << c.size;
        EXPECT_EQ(s.height, c.height) << c.size;
        EXPECT_EQ(s.enabled, c.isEnabled) << c.enabled;
        EXPECT_EQ(int32_t{s.post_proc}, 2);  // copied: the packed field is unaligned
    }
}

TEST(parseServices, TwelveGiveTheFirstTenAndEmptyClears)
{
    std::string xml = "<services>";
    for (int i = 0; i < 12; ++i)
        xml += "<service><name>s" + std::to_string(i) + "</name></service>";
    xml += "</services>";
    Doc doc = parse(xml);
    ZavolyServiceList list;
    parseServices(root(doc), list);
    ASSERT_EQ(list.count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(text(entry(list, i).name), u"s" + std::u16string(1, u'0' + i));

    Doc empty = parse("<services/>");
    parseServices(root(empty), list);
    EXPECT_EQ(list.count(), 0);

    // Whitespace between the elements is a child node too, and becomes an empty entry.
    Doc spaced = parse("<services>\n<service><name>a</name></service>\n</services>");
    parseServices(root(spaced), list);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(text(entry(list, 1).name), u"a");
    EXPECT_EQ(entry(list, 0).name[0], 0);
}

_sipserveraccount_t storedAccount()
{
    _sipserveraccount_t a{};
    wideCopy(a.username, u"old-user");
    wideCopy(a.password, u"old-pass");
    wideCopy(a.domain, u"old.example");
    wideCopy(a.credit, u"1.00");
    return a;
}

TEST(parseServiceAccount, FillsWhatTheAnswerHasAndKeepsTheRest)
{
    std::string longDomain(200, 'd');
    Doc doc = parse("<user><username>1001</username><domain>" + longDomain +
                    "</domain><credit>12345678901234567890</credit><country_code>4567</country_code>"
                    "<registration_server>127.0.0.1:5070</registration_server><country_name/>"
                    "<codec_list><b>nested</b></codec_list><unknown>x</unknown>"
                    "<services><service><name>a</name></service></services></user>");
    _sipserveraccount_t a = storedAccount();
    wideCopy(a.country_name, u"Nowhere");
    wideCopy(a.codec_list, u"PCMU");
    ZavolyServiceList services;
    parseServiceAccount(root(doc), a, services);
    EXPECT_EQ(text(a.username), u"1001");
    EXPECT_EQ(text(a.password), u"old-pass");  // no password element: the stored one stays
    EXPECT_EQ(text(a.domain), std::u16string(127, u'd'));
    EXPECT_EQ(text(a.credit), u"123456789012345");
    EXPECT_EQ(text(a.country_code), u"456");
    EXPECT_EQ(text(a.registration_server), u"127.0.0.1:5070");
    EXPECT_EQ(text(a.country_name), u"");  // present but empty
    EXPECT_EQ(text(a.codec_list), u"");    // an element where text belongs clears the field
    EXPECT_EQ(text(a.auth_scheme), u"Digest");
    EXPECT_EQ(a.reg_expiry, 1800);
    EXPECT_EQ(a.provisioned, 1);
    EXPECT_EQ(a.reserved_flag, 0);
    EXPECT_EQ(services.count(), 1);
}

TEST(parseServiceAccount, WithoutServicesKeepsTheList)
{
    Doc doc = parse("<user><username>u</username></user>");
    _sipserveraccount_t a = storedAccount();
    wideCopy(a.auth_scheme, u"Basic");
    ZavolyServiceList services;
    services.add(_zavolyservice_t{});
    parseServiceAccount(root(doc), a, services);
    EXPECT_EQ(services.count(), 1);
    EXPECT_EQ(text(a.auth_scheme), u"Basic");
}

TEST(parseVersionInfo, FieldsAndLimits)
{
    Doc doc = parse("<win_client><version>1.2.1.4</version><version_url>" + std::string(300, 'u') +
                    "</version_url><other>x</other></win_client>");
    _versioninfo_t v{};
    wideCopy(v.version_text, u"kept");
    v.new_key = 7;
    parseVersionInfo(root(doc), v);
    EXPECT_EQ(text(v.version), u"1.2.1.4");
    EXPECT_EQ(text(v.version_url), std::u16string(127, u'u'));
    EXPECT_EQ(text(v.version_text), u"kept");
    EXPECT_EQ(v.new_key, 7);
}

TEST(copyElementText, NonAsciiTextArrivesAsUtf16)
{
    Doc doc = parse("<n>K\xC3\xB8" "benhavn \xE2\x82\xAC</n>");
    char16_t field[8];
    copyElementText(root(doc), field);
    EXPECT_EQ(text(field), u"K\u00f8benha");
}

}  // namespace
