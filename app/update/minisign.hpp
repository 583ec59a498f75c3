#pragma once

// minisign public keys and signatures (Ed25519 via libsodium).
//
// A signature file has four lines: an untrusted comment, the signature line (algorithm "Ed" over
// the file itself, or "ED" over its BLAKE2b-512 hash; the signer's key id; 64 signature bytes), the
// trusted comment, and a global signature over the file signature followed by the trusted comment.
// Only the global signature protects the trusted comment, so both signatures must verify.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace brimlet::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> file_signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the public-key file's text, that text in base64 (the form a build setting holds, free of
// line breaks), or the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the signature file's text or that text in base64.
Result<Signature> parse_signature(std::string_view text);

// Key id as minisign prints it.
std::string key_id_text(const KeyId& id);

// The checks that need no file: the signer is `key`, and the trusted comment is the signed one.
Status verify_signer(const PublicKey& key, const Signature& signature);

// The file's content is what was signed (call verify_signer as well).
Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

}  // namespace brimlet::update
