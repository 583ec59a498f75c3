#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "app/process/process_image.hpp"

namespace {

// Runs restart(image) in a child and answers the exit status of whatever the child became.
int restarted_exit_code(const brimlet::ProcessImage& image) {
  pid_t child = ::fork();
  if (child == 0) {
    // A descriptor opened without close-on-exec, as a library might leave one.
    int leaked = ::open("/dev/null", O_RDONLY);
    if (leaked < 0 || ::dup2(leaked, 50) < 0) ::_exit(90);
    (void)brimlet::restart(image);
    ::_exit(91);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessRestart, ExecsTheImageWithItsArgumentsAndNoInheritedDescriptors) {
  brimlet::ProcessImage image{"/bin/sh", {"sh", "-c", "test \"$0\" = marker && ! test -e /proc/$$/fd/50", "marker"}};
  EXPECT_EQ(restarted_exit_code(image), 0);
}

TEST(ProcessRestart, ReportsWhyItCouldNotRestart) {
  auto status = brimlet::restart({"/nonexistent/brimlet", {"brimlet"}});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("No such file"), std::string::npos) << status.error();
}

TEST(ProcessRestart, CapturesTheRunningProgram) {
  auto image = brimlet::ProcessImage::capture();
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->executable.filename(), "update_tests");
  EXPECT_FALSE(image->arguments.empty());
}

}  // namespace
