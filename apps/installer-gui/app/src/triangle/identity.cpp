#include "triangle/identity.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace velmorrane::installer::identity {
namespace {

// Protobuf KeyType value of ed25519 keys.
constexpr std::uint8_t KEY_TYPE_ED25519 = 1;
// Identity multihash: the "digest" is the input itself.
constexpr std::uint8_t MULTIHASH_IDENTITY = 0x00;

void ensure_sodium() {
  // sodium_init is safe to call repeatedly; a failure means there is no usable
  // random source at all, which nothing here can work around.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

// field 1 (varint) = type, field 2 (length-delimited) = data. Every payload
// here is shorter than 128 bytes, so each length fits in one varint byte.
Bytes key_message(std::span<const std::uint8_t> data) {
  Bytes out(4 + data.size());
  out[0] = 0x08;
  out[1] = KEY_TYPE_ED25519;
  out[2] = 0x12;
  out[3] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), out.begin() + 4);
  return out;
}

}  // namespace

Ed25519KeyPair keypair_from_seed(const Seed& seed) {
  ensure_sodium();
  Ed25519KeyPair pair{seed, {}};
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pair.public_key.data(), secret, seed.data());
  sodium_memzero(secret, sizeof secret);
  return pair;
}

Ed25519KeyPair generate_keypair() {
  ensure_sodium();
  Seed seed;
  randombytes_buf(seed.data(), seed.size());
  auto pair = keypair_from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

Bytes public_key_message(const PublicKey& key) { return key_message(key); }

Bytes private_key_message(const Ed25519KeyPair& pair) {
  std::array<std::uint8_t, 64> data;
  std::copy(pair.seed.begin(), pair.seed.end(), data.begin());
  std::copy(pair.public_key.begin(), pair.public_key.end(), data.begin() + 32);
  Bytes out = key_message(data);
  sodium_memzero(data.data(), data.size());
  return out;
}

std::string peer_id_text(const PublicKey& key) {
  Bytes message = public_key_message(key);
  // Keys of at most 42 encoded bytes are carried whole rather than hashed;
  // an ed25519 key always is.
  Bytes multihash(2 + message.size());
  multihash[0] = MULTIHASH_IDENTITY;
  multihash[1] = static_cast<std::uint8_t>(message.size());
  std::copy(message.begin(), message.end(), multihash.begin() + 2);
  return base58btc_encode(multihash);
}

std::string private_key_base64(const Ed25519KeyPair& pair) {
  ensure_sodium();
  Bytes message = private_key_message(pair);
  std::string text(sodium_base64_ENCODED_LEN(message.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), message.data(), message.size(), sodium_base64_VARIANT_ORIGINAL);
  sodium_memzero(message.data(), message.size());
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string base58btc_encode(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first; the number is divided out
  // byte by byte (schoolbook long division in the other direction).
  std::vector<std::uint8_t> digits;
  for (size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    for (auto& d : digits) {
      carry += static_cast<unsigned>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(ALPHABET[*it]);
  return out;
}

std::string random_secret_hex() {
  ensure_sodium();
  std::array<std::uint8_t, 32> secret;
  randombytes_buf(secret.data(), secret.size());
  std::string hex(secret.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), secret.data(), secret.size());
  sodium_memzero(secret.data(), secret.size());
  hex.pop_back();
  return hex;
}

}  // namespace velmorrane::installer::identity
