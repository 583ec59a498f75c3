// The deployment recipes in deploy/ run as written: the command line of the container recipe, of the
// systemd unit and of the Kubernetes manifest, each against the repository's fleet files (with the
// installed paths pointed into the repository), and the README shows these files as they are.
//
// The fleet files serve the ports a plant would use (5020 to 5023): this is the one test that binds
// fixed ports, one command at a time.

#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/fleet/simulator.hpp"

namespace brimlet::fleet_test {
namespace {

const std::filesystem::path kSource = BRIMLET_SOURCE_DIR;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line of `text` that starts with `prefix` (after indentation), without the prefix.
std::string line_after(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
      return line.substr(start + prefix.size());
  }
  ADD_FAILURE() << "no line starting with " << prefix;
  return {};
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Points installed paths into the build and the repository: the executable, and the directory the
// fleet files are installed to.
std::vector<std::string> localised(std::vector<std::string> command, const std::string& installed_fleets,
                                   const std::filesystem::path& fleets) {
  for (auto& word : command) {
    if (word == "brimlet" || word == "/usr/bin/brimlet") word = BRIMLET_EXECUTABLE;
    if (word.rfind(installed_fleets, 0) == 0) word = (fleets / word.substr(installed_fleets.size())).string();
  }
  return command;
}

// Runs `command` until its fleet is ready, checks that its devices answer on `ports`, stops it.
void run_deployed(const std::vector<std::string>& command, const std::vector<unsigned short>& ports) {
  SCOPED_TRACE(command.back());
  auto sim = Simulator::command(command);
  auto lines = sim->read_until_ready();
  ASSERT_FALSE(lines.empty()) << sim->error_output();
  std::set<unsigned short> served;
  for (const auto& line : lines)
    if (line["event"] == "ready") served.insert(port_of(line));
  EXPECT_EQ(served, std::set<unsigned short>(ports.begin(), ports.end()));
  for (const auto& line : lines) {
    if (line["event"] != "ready") continue;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_of(line));
    ASSERT_EQ(modbus_connect(ctx), 0);
    modbus_set_slave(ctx, line["units"][0].get<int>());
    // Register 0 is in no built-in template's map: a device that serves answers with exception 0x02.
    std::uint16_t word = 0;
    EXPECT_EQ(modbus_read_registers(ctx, 0, 1, &word), -1);
    EXPECT_EQ(errno, EMBXILADD);
    modbus_close(ctx);
    modbus_free(ctx);
  }
  sim->signal(SIGTERM);
  EXPECT_EQ(sim->wait_exit(), 0);
}

TEST(Deployment, TheRecipesCommandLinesServeTheRepositorysFleets) {
  const auto fleets = kSource / "deploy" / "fleets";

  // The container's command, with the fleet file the recipe copies in.
  auto dockerfile = read_text(kSource / "deploy" / "Dockerfile");
  auto cmd = json::parse(line_after(dockerfile, "CMD ")).get<std::vector<std::string>>();
  EXPECT_NE(dockerfile.find("COPY deploy/fleets/brimlet-sim-0.json /etc/brimlet/fleet.json"), std::string::npos);
  EXPECT_NE(dockerfile.find("FROM debian:12-slim"), std::string::npos);
  EXPECT_NE(dockerfile.find("USER brimlet"), std::string::npos);
  for (auto& word : cmd)
    if (word == "/etc/brimlet/fleet.json") word = "/etc/brimlet/fleets/brimlet-sim-0.json";
  run_deployed(localised(cmd, "/etc/brimlet/fleets/", fleets), {5020, 5021});

  // The systemd unit's, for the instance brimlet-sim@brimlet-sim-1.
  auto unit = read_text(kSource / "deploy" / "systemd" / "brimlet-sim@.service");
  auto exec = std::regex_replace(line_after(unit, "ExecStart="), std::regex("%i"), "brimlet-sim-1");
  run_deployed(localised(words(exec), "/etc/brimlet/fleets/", fleets), {5022, 5023});

  // The StatefulSet's, in the pod brimlet-sim-0.
  auto manifest = read_text(kSource / "deploy" / "kubernetes" / "brimlet-sim.yaml");
  auto command = json::parse(line_after(manifest, "command: ")).get<std::vector<std::string>>();
  for (auto& word : command) word = std::regex_replace(word, std::regex(R"(\$\(POD_NAME\))"), "brimlet-sim-0");
  run_deployed(localised(command, "/etc/brimlet/fleets/", fleets), {5020, 5021});
}

// The README shows a file where a line `<!-- file: PATH -->` precedes a fenced block: the block must be
// that file, byte for byte.
TEST(Deployment, TheReadmeShowsTheFilesAsTheyAre) {
  auto readme = read_text(kSource / "README.md");
  std::regex shown(R"(<!-- file: ([^ ]+) -->\n```[a-z]*\n([\s\S]*?)```\n)");
  int count = 0;
  for (std::sregex_iterator it(readme.begin(), readme.end(), shown), end; it != end; ++it, ++count) {
    SCOPED_TRACE((*it)[1].str());
    EXPECT_EQ((*it)[2].str(), read_text(kSource / (*it)[1].str()));
  }
  EXPECT_EQ(count, 4);  // the fleet, the container recipe, the systemd unit, the Kubernetes manifest
}

}  // namespace
}  // namespace brimlet::fleet_test
