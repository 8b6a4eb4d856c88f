// Device identities: ed25519 keys in the libp2p key framing, their peer ids,
// and the random secrets the devices of one triangle share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmorrane::installer::identity {

using Bytes = std::vector<std::uint8_t>;
using Seed = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;

struct Ed25519KeyPair {
  Seed seed;
  PublicKey public_key;
};

// The key pair that RFC 8032 derives from this seed.
Ed25519KeyPair keypair_from_seed(const Seed& seed);

// A fresh key pair with its seed from the system's random source.
Ed25519KeyPair generate_keypair();

// The protobuf PublicKey message {Type: Ed25519, Data: key}: 36 bytes.
Bytes public_key_message(const PublicKey& key);

// The protobuf PrivateKey message {Type: Ed25519, Data: seed || public key}:
// 68 bytes.
Bytes private_key_message(const Ed25519KeyPair& pair);

// The peer id text: the identity multihash of the public key message in
// base58btc (no multibase prefix). 52 characters, starting "12D3KooW".
std::string peer_id_text(const PublicKey& key);

// The private key message in standard base64 with padding: 92 characters.
std::string private_key_base64(const Ed25519KeyPair& pair);

// Base58 in the Bitcoin alphabet; each leading zero byte becomes a "1".
std::string base58btc_encode(std::span<const std::uint8_t> bytes);

// 32 random bytes from the system's secure generator, as lower-case hex.
std::string random_secret_hex();

}  // namespace velmorrane::installer::identity
