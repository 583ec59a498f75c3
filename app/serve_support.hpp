#pragma once

// Pieces every way of running the process shares: the descriptor limit, running the engine's threads,
// and the address printed for the interface server.

#include <string>

#include "app/listen_address.hpp"

namespace boost::asio {
class io_context;
}

namespace brimlet {

// Every connection, serial port and slave client costs a descriptor; the soft default (often 1024)
// is far below what a scan, a fleet or many interface connections need. Raises it to the hard limit.
void raise_descriptor_limit();

// Runs `io` on the calling thread until it stops; a handler that escapes is logged and the loop goes on.
void run_io(boost::asio::io_context& io);

// "http://127.0.0.1:<port>/#token=<token>": the address a browser or script on this machine uses.
std::string interface_url(const ListenAddress& bound, const std::string& token);

}  // namespace brimlet
