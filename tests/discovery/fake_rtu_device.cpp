#include "tests/discovery/fake_rtu_device.hpp"

#include <poll.h>
#include <unistd.h>

namespace brimlet::testing {

namespace mt = modbus::test;
using namespace std::chrono_literals;

FakeRtuDevice::FakeRtuDevice(Answer answer, bool keep_terminal_open) : answer_(std::move(answer)) {
  if (!keep_terminal_open) {
    ::close(pty_.slave);
    pty_.slave = -1;
  }
  thread_ = std::thread([this] { serve(); });
}

FakeRtuDevice::~FakeRtuDevice() {
  stop_ = true;
  thread_.join();
}

std::vector<SeenRequest> FakeRtuDevice::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool FakeRtuDevice::wait_for_unit(std::uint8_t unit, std::chrono::milliseconds limit) const {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    for (const auto& r : seen())
      if (r.unit() == unit) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void FakeRtuDevice::serve() {
  Bytes pending;
  while (!stop_) {
    pollfd p{pty_.master, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (!(p.revents & POLLIN)) {  // nobody holds the terminal end at the moment
      std::this_thread::sleep_for(2ms);
      continue;
    }
    std::uint8_t buf[256];
    auto n = ::read(pty_.master, buf, sizeof buf);
    if (n <= 0) continue;
    pending.insert(pending.end(), buf, buf + n);
    while (pending.size() >= 8) {
      SeenRequest request{Bytes(pending.begin(), pending.begin() + 8), {}};
      pending.erase(pending.begin(), pending.begin() + 8);
      // On Linux the controlling end reports the terminal end's settings.
      ::tcgetattr(pty_.master, &request.line);
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(request);
      }
      if (auto reply = answer_(request)) mt::write_fd(pty_.master, *reply);
    }
  }
}

Bytes FakeRtuDevice::registers(std::uint8_t unit, std::uint8_t function, std::vector<std::uint16_t> values) {
  return mt::rtu(unit, mt::registers_pdu(function, values));
}

Bytes FakeRtuDevice::bits(std::uint8_t unit, std::uint8_t function, bool on) {
  return mt::rtu(unit, {function, 1, static_cast<std::uint8_t>(on ? 1 : 0)});
}

Bytes FakeRtuDevice::exception(std::uint8_t unit, std::uint8_t function, std::uint8_t code) {
  return mt::rtu(unit, {static_cast<std::uint8_t>(function | 0x80), code});
}

}  // namespace brimlet::testing
