// What the reference provider serves, read from its data file: accounts, service pages, the
// offered version and its kit, and the rates by number prefix.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// Elements written in order, as (name, text).
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Rate {
    std::string prefix;
    std::string rate;
    std::string qos;
    std::string networkType;
};

struct Page {
    std::string title;
    std::string body;  // HTML; {username}, {credit} and {base} are filled in
};

struct ProviderData {
    std::vector<Fields> accounts;  // the children of each <account>, given to keys in turn
    std::vector<Fields> services;  // the children of each <service>
    Fields version;                // version, version_url, version_text
    std::string kit;               // the installer kit's bytes
    std::vector<Rate> rates;
    std::map<std::string, Page> pages;  // by request path
};

// Reads the data file; false with a reason in `error` when it cannot be used.
bool loadProviderData(const std::string& path, ProviderData& data, std::string& error);
