#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace brimlet::modbus {

// The function codes a service answers (1 to 127); the server refuses the others with exception 1.
class FunctionSet {
 public:
  FunctionSet(std::initializer_list<std::uint8_t> functions) {
    for (auto f : functions)
      if (f < 128) bits_.set(f);
  }
  static FunctionSet all() {
    FunctionSet set{};
    set.bits_.set();
    set.bits_.reset(0);
    return set;
  }
  bool has(std::uint8_t function) const { return function < 128 && bits_.test(function); }
  void remove(std::uint8_t function) {
    if (function < 128) bits_.reset(function);
  }

 private:
  std::bitset<128> bits_;
};

}  // namespace brimlet::modbus
