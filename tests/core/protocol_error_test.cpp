#include "engine/core/protocol_error.hpp"

#include <gtest/gtest.h>

using brimlet::ProtocolError;

TEST(ProtocolError, DisplayTexts) {
  const std::pair<ProtocolError, const char*> cases[] = {
      {ProtocolError::connection_failed("Connection refused (os error 111)"),
       "Connection failed: Connection refused (os error 111)"},
      {ProtocolError::connection_failed("Serial open failed: No such file or directory"),
       "Connection failed: Serial open failed: No such file or directory"},
      {ProtocolError::timeout("Write timeout for tag 'Pump'"), "Timeout: Write timeout for tag 'Pump'"},
      {ProtocolError::read_failed("x"), "Read failed: x"},
      {ProtocolError::write_failed(""), "Write failed: "},
      {ProtocolError::not_connected(), "Not connected"},
      {ProtocolError::invalid_config("Invalid address 'nope:502': invalid IP address syntax"),
       "Invalid config: Invalid address 'nope:502': invalid IP address syntax"},
      {ProtocolError::protocol("broken pipe"), "Protocol error: broken pipe"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

TEST(ProtocolError, KeepsKindAndMessage) {
  const auto e =
      ProtocolError::write_failed("Device rejected write (IllegalDataAddress) — device may not support writes");
  EXPECT_EQ(e.kind(), ProtocolError::Kind::WriteFailed);
  EXPECT_EQ(e.message(), "Device rejected write (IllegalDataAddress) — device may not support writes");
  EXPECT_EQ(ProtocolError::not_connected().kind(), ProtocolError::Kind::NotConnected);
  EXPECT_NE(ProtocolError::timeout("a"), ProtocolError::read_failed("a"));
}
