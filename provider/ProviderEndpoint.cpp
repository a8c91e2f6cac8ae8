#include "provider/ProviderEndpoint.h"

#include <mutex>

#include "provider/productSettings.h"

namespace {

std::mutex endpointMutex;

ProviderEndpoint productEndpoint() { return {ZAVOLY_PROVIDER_HOST, ZAVOLY_PROVIDER_PORT}; }

ProviderEndpoint& current()
{
    static ProviderEndpoint endpoint = productEndpoint();
    return endpoint;
}

}  // namespace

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
