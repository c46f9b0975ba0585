#include "scene_delegate.h"

#include "gobject_ptr.h"
#include "package_paths.h"
#include "server_configuration.h"
#include "window_state.h"

// The window's interface files, built into the program (app/resources).
extern "C" void tavu_resources_register_resource(void);

namespace tavu {
namespace {

constexpr char kTitle[] = "朗序";

// The package's icons (the app's own), found where it lies: run from the build, or installed
// to another prefix. Once for the process: the icon theme is the display's.
void addPackageIcons() {
    static const bool added = [] {
        if (const auto prefix = installPrefix())
            gtk_icon_theme_add_search_path(
                gtk_icon_theme_get_for_display(gdk_display_get_default()),
                (*prefix / "share/icons").c_str());
        return true;
    }();
    static_cast<void>(added);
}

// The shortcuts of the "win." items are registered separately in addActions, so a changed key has
// to be changed in both places.
GtkWidget* newPrimaryMenuButton() {
    // Each item with its shortcut, shown beside it.
    const auto append = [](GMenu* section, const char* label, const char* action,
                           const char* accel = nullptr) {
        // g_menu_append_item copies the item's attributes, so the item can be released when the
        // lambda returns.
        const GObjectPtr<GMenuItem> item(g_menu_item_new(label, action));
        if (accel)
            g_menu_item_set_attribute(item.get(), "accel", "s", accel);
        g_menu_append_item(section, item.get());
    };
    const GObjectPtr<GMenu> menu(g_menu_new());
    const GObjectPtr<GMenu> page(g_menu_new());
    append(page.get(), "重新载入", "win.reload", "<Control>r");
    append(page.get(), "全屏", "win.fullscreen", "F11");
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(page.get()));
    const GObjectPtr<GMenu> help(g_menu_new());
    append(help.get(), "首选项", "win.preferences", "<Control>comma");
    append(help.get(), "键盘快捷键", "win.show-help-overlay", "<Control>question");
    append(help.get(), "关于朗序", "win.about");
    append(help.get(), "退出", "app.quit", "<Control>q");
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(help.get()));

    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu.get()));
    gtk_menu_button_set_primary(GTK_MENU_BUTTON(button), TRUE); // F10 opens it
    gtk_widget_set_tooltip_text(button, "主菜单");
    // Named for screen readers too: an icon alone gives them the widget's class name.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, "主菜单",
                                   -1);
    return button;
}

} // namespace

// No window or controller exists until connect() runs; window() and rootViewController() return
// null before that.
SceneDelegate::SceneDelegate(WorkspaceViewController::Configuration configuration)
    : configuration_(std::move(configuration)) {}

// A window the user already closed has left window_ null and is not destroyed twice. Destroying it
// here in the body matters: the "destroy" handler uses state_ and controller_, which are still
// alive now but not once member destruction begins.
SceneDelegate::~SceneDelegate() {
    if (window_)
        gtk_window_destroy(window_); // frees the controller through the handler below
}

void SceneDelegate::connect(GtkApplication* application, const std::vector<std::string>& urls) {
    // The page starts loading first: the engine's processes start and load it while libadwaita
    // sets up its style sheets (20–25 ms, which an AdwApplication spends before its first
    // window), the icon theme is read, and the window is built around the view.
    controller_ = std::make_unique<WorkspaceViewController>(configuration_);
    controller_->viewDidLoad();
    adw_init();
    addPackageIcons(); // the icon theme is loaded then, 5–6 ms
    window_ = GTK_WINDOW(adw_application_window_new(application));
    gtk_window_set_title(window_, kTitle);
    connections_.connect(
        window_, "destroy",
        +[](GtkWidget*, SceneDelegate* self) {
            if (self->controller_)
                storeWindowState(self->controller_->preferences(), self->state_);
            self->window_ = nullptr;
            self->controller_.reset();
        },
        this);
    connections_.connect(
        window_, "close-request",
        +[](GtkWindow*, SceneDelegate* self) -> gboolean {
            self->close();
            return TRUE; // the controller destroys the window once the page agrees
        },
        this);
    restoreWindowState();
    followWindowState();
    hideHeaderInFullscreen();

    GtkWidget* header = adw_header_bar_new();
    menuButton_ = GTK_MENU_BUTTON(newPrimaryMenuButton());
    adw_header_bar_pack_end(ADW_HEADER_BAR(header), GTK_WIDGET(menuButton_));
    // Full screen's own way back, where the pointer finds the header bar.
    leaveFullscreen_ = gtk_button_new_from_icon_name("view-restore-symbolic");
    gtk_widget_set_tooltip_text(leaveFullscreen_, "退出全屏");
    gtk_accessible_update_property(GTK_ACCESSIBLE(leaveFullscreen_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "退出全屏", -1);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(leaveFullscreen_), "win.fullscreen");
    gtk_widget_set_visible(leaveFullscreen_, gtk_window_is_fullscreen(window_));
    adw_header_bar_pack_end(ADW_HEADER_BAR(header), leaveFullscreen_);
    header_ = GTK_REVEALER(gtk_revealer_new());
    gtk_revealer_set_child(header_, header);
    gtk_revealer_set_reveal_child(header_, TRUE);
    gtk_revealer_set_transition_type(header_, GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(content), GTK_WIDGET(header_));
    gtk_box_append(GTK_BOX(content), controller_->view());
    gtk_widget_set_vexpand(controller_->view(), TRUE);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window_), content);
    addActions(application);
    addHelpOverlay();

    gtk_window_present(window_);
    if (!urls.empty())
        controller_->acceptLaunch(urls.front());
}

// With a controller the page decides; without one there is nobody to ask and the window goes at
// once. After destruction both pointers are null and the call does nothing.
void SceneDelegate::close() {
    if (controller_)
        controller_->tryClose();
    else if (window_)
        gtk_window_destroy(window_);
}

// URLs that come before connect() or after the window is destroyed are dropped, not queued.
void SceneDelegate::open(const std::vector<std::string>& urls) {
    if (urls.empty() || !window_ || !controller_)
        return;
    controller_->acceptLaunch(urls.front());
}

void SceneDelegate::addActions(GtkApplication* application) {
    // The window owns its actions, so none runs once it is gone; this delegate outlives it.
    using Self = SceneDelegate;
    // Static, so that the capture-free callbacks below can use it and still convert to C function
    // pointers. The controller is looked up at each activation, which lets one static table serve
    // every delegate.
    static constexpr auto controller = [](gpointer self) {
        return static_cast<Self*>(self)->controller_.get();
    };
    using Activate = void (*)(GSimpleAction*, GVariant*, gpointer);
    // The null fields are the parameter type, the state and its change handler: these actions take
    // no argument and hold no state.
    static constexpr auto action = [](const char* name, Activate activate) {
        return GActionEntry{name, activate, nullptr, nullptr, nullptr, {}};
    };
    static const GActionEntry actions[] = {
        action(
            "server-settings", +[](GSimpleAction*, GVariant*,
                                   gpointer self) { controller(self)->showServerSettings(); }),
        action(
            "preferences",
            +[](GSimpleAction*, GVariant*, gpointer self) { controller(self)->showPreferences(); }),
        action(
            "reload",
            +[](GSimpleAction*, GVariant*, gpointer self) { controller(self)->reload(); }),
        action(
            "back", +[](GSimpleAction*, GVariant*, gpointer self) { controller(self)->goBack(); }),
        action(
            "zoom-in", +[](GSimpleAction*, GVariant*,
                           gpointer self) { controller(self)->zoom(ZoomChange::In); }),
        action(
            "zoom-out", +[](GSimpleAction*, GVariant*,
                            gpointer self) { controller(self)->zoom(ZoomChange::Out); }),
        action(
            "zoom-reset", +[](GSimpleAction*, GVariant*,
                              gpointer self) { controller(self)->zoom(ZoomChange::Reset); }),
        action(
            "fullscreen", +[](GSimpleAction*, GVariant*,
                              gpointer self) { static_cast<Self*>(self)->toggleFullscreen(); }),
        action(
            "about", +[](GSimpleAction*, GVariant*,
                         gpointer self) { static_cast<Self*>(self)->showAbout(); }),
    };
    g_action_map_add_action_entries(G_ACTION_MAP(window_), actions, std::size(actions), this);

    struct Accelerators {
        const char* action;
        std::vector<const char*> keys; // ends with nullptr
    };
    // The first key of a list is the primary one, which GTK may display: Ctrl+R for reload, not
    // F5. Ctrl+equal lets zooming in work without Shift on layouts where plus is the shifted
    // equals key.
    static const Accelerators accelerators[] = {
        {"win.reload", {"<Control>r", "F5", nullptr}},
        {"win.back", {"<Alt>Left", "Back", nullptr}},
        {"win.zoom-in", {"<Control>plus", "<Control>equal", "<Control>KP_Add", "ZoomIn", nullptr}},
        {"win.zoom-out", {"<Control>minus", "<Control>KP_Subtract", "ZoomOut", nullptr}},
        {"win.zoom-reset", {"<Control>0", "<Control>KP_0", nullptr}},
        {"win.fullscreen", {"F11", nullptr}},
        {"win.show-help-overlay", {"<Control>question", nullptr}},
        {"win.preferences", {"<Control>comma", nullptr}},
    };
    // Accelerators belong to the application, not the window, so another window sets the same
    // lists again; a call replaces the action's keys and does not add to them.
    for (const auto& [action, keys] : accelerators)
        gtk_application_set_accels_for_action(application, action, keys.data());
}

void SceneDelegate::addHelpOverlay() {
    // The comma expression registers the resources once, on the first call, and gives the static a
    // value. It must come before the builder, which aborts the program if the resource is not
    // found.
    static const bool registered = (tavu_resources_register_resource(), true);
    (void)registered;
    const GObjectPtr<GtkBuilder> builder(
        gtk_builder_new_from_resource("/app/tavu/TaVu/shortcuts.ui"));
    // The window holds the overlay and adds its "win.show-help-overlay" action.
    gtk_application_window_set_help_overlay(
        GTK_APPLICATION_WINDOW(window_),
        GTK_SHORTCUTS_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts")));
}

void SceneDelegate::showAbout() {
    auto* about = ADW_ABOUT_WINDOW(adw_about_window_new());
    gtk_window_set_transient_for(GTK_WINDOW(about), window_);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
    adw_about_window_set_application_name(about, kTitle);
    adw_about_window_set_application_icon(about, "app.tavu.TaVu");
    adw_about_window_set_version(about, TAVU_VERSION);
    adw_about_window_set_developer_name(about, "朗序开发团队");
    adw_about_window_set_comments(about, "咨询工作室的排班与咨询记录工作台。");
    adw_about_window_set_license_type(about, GTK_LICENSE_CUSTOM);
    adw_about_window_set_license(about, "本软件为专有软件，仅供获得授权的工作室使用。");
    // The studio's own help page, on the server the app is connected to.
    const std::string server = controller_->preferences().text(preference::serverUrl);
    // Without a stored address the link is left out, since "/help" alone leads nowhere.
    if (!server.empty())
        adw_about_window_set_website(about, (server + "/help").c_str());
    gtk_window_present(GTK_WINDOW(about));
}

// Full screen is the page's alone: the header bar slides away and comes back while the
// pointer is at the screen's top edge, as in GNOME Web.
void SceneDelegate::hideHeaderInFullscreen() {
    connections_.connect(
        window_, "notify::fullscreened",
        +[](GtkWindow* window, GParamSpec*, SceneDelegate* self) {
            // Set before the reveal below, which starts with this duration: entering full screen
            // hides the header at once, leaving it slides the header back in 250 ms.
            gtk_revealer_set_transition_duration(self->header_,
                                                 gtk_window_is_fullscreen(window) ? 0 : 250);
            gtk_revealer_set_reveal_child(self->header_, !gtk_window_is_fullscreen(window));
            // This handler is connected before the button is built, so the pointer can still be
            // null.
            if (self->leaveFullscreen_)
                gtk_widget_set_visible(self->leaveFullscreen_, gtk_window_is_fullscreen(window));
        },
        this);
    GtkEventController* motion = gtk_event_controller_motion_new();
    // In the capture phase the window sees the pointer's motion before its children can handle it.
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    connections_.connect(
        motion, "motion",
        +[](GtkEventControllerMotion*, double, double y, SceneDelegate* self) {
            if (!self->window_ || !gtk_window_is_fullscreen(self->window_))
                return;
            // Entering full screen set the duration to 0; from here on the header slides.
            gtk_revealer_set_transition_duration(self->header_, 250);
            // The height shown at this moment, so less while sliding. With a header of 46 fully
            // shown, y up to 2 reveals it, 3 to 70 changes nothing and beyond 70 hides it; the gap
            // keeps it from flickering at its lower edge.
            const int shown = gtk_widget_get_height(GTK_WIDGET(self->header_));
            if (y <= 2)
                gtk_revealer_set_reveal_child(self->header_, TRUE);
            // The header stays while its menu is open.
            else if (GtkPopover* menu = gtk_menu_button_get_popover(self->menuButton_);
                     y > shown + 24 && !(menu && gtk_widget_get_visible(GTK_WIDGET(menu))))
                gtk_revealer_set_reveal_child(self->header_, FALSE);
        },
        this);
    // The window takes ownership of the controller object.
    gtk_widget_add_controller(GTK_WIDGET(window_), motion);
}

// Only asks for the change; the header and the button follow from "notify::fullscreened" once the
// window's state has changed.
void SceneDelegate::toggleFullscreen() {
    if (gtk_window_is_fullscreen(window_))
        gtk_window_unfullscreen(window_);
    else
        gtk_window_fullscreen(window_);
}

// Runs before the window is presented, so it opens as it was left. The size is set even for a
// maximised window, because it is the size that unmaximising returns to.
void SceneDelegate::restoreWindowState() {
    state_ = storedWindowState(controller_->preferences());
    gtk_window_set_default_size(window_, state_.width, state_.height);
    if (state_.maximized)
        gtk_window_maximize(window_);
}

// The state is read while the window is shown: a window being destroyed has been hidden
// first, and a hidden window is no longer maximised.
void SceneDelegate::followWindowState() {
    static constexpr auto follow = +[](GtkWindow* window, GParamSpec*, SceneDelegate* self) {
        if (!gtk_widget_get_mapped(GTK_WIDGET(window)))
            return;
        // The default size follows the user's resizing, and is the size the window has when
        // it is neither maximised nor full screen.
        gtk_window_get_default_size(window, &self->state_.width, &self->state_.height);
        // A window of 1200 by 800 that is then maximised keeps 1200 by 800 here with the flag
        // true, so both come back at the next start. Full screen is not recorded.
        self->state_.maximized = gtk_window_is_maximized(window);
    };
    // Each notification reads the size and the flag together, so the order in which they arrive
    // does not matter.
    for (const char* property :
         {"notify::default-width", "notify::default-height", "notify::maximized"})
        connections_.connect(window_, property, follow, this);
}

} // namespace tavu
