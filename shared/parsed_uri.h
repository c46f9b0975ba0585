#pragma once

#include <string_view>

#include <uriparser/Uri.h>

namespace tavu {

// A URI reference parsed with uriparser (strict RFC 3986), freed with its owner.
class ParsedUri {
  public:
    explicit ParsedUri(std::string_view text) {
        const char* error = nullptr;
        valid_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &error) ==
                 URI_SUCCESS;
    }
    ~ParsedUri() {
        if (valid_)
            uriFreeUriMembersA(&uri_);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool valid() const { return valid_; }
    const UriUriA& uri() const { return uri_; }

    // The text of a component; empty when absent (use present() to tell the two apart).
    static std::string_view text(const UriTextRangeA& range) {
        return range.first
                   ? std::string_view(range.first,
                                      static_cast<std::size_t>(range.afterLast - range.first))
                   : std::string_view();
    }
    static bool present(const UriTextRangeA& range) { return range.first != nullptr; }

  private:
    UriUriA uri_{};
    bool valid_ = false;
};

} // namespace tavu
