// Where the provider web service is reached: the product's host and port unless a test points
// the client at another server. This is not a user setting; the program never changes it.
#pragma once

#include <cstdint>
#include <string>

struct ProviderEndpoint {
    std::u16string host;
    uint16_t port = 0;
};

// The current endpoint (the product's host and port by default). Safe from any thread.
ProviderEndpoint providerEndpoint();
// Replaces the endpoint for the rest of the process (tests, the local demo build).
void setProviderEndpoint(const ProviderEndpoint& endpoint);
// Back to the product's host and port.
void resetProviderEndpoint();
