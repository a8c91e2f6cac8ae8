// The packed records of the list files, shared by the engine, the provider client and the dialogs.
// Little-endian, no padding, text fields are UTF-16LE ending in a zero unit with the rest zeroed.
// Records are copied whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the stored records are little-endian");

#pragma pack(push, 1)

// One SIP account ("sipservers.txt"). The password field is written empty: the password itself
// lives in the user's credential store.
struct _sipserveraccount_t {
    char16_t username[32];
    char16_t password[32];
    char16_t domain[128];  // also the realm; the key the list finds accounts by
    char16_t auth_scheme[32];
    uint8_t reserved_flag;  // always 0
    uint8_t provisioned;    // 1 for the provider's own account
    char16_t registration_server[128];
    char16_t codec_list[128];  // "PCMU;PCMA"
    char16_t credit[16];
    char16_t web_signup_url[128];
    uint16_t reg_expiry;  // seconds; 0 = the stack's default
    char16_t international_dialing_prefix[4];
    char16_t local_dialing_prefix[4];
    char16_t country_code[4];
    char16_t country_name[32];
};

enum class PhoneKind : uint8_t { None = 0, Mobile = 1, Home = 2, Work = 3 };

struct _contactphone_t {
    char16_t number[160];
    uint8_t kind;  // PhoneKind
};

// One contact ("contacts.txt").
struct _contact_t {
    char16_t reserved[32];  // always empty
    char16_t name[64];      // the key the list finds contacts by
    _contactphone_t phones[4];
};

// One finished call ("calllist.txt").
struct _callentry_t {
    char16_t number[96];
    uint8_t outgoing;  // 1: this phone placed the call
    uint8_t answered;  // 1: the call's last status was 200
    int64_t time;      // seconds since 1970-01-01 UTC, when the call ended
};

#pragma pack(pop)

static_assert(sizeof(_sipserveraccount_t) == 1340);
static_assert(offsetof(_sipserveraccount_t, username) == 0);
static_assert(offsetof(_sipserveraccount_t, password) == 64);
static_assert(offsetof(_sipserveraccount_t, domain) == 128);
static_assert(offsetof(_sipserveraccount_t, auth_scheme) == 384);
static_assert(offsetof(_sipserveraccount_t, reserved_flag) == 448);
static_assert(offsetof(_sipserveraccount_t, provisioned) == 449);
static_assert(offsetof(_sipserveraccount_t, registration_server) == 450);
static_assert(offsetof(_sipserveraccount_t, codec_list) == 706);
static_assert(offsetof(_sipserveraccount_t, credit) == 962);
static_assert(offsetof(_sipserveraccount_t, web_signup_url) == 994);
static_assert(offsetof(_sipserveraccount_t, reg_expiry) == 1250);
static_assert(offsetof(_sipserveraccount_t, international_dialing_prefix) == 1252);
static_assert(offsetof(_sipserveraccount_t, local_dialing_prefix) == 1260);
static_assert(offsetof(_sipserveraccount_t, country_code) == 1268);
static_assert(offsetof(_sipserveraccount_t, country_name) == 1276);

static_assert(sizeof(_contactphone_t) == 321);
static_assert(sizeof(_contact_t) == 1476);
static_assert(offsetof(_contact_t, reserved) == 0);
static_assert(offsetof(_contact_t, name) == 64);
static_assert(offsetof(_contact_t, phones) == 192);
static_assert(offsetof(_contact_t, phones) + offsetof(_contactphone_t, kind) == 512);
static_assert(offsetof(_contact_t, phones) + 3 * sizeof(_contactphone_t) == 192 + 321 * 3);

static_assert(sizeof(_callentry_t) == 202);
static_assert(offsetof(_callentry_t, number) == 0);
static_assert(offsetof(_callentry_t, outgoing) == 192);
static_assert(offsetof(_callentry_t, answered) == 193);
static_assert(offsetof(_callentry_t, time) == 194);
