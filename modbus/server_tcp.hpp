#pragma once

// The Modbus TCP server loop.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <exception>

#include "modbus/observed_stream.hpp"
#include "modbus/server.hpp"

namespace brimlet::modbus {

// Accepts connections on `acceptor` and serves each on a task of its own with a service from `factory`,
// until this awaitable is cancelled (race it with a stop signal using ||). When it ends, the listener
// closes and every connection it accepted is shut down, so no master is answered by a server that has
// stopped (its peers see the connection close and connect again). Accept failures from
// descriptor or memory exhaustion and aborted handshakes pause accepting briefly; other accept failures
// end the loop. Returns the error that ended it (operation_aborted when cancelled).
//
// Accepted sockets get TCP_NODELAY and keepalive probes (20 s idle, then every 5 s, 4 probes), so that
// masters that vanish are dropped while idle masters are never closed.
boost::asio::awaitable<boost::system::error_code> serve_tcp(boost::asio::ip::tcp::acceptor acceptor,
                                                            ServiceFactory factory, ErrorReport on_error = {});
// The observer of one accepted connection's bytes, given its local and remote ends; empty: not observed.
// Called once per connection, on the accepting task.
using ConnectionObserver = std::function<StreamObserver(const boost::asio::ip::tcp::endpoint& local,
                                                        const boost::asio::ip::tcp::endpoint& remote)>;

// The same with a responder per connection, and each connection's bytes shown to `observe`.
boost::asio::awaitable<boost::system::error_code> serve_tcp(boost::asio::ip::tcp::acceptor acceptor,
                                                            ResponderFactory factory, ErrorReport on_error = {},
                                                            ConnectionObserver observe = {});

// Receives the end of a server loop: the exception that escaped it, if any, and the error that ended it.
using ServingEnd = boost::asio::any_completion_handler<void(std::exception_ptr, boost::system::error_code)>;

// The same loop without a coroutine of the caller's around it, for a process that keeps many listeners:
// it starts at once and `on_end` gets its end, on the executor associated with `on_end` (by default the
// acceptor's), where the loop's own handlers also run. Cancelling `on_end`'s cancellation slot ends it
// with operation_aborted; destroying the executor's context ends it and its connections silently.
void start_serving_tcp(boost::asio::ip::tcp::acceptor acceptor, ResponderFactory factory, ErrorReport on_error,
                       ConnectionObserver observe, ServingEnd on_end);

}  // namespace brimlet::modbus
