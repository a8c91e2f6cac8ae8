// Base64 with the standard alphabet, "=" padding and no line breaks.
#pragma once

#include <cstdint>

// Encodes `count` bytes into `buffer`, whose size is *length. 87 for null bytes, count 0 or null
// length; 122 with *length set to the size needed when the buffer is smaller; else 0 with *length
// set to the characters written (no terminator).
int base64Encode(const unsigned char* bytes, uint32_t count, char* buffer, uint32_t* length);
// Decodes `length` characters (a multiple of 4). Characters outside the alphabet are skipped.
// Without a buffer, or with one smaller than the decoded size, 122 and *outLength set to that
// size; else 0 with *outLength set to the bytes written. 87 for null text or out length, length 0
// or a length that is not a multiple of 4.
int base64Decode(const char* text, uint32_t length, unsigned char* buffer, uint32_t* outLength);
