#pragma once

// The master side's error. Commands never hand it to the interface as a structure: its display()
// text becomes the command's error string, so those texts are user-visible and fixed.

#include <cstdint>
#include <string>

namespace brimlet {

class ProtocolError {
 public:
  enum class Kind : std::uint8_t {
    ConnectionFailed,
    Timeout,
    ReadFailed,
    WriteFailed,
    NotConnected,
    InvalidConfig,
    Protocol,
  };

  static ProtocolError connection_failed(std::string message) { return {Kind::ConnectionFailed, std::move(message)}; }
  static ProtocolError timeout(std::string message) { return {Kind::Timeout, std::move(message)}; }
  static ProtocolError read_failed(std::string message) { return {Kind::ReadFailed, std::move(message)}; }
  static ProtocolError write_failed(std::string message) { return {Kind::WriteFailed, std::move(message)}; }
  static ProtocolError not_connected() { return {Kind::NotConnected, {}}; }
  static ProtocolError invalid_config(std::string message) { return {Kind::InvalidConfig, std::move(message)}; }
  static ProtocolError protocol(std::string message) { return {Kind::Protocol, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }  // empty for NotConnected

  // "Connection failed: {}", "Timeout: {}", "Read failed: {}", "Write failed: {}", "Not connected",
  // "Invalid config: {}", "Protocol error: {}". An empty message keeps the ": ".
  std::string display() const;

  bool operator==(const ProtocolError&) const = default;

 private:
  ProtocolError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace brimlet
