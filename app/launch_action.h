#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// The action a "tavu" launch URL carries: its host ("booking", "client-create", "schedule",
// "flash"), or "record:<id>" for tavu://record/<id> with an id of 1 to 100 characters from
// [A-Za-z0-9_-] (percent-escapes decoded, one trailing "/" allowed). nullopt for anything else.
std::optional<std::string> launchActionFor(std::string_view url);

} // namespace tavu
