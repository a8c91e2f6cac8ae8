/*
 * Turns libxml2 element trees from a provider answer into fixed-size wide-text records.
 * parseServiceAccount walks the children of a "user" element. It copies each recognised child into
 * an account field and hands a "services" child to parseServices, which rebuilds the service list
 * from scratch. Every text copy reads only an element's first child, converts it from UTF-8 and
 * cuts it to the field's capacity. Numbers go through decimal, which clamps strtol's result into
 * 32 bits, and no state is kept between calls.
 */
#include "provider/answers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/oxText.h"

namespace {

// The comparison is byte for byte, so matching is case-sensitive; a node without a name never
// matches.
bool named(xmlNodePtr node, const char* name)
{
    return node->name && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The text of the first child, as the program's wide text; empty when there is none.
std::u16string firstChildText(xmlNodePtr element)
{
    // Only the first child counts: text preceded by a comment or by another element reads as
    // empty, while CDATA is accepted like plain text.
    xmlNodePtr child = element ? element->children : nullptr;
    if (!child || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) || !child->content)
        return {};
    return wideFromUtf8(reinterpret_cast<const char*>(child->content));
}

// The C decimal integer conversion, clamped to the 32-bit range.
int32_t decimal(std::u16string_view text)
{
    // strtol skips leading spaces, accepts a sign and stops at the first non-digit, so "640px"
    // reads as 640 and text without digits reads as 0.
    std::string narrow = narrowFromWide(text);
    long value = std::strtol(narrow.c_str(), nullptr, 10);
    // Where long is 64 bits, "9999999999" clamps to INT32_MAX here instead of wrapping.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void parseSize(xmlNodePtr element, _zavolyservice_t& record)
{
    std::u16string text = firstChildText(element);
    // Text is cut to 127 units before splitting, so only a separator within that prefix is seen.
    if (text.size() > 127)
        text.resize(127);
    // The first 'x' splits the value: "640x480" gives width 640 and height 480. Without an 'x'
    // neither field changes, and "x480" sets width 0 because the empty prefix converts to 0.
    size_t x = text.find(u'x');
    if (x == std::u16string::npos)
        return;
    record.width = decimal(std::u16string_view(text).substr(0, x));
    record.height = decimal(std::u16string_view(text).substr(x + 1));
}

}  // namespace

void copyElementText(xmlNodePtr element, char16_t* field, size_t units)
{
    wideCopy(field, units, firstChildText(element));
}

void parseServiceAccount(xmlNodePtr user, _sipserveraccount_t& account, ZavolyServiceList& services)
{
    // Maps element names to destination arrays and their capacities in code units, so one loop
    // over the table replaces a branch per field.
    struct Field {
        const char* name;
        char16_t* field;
        size_t units;
    };
    const Field fields[] = {
        {"username", account.username, std::size(account.username)},
        {"password", account.password, std::size(account.password)},
        {"domain", account.domain, std::size(account.domain)},
        {"registration_server", account.registration_server, std::size(account.registration_server)},
        {"web_signup_url", account.web_signup_url, std::size(account.web_signup_url)},
        {"codec_list", account.codec_list, std::size(account.codec_list)},
        {"credit", account.credit, std::size(account.credit)},
        {"country_code", account.country_code, std::size(account.country_code)},
        {"country_name", account.country_name, std::size(account.country_name)},
        {"international_dialing_prefix", account.international_dialing_prefix,
         std::size(account.international_dialing_prefix)},
        {"local_dialing_prefix", account.local_dialing_prefix, std::size(account.local_dialing_prefix)},
    };
    // A null user element skips the loop, but the defaults below are still applied. Unknown
    // children are ignored, and a repeated name overwrites the earlier copy.
    for (xmlNodePtr child = user ? user->children : nullptr; child; child = child->next) {
        // This is checked before the table, and parseServices clears the list before filling it.
        if (named(child, "services")) {
            parseServices(child, services);
            continue;
        }
        for (const Field& f : fields) {
            if (named(child, f.name)) {
                copyElementText(child, f.field, f.units);
                break;
            }
        }
    }
    // auth_scheme is not in the table, so the answer cannot set it here; it is filled only when
    // empty, so an existing value survives.
    if (account.auth_scheme[0] == 0)
        wideCopy(account.auth_scheme, u"Digest");
    // These three fields are set on every call, whatever the answer contains.
    account.reg_expiry = 1800;
    account.reserved_flag = 0;
    account.provisioned = 1;
}

void parseVersionInfo(xmlNodePtr winClient, _versioninfo_t& record)
{
    for (xmlNodePtr child = winClient ? winClient->children : nullptr; child; child = child->next) {
        if (named(child, "version"))
            copyElementText(child, record.version);
        else if (named(child, "version_url"))
            copyElementText(child, record.version_url);
        else if (named(child, "version_text"))
            copyElementText(child, record.version_text);
    }
}

void parseServices(xmlNodePtr services, ZavolyServiceList& list)
{
    // The list is cleared up front, so a null or childless services element leaves it empty.
    list.clear();
    // Every child node of any type yields one entry.
    for (xmlNodePtr entry = services ? services->children : nullptr; entry; entry = entry->next) {
        // Value-initialised, so fields an entry omits stay zero or empty.
        _zavolyservice_t record{};
        for (xmlNodePtr child = entry->children; child; child = child->next) {
            // Only the exact text "1" enables an entry; post_proc goes through decimal, so text
            // without digits gives 0.
            if (named(child, "name"))
                copyElementText(child, record.name);
            else if (named(child, "url"))
                copyElementText(child, record.url);
            else if (named(child, "size"))
                parseSize(child, record);
            else if (named(child, "enabled"))
                record.enabled = firstChildText(child) == u"1" ? 1 : 0;
            else if (named(child, "post_proc"))
                record.post_proc = decimal(firstChildText(child));
        }
        list.add(record);
    }
}
