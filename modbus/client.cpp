#include "modbus/client.hpp"

#include "modbus/client_impl.hpp"
#include "modbus/request_limits.hpp"

namespace brimlet::modbus {
namespace {

Error protocol_error(std::string text) { return {ErrorKind::protocol, std::move(text)}; }

template <class T, class F>
Outcome<T> convert(Outcome<Response> outcome, F&& take) {
  if (outcome.is_exception()) return outcome.exception();
  if (outcome.is_error()) return outcome.error();
  return take(std::move(outcome).value());
}

Outcome<std::vector<bool>> bits_of(Outcome<Response> outcome) {
  return convert<std::vector<bool>>(std::move(outcome), [](Response r) {
    const auto& bits = std::get<ReadBitsResponse>(r).values;
    std::vector<bool> values(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) values[i] = bits[i];
    return values;
  });
}

Outcome<std::vector<std::uint16_t>> words_of(Outcome<Response> outcome) {
  return convert<std::vector<std::uint16_t>>(std::move(outcome), [](Response r) {
    const auto& words = std::get<ReadRegistersResponse>(r).values;
    return std::vector<std::uint16_t>(words.begin(), words.end());
  });
}

Outcome<Done> done_of(Outcome<Response> outcome) {
  return convert<Done>(std::move(outcome), [](Response) { return Done{}; });
}

}  // namespace

Client::Impl::Impl(std::unique_ptr<ByteStream> s, bool is_tcp, std::uint8_t u, unsigned baud)
    : stream(std::move(s)), tcp(is_tcp), unit(u), watchdog(*stream) {
  if (!tcp) rtu_rx.emplace(*stream, RtuSide::response, baud);
}

boost::asio::awaitable<Outcome<Response>> Client::Impl::call(const Request& request) {
  if (busy) co_return protocol_error("another request is in progress on this connection");
  if (!stream->is_open()) co_return Error{ErrorKind::transport, "Connection closed"};
  if (auto problem = request_limit_problem(request)) co_return protocol_error(std::move(*problem));
  std::array<std::uint8_t, kMaxPduSize> pdu;
  auto size = encode_request(request, pdu);
  if (size == 0) co_return protocol_error("request does not fit in one frame");

  struct Scope {
    Impl& impl;
    explicit Scope(Impl& i) : impl(i) {
      impl.busy = true;
      impl.watchdog.start(detail::Watchdog::clock::now() + impl.timeout);
    }
    ~Scope() {
      impl.watchdog.finish();
      impl.busy = false;
    }
  } scope(*this);
  // Results of co_await are kept in locals: g++ 12 destroys temporaries of a co_await inside a larger
  // expression twice. Remove when the compiler is newer.
  auto bytes = std::span<const std::uint8_t>(pdu).first(size);
  if (tcp) {
    auto outcome = co_await exchange_tcp(request, bytes);
    co_return outcome;
  }
  auto outcome = co_await exchange_rtu(request, bytes);
  co_return outcome;
}

Error Client::Impl::failure(boost::system::error_code ec) const {
  if (watchdog.expired()) return {ErrorKind::timeout, "No answer within " + std::to_string(timeout.count()) + " ms"};
  if (ec == boost::asio::error::eof) return {ErrorKind::transport, "Connection closed by peer"};
  return {ErrorKind::transport, ec.message()};
}

std::optional<Response> broadcast_echo(const Request& request) {
  if (auto* r = std::get_if<WriteSingleCoil>(&request)) return WriteSingleCoilResponse{r->address, r->value};
  if (auto* r = std::get_if<WriteSingleRegister>(&request)) return WriteSingleRegisterResponse{r->address, r->value};
  if (auto* r = std::get_if<WriteMultipleCoils>(&request))
    return WriteMultipleResponse{FunctionCode::write_multiple_coils, r->address,
                                 static_cast<std::uint16_t>(r->values.size())};
  if (auto* r = std::get_if<WriteMultipleRegisters>(&request))
    return WriteMultipleResponse{FunctionCode::write_multiple_registers, r->address,
                                 static_cast<std::uint16_t>(r->values.size())};
  return std::nullopt;
}

Client::Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() {
  if (impl_) impl_->stream->close();
}

Client Client::tcp(std::unique_ptr<ByteStream> stream, std::uint8_t unit) {
  return Client(std::make_shared<Impl>(std::move(stream), true, unit, 0));
}

Client Client::rtu(std::unique_ptr<ByteStream> stream, std::uint8_t unit, unsigned baud) {
  return Client(std::make_shared<Impl>(std::move(stream), false, unit, baud));
}

void Client::set_unit(std::uint8_t unit) { impl_->unit = unit; }
std::uint8_t Client::unit() const { return impl_->unit; }
void Client::set_timeout(std::chrono::milliseconds timeout) { impl_->timeout = timeout; }
std::chrono::milliseconds Client::timeout() const { return impl_->timeout; }
void Client::close() { impl_->stream->close(); }
bool Client::is_open() const { return impl_->stream->is_open(); }

boost::asio::awaitable<Outcome<Response>> Client::call(Request request) {
  auto outcome = co_await impl_->call(request);
  co_return outcome;
}

boost::asio::awaitable<Outcome<std::vector<bool>>> Client::read_coils(std::uint16_t address, std::uint16_t quantity) {
  auto outcome = co_await impl_->call(ReadBits{FunctionCode::read_coils, address, quantity});
  co_return bits_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<std::vector<bool>>> Client::read_discrete_inputs(std::uint16_t address,
                                                                                std::uint16_t quantity) {
  auto outcome = co_await impl_->call(ReadBits{FunctionCode::read_discrete_inputs, address, quantity});
  co_return bits_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<std::vector<std::uint16_t>>> Client::read_holding_registers(std::uint16_t address,
                                                                                           std::uint16_t quantity) {
  auto outcome = co_await impl_->call(ReadRegisters{FunctionCode::read_holding_registers, address, quantity});
  co_return words_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<std::vector<std::uint16_t>>> Client::read_input_registers(std::uint16_t address,
                                                                                         std::uint16_t quantity) {
  auto outcome = co_await impl_->call(ReadRegisters{FunctionCode::read_input_registers, address, quantity});
  co_return words_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<Done>> Client::write_single_coil(std::uint16_t address, bool value) {
  auto outcome = co_await impl_->call(WriteSingleCoil{address, value});
  co_return done_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<Done>> Client::write_single_register(std::uint16_t address, std::uint16_t value) {
  auto outcome = co_await impl_->call(WriteSingleRegister{address, value});
  co_return done_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<Done>> Client::write_multiple_coils(std::uint16_t address, std::vector<bool> values) {
  if (values.size() > kMaxWriteCoils) co_return protocol_error("request does not fit in one frame");
  WriteMultipleCoils request{address, {}};
  for (bool v : values) request.values.push_back(v);
  auto outcome = co_await impl_->call(request);
  co_return done_of(std::move(outcome));
}

boost::asio::awaitable<Outcome<Done>> Client::write_multiple_registers(std::uint16_t address,
                                                                       std::vector<std::uint16_t> values) {
  if (values.size() > Words::static_capacity) co_return protocol_error("request does not fit in one frame");
  auto outcome = co_await impl_->call(WriteMultipleRegisters{address, Words(values.begin(), values.end())});
  co_return done_of(std::move(outcome));
}

}  // namespace brimlet::modbus
