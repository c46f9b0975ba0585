#include "scene_delegate.h"

namespace tavu {

SceneDelegate::SceneDelegate(WorkspaceViewController::Configuration configuration)
    : configuration_(std::move(configuration)) {}

SceneDelegate::~SceneDelegate() {
    if (window_)
        gtk_window_destroy(window_); // frees the controller through the handler below
}

void SceneDelegate::connect(GtkApplication* application, const std::vector<std::string>& urls) {
    window_ = GTK_WINDOW(adw_application_window_new(application));
    gtk_window_set_title(window_, "朗序");
    gtk_window_set_default_size(window_, 1100, 760);
    connections_.connect(
        window_, "destroy",
        +[](GtkWidget*, SceneDelegate* self) {
            self->window_ = nullptr;
            self->controller_.reset();
        },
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
