#pragma once
/// @file
/// How a network device's string is read, by the library and by anything that shows or builds
/// one:
///
///     `[scheme://][user[:password]@]host[:port][#sha256=HEX | #insecure]`
///
/// The LAST '@' ends the credentials (a host never holds one) and the FIRST ':' in them ends
/// the user name; nothing is percent-decoded. So a password may hold any character ('@', '#',
/// '?', '/', ':', '%', blanks) and reaches the device exactly as written; only a user name
/// cannot hold ':'. The scheme is "http://" or "https://" in any case; without one, http.
/// After host[:port], "#sha256=HEX" trusts exactly the https certificate of that SHA-256
/// fingerprint (hex in any case, colons allowed, as openssl prints it) instead of the CA store,
/// and "#insecure" trusts any certificate at all, for testing only.
#include <optional>
#include <string>
#include <string_view>

#include "vmio/export.h"

namespace vmio {

/// The parts of a device string, each as written.
struct DeviceString {
  std::string scheme;                   ///< "https://" ("://" included), or "" when there is none
  std::optional<std::string> user;      ///< present when the string holds '@'
  std::optional<std::string> password;  ///< present when the credentials hold ':'
  std::string host;                     ///< host[:port]: what lies between the credentials and '#'
  std::string option;                   ///< from the '#' after the host on ("#sha256=..."), or ""

  /// Part by part.
  bool operator==(const DeviceString&) const = default;
};

/// A device string cut into its parts by the rule above; never fails.
VMIO_API DeviceString SplitDeviceString(std::string_view device);

/// The device string that splits back into parts, a scheme added when a user name such as
/// "http" would otherwise read as one. Raises automation error 5 when there is none: a user
/// name with ':', a host with '@' or '#', a scheme other than http or https.
VMIO_API std::string JoinDeviceString(const DeviceString& parts);

/// The device string with its password (if any) replaced by "***": scheme, user name, host
/// and option are kept, so "https://operator:s3c#r@t@10.0.0.5:443" shows as
/// "https://operator:***@10.0.0.5:443".
VMIO_API std::string MaskDeviceString(std::string_view device);

}  // namespace vmio
