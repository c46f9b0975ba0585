#pragma once

#include "gobject_ptr.h"
#include "scene_delegate.h"
#include "signal_connections.h"

#include <memory>
#include <vector>

#include <adwaita.h>

namespace tavu {

// The application: one instance per session (over D-Bus when a session bus exists), one
// scene with its window; "tavu" URLs given on the command line or sent by a second start
// reach the scene.
class AppDelegate {
  public:
    static constexpr char applicationId[] = "app.tavu.TaVu";

    explicit AppDelegate(WorkspaceViewController::Configuration configuration = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    int run(int argc, char** argv);

    SceneDelegate* scene() const { return scene_.get(); }

  private:
    void connectScene(const std::vector<std::string>& urls);

    GObjectPtr<GtkApplication> application_;
    WorkspaceViewController::Configuration configuration_;
    std::unique_ptr<SceneDelegate> scene_;
    SignalConnections connections_;
    std::vector<guint> signalSources_; // the handlers of SIGTERM, SIGINT and SIGHUP
};

} // namespace tavu
