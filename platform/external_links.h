#pragma once

#include <string>

namespace tavu {

// Asks the desktop to open `uri` with its default handler; fire and forget.
void openExternally(const std::string& uri);

} // namespace tavu
