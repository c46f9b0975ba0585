// Properties of the page-message decision for any sender and any body: only the app's own
// top-level document is ever heard, and a server change only ever carries an address in its
// canonical form.
//
// Input layout: byte 0 chooses the sender (bit 0: main frame; bits 1-3: protocol; bit 4: the
// body could not be converted), then the host up to the first newline, then the body.
#include "bridge.h"
#include "fuzz_check.h"
#include "widget_data.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static constexpr std::array<std::string_view, 8> kProtocols = {
        "tavu", "https", "http", "file", "", "TAVU", "about", "data"};
    const std::uint8_t choice = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto newline = rest.find('\n');
    tavu::MessageSender sender;
    sender.mainFrame = choice & 1;
    sender.protocol = kProtocols[(choice >> 1) & 7];
    sender.host = rest.substr(0, newline);
    const std::optional<std::string_view> body =
        (choice & 16) ? std::nullopt
                      : std::optional(newline == std::string_view::npos ? std::string_view()
                                                                        : rest.substr(newline + 1));

    const auto action = tavu::decideMessage(sender, body);
    if (std::holds_alternative<tavu::bridge::Ignore>(action))
        return 0;
    FUZZ_REQUIRE(sender.mainFrame && sender.protocol == "tavu" && sender.host == "localhost");
    FUZZ_REQUIRE(body.has_value());
    if (const auto* update = std::get_if<tavu::bridge::UpdateServer>(&action))
        FUZZ_REQUIRE(tavu::WidgetData::normalizedServer(update->address) == update->address);
    return 0;
}
