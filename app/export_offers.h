#pragma once

#include "export_writer.h"
#include "local_content_handler.h"
#include "workspace_services.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include <webkit/webkit.h>

namespace tavu {

// The files the page hands out, offered to the user in the share dialog: the page's exports
// (written off the main thread by the export writer, in order) and the downloads of the app's
// own content. Nothing is saved anywhere the user did not choose; every failure is told.
class ExportOffers {
  public:
    ExportOffers(const LocalContentHandler& content, WorkspaceServices services);
    // Files still waiting for their turn are removed.
    ~ExportOffers();
    ExportOffers(const ExportOffers&) = delete;
    ExportOffers& operator=(const ExportOffers&) = delete;

    // An export the page asked for: its file name and its text or bytes.
    void write(std::string name, ExportText text) {
        writer_.write(std::move(name), std::move(text));
    }

    // A download the engine started in `ours` (or in another view, which is only cancelled).
    void downloadStarted(WebKitDownload* download, WebKitWebView* ours);

    // How many exports have had their outcome (offered or told), for tests.
    std::size_t handled() const { return handled_; }

  private:
    void exported(const ExportWriter::Outcome& outcome);
    void offer(const std::filesystem::path& file);
    void offerWaiting();
    std::filesystem::path startFolder() const;
    void saved(const std::filesystem::path& copy);

    static constexpr std::string_view kSaveFolderKey = "tavu.saveFolder";

    const LocalContentHandler& content_;
    WorkspaceServices services_;
    std::size_t handled_ = 0;
    // Files ready while another dialog was up, offered in turn as the dialogs close.
    std::deque<std::filesystem::path> waiting_;
    // Last: it goes first, waiting for the export being written.
    ExportWriter writer_{[this](const ExportWriter::Outcome& outcome) { exported(outcome); }};
};

} // namespace tavu
