#pragma once

#include "workspace_view_controller.h"

#include <memory>
#include <string>
#include <vector>

#include <adwaita.h>

namespace tavu {

// One window of the app with a WorkspaceViewController as its root.
class SceneDelegate {
  public:
    explicit SceneDelegate(WorkspaceViewController::Configuration configuration);
    ~SceneDelegate();
    SceneDelegate(const SceneDelegate&) = delete;
    SceneDelegate& operator=(const SceneDelegate&) = delete;

    // Creates and shows the window, then hands the first start-up URL, if any, to the
    // controller.
    void connect(GtkApplication* application, const std::vector<std::string>& urls);

    // URLs that arrive while the window exists: the first one goes to the controller.
    void open(const std::vector<std::string>& urls);

    GtkWindow* window() const { return window_; }
    WorkspaceViewController* rootViewController() const { return controller_.get(); }

  private:
    WorkspaceViewController::Configuration configuration_;
    GtkWindow* window_ = nullptr; // owned by the application while shown
    std::unique_ptr<WorkspaceViewController> controller_;
};

} // namespace tavu
