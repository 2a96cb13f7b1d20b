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

// Nothing listens on the discard port of the loopback address: a connect there is refused.
constexpr char kNobody[] = "127.0.0.1:9";

TEST(Commands, NeverEchoAPasswordGivenInTheDeviceString) {
  const std::string device = std::string("operator:hunter2@") + kNobody;
  const Result ports = Vmio({"ports", "axis", device});
  EXPECT_EQ(ports.code, kExitConnection);
  EXPECT_EQ(ports.err, std::string("vmio ports: cannot connect to VMIO.Axis at operator:***@") + kNobody +
                           " (vmio -v shows why)\nerror 45001: Unable to connect to the device\n");
  const Result watch = Vmio({"-v", "watch", "VMIO.Axis", device, "--count", "2", "--interval=20"});
  EXPECT_EQ(watch.code, kExitConnection);
  const Result usage = Vmio({"get", "axis", device, "first"});
  EXPECT_EQ(usage.code, kExitUsage);
  for (const Result* r : {&ports, &watch, &usage}) {
    EXPECT_EQ(r->out.find("hunter2"), std::string::npos);
    EXPECT_EQ(r->err.find("hunter2"), std::string::npos);
  }
}

TEST(Commands, TakeClassesByProgidOrShortNameInAnyCaseAndRefuseThoseThatAreNotDevices) {
  const Result classes = Vmio({"classes"});
  EXPECT_EQ(classes.code, 0);
  std::istringstream lines(classes.out);
  for (const ClassInfo& c : vmio::Classes()) {
    std::string line;
    std::getline(lines, line);
    // Both names, what DEVICE is (or why there is none) and the description, in columns.
    const std::string device =
        c.device_string.empty() ? "\\(.*\\)"
                                : std::regex_replace(std::string(c.device_string), std::regex(R"([\[\]()])"), R"(\$&)");
    EXPECT_TRUE(std::regex_match(line, std::regex(std::string(c.progid) + " +" + std::string(c.short_name) + " +" +
                                                  device + " +" + std::string(c.description))))
        << line;
    EXPECT_FALSE(c.description.empty()) << c.progid;
  }
  // Found by either name in any case: the connect is tried (and refused), not the class.
  for (const char* name : {"VMIO.Axis", "vmio.axis", "Axis", "AXIS"}) {
    EXPECT_EQ(Vmio({"get", name, kNobody, "0"}).code, kExitConnection) << name;
    EXPECT_NE(dynamic_cast<IODevice*>(CreateObject(name).get()), nullptr) << name;  // the C++ entry point too
  }
  const Result bare = Vmio({"ports", "iodevice", "1.2.3.4"});
  EXPECT_EQ(bare.code, kExitNotADevice);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err.rfind("vmio ports: VMIO.IODevice is not a device class: ", 0), 0u) << bare.err;
  const Result list = Vmio({"get", "LogITEnum", "x", "0"});
  EXPECT_EQ(list.code, kExitNotADevice);
  EXPECT_NE(list.err.find("VMIO.LogITEnum is not a device class: it lists devices (vmio scan logitenum)"),
            std::string::npos)
      << list.err;
  EXPECT_EQ(Vmio({"watch", "iodevice", "h"}).code, kExitNotADevice);
}

TEST(Commands, TakeValuesAsThePortsTypeTakesThem) {
  for (const char* word : {"TRUE", "on", "1"}) EXPECT_EQ(ValueForPort(word, vtBool), Variant(true)) << word;
  for (const char* word : {"false", "Off", "0"}) EXPECT_EQ(ValueForPort(word, vtBool), Variant(false)) << word;
  EXPECT_EQ(ValueForPort("Locked", vtBool), std::nullopt);
  EXPECT_EQ(ValueForPort("on", vtString), Variant("on"));
  EXPECT_EQ(ValueForPort("", vtString), Variant(""));
  EXPECT_EQ(ValueForPort("-3", vtI2), Variant(int16_t{-3}));
  EXPECT_EQ(ValueForPort("255", vtUI1), Variant(uint8_t{255}));
  EXPECT_EQ(ValueForPort("256", vtUI1), std::nullopt);
  EXPECT_EQ(ValueForPort("0.5", vtR8), Variant(0.5));
  EXPECT_EQ(ValueForPort("half", vtR8), std::nullopt);
  EXPECT_EQ(ValueForPort("1", vtEmpty), std::nullopt);
}

TEST(Commands, ReportUsageErrorsWithExitCode2) {
  const Result none = Vmio({});
  EXPECT_EQ(none.code, kExitUsage);
  EXPECT_NE(none.err.find("usage: vmio COMMAND"), std::string::npos);

  const std::string ports_usage = "usage: vmio ports CLASS DEVICE [--command TEXT]... [--json]\n";
  const std::string watch_usage =
      "usage: vmio watch CLASS DEVICE [DEVICE...] [--devices FILE] [--interval MS] [--count N] [--command TEXT]... "
      "[--json]\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"frobnicate"}, "vmio: unknown command 'frobnicate' (vmio --help lists them)\n"},
      {{"ports", "axis"}, "vmio ports: missing arguments\n" + ports_usage},
      {{"classes", "extra"}, "vmio classes: too many arguments\nusage: vmio classes [--json]\n"},
      {{"ports", "nosuch", "h"}, "vmio ports: unknown class 'nosuch' (vmio classes lists them)\n" + ports_usage},
      {{"get", "axis", "h", "1.5"},
       "vmio get: INDEX must be a whole number, not '1.5'\nusage: vmio get CLASS DEVICE INDEX [--command TEXT]... "
       "[--json]\n"},
      {{"ports", "axis", "h", "--password-file", "/dev/null"},
       "vmio ports: --password-file needs --user\n" + ports_usage},
      {{"ports", "axis", "a:b@h", "--user", "root"},
       "vmio ports: give credentials in DEVICE or with --user, not both\n" + ports_usage},
      {{"set", "axis", "h", "0", "on", "--command", "x"},
       "vmio set: unknown option '--command'\nusage: vmio set CLASS DEVICE INDEX VALUE [--json]\n"},
      {{"ports", "axis", "h", "--command", "bad\\q"},
       "vmio ports: --command takes text with the escapes \\\\ \\r \\n \\t \\xHH, not 'bad\\q'\n" + ports_usage},
      {{"ports", "axis", "h", "--command", "X\\r"},
       "vmio ports: VMIO.Axis takes no --command (only classes with AddCommand, such as rs232)\n" + ports_usage},
      {{"watch", "axis", "h", "--count", "0"},
       "vmio watch: --count takes a whole number of at least 1, not '0'\n" + watch_usage},
      {{"watch", "axis", "h", "--interval"}, "vmio watch: --interval needs a value\n" + watch_usage},
      {{"ports", "axis", "h", "--count", "2"}, "vmio ports: unknown option '--count'\n" + ports_usage},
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
  EXPECT_EQ(Vmio({"classes", "--json"})
                .out.rfind("[{\"progid\":\"VMIO.IODevice\",\"name\":\"iodevice\",\"device\":null,\"description\":", 0),
            0u);
  EXPECT_NE(
      Vmio({"classes", "--json"})
          .out.find(
              "{\"progid\":\"VMIO.Axis\",\"name\":\"axis\",\"device\":\"[https://][user:password@]host[:port]\","),
      std::string::npos);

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
  EXPECT_EQ(refused.code, kExitAuthorisation);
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
  EXPECT_EQ(from_file.out, "true\n");  // read back
  EXPECT_EQ(camera->Points().Output(1), 1);

  ::setenv("VMIO_PASSWORD", "s3cret", 1);
  const Result from_environment = Vmio({"get", "axis", authority, "4", "--user=root"});
  ::unsetenv("VMIO_PASSWORD");
  EXPECT_EQ(from_environment.out, "true\n") << from_environment.err;

  const Result from_input = Vmio({"get", "axis", authority, "4", "--user=root", "--password-file", "-"}, "s3cret\r\n");
  EXPECT_EQ(from_input.out, "true\n") << from_input.err;

  // No source and no terminal to ask on: refused, not an empty password sent.
  const Result none = Vmio({"get", "axis", authority, "4", "--user=root"});
  EXPECT_EQ(none.code, kExitUsage);
  EXPECT_TRUE(none.err.starts_with("vmio get: --user needs a password")) << none.err;
  const Result empty_input = Vmio({"get", "axis", authority, "4", "--user=root", "--password-file=-"});
  EXPECT_EQ(empty_input.code, kExitUsage);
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
  EXPECT_EQ(wrong.code, kExitAuthorisation);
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
  EXPECT_EQ(input.code, kExitDevice);
  EXPECT_EQ(input.err, "vmio set: port 0 (Input 1) is an input\nerror 45004: Port 1is not an output port\n");
  const Result beyond = Vmio({"get", "axis", device, "6"});
  EXPECT_EQ(beyond.err, "vmio get: port 6 does not exist: the ports are 0 to 5\nerror 9: Subscript out of range\n");
  EXPECT_EQ(beyond.code, kExitDevice);
  const Result word = Vmio({"set", "axis", device, "4", "Locked"});
  EXPECT_EQ(word.code, kExitUsage);
  EXPECT_EQ(word.err.rfind("vmio set: port 4 (Output 1) takes true/false, on/off or 1/0, not 'Locked'\n", 0), 0u)
      << word.err;
}

TEST_F(CameraCommands, VerboseShowsWhyAConnectFailed) {
  const Result wrong = Vmio({"-v", "ports", "axis", "root:Not-It@" + authority});
  EXPECT_EQ(wrong.code, kExitAuthorisation);
  EXPECT_NE(wrong.err.find("401 Unauthorized"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("error 45001: Unable to connect to the device\n"), std::string::npos);
  EXPECT_EQ(wrong.err.find("Not-It"), std::string::npos);

  // https:// asks for TLS to the same host and port: a device that speaks plain HTTP there
  // fails the handshake.
  const Result tls = Vmio({"-v", "get", "axis", "https://root:s3cret@" + authority, "0"});
  EXPECT_EQ(tls.code, kExitConnection);
  EXPECT_NE(tls.err.find("GET https://root:***@" + authority + "/"), std::string::npos) << tls.err;
  EXPECT_NE(tls.err.find("SSL"), std::string::npos) << tls.err;

  const std::string address = authority;
  camera.reset();
  const Result refused = Vmio({"ports", "axis", address, "-v"});
  EXPECT_NE(refused.err.find("Connection refused"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.code, kExitConnection);
  // Without -v, only the library's error and what was being done.
  EXPECT_EQ(Vmio({"ports", "axis", address}).err,
            "vmio ports: cannot connect to VMIO.Axis at " + address +
                " (vmio -v shows why)\nerror 45001: Unable to connect to the device\n");
}

TEST(Commands, ShellReadsTheGivenInput) {
  // A failed new leaves no object (91 for what follows) and the shell goes on; short names do.
  const Result r = Vmio({"shell"}, "new nosuch\nports\nnew axis\nports\nnew IODevice\nports\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "error 429 ActiveX component can't create object\n"
            "error 91 Object variable or With block variable not set\n"
            "ok\nerror 45003 Not connected\nok\ni4:0\n");
}

}  // namespace
}  // namespace vmio::cli
