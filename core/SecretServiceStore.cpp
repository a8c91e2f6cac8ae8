// Passwords in the desktop's Secret Service (GNOME Keyring, KWallet, ...) through libsecret.
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/CredentialStore.h"
#include "core/oxText.h"

namespace {

// The schema names the two string attributes that key each password. The entry with a null name
// ends the attribute list, and the remaining fields are left zero.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "org.zavoly.SipAccount",
        SECRET_SCHEMA_NONE,
        {
            {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// A session bus is there when its address is set or the user's runtime folder holds one. Without
// it libsecret would try to launch a bus of its own.
bool sessionBusPresent()
{
    // A non-empty address is enough; no connection is attempted here.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // Otherwise the bus must be a socket at $XDG_RUNTIME_DIR/bus; any other kind of file there
    // does not count.
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Takes the error and frees it, so callers must not touch it afterwards.
bool succeeded(GError* error)
{
    if (!error)
        return true;
    g_error_free(error);
    return false;
}

}  // namespace

std::unique_ptr<SecretServiceStore> SecretServiceStore::open()
{
    if (!sessionBusPresent())
        return nullptr;
    // A lookup that finds nothing proves that a service answers.
    GError* error = nullptr;
    // An empty domain and user serve as the probe keys. If an entry with them exists, its password
    // is freed at once.
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "domain", "", "user", "", nullptr);
    if (found)
        secret_password_free(found);
    // An error means no service answered. open() then gives null, and UserCredentialStore relies
    // on the file alone.
    if (!succeeded(error))
        return nullptr;
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore());
}

bool SecretServiceStore::store(std::u16string_view domain, std::u16string_view user, std::u16string_view password)
{
    if (password.empty())
        return remove(domain, user);
    std::string d = utf8FromWide(domain), u = utf8FromWide(user), p = utf8FromWide(password);
    std::string label = "ZAVOLY SIP password for " + u + "@" + d;
    GError* error = nullptr;
    bool ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), p.c_str(), nullptr, &error,
                                         "domain", d.c_str(), "user", u.c_str(), nullptr);
    // The UTF-8 copy of the password is zeroed once libsecret has been given it.
    std::fill(p.begin(), p.end(), '\0');
    return succeeded(error) && ok;
}

bool SecretServiceStore::lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password)
{
    std::string d = utf8FromWide(domain), u = utf8FromWide(user);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "domain", d.c_str(), "user", u.c_str(), nullptr);
    // Both a failed call and a missing entry give false and leave password unchanged.
    if (!succeeded(error) || !found)
        return false;
    password = wideFromUtf8(found);
    secret_password_free(found);
    return true;
}

bool SecretServiceStore::remove(std::u16string_view domain, std::u16string_view user)
{
    std::string d = utf8FromWide(domain), u = utf8FromWide(user);
    GError* error = nullptr;
    // Clearing an entry that is not there sets no error, so remove reports success in that case.
    secret_password_clear_sync(schema(), nullptr, &error, "domain", d.c_str(), "user", u.c_str(), nullptr);
    return succeeded(error);
}
