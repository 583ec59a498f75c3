#pragma once

// Host names from the operating system's address-resolution table.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace brimlet {

using NameTable = std::map<std::string, std::string, std::less<>>;  // address -> name ("" when unnamed)

// Parses the output of `arp -a`: "name (address) at ..." lines; "?" names become "".
NameTable parse_arp_output(std::string_view text);

// The addresses of the kernel's table (the text of /proc/net/arp), each with no name.
NameTable parse_kernel_table(std::string_view text);

// Runs `arp -a`. Where the program is missing, fails or takes longer than `arp_limit` (its own name
// lookups can stall on a network without a DNS answer), reads the kernel's table at `kernel_table`
// instead: addresses without names, since the scan itself never asks for a name. Blocking: call it
// off the I/O threads.
NameTable read_name_table(std::chrono::milliseconds arp_limit, const char* kernel_table = "/proc/net/arp");

}  // namespace brimlet
