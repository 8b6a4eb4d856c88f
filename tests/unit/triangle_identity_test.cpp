/*
 * Checks how device keys become peer ids and private key texts, and how a whole setup is generated
 * from a device list. The hex, base64 and base58 decoders turn texts back into bytes, so the
 * encoders are held against fixed vectors and generated identities can be taken apart and compared
 * piece by piece. The last tests cover the setup itself, first from the plain function and then
 * through the command that stores it in the application state.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <set>
#include <string_view>

#include "app_state.hpp"
#include "commands/command_bodies.hpp"
#include "triangle/identity.hpp"
#include "triangle/triangle.hpp"

namespace velmorrane::installer {
namespace {

using identity::Bytes;

// One spare byte: the buffer is never null, even for empty input.
Bytes from_hex(std::string_view hex) {
  Bytes out(hex.size() / 2 + 1);
  size_t len = 0;
  // With a null end pointer libsodium reports failure unless the whole text was read, so a
  // mistyped vector fails here instead of being cut short.
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr), 0);
  out.resize(len);
  return out;
}

Bytes from_base64(std::string_view text) {
  // Three bytes come from four characters, so a buffer as long as the text has room to spare; the
  // resize below cuts it to the decoded length.
  Bytes out(text.size() + 1);
  size_t len = 0;
  EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

// Base58 decoding written apart from the encoder under test, by repeated
// multiply-and-add over a big-endian byte number.
Bytes from_base58(std::string_view text) {
  static constexpr std::string_view ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  Bytes number;  // big-endian, without leading zeros
  for (char c : text) {
    auto digit = ALPHABET.find(c);
    EXPECT_NE(digit, std::string_view::npos) << c;
    unsigned carry = static_cast<unsigned>(digit);
    // Multiplies the number so far by 58 and adds the new digit, lowest byte first. For "zz" the
    // first z leaves 57 (0x39); the second gives 57 * 58 + 57 = 3363 = 0x0D23, so 0x23 stays in
    // place and 0x0D is carried out.
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
      carry += *it * 58u;
      *it = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    // A carry of zero adds no byte, so leading '1' digits leave the number empty.
    while (carry) {
      number.insert(number.begin(), static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  // Leading '1' characters have no numeric value but stand for one zero byte each, so they are
  // counted apart: "112" gives two zero bytes and then 01.
  size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  Bytes out(ones, 0);
  out.insert(out.end(), number.begin(), number.end());
  return out;
}

TEST(Base58, KnownVectors) {
  struct Case {
    std::string_view hex;
    std::string_view text;
  };
  const Case cases[] = {
      {"", ""},
      {"00", "1"},
      {"000001", "112"},
      {"39", "z"},
      {"0000287fb4cd", "11233QC4"},
      {"48656c6c6f20576f726c6421", "2NEpo7TZRRrLZSi2U"},  // "Hello World!"
  };
  // Each vector runs both ways, which also proves the decoder that the later tests rely on.
  for (const auto& c : cases) {
    EXPECT_EQ(identity::base58btc_encode(from_hex(c.hex)), c.text) << c.hex;
    EXPECT_EQ(from_base58(c.text), from_hex(c.hex)) << c.text;
  }
}

// RFC 8032, section 7.1, TEST 1. The expected texts were derived outside this
// code base: the 38-byte identity multihash 00 24 08 01 12 20 || public key
// turned into base58 with arbitrary-precision integer division, and the
// 68-byte private key message 08 01 12 40 || seed || public key in standard
// base64.
TEST(Ed25519Identity, KnownAnswerFromRfc8032Test1) {
  identity::Seed seed;
  auto seed_bytes = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  std::copy(seed_bytes.begin(), seed_bytes.end(), seed.begin());

  auto pair = identity::keypair_from_seed(seed);
  EXPECT_EQ(Bytes(pair.public_key.begin(), pair.public_key.end()),
            from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));

  EXPECT_EQ(identity::peer_id_text(pair.public_key), "12D3KooWQK1wnefoLrcVHbbnf5tLzbopUd3K3bFAoJpA7YJgL5pV");
  EXPECT_EQ(identity::private_key_base64(pair),
            "CAESQJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
}

TEST(Ed25519Identity, PrivateKeyCarriesThePublicKeyOfThePeerId) {
  // The keys are new in each round, so the layout is checked on several keys and not just on one.
  for (int round = 0; round < 8; ++round) {
    DeviceIdentity id = new_device_identity(Device{"Mac", "10.0.0.1", "mac"});
    // These lengths are asserted, not just expected, because a wrong one would make the slices
    // below meaningless.
    ASSERT_EQ(id.peer_id.size(), 52u);
    ASSERT_EQ(id.peer_id.substr(0, 8), "12D3KooW");
    ASSERT_EQ(id.base64_key.size(), 92u);
    // 68 bytes leave two over after 22 groups of three, hence a single padding character.
    EXPECT_EQ(id.base64_key.back(), '=');

    // 38 bytes are a prefix of 6 followed by the 32-byte public key.
    Bytes multihash = from_base58(id.peer_id);
    ASSERT_EQ(multihash.size(), 38u);
    EXPECT_EQ(Bytes(multihash.begin(), multihash.begin() + 6), (Bytes{0x00, 0x24, 0x08, 0x01, 0x12, 0x20}));
    Bytes public_in_id(multihash.begin() + 6, multihash.end());

    // 68 bytes are a prefix of 4, then the 32-byte seed, then the 32-byte public key, which must
    // equal the one inside the peer id.
    Bytes private_message = from_base64(id.base64_key);
    ASSERT_EQ(private_message.size(), 68u);
    EXPECT_EQ(Bytes(private_message.begin(), private_message.begin() + 4), (Bytes{0x08, 0x01, 0x12, 0x40}));
    Bytes seed_part(private_message.begin() + 4, private_message.begin() + 36);
    Bytes public_part(private_message.begin() + 36, private_message.end());
    EXPECT_EQ(public_part, public_in_id);

    // The seed really is the secret of that public key.
    identity::Seed seed;
    std::copy(seed_part.begin(), seed_part.end(), seed.begin());
    auto derived = identity::keypair_from_seed(seed);
    EXPECT_EQ(Bytes(derived.public_key.begin(), derived.public_key.end()), public_in_id);
  }
}

TEST(GenerateIdentities, MakesAFreshSetupWithNewKeysAndSecrets) {
  // Both devices share a name, which is allowed: they still get different peer ids. The addresses
  // show that blanks and tabs are trimmed and that a blank address becomes empty.
  std::vector<Device> devices = {{"Phone", " 10.0.0.9\t", "android"}, {"Phone", "   ", "android"}};
  const TriangleSetup setup = generate_identities(devices);
  const auto& first = setup.identities;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].ip, "10.0.0.9");
  EXPECT_EQ(first[1].ip, "");
  EXPECT_EQ(first[1].name, "Phone");
  EXPECT_EQ(first[1].device_type, "android");
  EXPECT_NE(first[0].peer_id, first[1].peer_id);

  // 64 lower-case hex digits are 32 bytes. The two secrets must also differ from each other.
  for (const std::string& secret : {setup.swarm_master_secret_hex, setup.jwt_secret_hex}) {
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  }
  EXPECT_NE(setup.swarm_master_secret_hex, setup.jwt_secret_hex);
  EXPECT_TRUE(setup.node_storage.empty());
}

TEST(GenerateIdentities, TheCommandReplacesTheHeldSetup) {
  AppState state;
  ASSERT_TRUE(commands::generate_identities(state, {{"Mac", "", "mac"}}));
  // Kept from before the second call, to compare its secret with that of the replacement.
  const auto setup = state.triangle.get();
  ASSERT_TRUE(setup);
  // Plants a storage policy, so that a command which only swapped the identities and kept the rest
  // would be noticed.
  state.triangle.with([](std::optional<TriangleSetup>& s) { s->node_storage["x"] = {"/data", {}, {}}; });

  // An empty list is no error and does not keep the old setup; it replaces it with one that has no
  // identities but new secrets.
  auto second = commands::generate_identities(state, {});
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->empty());
  auto replaced = state.triangle.get();
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->identities.empty());
  EXPECT_TRUE(replaced->node_storage.empty());
  EXPECT_NE(replaced->swarm_master_secret_hex, setup->swarm_master_secret_hex);
}

}  // namespace
}  // namespace velmorrane::installer
