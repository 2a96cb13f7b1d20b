#include "commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axis_sim.h"
#include "credentials.h"
#include "device_commands.h"
#include "run_vmio.h"
#include "vmio/objects.h"
#include "vmio/version.h"

namespace vmio::cli {
namespace {

TEST(Credentials, PasswordsAreMaskedAndNothingElse) {
  EXPECT_EQ(MaskCredentials("root:secret@10.0.0.5:8080"), "root:***@10.0.0.5:8080");
  EXPECT_EQ(MaskCredentials("root:p@ss:w@rd@10.0.0.5"), "root:***@10.0.0.5");
  EXPECT_EQ(MaskCredentials("https://operator:s3c#r?t/x@host:8443"), "https://operator:***@host:8443");
  EXPECT_EQ(MaskCredentials("root@host"), "root@host");
  EXPECT_EQ(MaskCredentials("/dev/pts/3"), "/dev/pts/3");
  EXPECT_EQ(RedactCredentials("GET http://root:s#c@h/x failed; root:s#c@h", "https://root:s#c@h"),
            "GET http://root:***@h/x failed; root:***@h");
  EXPECT_EQ(RedactCredentials("secret", "h"), "secret");
}

TEST(Credentials, UserAndPasswordGoInFrontOfTheHost) {
  std::istringstream in("p@s/s#w?r%41d\n//x\n");
  EXPECT_EQ(WithCredentials("https://10.0.0.5:443#sha256=AB", "op", "-", in),
            "https://op:p@s/s#w?r%41d@10.0.0.5:443#sha256=AB");
  EXPECT_EQ(WithCredentials("h", "http", "-", in), "http://http://x@h");
  EXPECT_THROW(WithCredentials("h", "ro:ot", "-", in), UsageError);
}

TEST(Commands, NeverEchoAPasswordGivenInTheDeviceString) {
  const Result ports = Vmio({"ports", "iodevice", "operator:hunter2@127.0.0.1:8080"});
  EXPECT_EQ(ports.code, 0);
  EXPECT_EQ(ports.out,
            "VMIO.IODevice at operator:***@127.0.0.1:8080: 0 ports\n"
            "index  name  direction  type  value\n");
  const Result watch = Vmio({"watch", "VMIO.IODevice", "operator:hunter2@h", "--count", "2", "--interval=20"});
  EXPECT_EQ(watch.code, 0);
  EXPECT_EQ(watch.out, "watching VMIO.IODevice at operator:***@h: 0 ports, every 20 ms\n");
  const Result usage = Vmio({"get", "iodevice", "operator:hunter2@h", "first"});
  EXPECT_EQ(usage.code, 2);
  for (const Result* r : {&ports, &watch, &usage}) {
    EXPECT_EQ(r->out.find("hunter2"), std::string::npos);
    EXPECT_EQ(r->err.find("hunter2"), std::string::npos);
  }
}

TEST(Commands, TakeClassesByProgidOrShortNameInAnyCase) {
  const Result classes = Vmio({"classes"});
  EXPECT_EQ(classes.code, 0);
  for (const ClassInfo& c : vmio::Classes()) {
    EXPECT_NE(classes.out.find(std::string(c.progid) + "  "), std::string::npos) << c.progid;
    EXPECT_NE(classes.out.find(std::string(c.short_name) + "\n"), std::string::npos) << c.short_name;
  }
  for (const char* name : {"VMIO.IODevice", "vmio.iodevice", "IODevice", "iodevice"}) {
    const Result get = Vmio({"get", name, "host", "0"});
    EXPECT_EQ(get.code, 0) << name << get.err;
    EXPECT_EQ(get.out, "(empty)\n");
  }
  for (const char* state : {"TRUE", "false", "on", "Off", "1", "0"})
    EXPECT_EQ(Vmio({"set", "iodevice", "host", "3", state}).code, 0) << state;
}

TEST(Commands, ReportUsageErrorsWithExitCode2) {
  const Result none = Vmio({});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("usage: vmio COMMAND"), std::string::npos);

  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"frobnicate"}, "vmio: unknown command 'frobnicate' (vmio --help lists them)\n"},
      {{"ports", "iodevice"}, "vmio ports: missing arguments\nusage: vmio ports CLASS DEVICE [--json]\n"},
      {{"classes", "extra"}, "vmio classes: too many arguments\nusage: vmio classes [--json]\n"},
      {{"ports", "nosuch", "h"},
       "vmio ports: unknown class 'nosuch' (vmio classes lists them)\nusage: vmio ports CLASS DEVICE [--json]\n"},
      {{"get", "iodevice", "h", "1.5"},
       "vmio get: INDEX must be a whole number, not '1.5'\nusage: vmio get CLASS DEVICE INDEX [--json]\n"},
      {{"set", "iodevice", "h", "0", "maybe"},
       "vmio set: the new state is true/false, on/off or 1/0, not 'maybe'\nusage: vmio set CLASS DEVICE INDEX "
       "on|off\n"},
      {{"ports", "iodevice", "h", "--password-file", "/dev/null"},
       "vmio ports: --password-file needs --user\nusage: vmio ports CLASS DEVICE [--json]\n"},
      {{"ports", "iodevice", "a:b@h", "--user", "root"},
       "vmio ports: give credentials in DEVICE or with --user, not both\nusage: vmio ports CLASS DEVICE [--json]\n"},
      {{"set", "iodevice", "h", "0", "on", "--json"},
       "vmio set: unknown option '--json'\nusage: vmio set CLASS DEVICE INDEX on|off\n"},
      {{"watch", "iodevice", "h", "--count", "0"},
       "vmio watch: --count takes a whole number of at least 1, not '0'\nusage: vmio watch CLASS DEVICE [--interval "
       "MS] [--count N] [--json]\n"},
      {{"watch", "iodevice", "h", "--interval"},
       "vmio watch: --interval needs a value\nusage: vmio watch CLASS DEVICE [--interval MS] [--count N] [--json]\n"},
      {{"ports", "iodevice", "h", "--count", "2"},
       "vmio ports: unknown option '--count'\nusage: vmio ports CLASS DEVICE [--json]\n"},
  };
  for (const auto& c : cases) {
    const Result r = Vmio(c.args);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Commands, ExplainThemselvesWithHelp) {
  const Result overview = Vmio({"--help"});
  EXPECT_EQ(overview.code, 0);
  for (const char* command : {"classes", "ports", "get", "set", "watch", "shell", "demo"}) {
    EXPECT_NE(overview.out.find(std::string("\n  ") + command), std::string::npos) << command;
    const Result help = Vmio({command, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: vmio ") + command, 0), 0u) << help.out;
  }
  // --help wins over arguments that would be a usage error.
  EXPECT_EQ(Vmio({"set", "x", "--help"}).code, 0);
  const Result version = Vmio({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("vmio ") + VMIO_VERSION_STRING + "\n");
}

class CameraCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::AxisSimOptions options;
    options.auth = {sim::AuthScheme::Digest, "root", "s3cret"};
    camera = std::make_unique<sim::AxisSim>(options);
    camera->Start();
    authority = camera->Server().Authority();
  }

  std::unique_ptr<sim::AxisSim> camera;
  std::string authority;
};

TEST_F(CameraCommands, PrintJsonForScripts) {
  const std::string device = "root:s3cret@" + authority;
  camera->Points().SetInput(2, 1);
  const Result ports = Vmio({"ports", "axis", device, "--json"});
  EXPECT_EQ(ports.code, 0) << ports.err;
  EXPECT_EQ(ports.out.substr(0, ports.out.find("\"ports\"")),
            "{\"class\":\"VMIO.Axis\",\"device\":\"root:***@" + authority + "\",");
  EXPECT_NE(ports.out.find("{\"index\":1,\"name\":\"Input 2\",\"direction\":\"input\",\"type\":11,"
                           "\"type_name\":\"Boolean\",\"value\":true}"),
            std::string::npos)
      << ports.out;
  EXPECT_EQ(ports.out.find('\n'), ports.out.size() - 1);

  EXPECT_EQ(Vmio({"get", "axis", device, "1", "--json"}).out, "{\"index\":1,\"name\":\"Input 2\",\"value\":true}\n");
  EXPECT_EQ(Vmio({"classes", "--json"}).out.rfind("[{\"progid\":\"VMIO.IODevice\",\"name\":\"iodevice\"},", 0), 0u);

  const Result watch = Vmio({"watch", "axis", device, "--count", "1", "--json"});
  EXPECT_EQ(watch.code, 0);
  const std::regex line(
      R"re(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)","index":\d,"name":"[^"]+","value":(true|false)\})re");
  std::istringstream lines(watch.out);
  int count = 0;
  for (std::string text; std::getline(lines, text); ++count) EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_EQ(count, 6);

  // A failure is a JSON object too, with the library's number and text.
  const Result refused = Vmio({"get", "axis", "root:wrong@" + authority, "0", "--json"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out,
            "{\"error\":{\"number\":45001,\"description\":\"Unable to connect to the device\",\"context\":\"cannot "
            "connect to VMIO.Axis at root:***@" +
                authority + " (vmio -v shows why)\"}}\n");
}

TEST_F(CameraCommands, TakeCredentialsFromAFileOrTheEnvironment) {
  const std::string file = ::testing::TempDir() + "vmio-password";
  std::ofstream(file) << "s3cret\n";
  const Result from_file = Vmio({"set", "axis", authority, "4", "on", "--user", "root", "--password-file", file});
  EXPECT_EQ(from_file.code, 0) << from_file.err;
  EXPECT_EQ(camera->Points().Output(1), 1);

  ::setenv("VMIO_PASSWORD", "s3cret", 1);
  const Result from_environment = Vmio({"get", "axis", authority, "4", "--user=root"});
  ::unsetenv("VMIO_PASSWORD");
  EXPECT_EQ(from_environment.out, "true\n") << from_environment.err;

  const Result from_input = Vmio({"get", "axis", authority, "4", "--user=root", "--password-file", "-"}, "s3cret\r\n");
  EXPECT_EQ(from_input.out, "true\n") << from_input.err;

  // No source and no terminal to ask on: refused, not an empty password sent.
  const Result none = Vmio({"get", "axis", authority, "4", "--user=root"});
  EXPECT_EQ(none.code, 2);
  EXPECT_TRUE(none.err.starts_with("vmio get: --user needs a password")) << none.err;
  const Result empty_input = Vmio({"get", "axis", authority, "4", "--user=root", "--password-file=-"});
  EXPECT_EQ(empty_input.code, 2);
  EXPECT_TRUE(empty_input.err.starts_with("vmio get: --password-file -: no password")) << empty_input.err;
}

// A password with every awkward character, by every way the command line takes one.
TEST(CameraCredentials, AwkwardPasswordsReachTheCameraVerbatim) {
  const std::string password = "p@s/s#w?r%41d: x";
  sim::AxisSimOptions options;
  options.auth = {sim::AuthScheme::Basic, "op", password};
  sim::AxisSim camera(options);
  camera.Start();
  camera.Points().SetInput(1, 1);
  const std::string authority = camera.Server().Authority();
  const std::string file = ::testing::TempDir() + "vmio-awkward-password";
  std::ofstream(file) << password << "\n";
  for (const Result& r : {Vmio({"get", "axis", "op:" + password + "@" + authority, "0"}),
                          Vmio({"get", "axis", authority, "0", "--user", "op", "--password-file", file}),
                          Vmio({"get", "axis", authority, "0", "--user=op", "--password-file=-"}, password + "\n")}) {
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "true\n");
  }
  const Result wrong = Vmio({"-v", "get", "axis", "op:p@s/s#w?rAd: x@" + authority, "0"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("GET http://op:***@" + authority + "/"), std::string::npos) << wrong.err;
  EXPECT_EQ(wrong.err.find("w?r"), std::string::npos) << wrong.err;
}

// https strings keep their scheme and user name on screen and in JSON; only the password goes.
TEST(CameraCredentials, MaskHttpsDeviceStringsKeepingSchemeAndUser) {
  sim::AxisSimOptions options;
  options.auth = {sim::AuthScheme::Digest, "operator", "se#cret"};
  sim::AxisSim camera(options);
  camera.Server().ServeTls();
  camera.Start();
  const std::string pinned = camera.DeviceString() + "#sha256=" + camera.Server().CertificateSha256();
  const std::string shown =
      "https://operator:***@" + camera.Server().Authority() + "#sha256=" + camera.Server().CertificateSha256();
  const Result table = Vmio({"ports", "axis", pinned});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_TRUE(table.out.starts_with("VMIO.Axis at " + shown + ": 6 ports\n")) << table.out;
  const Result json = Vmio({"ports", "axis", pinned, "--json"});
  EXPECT_TRUE(json.out.starts_with("{\"class\":\"VMIO.Axis\",\"device\":\"" + shown + "\",")) << json.out;
  for (const Result* r : {&table, &json}) EXPECT_EQ((r->out + r->err).find("se#cret"), std::string::npos);
}

// The password prompt, on a pseudo-terminal as standard input: asked without echo, echo back
// on afterwards.
TEST(CameraCredentials, AskForThePasswordOnATerminal) {
  sim::AxisSimOptions options;
  options.auth = {sim::AuthScheme::Digest, "root", "typed s3cret"};
  sim::AxisSim camera(options);
  camera.Start();
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(terminal, STDIN_FILENO), STDIN_FILENO);
  // Types the password once the prompt has turned echo off (bounded: 5 s).
  std::thread typist([&] {
    termios mode{};
    for (int i = 0; i < 500 && tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string line = "typed s3cret\n";
    EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  });
  std::ostringstream out, err;
  const std::vector<std::string> args = {"get", "axis", camera.Server().Authority(), "0", "--user", "root"};
  const int code = RunCommand(args, std::cin, out, err);
  typist.join();
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  std::cin.clear();
  EXPECT_EQ(code, 0) << err.str();
  EXPECT_EQ(out.str(), "false\n");
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ECHO);
  // Nothing came back from the terminal: the password was not echoed.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char echoed[64];
  EXPECT_LE(read(master, echoed, sizeof echoed), 0);
  close(terminal);
  close(master);
}

TEST_F(CameraCommands, ErrorsSayWhichPortAndKeepTheLibrarysText) {
  const std::string device = "root:s3cret@" + authority;
  const Result input = Vmio({"set", "axis", device, "0", "on"});
  EXPECT_EQ(input.code, 1);
  EXPECT_EQ(input.err, "vmio set: port 0 (Input 1) is an input\nerror 45004: Port 1is not an output port\n");
  const Result beyond = Vmio({"get", "axis", device, "6"});
  EXPECT_EQ(beyond.err, "vmio get: port 6 does not exist: the ports are 0 to 5\nerror 9: Subscript out of range\n");
}

TEST_F(CameraCommands, VerboseShowsWhyAConnectFailed) {
  const Result wrong = Vmio({"-v", "ports", "axis", "root:Not-It@" + authority});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("401 Unauthorized"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("error 45001: Unable to connect to the device\n"), std::string::npos);
  EXPECT_EQ(wrong.err.find("Not-It"), std::string::npos);

  // https:// asks for TLS to the same host and port: a device that speaks plain HTTP there
  // fails the handshake.
  const Result tls = Vmio({"-v", "get", "axis", "https://root:s3cret@" + authority, "0"});
  EXPECT_EQ(tls.code, 1);
  EXPECT_NE(tls.err.find("GET https://root:***@" + authority + "/"), std::string::npos) << tls.err;
  EXPECT_NE(tls.err.find("SSL"), std::string::npos) << tls.err;

  const std::string address = authority;
  camera.reset();
  const Result refused = Vmio({"ports", "axis", address, "-v"});
  EXPECT_NE(refused.err.find("Connection refused"), std::string::npos) << refused.err;
  // Without -v, only the library's error and what was being done.
  EXPECT_EQ(Vmio({"ports", "axis", address}).err,
            "vmio ports: cannot connect to VMIO.Axis at " + address +
                " (vmio -v shows why)\nerror 45001: Unable to connect to the device\n");
}

TEST(Commands, ShellReadsTheGivenInput) {
  const Result r = Vmio({"shell"}, "new VMIO.IODevice\nports\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ok\ni4:0\n");
}

}  // namespace
}  // namespace vmio::cli
