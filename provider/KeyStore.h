// The user's RSA key pairs, one per named container, kept where only the user can read them.
// The private key never leaves the store except as the key object handed to this process.
#pragma once

#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

inline constexpr int kUserKeyBits = 2048;

// Creates the container with a new key pair; fails (0x8009000F) when it exists. Never leaves a
// half-written container behind.
int keyStoreCreate(std::u16string_view container);
// Deletes the container; 0x80090016 when there is none.
int keyStoreRemove(std::u16string_view container);
// The key pair of the container (free with EVP_PKEY_free); 0x80090016 without a container,
// 0x8009000D when it holds no usable key.
int keyStoreLoad(std::u16string_view container, EVP_PKEY** key);
// Where the container lives (empty for a name that cannot name one).
std::string keyStorePath(std::u16string_view container);
