// A camera reached over https: the simulator serves TLS with a certificate it made at start,
// and the driver trusts it only through the bundle VMIO_CA_FILE names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "axis_sim.h"
#include "devices/http/axis.h"
#include "scoped_environment.h"
#include "support/raised.h"
#include "vmio/objects.h"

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

}  // namespace
}  // namespace vmio
