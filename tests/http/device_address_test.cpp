// Reading device strings: one rule for the requests, the trace, the CLI and the masking.
#include "http/device_address.h"

#include <gtest/gtest.h>

#include <string>

#include "support/raised.h"
#include "vmio/device_string.h"

namespace vmio {
namespace {

using test::Raised;

constexpr char kPin[] = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

TEST(DeviceString, TheLastAtEndsTheCredentialsAndTheFirstColonTheUser) {
  EXPECT_EQ(SplitDeviceString("u:p@s/s#w?r%41d@10.0.0.5:8080"),
            (DeviceString{"", "u", "p@s/s#w?r%41d", "10.0.0.5:8080", ""}));
  EXPECT_EQ(SplitDeviceString("HTTPS://operator:se:cret @[::1]:443#sha256=AB"),
            (DeviceString{"HTTPS://", "operator", "se:cret ", "[::1]:443", "#sha256=AB"}));
  EXPECT_EQ(SplitDeviceString("root@host"), (DeviceString{"", "root", std::nullopt, "host", ""}));
  EXPECT_EQ(SplitDeviceString(":secret@host"), (DeviceString{"", "", "secret", "host", ""}));
  EXPECT_EQ(SplitDeviceString("10.0.0.5"), (DeviceString{"", std::nullopt, std::nullopt, "10.0.0.5", ""}));
  // Only http and https are schemes; anything else is credentials or host as written.
  EXPECT_EQ(SplitDeviceString("admin://x@h"), (DeviceString{"", "admin", "//x", "h", ""}));
}

TEST(DeviceString, MaskingHidesOnlyThePassword) {
  for (const auto& [device, masked] : std::initializer_list<std::pair<std::string, std::string>>{
           {"admin:s3c#ret@host", "admin:***@host"},
           {"admin:s3c?ret@host/x", "admin:***@host/x"},
           {"admin:s3c/ret@host", "admin:***@host"},
           {"admin:p@ss:w@rd@10.0.0.5", "admin:***@10.0.0.5"},
           {"https://operator:secret@127.0.0.1:8443", "https://operator:***@127.0.0.1:8443"},
           {"https://operator:s#c@127.0.0.1:8443#sha256=AB:CD", "https://operator:***@127.0.0.1:8443#sha256=AB:CD"},
           {":secret@host", ":***@host"},
           {"root@host", "root@host"},
           {"https://host", "https://host"},
           {"/dev/pts/3", "/dev/pts/3"},
       }) {
    EXPECT_EQ(MaskDeviceString(device), masked) << device;
  }
}

TEST(DeviceString, JoiningWritesWhatSplitsBack) {
  const DeviceString awkward{"https://", "u@x", "p@s/s#w?r%41d :", "h:1", "#insecure"};
  EXPECT_EQ(JoinDeviceString(awkward), "https://u@x:p@s/s#w?r%41d :@h:1#insecure");
  EXPECT_EQ(SplitDeviceString(JoinDeviceString(awkward)), awkward);
  // A user name that reads as a scheme gets the scheme written out.
  EXPECT_EQ(JoinDeviceString({"", "http", "//x", "h", ""}), "http://http://x@h");
  EXPECT_EQ(JoinDeviceString({"", "root", "", "h", ""}), "root:@h");
  EXPECT_EQ(Raised([] { JoinDeviceString({"", "a:b", "c", "h", ""}); }), "5 Invalid procedure call or argument");
  EXPECT_EQ(Raised([] { JoinDeviceString({"ftp://", "a", "c", "h", ""}); }), "5 Invalid procedure call or argument");
}

TEST(DeviceAddress, CredentialsAndTrustGoBesideTheUrl) {
  std::string problem;
  std::optional<DeviceAddress> a = ParseDeviceAddress("u:p@s/s#w?r%41d@10.0.0.5:8080", problem);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Url("/cgi?x=1"), "http://10.0.0.5:8080/cgi?x=1");
  EXPECT_TRUE(a->access.authenticate);
  EXPECT_EQ(a->access.user, "u");
  EXPECT_EQ(a->access.password, "p@s/s#w?r%41d");
  EXPECT_EQ(UrlForTrace(a->Url("/cgi"), a->access), "http://u:***@10.0.0.5:8080/cgi");

  a = ParseDeviceAddress("host", problem);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->access.authenticate);
  EXPECT_EQ(UrlForTrace(a->Url("/"), a->access), "http://host/");
  a = ParseDeviceAddress("@host", problem);  // empty credentials ask nothing
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->access.authenticate);
  a = ParseDeviceAddress("root@host", problem);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->access.authenticate);
  EXPECT_EQ(UrlForTrace(a->Url("/"), a->access), "http://root@host/");

  // The fingerprint as openssl prints it (upper case, colons) or plain, in any case.
  std::string with_colons;
  for (size_t i = 0; i < 64; i += 2) with_colons += std::string(i ? ":" : "") + std::string(kPin).substr(i, 2);
  for (const std::string& hex : {std::string(kPin), with_colons}) {
    a = ParseDeviceAddress("HTTPS://u:p#q@cam:443#sha256=" + hex, problem);
    ASSERT_TRUE(a) << problem;
    EXPECT_EQ(a->Url("/x"), "https://cam:443/x");
    EXPECT_EQ(a->access.password, "p#q");
    ASSERT_EQ(a->access.certificate_sha256.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(a->access.certificate_sha256[0]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(a->access.certificate_sha256[31]), 0xEF);
    EXPECT_FALSE(a->access.insecure);
  }
  a = ParseDeviceAddress("https://cam#insecure", problem);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->access.insecure);
  EXPECT_TRUE(a->access.certificate_sha256.empty());

  for (const auto& [device, why] : std::initializer_list<std::pair<std::string, std::string>>{
           {"https://cam#sha256=" + std::string(kPin).substr(1), "is not 64 hex digits"},
           {"https://cam#sha256=" + std::string(kPin) + "00", "is not 64 hex digits"},
           {"https://cam#sha256=" + std::string(kPin).replace(5, 1, "g"), "is not 64 hex digits"},
           {"https://cam#sha265=" + std::string(kPin), "unknown device string option #sha265="},
           {"u:secret@cam#sha256=" + std::string(kPin), "#sha256 needs an https:// device string"},
           {"cam#insecure", "#insecure needs an https:// device string"},
       }) {
    problem.clear();
    EXPECT_FALSE(ParseDeviceAddress(device, problem)) << device;
    EXPECT_NE(problem.find(why), std::string::npos) << problem;
    EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace vmio
