#pragma once

#include <string>
#include <string_view>

namespace tavu {

// The scripts the app runs in its page. Every text handed to the page goes through jsonString.

// `text` as a JSON string literal in double quotes, as the platform's JSON writer forms it:
// quotation mark, reverse solidus and control characters escaped, and the solidus written as
// "\/". Bytes that are not UTF-8 become U+FFFD. Evaluated as JavaScript it gives `text` back.
std::string jsonString(std::string_view text);

// The user script that defines window.OrvexNative for the page.
std::string bridgeScript(std::string_view storedServer, std::string_view sessionToken);

// The script that hands a launch action to the page as the "tavu:launch" event.
std::string launchScript(std::string_view action);

// The script run after the settings dialog saved `address`.
std::string serverSavedScript(std::string_view address);

// The script run after the app refused an address the page gave: the page's bridge holds the
// stored address and its session again.
std::string serverRefusedScript(std::string_view storedServer, std::string_view sessionToken);

// Gives the page back its forms' unsaved input: `forms` is JSON text, {form: {field: text}};
// with `announce`, the page says so itself.
std::string restoreDraftsScript(std::string_view forms, bool announce);

// Asks the page to go back through its own history.
inline constexpr char kBackScript[] = "window.TavuNavigation && window.TavuNavigation.back()";

} // namespace tavu
