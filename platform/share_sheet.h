#pragma once

#include <filesystem>
#include <functional>

#include <gtk/gtk.h>

namespace tavu {

// Offers an exported file the way a desktop user expects: save a copy where the user chooses,
// open it with another application, or cancel. The completion runs exactly once, when the
// sheet is done with the file (for "open with", a minute after the other application was
// started, so that it can read the file first).
class ShareSheet {
  public:
    using Completion = std::function<void()>;

    // Shows the sheet over `parent`; returns the dialog (also the key to `of`).
    static GtkWindow* present(GtkWindow* parent, const std::filesystem::path& file,
                              Completion completion);

    // The sheet shown in `dialog`, or null (for tests and tools).
    static ShareSheet* of(GtkWindow* dialog);

    // The actions of the sheet's choices.
    void saveCopy(GFile* destination);
    void openWith(GAppInfo* application);
    void cancel();

  private:
    ShareSheet(std::filesystem::path file, Completion completion);
    void finish();

    std::filesystem::path file_;
    Completion completion_;
    GtkWindow* dialog_ = nullptr;
    bool finished_ = false;
    bool busy_ = false; // a chooser of the sheet is open
};

} // namespace tavu
