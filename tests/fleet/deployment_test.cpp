// The deployment recipes in deploy/ run as written: the command line of the container recipe, of the
// systemd unit and of the Kubernetes manifest, each against the repository's fleet files (with the
// installed paths pointed into the repository), with the container's health check and the manifest's
// probes against the running process; and the README shows these files as they are. No container
// engine or cluster is at hand here: what they would check of the recipes (pinned images, the
// "restricted" Pod Security Standard, probes and ports that match the command) is checked on the
// parsed files.
//
// The fleet files serve the ports a plant would use (5020 to 5023, the control port 28555): this is the
// one test that binds fixed ports, one command at a time.

#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "tests/fleet/simulator.hpp"
#include "tests/support/posix_io.hpp"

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

// The port of "http://host:port/#token=...".
unsigned short url_port(const std::string& url) {
  auto host = url.substr(url.find("//") + 2);
  host = host.substr(0, host.find('/'));
  return static_cast<unsigned short>(std::stoul(host.substr(host.rfind(':') + 1)));
}

// The value of `--name VALUE` in a command line; empty when absent.
std::string option_value(const std::vector<std::string>& command, const std::string& name) {
  auto at = std::find(command.begin(), command.end(), name);
  return at == command.end() || at + 1 == command.end() ? std::string() : *(at + 1);
}

// The documents of a YAML file, read by PyYAML and handed over as JSON.
std::vector<json> yaml_documents(const std::filesystem::path& file) {
  auto read = run_program({"python3", "-c",
                           "import json, sys, yaml; print(json.dumps(list(yaml.safe_load_all(open(sys.argv[1])))))",
                           file.string()});
  EXPECT_EQ(read.code, 0) << read.output;
  return json::parse(read.output).get<std::vector<json>>();
}

// The status line of GET /healthz on 127.0.0.1:`port` with `host` as the Host header, and its body.
std::string health(unsigned short port, const std::string& host) {
  int fd = test_io::connect_loopback(port);
  if (fd < 0) return "no connection";
  std::string request = "GET /healthz HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char chunk[1024];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) response.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return response.substr(0, response.find("\r\n")) + " " + response.substr(response.find("\r\n\r\n") + 4);
}

// Runs `command` until its fleet is ready, checks that its devices answer on `ports`, runs `while_ready`,
// stops it.
void run_deployed(const std::vector<std::string>& command, const std::vector<unsigned short>& ports,
                  const std::function<void()>& while_ready = {}) {
  SCOPED_TRACE(command.back());
  auto sim = Simulator::command(command);
  auto lines = sim->read_until_ready();
  ASSERT_FALSE(lines.empty()) << sim->error_output();
  std::set<unsigned short> served;
  for (const auto& line : lines)
    if (line["event"] == "ready") served.insert(port_of(line));
  for (const auto& line : lines)
    if (line["event"] == "listening") served.insert(url_port(line["url"]));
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
  if (while_ready) while_ready();
  sim->signal(SIGTERM);
  EXPECT_EQ(sim->wait_exit(), 0);
}

TEST(Deployment, TheRecipesCommandLinesServeTheRepositorysFleets) {
  const auto fleets = kSource / "deploy" / "fleets";

  // The container's command, with the fleet file the recipe copies in, and its health check run as the
  // container engine runs it: failing before the fleet serves, passing while it does.
  auto dockerfile = read_text(kSource / "deploy" / "Dockerfile");
  auto cmd = json::parse(line_after(dockerfile, "CMD [\"brimlet\"").insert(0, "[\"brimlet\"")).get<std::vector<std::string>>();
  auto check = json::parse(line_after(dockerfile, "CMD [\"bash\"").insert(0, "[\"bash\"")).get<std::vector<std::string>>();
  EXPECT_NE(dockerfile.find("COPY deploy/fleets/brimlet-sim-0.json /etc/brimlet/fleet.json"), std::string::npos);
  for (auto& word : cmd)
    if (word == "/etc/brimlet/fleet.json") word = "/etc/brimlet/fleets/brimlet-sim-0.json";
  EXPECT_NE(run_program(check).code, 0);
  run_deployed(localised(cmd, "/etc/brimlet/fleets/", fleets), {5020, 5021, 28555},
               [&] { EXPECT_EQ(run_program(check).code, 0) << check.back(); });

  // The systemd unit's, for the instance brimlet-sim@brimlet-sim-1.
  auto unit = read_text(kSource / "deploy" / "systemd" / "brimlet-sim@.service");
  auto exec = std::regex_replace(line_after(unit, "ExecStart="), std::regex("%i"), "brimlet-sim-1");
  run_deployed(localised(words(exec), "/etc/brimlet/fleets/", fleets), {5022, 5023});

  // The StatefulSet's, in the pod brimlet-sim-0, probed as the kubelet probes it (the pod's address as
  // the Host), and reached by its DNS name in the cluster.
  auto manifest = yaml_documents(kSource / "deploy" / "kubernetes" / "brimlet-sim.yaml");
  ASSERT_FALSE(manifest.empty());
  const auto& container = manifest[0]["spec"]["template"]["spec"]["containers"][0];
  auto command = container["command"].get<std::vector<std::string>>();
  for (auto& word : command) word = std::regex_replace(word, std::regex(R"(\$\(POD_NAME\))"), "brimlet-sim-0");
  const std::string probe_port = std::to_string(container["readinessProbe"]["httpGet"]["port"].get<int>());
  run_deployed(localised(command, "/etc/brimlet/fleets/", fleets), {5020, 5021, 28555}, [&] {
    EXPECT_EQ(health(28555, "10.1.2.3:" + probe_port), "HTTP/1.1 200 OK ok\n");
    EXPECT_EQ(health(28555, "brimlet-sim-0.brimlet-sim:28555"), "HTTP/1.1 200 OK ok\n");
    EXPECT_EQ(health(28555, "brimlet-sim-1.brimlet-sim:28555").substr(0, 12), "HTTP/1.1 403");
  });
}

// What a registry, a container engine and a cluster's admission would check, checked on the files.
TEST(Deployment, TheRecipesArePinnedProbedAndRestricted) {
  auto dockerfile = read_text(kSource / "deploy" / "Dockerfile");
  const auto version = std::regex_replace(line_after(read_text(kSource / "CMakeLists.txt"), "project(brimlet VERSION "),
                                          std::regex(" .*"), "");

  // Every base image by a version tag; the dependencies installed before the sources come in, for the
  // headless executable only (no window toolkit, no Node.js).
  std::regex from(R"(FROM ([^ \n]+))");
  int images = 0;
  for (std::sregex_iterator it(dockerfile.begin(), dockerfile.end(), from), end; it != end; ++it, ++images)
    EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex(R"(debian:12\.[0-9]+(-slim)?)"))) << (*it)[1];
  EXPECT_EQ(images, 2);
  const auto installed = dockerfile.find("RUN brimlet-install-deps headless");
  EXPECT_LT(dockerfile.find("COPY scripts/install-deps.sh"), installed);
  EXPECT_LT(installed, dockerfile.find("COPY . ."));
  EXPECT_NE(dockerfile.find("-DBRIMLET_WINDOW=OFF"), std::string::npos);
  auto deps = read_text(kSource / "scripts" / "install-deps.sh");
  auto headless = line_after(deps, "headless_pkgs=(") + line_after(deps, "libsodium-dev");
  for (const char* desktop : {"webkit", "gtk", "nodejs", "npm"}) EXPECT_EQ(headless.find(desktop), std::string::npos);
  EXPECT_NE(read_text(kSource / "cmake" / "BrimletOptions.cmake").find("option(BRIMLET_WINDOW"), std::string::npos);
  EXPECT_NE(dockerfile.find("USER 10001"), std::string::npos);
  EXPECT_NE(dockerfile.find("docker build -f deploy/Dockerfile -t brimlet-sim:" + version + " ."), std::string::npos);

  // The health check asks the control port the command listens on, which the image exposes.
  auto cmd = json::parse(line_after(dockerfile, "CMD [\"brimlet\"").insert(0, "[\"brimlet\"")).get<std::vector<std::string>>();
  const auto control = option_value(cmd, "--listen").substr(option_value(cmd, "--listen").rfind(':') + 1);
  EXPECT_NE(dockerfile.find("/dev/tcp/127.0.0.1/" + control + " "), std::string::npos);
  EXPECT_NE(dockerfile.find("Host: 127.0.0.1:" + control + "\\\\r"), std::string::npos);
  EXPECT_NE(line_after(dockerfile, "EXPOSE ").find(control), std::string::npos);

  // Every option of the commands is one the executable knows.
  auto help = run_program({BRIMLET_EXECUTABLE, "simulate", "--help"}).output;
  auto manifest = yaml_documents(kSource / "deploy" / "kubernetes" / "brimlet-sim.yaml");
  const auto& set = manifest[0];
  const auto& pod = set["spec"]["template"]["spec"];
  const auto& container = pod["containers"][0];
  auto command = container["command"].get<std::vector<std::string>>();
  for (const auto& line : {cmd, command})
    for (const auto& word : line)
      if (word.rfind("--", 0) == 0) EXPECT_NE(help.find(word + " "), std::string::npos) << word;

  // The image the Dockerfile's comment builds; probes on the control port the command listens on.
  EXPECT_EQ(container["image"], "brimlet-sim:" + version);
  const auto listen = option_value(command, "--listen");
  const int control_port = std::stoi(listen.substr(listen.rfind(':') + 1));
  for (const char* probe : {"readinessProbe", "livenessProbe"}) {
    EXPECT_EQ(container[probe]["httpGet"]["path"], "/healthz") << probe;
    EXPECT_EQ(container[probe]["httpGet"]["port"], control_port) << probe;
  }
  bool declared = false;
  for (const auto& port : container["ports"]) declared = declared || port["containerPort"] == control_port;
  EXPECT_TRUE(declared);
  EXPECT_EQ(option_value(command, "--allow-host"), "$(POD_NAME)." + set["spec"]["serviceName"].get<std::string>());
  for (const char* kind : {"requests", "limits"})
    for (const char* resource : {"cpu", "memory"})
      EXPECT_TRUE(container["resources"][kind].contains(resource)) << kind << " " << resource;

  // The "restricted" Pod Security Standard (kubernetes.io/docs/concepts/security/pod-security-standards).
  const auto& pod_security = pod["securityContext"];
  const auto& security = container["securityContext"];
  EXPECT_TRUE(pod_security.value("runAsNonRoot", false) || security.value("runAsNonRoot", false));
  EXPECT_NE(pod_security.value("runAsUser", 0), 0);
  EXPECT_EQ(pod_security["seccompProfile"]["type"], "RuntimeDefault");
  EXPECT_EQ(security["allowPrivilegeEscalation"], false);
  EXPECT_EQ(security["capabilities"]["drop"], json({"ALL"}));
  EXPECT_FALSE(security["capabilities"].contains("add"));
  EXPECT_FALSE(security.value("privileged", false));
  for (const char* host : {"hostNetwork", "hostPID", "hostIPC"}) EXPECT_FALSE(pod.value(host, false)) << host;
  for (const auto& port : container["ports"]) EXPECT_FALSE(port.contains("hostPort"));
  const std::set<std::string> allowed_volumes{"configMap", "csi", "downwardAPI", "emptyDir", "ephemeral",
                                              "persistentVolumeClaim", "projected", "secret"};
  for (const auto& volume : pod["volumes"])
    for (const auto& [kind, _] : volume.items())
      if (kind != "name") EXPECT_TRUE(allowed_volumes.count(kind)) << kind;
  for (const auto& document : manifest) {
    if (document["kind"] != "StatefulSet") continue;
    for (const auto& c : document["spec"]["template"]["spec"]["containers"]) {
      const auto image = c["image"].get<std::string>();
      EXPECT_TRUE(image.find(':') != std::string::npos && image.find(":latest") == std::string::npos) << image;
    }
  }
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
