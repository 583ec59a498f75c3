#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/slave/slave_service.hpp"

using namespace brimlet;
namespace mb = brimlet::modbus;

namespace {

struct Fixture {
  explicit Fixture(std::uint16_t n) : store(std::make_shared<SlaveState>(n)) {
    auto [tx, rx] = SlaveLogQueue::make();
    service.emplace(store, std::move(tx));
    receiver = std::move(rx);
  }
  // Entries queued so far, without waiting.
  std::vector<SlaveLogEntry> drain() {
    std::vector<SlaveLogEntry> out;
    boost::asio::io_context io;
    service.reset();  // closes the queue, so the receiver drains and ends
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { while (co_await receiver.receive_all(out)) {} },
                          boost::asio::detached);
    io.run();
    return out;
  }
  SharedSlaveState store;
  std::optional<SlaveService> service;
  SlaveLogQueue::Receiver receiver;
};

mb::Words words(std::initializer_list<std::uint16_t> w) { return mb::Words(w.begin(), w.end()); }

}  // namespace

TEST(SlaveService, ServesTheThreeFunctionsWithTheirLogLines) {
  struct Case {
    mb::Request request;
    std::variant<mb::Response, mb::ExceptionCode> reply;
    const char* message;
    std::uint8_t function;
    std::uint16_t address, quantity;
  };
  using mb::FunctionCode;
  const std::vector<Case> cases = {
      {mb::ReadRegisters{FunctionCode::read_holding_registers, 95, 5},
       mb::ReadRegistersResponse{FunctionCode::read_holding_registers, words({95, 96, 97, 98, 99})},
       "Read holding regs 95..100 (5 words)", 3, 95, 5},
      // A read that passes the end is refused whole, never answered short.
      {mb::ReadRegisters{FunctionCode::read_holding_registers, 95, 10}, mb::ExceptionCode::illegal_data_address,
       "Read rejected: 95..105 out of range (max 100)", 3, 95, 10},
      {mb::ReadRegisters{FunctionCode::read_holding_registers, 99, 2}, mb::ExceptionCode::illegal_data_address,
       "Read rejected: 99..101 out of range (max 100)", 3, 99, 2},
      {mb::ReadRegisters{FunctionCode::read_holding_registers, 100, 1}, mb::ExceptionCode::illegal_data_address,
       "Read rejected: 100..101 out of range (max 100)", 3, 100, 1},
      {mb::ReadRegisters{FunctionCode::read_holding_registers, 150, 5}, mb::ExceptionCode::illegal_data_address,
       "Read rejected: 150..155 out of range (max 100)", 3, 150, 5},
      {mb::WriteSingleRegister{99, 7}, mb::WriteSingleRegisterResponse{99, 7}, "Write single reg 99 = 7", 6, 99, 1},
      {mb::WriteSingleRegister{100, 7}, mb::ExceptionCode::illegal_data_address,
       "Write rejected: addr 100 out of range", 6, 100, 1},
      {mb::WriteMultipleRegisters{97, words({1, 2, 3})},
       mb::WriteMultipleResponse{FunctionCode::write_multiple_registers, 97, 3}, "Write 3 regs at 97..100", 16, 97, 3},
      {mb::WriteMultipleRegisters{98, words({4, 5, 6})}, mb::ExceptionCode::illegal_data_address,
       "Write rejected: 98..101 out of range (max 100)", 16, 98, 3},
  };
  Fixture f(100);
  f.store->with_registers([](std::span<std::uint16_t> r) {
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint16_t>(i);
  });
  for (const auto& c : cases) {
    auto reply = f.service->call(c.request);
    if (std::holds_alternative<mb::ExceptionCode>(c.reply)) {
      ASSERT_TRUE(std::holds_alternative<mb::ExceptionCode>(reply)) << c.message;
      EXPECT_EQ(std::get<mb::ExceptionCode>(reply), std::get<mb::ExceptionCode>(c.reply));
    } else {
      ASSERT_TRUE(std::holds_alternative<mb::Response>(reply)) << c.message;
      EXPECT_EQ(std::get<mb::Response>(reply), std::get<mb::Response>(c.reply)) << c.message;
    }
  }
  // The refused multiple write changed nothing: 98 and 99 still hold what the accepted one wrote.
  EXPECT_EQ(f.store->range_copy(97, 3), (std::vector<std::uint16_t>{1, 2, 3}));
  auto log = f.drain();
  ASSERT_EQ(log.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(log[i].message, cases[i].message);
    EXPECT_EQ(log[i].function_code, cases[i].function);
    EXPECT_EQ(log[i].address, cases[i].address);
    EXPECT_EQ(log[i].quantity, cases[i].quantity);
    EXPECT_GT(log[i].timestamp, 1600000000000u);
  }
}

TEST(SlaveService, RefusesEveryOtherFunctionAndLogsTheRefusal) {
  using mb::FunctionCode;
  const std::vector<mb::Request> refused = {
      mb::ReadBits{FunctionCode::read_coils, 0, 1},
      mb::ReadBits{FunctionCode::read_discrete_inputs, 0, 1},
      mb::ReadRegisters{FunctionCode::read_input_registers, 0, 1},
      mb::WriteSingleCoil{0, true},
      mb::WriteMultipleCoils{0, mb::Bits{true}},
      mb::OtherRequest{17, {}},
      mb::OtherRequest{22, mb::Bytes{0, 0, 0xFF, 0xFF, 0, 0}},
      mb::OtherRequest{23, {}},
  };
  Fixture f(100);
  for (const auto& r : refused) {
    auto reply = f.service->call(r);
    ASSERT_TRUE(std::holds_alternative<mb::ExceptionCode>(reply));
    EXPECT_EQ(std::get<mb::ExceptionCode>(reply), mb::ExceptionCode::illegal_function);
  }
  auto log = f.drain();
  ASSERT_EQ(log.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto function = mb::function_of(refused[i]);
    EXPECT_EQ(log[i].message, "Refused: function " + std::to_string(function) + " not served");
    EXPECT_EQ(log[i].function_code, function);
    EXPECT_EQ(log[i].quantity, 0);
  }
}

TEST(SlaveService, AnEmptyStoreRefusesEveryReadAndWrite) {
  Fixture f(0);
  EXPECT_EQ(
      std::get<mb::ExceptionCode>(f.service->call(mb::ReadRegisters{mb::FunctionCode::read_holding_registers, 0, 1})),
      mb::ExceptionCode::illegal_data_address);
  EXPECT_EQ(std::get<mb::ExceptionCode>(f.service->call(mb::WriteSingleRegister{0, 1})),
            mb::ExceptionCode::illegal_data_address);
  EXPECT_EQ(std::get<mb::ExceptionCode>(f.service->call(mb::WriteMultipleRegisters{0, words({1})})),
            mb::ExceptionCode::illegal_data_address);
}
