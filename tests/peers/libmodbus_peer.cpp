// A Modbus slave built on libmodbus, the reference our stack is tested and measured against.
//
//   brimlet_libmodbus_peer tcp-server [PORT [SIZE]]   listen on 127.0.0.1 (port 0 = any), print "port N"
//   brimlet_libmodbus_peer rtu-server DEVICE   serve unit 1 on a serial device or pty, print "ready"
//
// Register map: holding register i holds 1000 + i, input register i holds 2000 + i, coil i is on when
// i % 3 == 0, discrete input i is on when i is odd; 1000 of each. The process ends with its parent.

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

namespace {

// Registers of each kind; `tcp-server PORT SIZE` serves more.
int kSize = 1000;

modbus_mapping_t* make_mapping() {
  auto* m = modbus_mapping_new(kSize, kSize, kSize, kSize);
  for (int i = 0; i < kSize; ++i) {
    m->tab_registers[i] = static_cast<uint16_t>(1000 + i);
    m->tab_input_registers[i] = static_cast<uint16_t>(2000 + i);
    m->tab_bits[i] = i % 3 == 0;
    m->tab_input_bits[i] = i % 2 == 1;
  }
  return m;
}

int serve_tcp(int port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  // libmodbus sleeps this long before some exception responses.
  modbus_set_response_timeout(ctx, 0, 50000);
  auto* mapping = make_mapping();
  int listener = modbus_tcp_listen(ctx, 64);
  if (listener < 0) {
    std::fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
    return 1;
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("port %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  fd_set all;
  FD_ZERO(&all);
  FD_SET(listener, &all);
  int max_fd = listener;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    fd_set ready = all;
    if (select(max_fd + 1, &ready, nullptr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (int fd = 0; fd <= max_fd; ++fd) {
      if (!FD_ISSET(fd, &ready)) continue;
      if (fd == listener) {
        int conn = accept(listener, nullptr, nullptr);
        if (conn < 0) continue;
        FD_SET(conn, &all);
        if (conn > max_fd) max_fd = conn;
        continue;
      }
      modbus_set_socket(ctx, fd);
      int rc = modbus_receive(ctx, query);
      if (rc > 0) {
        modbus_reply(ctx, query, rc, mapping);
      } else if (rc == -1) {
        close(fd);
        FD_CLR(fd, &all);
      }
    }
  }
}

int serve_rtu(const char* device) {
  modbus_t* ctx = modbus_new_rtu(device, 115200, 'N', 8, 1);
  modbus_set_slave(ctx, 1);
  // libmodbus sleeps this long after a frame for another unit (then drops the input) and before some
  // exception responses.
  modbus_set_response_timeout(ctx, 0, 50000);
  if (modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "open %s: %s\n", device, modbus_strerror(errno));
    return 1;
  }
  auto* mapping = make_mapping();
  std::printf("ready\n");
  std::fflush(stdout);
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    int rc = modbus_receive(ctx, query);
    if (rc > 0) modbus_reply(ctx, query, rc, mapping);
    // A pty whose other end went away reads as an error forever; anything else is one bad frame.
    if (rc == -1 && (errno == EIO || errno == EBADF)) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tcp-server") {
    if (argc > 3) kSize = std::max(1, std::min(65535, std::atoi(argv[3])));
    return serve_tcp(argc > 2 ? std::atoi(argv[2]) : 0);
  }
  if (mode == "rtu-server" && argc > 2) return serve_rtu(argv[2]);
  std::fprintf(stderr, "usage: %s tcp-server [PORT] | rtu-server DEVICE\n", argv[0]);
  return 2;
}
