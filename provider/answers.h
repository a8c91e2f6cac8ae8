// Reading the provider's inner provisioning document into the program's records.
#pragma once

#include <cstddef>

#include <libxml/tree.h>

#include "core/BaseList.h"
#include "core/records.h"
#include "provider/records.h"

// The provider's service pages: up to 10, not persisted, not overwritten when full. The record is
// 333 bytes, so every second entry lies at an odd address: read entries with get() or next()
// into a record of your own rather than through item().
class ZavolyServiceList : public BaseList<_zavolyservice_t> {
public:
    static constexpr int kCapacity = 10;
    ZavolyServiceList() : BaseList(kCapacity) {}
};

// Copies the text of the element's first child into a field of `units` code units (cut to
// units - 1 and terminated); an element without a first text child empties the field.
void copyElementText(xmlNodePtr element, char16_t* field, size_t units);
template <size_t N>
void copyElementText(xmlNodePtr element, char16_t (&field)[N]) { copyElementText(element, field, N); }

// Fills the account from the children of a "user" element (fields the answer omits keep their
// values) and rebuilds the service list when the element has "services".
void parseServiceAccount(xmlNodePtr user, _sipserveraccount_t& account, ZavolyServiceList& services);
// Fills the version fields from the children of a "win_client" element.
void parseVersionInfo(xmlNodePtr winClient, _versioninfo_t& record);
// Rebuilds the list from the children of a "services" element: each child node one entry.
void parseServices(xmlNodePtr services, ZavolyServiceList& list);
