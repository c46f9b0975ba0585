#include "file_export.h"

#include <array>

#include <openssl/evp.h>

namespace tavu {
namespace {

constexpr std::array<bool, 256> kAlphabet = [] {
    std::array<bool, 256> table{};
    for (const char c :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

} // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::string_view body = text.substr(0, text.size() - padding);
    for (const char c : body)
        if (!kAlphabet[static_cast<unsigned char>(c)])
            return std::nullopt;
    // The only copy besides the text: the decoded bytes, written in place.
    std::string bytes(text.size() / 4 * 3, '\0');
    for (std::size_t at = 0; at < text.size();) {
        // EVP_DecodeBlock takes an int length: go in large whole blocks.
        const std::size_t chunk = std::min<std::size_t>(text.size() - at, 1u << 30);
        if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data() + at / 4 * 3),
                            reinterpret_cast<const unsigned char*>(text.data() + at),
                            static_cast<int>(chunk)) < 0)
            return std::nullopt;
        at += chunk;
    }
    bytes.resize(bytes.size() - padding);
    return bytes;
}

std::optional<std::string> exportBytes(std::string_view base64) {
    if (base64.size() > kLongestExportBase64)
        return std::nullopt;
    return decodeBase64(base64);
}

std::optional<std::string> exportFileName(std::string_view name) {
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    const std::string_view last = name.substr(name.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return std::string(last);
}

CaptureDecision decideCapture(std::string_view protocol, std::string_view host, bool audio,
                              bool video) {
    if (protocol == "tavu" && host == "localhost" && audio && !video)
        return CaptureDecision::AskMicrophone;
    return CaptureDecision::Deny;
}

} // namespace tavu
