#pragma once

// The capture of the traffic this process serves and dials: while one runs, every Modbus TCP
// connection and RTU line that is watched by one of the observers below goes into one pcapng file,
// from this process's side (what it receives is inbound, what it sends outbound). Observers are
// attached when a connection or line opens and record only while a capture runs, so a capture
// started later also records the connections already open.
//
// Thread safety: every function may be called from any thread.

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/capture/recent_traffic.hpp"
#include "engine/core/result.hpp"
#include "modbus/observed_stream.hpp"
#include "modbus/server_tcp.hpp"

namespace brimlet {

// Starts writing to `path` (replaced); `rotate_bytes` as PcapngWriter's. Fails when a capture runs.
Status start_capture(const std::filesystem::path& path, std::uint64_t rotate_bytes = 0);
// Ends the capture (nothing when none runs); the file holds everything recorded.
void stop_capture();
// The file being written, when a capture runs.
std::optional<std::filesystem::path> capture_file();
// Why the last capture ended by itself (a write failed), once; empty otherwise.
std::string take_capture_error();

// The observers below also keep every packet in `recent` when one is given, capture or not; they hold it
// as long as the connection lives.

// For a server's accepted connections.
modbus::ConnectionObserver capture_tcp_connections();
// For one connection, given its two ends.
modbus::StreamObserver capture_tcp(const boost::asio::ip::tcp::endpoint& local,
                                   const boost::asio::ip::tcp::endpoint& remote,
                                   std::shared_ptr<RecentTraffic> recent = nullptr);
// For one RTU line: the bytes received are split into frames; what is sent goes out frame by frame.
modbus::StreamObserver capture_rtu(std::shared_ptr<RecentTraffic> recent = nullptr);

// A dialled connection's stream, captured.
std::unique_ptr<modbus::ByteStream> captured_tcp_stream(boost::asio::ip::tcp::socket socket,
                                                        std::shared_ptr<RecentTraffic> recent = nullptr);
// An RTU line's stream, captured.
std::unique_ptr<modbus::ByteStream> captured_rtu_stream(std::unique_ptr<modbus::ByteStream> stream,
                                                        std::shared_ptr<RecentTraffic> recent = nullptr);

}  // namespace brimlet
