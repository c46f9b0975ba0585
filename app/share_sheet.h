#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

namespace tavu {

// Offers an exported file the way a desktop user expects: save a copy where the user chooses,
// open it with another application, or cancel. The completion runs exactly once, when the
// sheet is done with the file; for "open with" that is when the app quits (the other
// application may keep the file open as long as it likes). Failures are told through `report`.
// The sheet lives as long as its dialog, the chooser it opened or the copy under way.
class ShareSheet : public std::enable_shared_from_this<ShareSheet> {
  public:
    using Completion = std::function<void()>;
    using Report = std::function<void(std::string_view message)>;
    // A copy was saved at `copy`.
    using Saved = std::function<void(const std::filesystem::path& copy)>;

    static constexpr char kSaveFailed[] = "无法保存文件，请换一个位置重试。";
    static constexpr char kOpenFailed[] = "无法用该应用打开文件，请换一个应用重试。";

    // Shows the sheet over `parent`; returns the dialog (also the key to `of`). The save
    // chooser starts in `startFolder` when it is given and exists.
    static GtkWindow* present(GtkWindow* parent, const std::filesystem::path& file,
                              Completion completion, Report report, Saved saved = {},
                              std::filesystem::path startFolder = {});

    // The sheet shown in `dialog`, or null (for tests and tools).
    static ShareSheet* of(GtkWindow* dialog);

    // Removes the files given to other applications: at quit, and at start for those a run
    // that ended abruptly left behind.
    static void removeOpenedFiles();

    ShareSheet(std::filesystem::path file, Completion completion, Report report);
    ShareSheet(const ShareSheet&) = delete;
    ShareSheet& operator=(const ShareSheet&) = delete;
    ~ShareSheet() { finish(); }

    // The actions of the sheet's choices. The copy runs in the background, with a progress
    // dialog over `parent` for large files; the copy gets the user's default permissions.
    void saveCopy(GFile* destination, GtkWindow* parent = nullptr);
    void openWith(GAppInfo* application);
    void cancel() { finish(); }

  private:
    void chooseDestination(GtkWindow* parent);
    void chooseApplication(GtkWindow* parent);
    void finish();

    std::filesystem::path file_;
    Completion completion_;
    Report report_;
    Saved saved_;
    std::filesystem::path startFolder_;
};

} // namespace tavu
