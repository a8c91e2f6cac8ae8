/*
 * Combines a primary store, null when the session has no Secret Service, with a fallback store
 * that is always present. It also holds the process-wide store, which is chosen on first use.
 */
#include "core/CredentialStore.h"

#include <mutex>

UserCredentialStore::UserCredentialStore(std::unique_ptr<CredentialStore> primary, std::unique_ptr<CredentialStore> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback))
{
}

std::unique_ptr<UserCredentialStore> UserCredentialStore::forSession()
{
    return std::make_unique<UserCredentialStore>(SecretServiceStore::open(), std::make_unique<ProtectedFileStore>());
}

bool UserCredentialStore::store(std::u16string_view domain, std::u16string_view user, std::u16string_view password)
{
    if (password.empty())
        return remove(domain, user);
    if (primary_ && primary_->store(domain, user, password)) {
        fallback_->remove(domain, user);  // no second, stale copy
        return true;
    }
    return fallback_->store(domain, user, password);
}

bool UserCredentialStore::lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password)
{
    // The fallback is read only when the primary is absent, has no entry or fails.
    return (primary_ && primary_->lookup(domain, user, password)) || fallback_->lookup(domain, user, password);
}

bool UserCredentialStore::remove(std::u16string_view domain, std::u16string_view user)
{
    // Both stores are cleared even when the primary fails. The result is true only when both
    // report the entry gone.
    bool removed = !primary_ || primary_->remove(domain, user);
    return fallback_->remove(domain, user) && removed;
}

namespace {
std::unique_ptr<CredentialStore>& chosenStore()
{
    static std::unique_ptr<CredentialStore> store;
    return store;
}
}  // namespace

CredentialStore& userCredentialStore()
{
    static std::once_flag chosen;
    // The session store is built only when setUserCredentialStore has not already put one in
    // place.
    std::call_once(chosen, [] {
        if (!chosenStore())
            chosenStore() = UserCredentialStore::forSession();
    });
    return *chosenStore();
}

void setUserCredentialStore(std::unique_ptr<CredentialStore> store) { chosenStore() = std::move(store); }
