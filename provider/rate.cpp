/*
 * Turns a dialled number into the provider's country-code form and asks the provider host for its
 * per-minute rate with one GET whose answer must be XML. normalizeNumber rewrites the number from
 * the account's prefixes. lookupRate URL-encodes it into the query and closes the session once the
 * document is in. It then reads result, rate, qos and networktype under the response element,
 * frees the document, checks the numbers and writes the caller's record last.
 */
#include "provider/rate.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <libxml/tree.h>

#include "core/Config.h"
#include "core/oxStr.h"
#include "core/oxText.h"
#include "provider/errors.h"
#include "provider/http.h"

namespace {

bool startsWith(std::u16string_view text, const char16_t* prefix)
{
    std::u16string_view p = wideView(prefix);
    // An empty or null prefix matches nothing, so an account without a local prefix keeps the
    // number whole.
    return !p.empty() && text.starts_with(p);
}

std::string firstChildText(xmlNodePtr element)
{
    xmlNodePtr child = element ? element->children : nullptr;
    // Only the first child counts: an element that starts with a comment or a child element reads
    // as empty.
    if (!child || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) || !child->content)
        return {};
    return reinterpret_cast<const char*>(child->content);
}

// The element's own text, its text children joined; entity references are never expanded.
std::string ownText(xmlNodePtr element)
{
    std::string text;
    for (xmlNodePtr child = element ? element->children : nullptr; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    return text;
}

}  // namespace

std::u16string normalizeNumber(const char16_t* number, const _sipserveraccount_t& account)
{
    std::u16string_view text = wideView(number);
    std::u16string_view international = wideView(account.international_dialing_prefix);
    std::u16string_view country = wideView(account.country_code);
    if (international.empty() || country.empty())
        return std::u16string(text);
    if (text.starts_with(international))
        return std::u16string(text.substr(international.size()));
    // Example with international "00", country "49" and local "0": "0049301234" loses "00" and
    // gives "49301234", while "0301234" becomes "49" + "301234".
    std::u16string out(country);
    if (startsWith(text, account.local_dialing_prefix))
        out += text.substr(wideLength(account.local_dialing_prefix));
    else
        out += text;
    return out;
}

int lookupRate(const _sipserveraccount_t& account, const char16_t* host, uint16_t port, const char16_t* path,
               const char16_t* number, _rateinfo_t& rate)
{
    std::u16string normalized = normalizeNumber(number, account);
    HttpSession* session = nullptr;
    int rc = httpOpen(host, port, &session);
    if (rc)
        return rc;
    // Encoded, so that characters such as "&" in a dialled text cannot add query keys.
    std::string destination = urlEncode(utf8FromWide(normalized));
    oxStr query = oxStr::format(u"%s?service=getrate&destnumber=%hs", path, destination.c_str());
    xmlDocPtr document = nullptr;
    rc = httpGetXml(query.text(), u"GET", session, &document);
    // The parsed document is used after this, so the session can be closed before the answer is
    // read.
    httpClose(session);
    // A body that is not well-formed arrives as 0 with no document and leaves the record
    // untouched.
    if (rc || !document)
        return rc;

    xmlNodePtr response = findNode(xmlDocGetRootElement(document), u"response");
    xmlNodePtr result = response ? findNode(response, u"result") : nullptr;
    if (!result || ownText(result) != "success") {
        xmlFreeDoc(document);
        return providerError::kInvalidData;
    }
    std::string rateText = firstChildText(findNode(response, u"rate"));
    std::string qosText = firstChildText(findNode(response, u"qos"));
    std::string typeText = firstChildText(findNode(response, u"networktype"));
    xmlFreeDoc(document);

    // A price that is not a finite number of at least 0, or a quality outside its 16 bits, is no
    // answer: the call shows an unknown rate and no credit is counted down with it.
    _rateinfo_t answer{};
    // Parsed with the locale cNumberLocale gives rather than the process's current one; an
    // overflowing price comes back as infinity and fails the finiteness test.
    double price = strtod_l(rateText.c_str(), nullptr, cNumberLocale());
    // Cleared here so that ERANGE below can only come from strtol.
    errno = 0;
    long quality = strtol_l(qosText.c_str(), nullptr, 10, cNumberLocale());
    if (!std::isfinite(price) || price < 0 || errno == ERANGE || quality < 0 || quality > UINT16_MAX)
        return providerError::kInvalidData;
    answer.rate = price;
    answer.qos = static_cast<uint16_t>(quality);
    // Any text other than "mobile" or "pstn", an empty one included, maps to 3.
    answer.network_type = typeText == "mobile" ? 1 : typeText == "pstn" ? 2 : 3;
    rate = answer;
    return 0;
}
