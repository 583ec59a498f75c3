// Our slave as a program, for the load generator: the same register map and command line as the
// libmodbus peer (tests/peers), on one thread.
//
//   brimlet_bench_server tcp-server [PORT [THREADS]]   listen on 127.0.0.1 (port 0 = any), print "port N"
//
// THREADS (default 1) threads run the io_context, as the engine's pool does.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modbus/server_tcp.hpp"

int main(int argc, char** argv) {
  using namespace brimlet::modbus;
  if (argc < 2 || std::string(argv[1]) != "tcp-server") {
    std::fprintf(stderr, "usage: %s tcp-server [PORT]\n", argv[0]);
    return 2;
  }
  auto port = static_cast<unsigned short>(argc > 2 ? std::atoi(argv[2]) : 0);
  // Like the engine's store: a mutex-guarded table.
  std::mutex mutex;
  std::vector<std::uint16_t> holding(1000);
  for (std::size_t i = 0; i < holding.size(); ++i) holding[i] = static_cast<std::uint16_t>(1000 + i);
  Service service = [&](const Request& request) -> ServiceReply {
    std::lock_guard lock(mutex);
    if (auto* r = std::get_if<ReadRegisters>(&request)) {
      if (r->address + r->quantity > holding.size()) return ExceptionCode::illegal_data_address;
      ReadRegistersResponse response{r->function, {}};
      response.values.assign(holding.begin() + r->address, holding.begin() + r->address + r->quantity);
      return Response{response};
    }
    if (auto* r = std::get_if<WriteSingleRegister>(&request)) {
      if (r->address >= holding.size()) return ExceptionCode::illegal_data_address;
      holding[r->address] = r->value;
      return Response{WriteSingleRegisterResponse{r->address, r->value}};
    }
    return ExceptionCode::illegal_function;
  };

  int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  boost::asio::io_context io(threads);
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), port});
  std::printf("port %d\n", acceptor.local_endpoint().port());
  std::fflush(stdout);
  boost::asio::co_spawn(io,
                        serve_tcp(
                            std::move(acceptor), [&] { return service; },
                            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }),
                        [](std::exception_ptr e, boost::system::error_code ec) {
                          if (e || ec) std::fprintf(stderr, "server ended: %s\n", ec.message().c_str());
                        });
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
}
