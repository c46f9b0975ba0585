#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// The one gate through which a studio server address enters the programs: as the user typed
// it, as a configuration file gives it, or as the shared credential holds it. Either refused
// (nullopt) or given back in one canonical form, scheme://host[:port]:
// - white space around it is dropped; a "%" anywhere, or text that is not UTF-8, is refused;
// - the scheme is https, or http for this machine or a private network only (localhost, ::1,
//   10/8, 172.16/12, 192.168/16, 127/8, link-local and unique-local addresses);
// - no user information, query or fragment; no path but "/";
// - the host is lower-cased, an international name written in its ASCII (IDNA) form;
// - a port of 1 to 65535, left out when it is the scheme's default.
// The canonical form is a fixed point: normalised again, it comes back unchanged.
std::optional<std::string> normalizedServerAddress(std::string_view text);

} // namespace tavu
