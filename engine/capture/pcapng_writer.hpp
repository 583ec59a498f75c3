#pragma once

// Writes captured traffic as pcapng, the format Wireshark and tshark read. RTU frames travel in the
// "exported PDU" link type that names the dissector to use ("mbrtu"), so no decoding settings are
// needed; TCP payloads travel as IPv4 packets between their real addresses and ports. Every packet is
// handed to the system as it is written, so a crash loses nothing already written, unless the owner
// takes over flushing (set_flush_each_packet(false), then flush() now and then). With a size limit
// the capture goes on in a new file ("name-1.pcapng", "name-2.pcapng", ...) when the next packet would
// pass it.
//
// Thread safety: one thread at a time.

#include <stdio.h>  // open_memstream

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace brimlet {

// The way a packet went, from the point of view of the master (a request goes out, an answer comes in).
enum class CaptureDirection : std::uint32_t { unknown = 0, inbound = 1, outbound = 2 };

struct TcpEndpoints {
  std::uint32_t source_ip = 0;  // host byte order
  std::uint16_t source_port = 0;
  std::uint32_t destination_ip = 0;
  std::uint16_t destination_port = 0;
};

class PcapngWriter {
 public:
  // Creates `path` (replacing an old file). `rotate_bytes` 0: one file whatever its size.
  static Result<std::unique_ptr<PcapngWriter>> create(std::filesystem::path path, std::uint64_t rotate_bytes = 0);
  // Writes into memory instead; contents() gives the file as written so far.
  static Result<std::unique_ptr<PcapngWriter>> in_memory();
  ~PcapngWriter();
  std::string contents() const;

  Status write_rtu(std::uint64_t time_us, std::span<const std::uint8_t> frame, CaptureDirection direction);
  // One TCP segment carrying `payload`; the sequence numbers follow on per direction of each connection.
  Status write_tcp(std::uint64_t time_us, const TcpEndpoints& endpoints, std::span<const std::uint8_t> payload,
                   CaptureDirection direction);

  const std::filesystem::path& current_file() const { return current_; }
  void set_flush_each_packet(bool each) { flush_each_ = each; }
  Status flush();

 private:
  PcapngWriter(std::filesystem::path path, std::uint64_t rotate_bytes);
  Status open_next();
  Status write_packet(std::uint32_t interface, std::uint64_t time_us, std::span<const std::uint8_t> packet,
                      CaptureDirection direction);
  Status put(const std::vector<std::uint8_t>& block);

  std::filesystem::path base_;
  std::filesystem::path current_;
  std::uint64_t rotate_bytes_;
  unsigned file_index_ = 0;
  std::FILE* file_ = nullptr;
  char* memory_ = nullptr;  // in_memory(): the buffer of file_
  std::size_t memory_size_ = 0;
  std::uint64_t written_ = 0;
  bool flush_each_ = true;
  struct Stream {
    TcpEndpoints endpoints;
    std::uint32_t next_sequence;
  };
  std::vector<Stream> streams_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace brimlet
