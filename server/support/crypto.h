#pragma once
#include <string>
#include <string_view>

namespace kivd {

// Must run once before any other function here (initialises libsodium).
void crypto_init();

// 256 random bits, base64url without padding: bearer tokens and verification tokens.
std::string random_token();

// "u_" + 24 hex digits of randomness: path-safe record ids.
std::string random_id(std::string_view prefix);

// Six decimal digits, uniformly drawn.
std::string random_code();

// Hex SHA-256: how tokens and codes are stored, never in the clear.
std::string sha256_hex(std::string_view data);

bool constant_time_equal(std::string_view a, std::string_view b);

enum class HashCost { interactive, moderate, minimal };

// Argon2id (libsodium crypto_pwhash_str); the result carries its own parameters.
std::string hash_password(std::string_view password, HashCost cost);
bool verify_password(std::string_view password, const std::string& stored_hash);

}  // namespace kivd
