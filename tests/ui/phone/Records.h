// Records as the tests write them into the list files.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/oxText.h"
#include "core/records.h"

// Starts from a zero-initialised record, so every field not set here is zero. It fills the four
// given strings and gives each account the same codec list, the Digest scheme and a registration
// expiry of 1800. The provider flag is stored as 1 or 0 in provisioned.
inline _sipserveraccount_t sipAccount(const char16_t* domain, const char16_t* user, const char16_t* password,
                                      const char16_t* registrar, bool provider = false)
{
    _sipserveraccount_t a{};
    wideCopy(a.domain, domain);
    wideCopy(a.username, user);
    wideCopy(a.password, password);
    wideCopy(a.registration_server, registrar);
    wideCopy(a.codec_list, u"PCMU;PCMA");
    wideCopy(a.auth_scheme, u"Digest");
    a.reg_expiry = 1800;
    a.provisioned = provider ? 1 : 0;
    return a;
}

// Phone numbers lie at odd addresses in the packed record: copied bytewise.
inline void setNumber(_contactphone_t& phone, const char16_t* number)
{
    // The staging buffer is zeroed, so everything after the copied terminator is zero. All 320
    // bytes of it are then written over the number field.
    char16_t aligned[160] = {};
    wideCopy(aligned, number);
    std::memcpy(static_cast<void*>(phone.number), aligned, sizeof aligned);
}

inline std::u16string numberOf(const _contactphone_t& phone)
{
    // The number is read back bytewise into an aligned buffer for the same reason it was written
    // that way.
    char16_t aligned[160];
    std::memcpy(aligned, static_cast<const void*>(phone.number), sizeof aligned);
    // The search for the terminator stops at index 159. A number with no terminator in its first
    // 159 characters comes back cut to 159.
    return std::u16string(aligned, std::find(aligned, aligned + 159, u'\0'));
}

// Each pair fills the next phone slot in list order, starting at slot 0. The kind is stored as its
// uint8_t value, and slots that are not listed stay zero from c{}.
inline _contact_t contact(const char16_t* name, std::initializer_list<std::pair<PhoneKind, const char16_t*>> phones)
{
    _contact_t c{};
    wideCopy(c.name, name);
    int i = 0;
    for (const auto& [kind, number] : phones) {
        c.phones[i].kind = uint8_t(kind);
        setNumber(c.phones[i], number);
        ++i;
    }
    return c;
}
