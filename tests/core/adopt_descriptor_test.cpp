#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "engine/core/serial_port.hpp"

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(AdoptDescriptor, TakesOverTheDescriptorOrClosesItWhenItCannot) {
  boost::asio::io_context io;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);

  auto adopted = brimlet::adopt_descriptor(io.get_executor(), brimlet::UniqueFd(fds[1]));
  ASSERT_TRUE(adopted.ok()) << adopted.error();
  EXPECT_EQ(adopted->native_handle(), fds[1]);
  EXPECT_TRUE(is_open(fds[1]));

  // An event loop watches a descriptor once: a second registration of the one it already watches fails.
  // The descriptor handed over is then closed, not left open with nobody owning it.
  auto twice = brimlet::adopt_descriptor(io.get_executor(), brimlet::UniqueFd(fds[1]));
  ASSERT_FALSE(twice.ok());
  EXPECT_FALSE(is_open(fds[1]));
  adopted->release();  // that descriptor is gone already
  ::close(fds[0]);
}

}  // namespace
