#include "scene_delegate.h"

namespace tavu {

SceneDelegate::SceneDelegate(WorkspaceViewController::Configuration configuration)
    : configuration_(std::move(configuration)) {}

SceneDelegate::~SceneDelegate() {
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_window_destroy(window_);
    }
}

void SceneDelegate::connect(GtkApplication* application, const std::vector<std::string>& urls) {
    window_ = GTK_WINDOW(adw_application_window_new(application));
    gtk_window_set_title(window_, "朗序");
    gtk_window_set_default_size(window_, 1100, 760);
    // The controller lives exactly as long as its window.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* scene = static_cast<SceneDelegate*>(self);
                         scene->window_ = nullptr;
                         scene->controller_.reset();
                     }),
                     this);
    controller_ = std::make_unique<WorkspaceViewController>(configuration_);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window_), controller_->view());
    controller_->viewDidLoad();
    gtk_window_present(window_);
    if (!urls.empty())
        controller_->acceptLaunch(urls.front());
}

void SceneDelegate::open(const std::vector<std::string>& urls) {
    if (urls.empty() || !window_ || !controller_)
        return;
    controller_->acceptLaunch(urls.front());
}

} // namespace tavu
