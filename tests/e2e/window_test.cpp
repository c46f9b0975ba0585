// The workspace window as a desktop user meets it: its header bar and menu, the shortcuts and
// the mouse, given as real input events on the test's X display (XTest), and what the window
// remembers between runs.
#include "preferences.h"
#include "process.h"
#include "share_sheet.h"
#include "window_state.h"
#include "workspace_fixture.h"

#include <algorithm>
#include <set>

#include <adwaita.h>
#include <csignal>
#include <gdk/x11/gdkx.h>
#include <nlohmann/json.hpp>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runFor;
using test::runUntil;

class WindowTest : public test::WorkspaceFixture {
  protected:
    // A page of our own whose back() counts, with a field to edit.
    WorkspaceViewController::Configuration withPage() {
        const fs::path root = test::home() / "www";
        test::writeFile(
            root / "index.html",
            "<!doctype html><script>window.TavuNavigation={backs:0,back(){"
            "this.backs++;}};</script><body style='margin:0'>"
            "<p style='height:200px'>排班文字</p><input id='field' value='文字'>"
            "<a id='file' href='%E4%B8%89%E6%9C%88%E6%8A%A5%E8%A1%A8.bin' download>下载</a>"
            "</body>");
        test::writeFile(root / "三月报表.bin", "bytes");
        WorkspaceViewController::Configuration configuration;
        configuration.contentRoot = [root] { return std::optional(root); };
        return configuration;
    }

    Display* display() const {
        return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
    }

    // The screen position of a point of the web view.
    std::pair<int, int> onScreen(double x, double y) const {
        graphene_point_t point;
        const graphene_point_t from =
            GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(controller->webView()), GTK_WIDGET(window),
                                             &from, &point));
        double surfaceX = 0, surfaceY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window), &surfaceX, &surfaceY);
        Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(display(),
                              gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))),
                              DefaultRootWindow(display()), static_cast<int>(point.x + surfaceX),
                              static_cast<int>(point.y + surfaceY), &rootX, &rootY, &child);
        return {rootX, rootY};
    }

    void moveTo(double x, double y) {
        const auto [rootX, rootY] = onScreen(x, y);
        XTestFakeMotionEvent(display(), -1, rootX, rootY, CurrentTime);
        settle();
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display(), number, down ? True : False, CurrentTime);
        settle();
    }
    void click(unsigned number) {
        button(number, true);
        button(number, false);
    }
    // Presses the keys in order and releases them in reverse ("Control_L", "plus").
    void keys(std::initializer_list<KeySym> symbols) {
        for (KeySym symbol : symbols)
            XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), symbol), True, CurrentTime);
        for (auto symbol = std::rbegin(symbols); symbol != std::rend(symbols); ++symbol)
            XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), *symbol), False, CurrentTime);
        settle();
    }
    // Paces real input as a hand would: the X server has made the events (XSync on GDK's own
    // connection also queues them there), GTK has handled them, and the engine has had a moment
    // to take them in before the next ones. Checks then wait on what they expect.
    void settle() {
        XSync(display(), False);
        runFor(150ms);
    }

    // Starts the window on our page with the pointer over it, so that it has the keyboard.
    void startWithPointer() {
        startAndWaitUntilReady(withPage());
        gtk_window_present(window);
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }));
        settle();
        // No window manager gives it the keyboard here: the test does, as a click would.
        XSetInputFocus(display(),
                       gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))),
                       RevertToPointerRoot, CurrentTime);
        moveTo(300, 100);
    }

    std::string backs() { return js("return TavuNavigation.backs"); }
    double zoom() const { return webkit_web_view_get_zoom_level(controller->webView()); }
};

std::vector<std::string> menuLabels(GMenuModel* model) {
    std::vector<std::string> labels;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            const auto inner = menuLabels(section);
            labels.insert(labels.end(), inner.begin(), inner.end());
            g_object_unref(section);
            continue;
        }
        char* label = nullptr;
        char* action = nullptr;
        char* accel = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
        g_menu_model_get_item_attribute(model, i, "accel", "s", &accel);
        labels.push_back(std::string(label ? label : "") + " " + (action ? action : "") +
                         (accel ? std::string(" ") + accel : ""));
        g_free(label);
        g_free(action);
        g_free(accel);
    }
    return labels;
}

using test::findWidget;
using test::shownWindow;

// Every label of `model`, its sections' and its submenus' (the submenu's own label too).
void collectLabels(GMenuModel* model, std::set<std::string>& labels) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        char* label = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            labels.insert(label);
            g_free(label);
        }
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU})
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                collectLabels(inner, labels);
                g_object_unref(inner);
            }
    }
}

// The manual pages write menu items in bold, and nothing else: each one is in the app's menu
// or the widgets' (the menu file the widgets' program builds in).
TEST_F(WindowTest, EveryMenuItemTheManualsNameExists) {
    startAndWaitUntilReady();
    auto* menuButton = findWidget<GtkMenuButton>(GTK_WIDGET(window), GTK_TYPE_MENU_BUTTON);
    ASSERT_TRUE(menuButton);
    std::set<std::string> labels;
    collectLabels(gtk_menu_button_get_menu_model(menuButton), labels);
    const GObjectPtr<GtkBuilder> widgetMenu(
        gtk_builder_new_from_file(TAVU_SOURCE_DIR "/widgets/host/resources/widget_menu.ui"));
    collectLabels(G_MENU_MODEL(gtk_builder_get_object(widgetMenu.get(), "widget-menu")), labels);

    for (const char* page : {"tavu.1", "tavu-widgets.1"}) {
        const std::string text = test::readFile(fs::path(TAVU_SOURCE_DIR) / "packaging/man" / page);
        int named = 0;
        for (std::size_t at = text.find("\\fB"); at != std::string::npos;
             at = text.find("\\fB", at + 1)) {
            const std::size_t end = text.find("\\fR", at);
            ASSERT_NE(end, std::string::npos) << page;
            const std::string item = text.substr(at + 3, end - at - 3);
            if (item == "…") // the comment that tells the convention
                continue;
            ++named;
            EXPECT_TRUE(labels.contains(item)) << page << " names " << item;
        }
        EXPECT_GE(named, 5) << page;
    }
}

TEST_F(WindowTest, HeaderBarMenuReachesEveryFunction) {
    startAndWaitUntilReady();
    ASSERT_TRUE(findWidget<AdwHeaderBar>(GTK_WIDGET(window), ADW_TYPE_HEADER_BAR));
    auto* menuButton = findWidget<GtkMenuButton>(GTK_WIDGET(window), GTK_TYPE_MENU_BUTTON);
    ASSERT_TRUE(menuButton);
    EXPECT_TRUE(gtk_menu_button_get_primary(menuButton));
    EXPECT_EQ(menuLabels(gtk_menu_button_get_menu_model(menuButton)),
              (std::vector<std::string>{"重新载入 win.reload <Control>r", "全屏 win.fullscreen F11",
                                        "首选项 win.preferences <Control>comma",
                                        "键盘快捷键 win.show-help-overlay <Control>question",
                                        "关于朗序 win.about", "退出 app.quit <Control>q"}));
    // Each accelerator the menu shows is the action's own.
    for (const auto& [action, accel] :
         {std::pair("win.reload", "<Control>r"), std::pair("win.preferences", "<Control>comma"),
          std::pair("win.fullscreen", "F11")}) {
        const UniquePtr<char*, g_strfreev> keys(
            gtk_application_get_accels_for_action(application, action));
        ASSERT_TRUE(keys && keys.get()[0]) << action;
        EXPECT_STREQ(keys.get()[0], accel) << action;
    }
    EXPECT_STREQ(gtk_window_get_title(window), "朗序");

    gtk_widget_activate_action(GTK_WIDGET(window), "win.server-settings", nullptr);
    ASSERT_TRUE(runUntil([] { return shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG); }));
    EXPECT_STREQ(
        adw_message_dialog_get_heading(shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG)),
        "连接朗序后台");
    gtk_window_close(GTK_WINDOW(shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG)));

    gtk_widget_activate_action(GTK_WIDGET(window), "win.about", nullptr);
    ASSERT_TRUE(runUntil([] { return shownWindow<AdwAboutWindow>(ADW_TYPE_ABOUT_WINDOW); }));
    auto* about = shownWindow<AdwAboutWindow>(ADW_TYPE_ABOUT_WINDOW);
    EXPECT_STREQ(adw_about_window_get_application_name(about), "朗序");
    EXPECT_STREQ(adw_about_window_get_version(about), TAVU_VERSION);
    EXPECT_EQ(std::string(adw_about_window_get_website(about)),
              std::string(test::kStoredServer) + "/help");
    gtk_window_destroy(GTK_WINDOW(about));

    gtk_widget_activate_action(GTK_WIDGET(window), "win.show-help-overlay", nullptr);
    EXPECT_TRUE(
        runUntil([] { return shownWindow<GtkShortcutsWindow>(GTK_TYPE_SHORTCUTS_WINDOW); }));
}

TEST_F(WindowTest, ReloadLoadsTheStartPageAgain) {
    startAndWaitUntilReady(withPage());
    js("TavuNavigation.backs = 7; history.pushState({}, '', 'index.html?elsewhere'); return 0;");
    gtk_widget_activate_action(GTK_WIDGET(window), "win.reload", nullptr);
    EXPECT_TRUE(runUntil([&] {
        return !webkit_web_view_is_loading(controller->webView()) &&
               js("return TavuNavigation.backs") == "0";
    })) << js("return TavuNavigation.backs");
    EXPECT_STREQ(webkit_web_view_get_uri(controller->webView()), "tavu://localhost/index.html");
}

TEST_F(WindowTest, KeyboardShortcutsZoomGoBackAndReload) {
    startWithPointer();
    keys({XK_Control_L, XK_plus});
    EXPECT_DOUBLE_EQ(zoom(), 1.1);
    keys({XK_Control_L, XK_plus});
    EXPECT_DOUBLE_EQ(zoom(), 1.2);
    keys({XK_Control_L, XK_minus});
    EXPECT_DOUBLE_EQ(zoom(), 1.1);
    keys({XK_Alt_L, XK_Left});
    EXPECT_TRUE(runUntil([&] { return backs() == "1"; }, 3s)) << backs();
    keys({XK_Control_L, XK_0});
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    keys({XK_Control_L, XK_plus});
    js("TavuNavigation.backs = 5; return 0;");
    keys({XK_Control_L, XK_r});
    EXPECT_TRUE(runUntil([&] { return backs() == "0"; }, 5s)) << "reloaded";

    // The zoom is the user's: the next start has it.
    closeWindow();
    EXPECT_EQ(test::settingsOnDisk().text(preference::zoomLevel), "1.1");
    startAndWaitUntilReady(withPage());
    EXPECT_DOUBLE_EQ(zoom(), 1.1);
}

TEST_F(WindowTest, TheMouseZoomsWithCtrlAndGoesBackWithItsBackButton) {
    startWithPointer();
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XK_Control_L), True, CurrentTime);
    click(4); // the wheel, one notch up
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XK_Control_L), False, CurrentTime);
    settle();
    EXPECT_DOUBLE_EQ(zoom(), 1.1);
    click(5); // without Ctrl the wheel scrolls
    EXPECT_DOUBLE_EQ(zoom(), 1.1);
    click(8); // the back button
    EXPECT_TRUE(runUntil([&] { return backs() == "1"; }, 3s)) << backs();
}

// A mouse drag from the left edge selects text; only a finger's swipe goes back.
TEST_F(WindowTest, AMouseDragFromTheEdgeSelectsTextAndNeverGoesBack) {
    startWithPointer();
    moveTo(2, 30);
    button(1, true);
    for (int x = 20; x <= 300; x += 40)
        moveTo(x, 32);
    button(1, false);
    // Once the page has the selection it has had the drag; a swipe would have been decided
    // before (in the app, at the drag's end).
    EXPECT_TRUE(runUntil([&] { return js("return String(getSelection())") != "\"\""; }));
    EXPECT_EQ(backs(), "0");
}

TEST_F(WindowTest, WindowSizeIsRememberedForTheNextStart) {
    startAndWaitUntilReady();
    gtk_window_set_default_size(window, 900, 640);
    closeWindow();
    EXPECT_EQ(test::settingsOnDisk().text(preference::windowWidth), "900");
    EXPECT_EQ(test::settingsOnDisk().text(preference::windowMaximized), "false");
    startAndWaitUntilReady();
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(900, 640));
}

// The test's own handler runs after the app's and sees what is left; it shows nothing.
TEST_F(WindowTest, TheContextMenuOffersOnlyEditing) {
    startWithPointer();
    struct Seen {
        int menus = 0;
        std::vector<WebKitContextMenuAction> actions;
    } seen;
    const gulong id = g_signal_connect(
        controller->webView(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                       Seen* seen) -> gboolean {
            ++seen->menus;
            seen->actions.clear();
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
                seen->actions.push_back(webkit_context_menu_item_get_stock_action(
                    WEBKIT_CONTEXT_MENU_ITEM(item->data)));
            return TRUE;
        }),
        &seen);
    // On the page's text: back, forward, reload… all go, and no menu shows at all.
    moveTo(40, 40);
    click(3);
    // In the field: editing. The page answers the clicks in order: when the field's menu has
    // come, one for the text would have come before it.
    const auto field = nlohmann::json::parse(
        js("const r = document.getElementById('field').getBoundingClientRect(); return [r.x + 10, "
           "r.y + r.height / 2];"));
    moveTo(field[0].get<double>() * zoom(), field[1].get<double>() * zoom());
    click(1);
    click(3);
    EXPECT_TRUE(runUntil(
        [&] { return std::ranges::count(seen.actions, WEBKIT_CONTEXT_MENU_ACTION_PASTE) == 1; },
        3s));
    EXPECT_EQ(seen.menus, 1) << "the page's text showed a menu";
    g_signal_handler_disconnect(controller->webView(), id);
    const std::set<WebKitContextMenuAction> editing = {
        WEBKIT_CONTEXT_MENU_ACTION_CUT,           WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,         WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,  WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION};
    EXPECT_TRUE(std::ranges::count(seen.actions, WEBKIT_CONTEXT_MENU_ACTION_PASTE) == 1);
    for (const auto action : seen.actions)
        EXPECT_TRUE(editing.contains(action)) << "unexpected item " << action;
}

TEST_F(WindowTest, ADownloadOfTheAppsOwnContentIsOfferedLikeAnExport) {
    startAndWaitUntilReady(withPage());
    js("document.getElementById('file').click(); return 0;");
    ASSERT_TRUE(runUntil([] { return shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG); }));
    auto* sheet = shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG);
    EXPECT_STREQ(adw_message_dialog_get_body(sheet),
                 "“三月报表.bin”已准备好，可以另存一份或用其他应用打开。");
    const fs::path chosen = test::home() / "saved.bin";
    const GObjectPtr<GFile> destination(g_file_new_for_path(chosen.c_str()));
    ShareSheet::of(GTK_WINDOW(sheet))->saveCopy(destination.get());
    EXPECT_TRUE(runUntil([&] { return test::readFile(chosen) == "bytes"; }));
    gtk_window_close(GTK_WINDOW(sheet));
}

// Full screen is the page's alone: the header bar goes and the page takes the whole screen.
// A window manager is needed for full screen: openbox, for this test alone (this program's
// tests run one at a time).
TEST_F(WindowTest, FullScreenIsThePagesAlone) {
    test::Process windowManager({"openbox", "--sm-disable"});
    ASSERT_TRUE(windowManager);
    startAndWaitUntilReady();
    const Atom check = XInternAtom(display(), "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(runUntil([&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display(), DefaultRootWindow(display()), check, 0, 1, False,
                           AnyPropertyType, &type, &format, &items, &left, &data);
        if (data)
            XFree(data);
        return items == 1;
    })) << "openbox did not start";
    EXPECT_TRUE(scene->headerShown());
    gtk_widget_activate_action(GTK_WIDGET(window), "win.fullscreen", nullptr);
    ASSERT_TRUE(runUntil([&] { return gtk_window_is_fullscreen(window) != FALSE; }));
    EXPECT_FALSE(scene->headerShown());
    // The window takes the screen (less the frame extents GTK keeps for its shadows where the
    // window manager does not read them, as openbox), and the page the whole window.
    const int screenWidth = WidthOfScreen(DefaultScreenOfDisplay(display()));
    EXPECT_TRUE(runUntil([&] {
        const int width = gtk_widget_get_width(GTK_WIDGET(window));
        return width >= screenWidth - 10 && js("return innerWidth;") == std::to_string(width);
    })) << gtk_widget_get_width(GTK_WIDGET(window))
        << " " << js("return innerWidth;");
    // The header bar the pointer brings back has the way out of full screen.
    const auto leaveButton = [&] {
        return test::findWidget(GTK_WIDGET(window), [](GtkWidget* found) {
            return GTK_IS_BUTTON(found) &&
                   g_strcmp0(gtk_actionable_get_action_name(GTK_ACTIONABLE(found)),
                             "win.fullscreen") == 0;
        });
    };
    ASSERT_TRUE(leaveButton());
    EXPECT_TRUE(gtk_widget_get_visible(leaveButton()));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(leaveButton()), "退出全屏");
    g_signal_emit_by_name(leaveButton(), "clicked");
    EXPECT_TRUE(runUntil([&] { return !gtk_window_is_fullscreen(window); }));
    EXPECT_TRUE(scene->headerShown());
    EXPECT_FALSE(gtk_widget_get_visible(leaveButton())) << "shown in full screen only";
    closeWindow();
}

} // namespace
} // namespace tavu
