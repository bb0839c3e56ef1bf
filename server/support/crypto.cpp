/*
 * Wraps libsodium for random tokens, ids and codes, SHA-256 digests and password hashes.
 * crypto_init() has to run before the rest is used. Text results are built in local buffers and
 * copied into a string up to the terminator.
 */
#include "support/crypto.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace kivd {

void crypto_init() {
  // sodium_init() answers 1 when it has already run, so a repeated call is no error.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 32 bytes make 43 characters without padding; the terminator is the 44th.
  std::array<char, sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)> text{};
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text.data();
}

std::string random_id(std::string_view prefix) {
  std::array<unsigned char, 12> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 12 * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(prefix) + "_" + hex.data();
}

std::string random_code() {
  char text[8];
  // randombytes_uniform gives 0 to 999999 without the bias of a plain modulo, and the padding
  // keeps six digits: 42 becomes 000042.
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
  return text;
}

// libsodium's, not OpenSSL's EVP: every request hashes its bearer token, and EVP looks the
// algorithm up in its provider registry (under a lock) on every call.
std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Lengths are compared first because sodium_memcmp reads a.size() bytes from both sides; only
  // the contents are compared in constant time.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password, HashCost cost) {
  unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (cost == HashCost::moderate) {
    ops = crypto_pwhash_OPSLIMIT_MODERATE;
    mem = crypto_pwhash_MEMLIMIT_MODERATE;
  } else if (cost == HashCost::minimal) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    mem = crypto_pwhash_MEMLIMIT_MIN;
  }
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  // The string carries the algorithm, salt and cost along with the hash, so verify_password()
  // needs nothing else, and hashes made at another cost still verify.
  return out.data();
}

bool verify_password(std::string_view password, const std::string& stored_hash) {
  // A stored hash that libsodium cannot parse gives false, just as a wrong password does.
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace kivd
