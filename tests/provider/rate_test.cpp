// The number's country-code form and the rate lookup against the reference provider server.
#include <gtest/gtest.h>

#include <cstring>

#include "ProviderFixture.h"
#include "core/oxText.h"

namespace {

// The account is zeroed, then its three dialing fields, the only ones normalisation uses here, are
// filled.
_sipserveraccount_t account(const char16_t* international, const char16_t* country, const char16_t* local)
{
    _sipserveraccount_t a{};
    wideCopy(a.international_dialing_prefix, international);
    wideCopy(a.country_code, country);
    wideCopy(a.local_dialing_prefix, local);
    return a;
}

// The cases show these rules. A number starting with the international prefix loses it. One
// starting with the local prefix loses that prefix and gains the country code. Any other number
// just gains the country code. An empty country code or an empty international prefix leaves the
// number as it is. With an empty local prefix the country code goes before the whole number, so
// 020123456 becomes 45020123456. An empty number yields only the country code.
TEST(normalizeNumber, Prefixes)
{
    struct Case {
        const char16_t *international, *country, *local, *number, *sent;
    } cases[] = {
        {u"00", u"45", u"0", u"004420123456", u"4420123456"},
        {u"00", u"45", u"0", u"020123456", u"4520123456"},
        {u"00", u"45", u"0", u"20123456", u"4520123456"},
        {u"00", u"", u"0", u"020123456", u"020123456"},
        {u"", u"45", u"0", u"020123456", u"020123456"},
        {u"00", u"45", u"", u"020123456", u"45020123456"},
        {u"011", u"1", u"", u"01144123", u"44123"},
        {u"00", u"45", u"0", u"", u"45"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeNumber(c.number, account(c.international, c.country, c.local)), c.sent)
            << narrowFromWide(c.number);
}

class Rate : public ProviderFixture {
protected:
    // The default account is 00, 45 and 0, so a local number is sent with 45 in front.
    int lookup(const char16_t* number, _rateinfo_t& rate, const _sipserveraccount_t& a = account(u"00", u"45", u"0"))
    {
        return lookupRate(a, u"127.0.0.1", port_, u"home2/unregserviceaccess.php", number, rate);
    }
};

// Each number is checked twice: the answer's values must match the reference data for its
// normalised form, and the logged request must hold that form. For example, 020123456 loses its 0
// and gains 45, so 4520123456 is sent.
TEST_F(Rate, ByPrefixOfTheNormalisedNumber)
{
    startServer();
    struct Case {
        const char16_t* number;
        const char* sent;
        uint16_t networkType;
        double rate;
        uint16_t qos;
    } cases[] = {
        {u"00447911123456", "447911123456", 1, 0.19, 88},
        {u"0044207123456", "44207123456", 2, 0.035, 92},
        {u"020123456", "4520123456", 1, 0.15, 90},
        {u"30123456", "4530123456", 2, 0.052, 95},
    };
    for (const Case& c : cases) {
        _rateinfo_t r{};
        ASSERT_EQ(lookup(c.number, r), 0) << c.sent;
        EXPECT_EQ(r.network_type, c.networkType) << c.sent;
        EXPECT_DOUBLE_EQ(double{r.rate}, c.rate) << c.sent;
        EXPECT_EQ(r.qos, c.qos) << c.sent;
        EXPECT_NE(get(u"/admin/requests").find(std::string("?service=getrate&destnumber=") + c.sent + " | ZAVOLY WinHTTP/1.0"),
                  std::string::npos)
            << c.sent;
    }
}

TEST_F(Rate, AnswerValues)
{
    // Each number gains 45, so 1000 is sent as 451000 and matches the prefix 451 line. pstn gives
    // network type 2, while upper-case MOBILE, empty text and satellite all give 3. An empty or
    // non-numeric rate becomes 0, and a qos of 65535 is kept because it fits in 16 bits.
    startServer(writeData("<provider><rates>"
                          "<rate prefix=\"451\" rate=\"0.0520\" qos=\"65535\" networktype=\"MOBILE\"/>"
                          "<rate prefix=\"452\" rate=\"\" qos=\"\" networktype=\"\"/>"
                          "<rate prefix=\"453\" rate=\"abc\" qos=\"0\" networktype=\"satellite\"/>"
                          "<rate prefix=\"454\" rate=\"1e300\" qos=\"7\" networktype=\"pstn\"/>"
                          "</rates></provider>"));
    struct Case {
        const char16_t* number;
        uint16_t networkType;
        double rate;
        uint16_t qos;
    } cases[] = {
        {u"1000", 3, 0.052, 65535},
        {u"2000", 3, 0.0, 0},
        {u"3000", 3, 0.0, 0},
        {u"4000", 2, 1e300, 7},
    };
    for (const Case& c : cases) {
        _rateinfo_t r{};
        ASSERT_EQ(lookup(c.number, r), 0);
        EXPECT_EQ(r.network_type, c.networkType);
        EXPECT_DOUBLE_EQ(double{r.rate}, c.rate);
        EXPECT_EQ(r.qos, c.qos);
    }
}

TEST_F(Rate, FailuresLeaveTheRecord)
{
    startServer();
    // Every case starts from held and must end with r byte for byte unchanged, the successful
    // not-xml and deep cases included.
    const _rateinfo_t held{2, 0.5, 7};
    struct Case {
        const char16_t* misbehaviour;
        const char16_t* number;
        int result;
    } cases[] = {
        {u"", u"999", 13},                   // no rate for the number: result failure
        {u"mode=failure", u"20123456", 13},
        {u"mode=content-type", u"20123456", 13},
        {u"mode=not-xml", u"20123456", 0},   // no document: success, nothing looked up
        {u"mode=deep", u"20123456", 0},
    };
    for (const Case& c : cases) {
        if (c.misbehaviour[0])
            misbehave(c.misbehaviour);
        _rateinfo_t r = held;
        // The empty account sends each number unchanged, so 999 is looked up as given.
        EXPECT_EQ(lookup(c.number, r, account(u"", u"", u"")), c.result);
        EXPECT_EQ(std::memcmp(&r, &held, sizeof r), 0);
    }
}

// A rate that is not a price, or a quality beyond its 16 bits, is no answer at all.
TEST_F(Rate, ValuesThatAreNoRateFailTheLookup)
{
    // Each line has its own prefix, and the number is that prefix plus 00, which the empty account
    // sends unchanged, so each lookup reaches only its own line. NaN, infinities, 1e309 (beyond a
    // double), a negative rate, and a qos that is negative or at least 65536 all fail with 13.
    struct Case {
        const char* prefix;
        const char* rate;
        const char* qos;
    } cases[] = {
        {"461", "nan", "90"}, {"462", "inf", "90"}, {"463", "-inf", "90"}, {"464", "1e309", "90"},
        {"465", "-0.05", "90"}, {"466", "0.05", "65536"}, {"467", "0.05", "-1"}, {"468", "0.05", "99999999999999999999"},
    };
    std::string rates;
    for (const Case& c : cases)
        rates += std::string("<rate prefix=\"") + c.prefix + "\" rate=\"" + c.rate + "\" qos=\"" + c.qos + "\" networktype=\"pstn\"/>";
    startServer(writeData("<provider><rates>" + rates + "</rates></provider>"));
    const _rateinfo_t held{0, 0, 0};
    for (const Case& c : cases) {
        _rateinfo_t r = held;
        EXPECT_EQ(lookup(wideFromNarrow(std::string(c.prefix) + "00").c_str(), r, account(u"", u"", u"")), 13) << c.rate << " " << c.qos;
        EXPECT_EQ(std::memcmp(&r, &held, sizeof r), 0) << c.rate << " " << c.qos;
    }
}

TEST_F(Rate, QueryCharactersInTheNumberStayInTheNumber)
{
    startServer();
    _rateinfo_t r{};
    // & and = in the number are sent as %26 and %3D. The server therefore sees one destnumber
    // parameter holding the whole text, not a second service parameter, and the lookup succeeds
    // with network type 2.
    EXPECT_EQ(lookup(u"1&service=other", r, account(u"", u"", u"")), 0);
    EXPECT_NE(get(u"/admin/requests").find("?service=getrate&destnumber=1%26service%3Dother |"), std::string::npos);
    EXPECT_EQ(r.network_type, 2);
}

}  // namespace
