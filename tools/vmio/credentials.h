#pragma once
// Device-string credentials on the command line: composing them from --user and a password
// source, and keeping passwords off the screen, by the rule the library reads device strings
// with (vmio/device_string.h).
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace vmio::cli {

// "https://user:password@host:80" -> "https://user:***@host:80"; a device string without a
// password is returned unchanged.
std::string MaskCredentials(std::string_view device);

// text with every appearance of the device string's "user:password" replaced by "user:***",
// for messages that might quote the device string back.
std::string RedactCredentials(std::string_view text, std::string_view device);

// device with user and its password in front of its host (after its scheme). The password is
// the first line of password_file ("-" reads it from in), else VMIO_PASSWORD, else asked for
// without echo when in is a terminal's standard input. UsageError when the device already
// carries credentials, the user name cannot be written (it holds ':') or no password comes.
std::string WithCredentials(std::string_view device, const std::string& user,
                            const std::optional<std::string>& password_file, std::istream& in);

}  // namespace vmio::cli
