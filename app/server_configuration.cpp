#include "server_configuration.h"

#include "gobject_ptr.h"
#include "json_object.h"
#include "text.h"
#include "widget_data.h"

namespace tavu {

bool updateWithdrawsSession(const Preferences& preferences, std::string_view address) {
    return preferences.text(preference::serverUrl) != address;
}

std::optional<BundledServerChange> bundledServerChange(std::optional<std::string_view> fileContent,
                                                       const Preferences& preferences) {
    if (!fileContent)
        return std::nullopt;
    const auto object = parseJsonObject(*fileContent);
    if (!object)
        return std::nullopt;
    const auto entry = lookup::string(*object, "serverUrl");
    if (!entry)
        return std::nullopt;
    auto address = WidgetData::normalizedServer(*entry);
    if (!address || !address->starts_with("https://"))
        return std::nullopt;
    // Compared with the bundled address applied last, not the one in use, so a user who has since
    // chosen another server is not switched back by the same file.
    const auto applied = preferences.string(preference::bundledServerUrl);
    if (applied && *applied == *address)
        return std::nullopt;
    BundledServerChange change{*address, std::nullopt};
    const std::string stored = preferences.text(preference::serverUrl);
    // With A stored and B bundled, previous becomes A. If nothing is stored, or A equals B, it
    // stays nullopt, but the change is still returned so that B can be recorded as applied.
    if (!stored.empty() && stored != *address)
        change.previous = stored;
    return change;
}

std::optional<std::string> enteredServerAddress(std::string_view entered) {
    std::string_view text = trimWhitespace(entered);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return WidgetData::normalizedServer(text);
}

std::string serverAddressProblem(std::string_view entered) {
    if (enteredServerAddress(entered))
        return "";
    const std::string text(trimWhitespace(entered));
    if (text.empty())
        return "请填写工作室服务器的地址。";
    const UniquePtr<GUri, g_uri_unref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* scheme = uri ? g_uri_get_scheme(uri.get()) : nullptr;
    if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get()))
        return "无法识别这个地址，请填写完整地址，例如 https://studio.example。";
    if (g_strcmp0(scheme, "https") != 0 && g_strcmp0(scheme, "http") != 0)
        return "地址须以 https:// 开头。";
    const char* path = g_uri_get_path(uri.get());
    if (g_uri_get_userinfo(uri.get()) || g_uri_get_query(uri.get()) ||
        g_uri_get_fragment(uri.get()) || (path && *path && std::string_view(path) != "/"))
        return "只填写服务器的根地址，不含账号、路径或查询参数。";
    if (g_strcmp0(scheme, "http") == 0) {
        std::string secure = "https" + text.substr(4);
        if (enteredServerAddress(secure))
            return "此地址须使用 HTTPS；http:// 仅可用于本机或内网地址。";
    }
    return "无法识别这个地址，请检查后重试。";
}

} // namespace tavu
