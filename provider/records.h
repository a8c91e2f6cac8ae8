// The packed records of the provider service: the offered program version, the service pages and
// the rate of the current call. Same rules as core/records.h: little-endian, no padding, UTF-16LE
// text fields ending in a zero unit, copied whole.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The provider's offer of a newer program, filled by provisioning.
struct _versioninfo_t {
    char16_t version[32];        // dotted decimal parts
    char16_t version_url[128];   // path of the upgrade kit on the provider host
    char16_t version_text[256];  // message for the user
    int32_t new_key;             // 1 when the user key was created during this provisioning
};

// One provider service page.
struct _zavolyservice_t {
    char16_t name[32];  // menu item text
    char16_t url[128];  // page address, handed to the web view unchanged
    int32_t width;      // client size of the page window in pixels
    int32_t height;
    uint8_t enabled;    // 0: greyed menu item
    int32_t post_proc;  // bit value 2: log in again; else bit value 1: provision again
};

// The rate of the current call.
struct _rateinfo_t {
    uint16_t network_type;  // 0 not looked up yet, 1 mobile, 2 pstn, 3 any other answer
    double rate;            // price per minute
    uint16_t qos;           // route quality as the provider reports it
};

#pragma pack(pop)

static_assert(sizeof(_versioninfo_t) == 836);
static_assert(offsetof(_versioninfo_t, version) == 0);
static_assert(offsetof(_versioninfo_t, version_url) == 64);
static_assert(offsetof(_versioninfo_t, version_text) == 320);
static_assert(offsetof(_versioninfo_t, new_key) == 832);

static_assert(sizeof(_zavolyservice_t) == 333);
static_assert(offsetof(_zavolyservice_t, name) == 0);
static_assert(offsetof(_zavolyservice_t, url) == 64);
static_assert(offsetof(_zavolyservice_t, width) == 320);
static_assert(offsetof(_zavolyservice_t, height) == 324);
static_assert(offsetof(_zavolyservice_t, enabled) == 328);
static_assert(offsetof(_zavolyservice_t, post_proc) == 329);

static_assert(sizeof(_rateinfo_t) == 12);
static_assert(offsetof(_rateinfo_t, network_type) == 0);
static_assert(offsetof(_rateinfo_t, rate) == 2);
static_assert(offsetof(_rateinfo_t, qos) == 10);
