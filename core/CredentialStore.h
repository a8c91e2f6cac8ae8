// Where the SIP account passwords live instead of the account file: the desktop's Secret Service
// when the session bus offers one, otherwise a protected file readable only by the user
// (mode 0600 in a 0700 folder). Entries are keyed by domain and user name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // True when the password is kept; an empty password removes the entry.
    virtual bool store(std::u16string_view domain, std::u16string_view user, std::u16string_view password) = 0;
    // True, with the password, when one is kept.
    virtual bool lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password) = 0;
    // True when no entry is kept any more.
    virtual bool remove(std::u16string_view domain, std::u16string_view user) = 0;
};

// The desktop's Secret Service (libsecret). open() gives null when none answers on the session bus.
class SecretServiceStore : public CredentialStore {
public:
    static std::unique_ptr<SecretServiceStore> open();
    bool store(std::u16string_view domain, std::u16string_view user, std::u16string_view password) override;
    bool lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password) override;
    bool remove(std::u16string_view domain, std::u16string_view user) override;

private:
    SecretServiceStore() = default;
};

// A file of the user's own, mode 0600 in a folder of mode 0700, replaced whole on every change.
// A file that is there but cannot be read whole is never replaced: changes fail instead.
class ProtectedFileStore : public CredentialStore {
public:
    // The default place: $XDG_DATA_HOME/zavoly/credentials (~/.local/share when unset); empty
    // when the user has no home folder, and then nothing is kept.
    static std::string defaultPath();
    explicit ProtectedFileStore(std::string path = defaultPath());
    bool store(std::u16string_view domain, std::u16string_view user, std::u16string_view password) override;
    bool lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password) override;
    bool remove(std::u16string_view domain, std::u16string_view user) override;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The user's store: the Secret Service first when there is one, the protected file when there is
// none or it fails, so a password is never dropped.
class UserCredentialStore : public CredentialStore {
public:
    UserCredentialStore(std::unique_ptr<CredentialStore> primary, std::unique_ptr<CredentialStore> fallback);
    // Chooses by what this session offers.
    static std::unique_ptr<UserCredentialStore> forSession();

    bool store(std::u16string_view domain, std::u16string_view user, std::u16string_view password) override;
    bool lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password) override;
    bool remove(std::u16string_view domain, std::u16string_view user) override;
    bool usesSecretService() const { return primary_ != nullptr; }

private:
    std::unique_ptr<CredentialStore> primary_;
    std::unique_ptr<CredentialStore> fallback_;
};

// The process-wide store of this user session, chosen on first use.
CredentialStore& userCredentialStore();
// Replaces the store userCredentialStore() gives (a profile folder keeps its own); call it before
// the first use.
void setUserCredentialStore(std::unique_ptr<CredentialStore> store);
