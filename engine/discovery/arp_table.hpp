#pragma once

// Host names from the operating system's address-resolution table.

#include <map>
#include <string>
#include <string_view>

namespace brimlet {

using NameTable = std::map<std::string, std::string, std::less<>>;  // address -> name ("" when unnamed)

// Parses the output of `arp -a`: "name (address) at ..." lines; "?" names become "".
NameTable parse_arp_output(std::string_view text);

// Runs `arp -a`; where the program is missing or fails, reads the kernel's table (/proc/net/arp)
// and asks the resolver for the names of its addresses under `prefix` (the first three octets).
// Blocking: call it off the I/O threads.
NameTable read_name_table(std::string_view prefix);

}  // namespace brimlet
