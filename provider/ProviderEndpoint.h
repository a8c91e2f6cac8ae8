// Where the provider web service is reached: the product's host and port unless a test points
// the client at another server. This is not a user setting; the program never changes it.
#pragma once

#include <cstdint>
#include <string>

struct ProviderEndpoint {
    // A host name or address; "https://name" asks for TLS, verified against the system's trust
    // store and `caFile`.
    std::u16string host;
    uint16_t port = 0;
    // A PEM file of certificate authorities trusted besides the system's (empty: none).
    std::string caFile;
};

// Reads "host[:port]", "http://host[:port]" or "https://host[:port]" (port 80, or 443 for https,
// when none is given; "[::1]" for an IPv6 address). False, with `endpoint` unchanged, otherwise.
bool parseProviderEndpoint(std::u16string_view text, ProviderEndpoint& endpoint);

// The current endpoint (the product's host and port by default). Safe from any thread.
ProviderEndpoint providerEndpoint();
// Replaces the endpoint for the rest of the process (tests, the local demo build).
void setProviderEndpoint(const ProviderEndpoint& endpoint);
// Back to the product's host and port.
void resetProviderEndpoint();
