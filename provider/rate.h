// The per-minute rate of a dialled number, asked from the provider without encryption.
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"
#include "provider/records.h"

// The number in the provider's country-code form, using the account's dialling prefixes; unchanged
// unless both the international prefix and the country code are set.
std::u16string normalizeNumber(const char16_t* number, const _sipserveraccount_t& account);

// Asks "<path>?service=getrate&destnumber=<number>". 0 with the record filled; 0 and the record
// unchanged when the answer is not XML; 13 when its result is not "success" or its rate is not a
// finite number of at least 0 or its qos not within 0..65535; else the transport's error. The
// record is written only when the whole answer has been read.
int lookupRate(const _sipserveraccount_t& account, const char16_t* host, uint16_t port, const char16_t* path,
               const char16_t* number, _rateinfo_t& rate);
