#include "engine/capture/pcapng_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brimlet {
namespace {

// Block and option codes of the pcapng format (draft-ietf-opsawg-pcapng, sections 4 and 3.5).
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionFlags = 2;  // epb_flags: bits 0-1 are the direction
// Link types (tcpdump.org linktypes): Wireshark's exported PDUs, and IPv4/IPv6 packets without a link
// header.
constexpr std::uint16_t kLinkUpperPdu = 252;
constexpr std::uint16_t kLinkRawIp = 101;
constexpr std::uint32_t kRtuInterface = 0;
constexpr std::uint32_t kTcpInterface = 1;
// Exported PDU tag naming the dissector (Wireshark's wsutil/exported_pdu_tlvs.h).
constexpr std::uint16_t kTagDissectorName = 12;

class Block {
 public:
  explicit Block(std::vector<std::uint8_t>& out, std::uint32_t type) : out_(out) {
    out_.clear();
    u32(type);
    u32(0);  // length, set by finish()
  }
  void u16(std::uint16_t v) { le(v, 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void pad() { out_.resize((out_.size() + 3) & ~std::size_t{3}, 0); }
  void finish() {
    auto length = static_cast<std::uint32_t>(out_.size() + 4);
    std::memcpy(out_.data() + 4, &length, 4);  // pcapng files here are written little-endian
    u32(length);
  }

 private:
  void le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
};

void be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  be16(out, static_cast<std::uint16_t>(v >> 16));
  be16(out, static_cast<std::uint16_t>(v));
}

std::uint16_t ip_checksum(std::span<const std::uint8_t> header) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < header.size(); i += 2) sum += (header[i] << 8) | header[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace

PcapngWriter::PcapngWriter(std::filesystem::path path, std::uint64_t rotate_bytes)
    : base_(std::move(path)), rotate_bytes_(rotate_bytes) {}

PcapngWriter::~PcapngWriter() {
  if (file_) std::fclose(file_);
  std::free(memory_);
}

Result<std::unique_ptr<PcapngWriter>> PcapngWriter::in_memory() {
  std::unique_ptr<PcapngWriter> writer(new PcapngWriter({}, 0));
  if (auto opened = writer->open_next(); !opened) return fail(opened.error());
  return writer;
}

std::string PcapngWriter::contents() const {
  if (!memory_) return {};
  return std::string(memory_, memory_size_);
}

Result<std::unique_ptr<PcapngWriter>> PcapngWriter::create(std::filesystem::path path, std::uint64_t rotate_bytes) {
  std::unique_ptr<PcapngWriter> writer(new PcapngWriter(std::move(path), rotate_bytes));
  if (auto opened = writer->open_next(); !opened) return fail(opened.error());
  return writer;
}

Status PcapngWriter::open_next() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  current_ = base_;
  if (file_index_ > 0)
    current_.replace_filename(base_.stem().string() + "-" + std::to_string(file_index_) + base_.extension().string());
  ++file_index_;
  file_ = base_.empty() ? ::open_memstream(&memory_, &memory_size_) : std::fopen(current_.c_str(), "wb");
  if (!file_) return fail(current_.string() + ": " + std::strerror(errno));
  written_ = 0;
  streams_.clear();  // a new file starts its sequence numbers afresh

  Block header(scratch_, kSectionHeader);
  header.u32(0x1A2B3C4D);  // byte-order magic
  header.u16(1);
  header.u16(0);
  header.u64(~std::uint64_t{0});  // section length not given
  header.finish();
  if (auto s = put(scratch_); !s) return s;
  for (auto link : {kLinkUpperPdu, kLinkRawIp}) {
    Block interface(scratch_, kInterfaceDescription);
    interface.u16(link);
    interface.u16(0);
    interface.u32(0);  // no snapshot limit; time stamps in microseconds, the default resolution
    interface.finish();
    if (auto s = put(scratch_); !s) return s;
  }
  return success();
}

Status PcapngWriter::put(const std::vector<std::uint8_t>& block) {
  if (std::fwrite(block.data(), 1, block.size(), file_) != block.size() || (flush_each_ && std::fflush(file_) != 0))
    return fail(current_.string() + ": " + std::strerror(errno));
  written_ += block.size();
  return success();
}

Status PcapngWriter::flush() {
  if (std::fflush(file_) != 0) return fail(current_.string() + ": " + std::strerror(errno));
  return success();
}

Status PcapngWriter::write_packet(std::uint32_t interface, std::uint64_t time_us, std::span<const std::uint8_t> packet,
                                  CaptureDirection direction) {
  Block block(scratch_, kEnhancedPacket);
  block.u32(interface);
  block.u32(static_cast<std::uint32_t>(time_us >> 32));
  block.u32(static_cast<std::uint32_t>(time_us));
  block.u32(static_cast<std::uint32_t>(packet.size()));
  block.u32(static_cast<std::uint32_t>(packet.size()));
  block.bytes(packet);
  block.pad();
  if (direction != CaptureDirection::unknown) {
    block.u16(kOptionFlags);
    block.u16(4);
    block.u32(static_cast<std::uint32_t>(direction));
    block.u16(kOptionEnd);
    block.u16(0);
  }
  block.finish();
  if (rotate_bytes_ != 0 && written_ + scratch_.size() > rotate_bytes_ && written_ > 0) {
    auto packet_block = scratch_;
    if (auto s = open_next(); !s) return s;
    return put(packet_block);
  }
  return put(scratch_);
}

Status PcapngWriter::write_rtu(std::uint64_t time_us, std::span<const std::uint8_t> frame, CaptureDirection direction) {
  static constexpr char kDissector[] = "mbrtu";
  std::vector<std::uint8_t> packet;
  packet.reserve(12 + frame.size());
  be16(packet, kTagDissectorName);
  be16(packet, 8);  // "mbrtu" and three NULs, the value padded to 32 bits
  packet.insert(packet.end(), kDissector, kDissector + 5);
  packet.insert(packet.end(), 3, 0);
  be16(packet, 0);  // end of tags
  be16(packet, 0);
  packet.insert(packet.end(), frame.begin(), frame.end());
  return write_packet(kRtuInterface, time_us, packet, direction);
}

Status PcapngWriter::write_tcp(std::uint64_t time_us, const TcpEndpoints& e, std::span<const std::uint8_t> payload,
                               CaptureDirection direction) {
  auto same = [&e](const Stream& s) {
    return s.endpoints.source_ip == e.source_ip && s.endpoints.source_port == e.source_port &&
           s.endpoints.destination_ip == e.destination_ip && s.endpoints.destination_port == e.destination_port;
  };
  auto stream = std::find_if(streams_.begin(), streams_.end(), same);
  if (stream == streams_.end()) stream = streams_.insert(streams_.end(), Stream{e, 1});
  auto reverse = std::find_if(streams_.begin(), streams_.end(), [&e](const Stream& s) {
    return s.endpoints.source_ip == e.destination_ip && s.endpoints.source_port == e.destination_port &&
           s.endpoints.destination_ip == e.source_ip && s.endpoints.destination_port == e.source_port;
  });
  std::uint32_t ack = reverse == streams_.end() ? 1 : reverse->next_sequence;

  std::vector<std::uint8_t> packet;
  const auto total = static_cast<std::uint16_t>(20 + 20 + payload.size());
  packet.reserve(total);
  // IPv4 header (RFC 791), no options.
  packet.push_back(0x45);
  packet.push_back(0);
  be16(packet, total);
  be16(packet, 0);       // identification
  be16(packet, 0x4000);  // don't fragment
  packet.push_back(64);  // time to live
  packet.push_back(6);   // TCP
  be16(packet, 0);       // checksum, below
  be32(packet, e.source_ip);
  be32(packet, e.destination_ip);
  auto checksum = ip_checksum(std::span(packet).first(20));
  packet[10] = static_cast<std::uint8_t>(checksum >> 8);
  packet[11] = static_cast<std::uint8_t>(checksum);
  // TCP header (RFC 9293), no options; its checksum is left 0, which readers do not verify by default.
  be16(packet, e.source_port);
  be16(packet, e.destination_port);
  be32(packet, stream->next_sequence);
  be32(packet, ack);
  packet.push_back(5 << 4);  // header length in 32-bit words
  packet.push_back(0x18);    // PSH, ACK
  be16(packet, 65535);       // window
  be16(packet, 0);
  be16(packet, 0);
  packet.insert(packet.end(), payload.begin(), payload.end());
  stream->next_sequence += static_cast<std::uint32_t>(payload.size());
  return write_packet(kTcpInterface, time_us, packet, direction);
}

}  // namespace brimlet
