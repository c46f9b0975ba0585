#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <gtk/gtk.h>

namespace tavu {

// Offers an exported file the way a desktop user expects: save a copy where the user chooses,
// open it with another application, or cancel. The completion runs exactly once, when the
// sheet is done with the file (for "open with", a minute after the other application was
// started, so that it can read the file first). The sheet lives as long as its dialog or the
// chooser it opened, whichever is last.
class ShareSheet : public std::enable_shared_from_this<ShareSheet> {
  public:
    using Completion = std::function<void()>;

    // Shows the sheet over `parent`; returns the dialog (also the key to `of`).
    static GtkWindow* present(GtkWindow* parent, const std::filesystem::path& file,
                              Completion completion);

    // The sheet shown in `dialog`, or null (for tests and tools).
    static ShareSheet* of(GtkWindow* dialog);

    ShareSheet(std::filesystem::path file, Completion completion);
    ShareSheet(const ShareSheet&) = delete;
    ShareSheet& operator=(const ShareSheet&) = delete;
    ~ShareSheet() { finish(); }

    // The actions of the sheet's choices.
    void saveCopy(GFile* destination);
    void openWith(GAppInfo* application);
    void cancel() { finish(); }

  private:
    void chooseDestination(GtkWindow* parent);
    void chooseApplication(GtkWindow* parent);
    void finish();

    std::filesystem::path file_;
    Completion completion_;
};

} // namespace tavu
