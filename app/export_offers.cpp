#include "export_offers.h"

#include "alert_queue.h"
#include "engine_origin.h"
#include "external_links.h"
#include "file_export.h"
#include "gobject_ptr.h"
#include "navigation_policy.h"
#include "share_sheet.h"
#include "signal_connections.h"

namespace tavu {

namespace {

constexpr char kTooManyWaiting[] = "待处理的导出文件过多，请稍后再导出。";

} // namespace

ExportOffers::ExportOffers(const LocalContentHandler& content, WorkspaceServices services)
    : content_(content), services_(std::move(services)) {
    services_.dialogs.onEmptied([this] { services_.tasks.post([this] { offerWaiting(); }); });
}

ExportOffers::~ExportOffers() {
    services_.dialogs.onEmptied(nullptr);
    for (const auto& file : waiting_)
        ExportWriter::removeFolder(file);
}

void ExportOffers::exported(const ExportWriter::Outcome& outcome) {
    ++handled_;
    if (const auto* file = std::get_if<std::filesystem::path>(&outcome))
        offer(*file);
    else
        services_.message(std::get<const char*>(outcome));
}

void ExportOffers::offer(const std::filesystem::path& file) {
    // Like the server dialog, the sheet does not open over another dialog of the app: it waits
    // for its turn, as alerts do (and as many).
    if (waiting_.size() >= AlertQueue::kMostWaiting) {
        g_warning("an export is dropped: %zu already wait", waiting_.size());
        ExportWriter::removeFolder(file);
        services_.message(kTooManyWaiting);
        return;
    }
    waiting_.push_back(file);
    offerWaiting();
}

void ExportOffers::offerWaiting() {
    if (waiting_.empty() || services_.presenting())
        return;
    const std::filesystem::path file = std::move(waiting_.front());
    waiting_.pop_front();
    services_.dialogs.adopt(ShareSheet::present(
        services_.window(), file, [file] { ExportWriter::removeFolder(file); },
        services_.tasks.guard(std::function(services_.message)),
        services_.tasks.guard(std::function<void(const std::filesystem::path&)>(
            [this](const std::filesystem::path& copy) { saved(copy); })),
        startFolder()));
}

// The chooser starts where the user saved last, else in their documents.
std::filesystem::path ExportOffers::startFolder() const {
    const std::string last = services_.preferences.text(kSaveFolderKey);
    if (!last.empty() && std::filesystem::is_directory(last))
        return last;
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents && std::filesystem::is_directory(documents))
        return documents;
    return g_get_home_dir();
}

// Says where the copy went, with the way to its folder; the folder is where the next save
// starts.
void ExportOffers::saved(const std::filesystem::path& copy) {
    const std::filesystem::path folder = copy.parent_path();
    services_.preferences.set(kSaveFolderKey, folder.string());
    const GCharPtr name(g_filename_display_name(folder.c_str()));
    const GCharPtr title(g_markup_escape_text(("已保存到 " + std::string(name.get())).c_str(), -1));
    AdwToast* toast = adw_toast_new(title.get());
    adw_toast_set_button_label(toast, "打开所在文件夹");
    adw_toast_set_timeout(toast, 8);
    // Without a file manager, the user is told where the copy is instead.
    const GCharPtr shown(g_filename_display_name(copy.c_str()));
    struct Reveal {
        std::filesystem::path copy;
        std::function<void()> failed;
    };
    connectSignal(
        toast, "button-clicked",
        +[](AdwToast*, Reveal* reveal) { showInFileManager(reveal->copy, reveal->failed); },
        &attachValue(toast, "tavu-saved-copy",
                     Reveal{copy, services_.tasks.guard(std::function<void()>(
                                      [this, where = std::string(shown.get())] {
                                          services_.message("没有可以打开文件夹的应用。副本在：" +
                                                            where);
                                      }))}));
    services_.toast(toast);
}

// A download the engine starts (a link with "download", a response it cannot show) is offered
// like an export when it comes from the app's own content: the engine cannot fetch our scheme
// for a download, so the file is taken from the content root. Downloads from anywhere else are
// cancelled.
void ExportOffers::downloadStarted(WebKitDownload* download, WebKitWebView* ours) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const bool fromOurs = ours && webkit_download_get_web_view(download) == ours;
    webkit_download_cancel(download);
    const auto origin = engineOrigin(uri);
    if (!fromOurs || !origin || decideNavigation(origin->target()) != NavigationDecision::Allow) {
        g_debug("a download that is not of the app's own content is cancelled");
        return;
    }
    const UniquePtr<GUri, g_uri_unref> parsed(g_uri_parse(
        uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr));
    auto source = parsed ? content_.fileFor(g_uri_get_path(parsed.get())) : std::nullopt;
    if (!source) {
        g_warning("cannot offer the download of %s: no such file in the app's content", uri);
        services_.message(kExportFailed);
        return;
    }
    // Read and written by the export writer, in turn with the page's exports.
    std::string name = source->filename().string();
    writer_.write(std::move(name), {.source = std::move(*source)});
}

} // namespace tavu
