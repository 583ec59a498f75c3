#include "app/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

namespace brimlet::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; it fails only without a random source.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  text = trim(text);
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Text that is not itself a minisign file is taken as base64 of one.
std::optional<std::string> unwrap_base64(std::string_view text) {
  text = trim(text);
  if (text.substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) return std::string(text);
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<PublicKey> parse_key_line(std::string_view line) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message, std::size_t length,
                    const PublicKey& key) {
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (auto bare = parse_key_line(text)) return *bare;
  auto file = unwrap_base64(text);
  if (!file) return fail("the public key is neither a minisign public key nor its base64 text");
  auto file_lines = lines(*file);
  if (file_lines.size() < 2 || file_lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
    return fail("the public key is not a minisign public-key file (comment line, then key line)");
  auto key = parse_key_line(file_lines[1]);
  if (!key) return fail("the public key's key line is not an Ed25519 minisign key");
  return *key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto file = unwrap_base64(text);
  if (!file) return fail("the update signature is neither a minisign signature nor its base64 text");
  auto file_lines = lines(*file);
  if (file_lines.size() < 4 || file_lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      file_lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return fail("the update signature is not a minisign signature file");

  auto sig = base64_decode(file_lines[1]);
  if (!sig || sig->size() != 2 + 8 + 64 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return fail("the update signature's signature line is malformed or uses an unknown algorithm");
  auto global = base64_decode(file_lines[3]);
  if (!global || global->size() != 64) return fail("the update signature's trusted-comment signature is malformed");

  Signature s;
  s.prehashed = (*sig)[1] == 'D';
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.file_signature.begin());
  s.trusted_comment = std::string(file_lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), 64, s.global_signature.begin());
  return s;
}

std::string key_id_text(const KeyId& id) {
  // minisign stores the id little-endian and prints it as one 64-bit hex number.
  std::string out;
  char digits[3];
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(digits, sizeof digits, "%02X", *it);
    out += digits;
  }
  return out;
}

Status verify_signer(const PublicKey& key, const Signature& signature) {
  if (signature.key_id != key.key_id)
    return fail("the update was signed with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                key_id_text(key.key_id) + ")");
  std::vector<std::uint8_t> message(signature.file_signature.begin(), signature.file_signature.end());
  message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(signature.global_signature, message.data(), message.size(), key))
    return fail("the update signature's trusted comment does not verify (it was altered)");
  return success();
}

Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file) {
  ensure_sodium();
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the downloaded update: " + std::string(std::strerror(errno)));
  std::vector<std::uint8_t> message;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> chunk(1 << 16);
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()), in.gcount());
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) return fail("cannot read the downloaded update");
  if (!ed25519_verify(signature.file_signature, message.data(), message.size(), key))
    return fail("the downloaded update does not match its signature");
  return success();
}

}  // namespace brimlet::update
