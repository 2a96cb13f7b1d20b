// A camera reached over https: the simulator serves TLS with a certificate it made at start,
// and the driver trusts it only through the bundle VMIO_CA_FILE names, or a pin of that one
// certificate in the device string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "axis_sim.h"
#include "devices/http/axis.h"
#include "scoped_environment.h"
#include "support/raised.h"
#include "vmio/objects.h"
#include "vmio/trace.h"

namespace vmio {
namespace {

using test::Raised;

std::shared_ptr<IODevice> NewAxis() { return std::dynamic_pointer_cast<IODevice>(CreateObject("VMIO.Axis")); }

TEST(Https, AxisOverTlsIsTrustedOnlyThroughTheCaFile) {
  sim::AxisSimOptions options;
  options.inputs = 1;
  options.outputs = 1;
  options.auth = {sim::AuthScheme::Digest, "user", "pass"};
  sim::AxisSim camera(options);
  camera.Server().ServeTls();
  camera.Start();
  const std::string port = std::to_string(camera.Server().Port());
  ASSERT_EQ(camera.DeviceString(), "https://user:pass@127.0.0.1:" + port);

  // A second device's certificate is no help: trust is in the certificate, not in any file.
  sim::AxisSim other(options);
  other.Server().ServeTls();
  other.Start();
  for (const std::string& ca_file : {std::string(), other.Server().CaFile()}) {
    SCOPED_TRACE("VMIO_CA_FILE=" + ca_file);
    const auto environment =
        ca_file.empty() ? nullptr : std::make_unique<sim::ScopedEnvironment>("VMIO_CA_FILE", ca_file);
    EXPECT_EQ(Raised([&] { NewAxis()->Connect(camera.DeviceString()); }), "45001 Unable to connect to the device");
  }
  EXPECT_EQ(camera.Server().RequestCount(), 0);

  sim::ScopedEnvironment trusted("VMIO_CA_FILE", camera.Server().CaFile());
  // The certificate names both the address and localhost.
  for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
    SCOPED_TRACE(host);
    const std::shared_ptr<IODevice> axis = NewAxis();
    axis->Connect("https://user:pass@" + host + ":" + port);
    ASSERT_EQ(axis->Ports(), 2);
    EXPECT_EQ(axis->PortDirection(0), IOInput);
    EXPECT_EQ(axis->PortDirection(1), IOBidirectional);
    camera.Points().SetInput(1, 1);
    EXPECT_EQ(axis->PortValue(0), Variant(true));
    const bool was = camera.Points().Output(1) != 0;
    axis->PortValue(1, Variant(!was));
    EXPECT_EQ(camera.Points().Output(1) != 0, !was);
    camera.Points().SetInput(1, 0);
  }
}

std::unique_ptr<sim::AxisSim> TlsCamera(const std::string& password) {
  sim::AxisSimOptions options;
  options.inputs = 1;
  options.outputs = 1;
  options.auth = {sim::AuthScheme::Digest, "operator", password};
  auto camera = std::make_unique<sim::AxisSim>(options);
  camera->Server().ServeTls();
  camera->Start();
  return camera;
}

TEST(Https, APinnedCertificateIsTrustedWithoutACaFileAndNoOtherIs) {
  const std::string password = "s3c#r@t/?";
  const auto camera = TlsCamera(password);
  const auto other = TlsCamera(password);
  const std::string device = camera->DeviceString();
  const std::string pin = camera->Server().CertificateSha256();
  ASSERT_EQ(pin.size(), 95u);  // 32 bytes, as openssl prints them
  std::string trace;
  SetTraceHandler([&](std::string_view text) { trace.append(text).append("\n"); });

  // As openssl prints it, or in lower case without colons.
  std::string plain;
  std::ranges::copy_if(pin, std::back_inserter(plain), [](char c) { return c != ':'; });
  std::ranges::transform(plain, plain.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& written : {pin, plain}) {
    const std::shared_ptr<IODevice> axis = NewAxis();
    axis->Connect(device + "#sha256=" + written);
    ASSERT_EQ(axis->Ports(), 2);
    camera->Points().SetInput(1, 1);
    EXPECT_EQ(axis->PortValue(0), Variant(true));
    camera->Points().SetInput(1, 0);
  }
  EXPECT_NE(trace.find("GET https://operator:***@127.0.0.1:"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(password), std::string::npos) << trace;

  // Another certificate's pin fails as an untrusted certificate does, even on an object that
  // had a connection trusted under the right pin; and nobody else trusts the pinned one.
  const std::shared_ptr<IODevice> axis = NewAxis();
  axis->Connect(device + "#sha256=" + pin);
  const int served = camera->Server().RequestCount();
  for (const std::string& wrong : {device + "#sha256=" + other->Server().CertificateSha256(), device}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(Raised([&] { axis->Connect(wrong); }), "45001 Unable to connect to the device");
    EXPECT_EQ(Raised([&] { NewAxis()->Connect(wrong); }), "45001 Unable to connect to the device");
  }
  EXPECT_EQ(camera->Server().RequestCount(), served);
  SetTraceHandler({});
}

TEST(Https, InsecureTrustsAnyCertificateAndSaysSoEveryTime) {
  const auto camera = TlsCamera("pass");
  std::string trace;
  SetTraceHandler([&](std::string_view text) { trace.append(text).append("\n"); });
  const std::shared_ptr<IODevice> axis = NewAxis();
  axis->Connect(camera->DeviceString() + "#insecure");
  EXPECT_EQ(axis->Ports(), 2);
  EXPECT_NE(trace.find("http: INSECURE: the certificate is not checked"), std::string::npos) << trace;
  // Only that device string: the same camera without it is not trusted.
  EXPECT_EQ(Raised([&] { axis->Connect(camera->DeviceString()); }), "45001 Unable to connect to the device");
  SetTraceHandler({});
}

}  // namespace
}  // namespace vmio
