/*
 * Keeps one process-wide provider endpoint, built on first use from the product's compiled host
 * and port, and reads endpoints from text. providerEndpoint and setProviderEndpoint copy it under
 * endpointMutex, so a reader always gets a whole value. parseProviderEndpoint touches no shared
 * state, sets only host and port of its argument, and leaves caFile as it was.
 */
#include "provider/ProviderEndpoint.h"

#include <mutex>

#include "provider/productSettings.h"

namespace {

std::mutex endpointMutex;

ProviderEndpoint productEndpoint() { return {ZAVOLY_PROVIDER_HOST, ZAVOLY_PROVIDER_PORT, {}}; }

ProviderEndpoint& current()
{
    static ProviderEndpoint endpoint = productEndpoint();
    return endpoint;
}

// Takes 1 to 5 decimal digits with a value from 1 to 65535; five digits reach at most 99999, so
// value cannot overflow.
bool parsePort(std::u16string_view digits, uint16_t& port)
{
    if (digits.empty() || digits.size() > 5)
        return false;
    unsigned value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool parseProviderEndpoint(std::u16string_view text, ProviderEndpoint& endpoint)
{
    std::u16string scheme;
    for (std::u16string_view prefix : {std::u16string_view(u"https://"), std::u16string_view(u"http://")}) {
        if (text.starts_with(prefix)) {
            scheme = prefix == u"https://" ? u"https://" : u"";
            text.remove_prefix(prefix.size());
            break;
        }
    }
    std::u16string_view name = text;
    std::u16string_view portText;
    // "[::1]:8080" gives name "::1" and port 8080. Anything after ']' must be ':' followed by the
    // port.
    if (text.starts_with(u'[')) {
        size_t close = text.find(u']');
        if (close == std::u16string_view::npos)
            return false;
        name = text.substr(1, close - 1);
        std::u16string_view rest = text.substr(close + 1);
        if (!rest.empty() && (!rest.starts_with(u':') || (portText = rest.substr(1)).empty()))
            return false;
    } else if (size_t colon = text.find(u':'); colon != std::u16string_view::npos) {
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (portText.empty())
            return false;
    }
    if (name.empty() || name.find_first_of(u"/?#@ ") != std::u16string_view::npos)
        return false;
    uint16_t port = scheme.empty() ? 80 : 443;
    if (!portText.empty() && !parsePort(portText, port))
        return false;
    endpoint.host = scheme + std::u16string(name);
    endpoint.port = port;
    return true;
}

ProviderEndpoint providerEndpoint()
{
    std::lock_guard<std::mutex> hold(endpointMutex);
    return current();
}

void setProviderEndpoint(const ProviderEndpoint& endpoint)
{
    std::lock_guard<std::mutex> hold(endpointMutex);
    current() = endpoint;
}

void resetProviderEndpoint() { setProviderEndpoint(productEndpoint()); }
