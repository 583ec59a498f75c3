// Codecs of the requests beyond reads and writes: the bytes they send, and answers that cannot be right.

#include <gtest/gtest.h>

#include <vector>

#include "modbus/device_identification.hpp"
#include "modbus/diagnostics.hpp"
#include "modbus/register_requests.hpp"

namespace brimlet::modbus {
namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector data_of(const OtherRequest& r) { return {r.data.begin(), r.data.end()}; }

template <class T>
bool refused(const Decoded<T>& d) {
  return std::holds_alternative<ResponseError>(d);
}

TEST(RequestCodecs, RequestsCarryTheirFieldsBigEndian) {
  EXPECT_EQ(data_of(mask_write_request(0x0004, 0x00F2, 0x0025)), (ByteVector{0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}));
  const std::uint16_t values[] = {0x00FF, 0x00FF, 0x00FF};
  // Application protocol section 6.17's example: read 6 from 3, write 3 at 14.
  EXPECT_EQ(data_of(read_write_request(3, 6, 14, values)),
            (ByteVector{0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(data_of(device_id_request(DeviceIdCategory::regular, 3)), (ByteVector{0x0E, 0x02, 0x03}));
  const std::uint8_t query[] = {0xA5, 0x37};
  EXPECT_EQ(data_of(echo_request(query)), (ByteVector{0x00, 0x00, 0xA5, 0x37}));
  EXPECT_TRUE(report_server_id_request().data.empty());
}

TEST(RequestCodecs, DeviceIdentificationPagesAreCheckedByteForByte) {
  // Conformity 0x81, more follows, next object 2, two objects: 0 "Ab" and 1 "" (empty is allowed).
  const ByteVector page = {0x0E, 0x01, 0x81, 0xFF, 0x02, 0x02, 0x00, 0x02, 'A', 'b', 0x01, 0x00};
  auto decoded = decode_device_id_answer(DeviceIdCategory::basic, page);
  ASSERT_FALSE(refused(decoded));
  const auto& p = std::get<DeviceIdPage>(decoded);
  EXPECT_EQ(p.conformity, 0x81);
  EXPECT_TRUE(p.more_follows);
  EXPECT_EQ(p.next_object_id, 2);
  ASSERT_EQ(p.objects.size(), 2u);
  EXPECT_EQ(p.objects[0], (std::pair<std::uint8_t, std::string>{0, "Ab"}));
  EXPECT_EQ(p.objects[1], (std::pair<std::uint8_t, std::string>{1, ""}));

  const ByteVector bad[] = {
      {0x0E, 0x01, 0x81, 0x00, 0x00},                                      // header cut short
      {0x0D, 0x01, 0x81, 0x00, 0x00, 0x00},                                // another MEI type
      {0x0E, 0x02, 0x81, 0x00, 0x00, 0x00},                                // answers another category
      {0x0E, 0x01, 0x81, 0x01, 0x00, 0x00},                                // "more follows" neither 0 nor FF
      {0x0E, 0x01, 0x81, 0x00, 0x00, 0x02, 0x00, 0x01, 'A'},               // a second object missing
      {0x0E, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x05, 'A'},               // a length past the end
      {0x0E, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x01, 'A', 'x'},          // bytes after the objects
      {0x0E, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00},                          // an object without its length
  };
  for (const auto& b : bad) EXPECT_TRUE(refused(decode_device_id_answer(DeviceIdCategory::basic, b))) << b.size();
}

TEST(RequestCodecs, AnswersThatDoNotFitTheRequestAreRefused) {
  const ByteVector two = {0x04, 0x00, 0x07, 0xFF, 0xFF};
  auto words = decode_read_write_answer(2, two);
  ASSERT_FALSE(refused(words));
  EXPECT_EQ(std::get<Words>(words), (Words{0x0007, 0xFFFF}));
  EXPECT_TRUE(refused(decode_read_write_answer(3, two)));  // a short answer is not taken
  EXPECT_TRUE(refused(decode_read_write_answer(2, ByteVector{0x04, 0x00, 0x07, 0xFF})));
  EXPECT_TRUE(refused(decode_read_write_answer(1, ByteVector{0x03, 0x00, 0x07, 0xFF})));

  const auto mask = mask_write_request(4, 0xF2, 0x25);
  EXPECT_FALSE(check_mask_write_answer(mask, data_of(mask)).has_value());
  EXPECT_TRUE(check_mask_write_answer(mask, ByteVector{0x00, 0x04, 0x00, 0xF2, 0x00, 0x24}).has_value());
  EXPECT_TRUE(check_mask_write_answer(mask, ByteVector{0x00, 0x04}).has_value());

  const std::uint8_t query[] = {0xA5, 0x37};
  const auto echo = echo_request(query);
  auto echoed = decode_echo_answer(echo, data_of(echo));
  ASSERT_FALSE(refused(echoed));
  EXPECT_EQ(std::get<Bytes>(echoed), (Bytes{0xA5, 0x37}));
  EXPECT_TRUE(refused(decode_echo_answer(echo, ByteVector{0x00, 0x00, 0xA5})));
  EXPECT_TRUE(refused(decode_echo_answer(echo, ByteVector{0x00, 0x01, 0xA5, 0x37})));

  auto id = decode_server_id_answer(ByteVector{0x04, 0xB4, 0xFF, 'L', 'M'});
  ASSERT_FALSE(refused(id));
  EXPECT_EQ(std::get<ServerId>(id).server_id, 0xB4);
  EXPECT_EQ(std::get<ServerId>(id).running, true);
  EXPECT_EQ(std::get<ServerId>(id).data, (Bytes{'L', 'M'}));
  // A run indicator that is neither on nor off says nothing.
  EXPECT_EQ(std::get<ServerId>(decode_server_id_answer(ByteVector{0x02, 0x01, 0x42})).running, std::nullopt);
  EXPECT_TRUE(refused(decode_server_id_answer(ByteVector{0x05, 0xB4, 0xFF})));
  EXPECT_TRUE(refused(decode_server_id_answer(ByteVector{0x00})));
}

}  // namespace
}  // namespace brimlet::modbus
