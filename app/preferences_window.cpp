#include "preferences_window.h"

#include "autostart.h"
#include "gobject_ptr.h"
#include "server_configuration.h"
#include "settings.h"
#include "shell_extension.h"
#include "signal_connections.h"

#include <array>

namespace tavu {
namespace {

struct ServerRow {
    AdwEntryRow* row;
    GtkLabel* problem;
    PreferencesWindowActions actions;
};

// The server's group; `addressRow` is set to its address row.
AdwPreferencesGroup* serverGroup(Preferences& preferences, GSettings* settings,
                                 PreferencesWindowActions actions, AdwEntryRow*& addressRow) {
    auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(group, "工作室服务器");
    adw_preferences_group_set_description(group, "由服务方提供的服务器地址。更改后需要重新登录。");
    auto* row = ADW_ENTRY_ROW(adw_entry_row_new());
    addressRow = row;
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "服务器地址");
    adw_entry_row_set_show_apply_button(row, TRUE);
    adw_entry_row_set_input_purpose(row, GTK_INPUT_PURPOSE_URL);
    adw_entry_row_set_input_hints(
        row, static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI));
    gtk_editable_set_text(GTK_EDITABLE(row), preferences.text(preference::serverUrl).c_str());
    // An address the administrator has locked is shown, not edited.
    g_settings_bind_writable(settings, "server-url", row, "sensitive", FALSE);
    adw_preferences_group_add(group, GTK_WIDGET(row));

    auto* problem = GTK_LABEL(gtk_label_new(nullptr));
    gtk_label_set_wrap(problem, TRUE);
    gtk_label_set_xalign(problem, 0);
    gtk_widget_add_css_class(GTK_WIDGET(problem), "error");
    gtk_widget_set_margin_top(GTK_WIDGET(problem), 6);
    gtk_widget_set_visible(GTK_WIDGET(problem), FALSE);
    adw_preferences_group_add(group, GTK_WIDGET(problem));

    auto* state = &attachValue(row, "tavu-server-row", ServerRow{row, problem, std::move(actions)});
    connectSignal(
        row, "apply",
        +[](AdwEntryRow*, ServerRow* state) {
            const std::string reason =
                state->actions.applyServer(gtk_editable_get_text(GTK_EDITABLE(state->row)));
            gtk_label_set_text(state->problem, reason.c_str());
            gtk_widget_set_visible(GTK_WIDGET(state->problem), !reason.empty());
            if (reason.empty()) {
                gtk_widget_remove_css_class(GTK_WIDGET(state->row), "error");
                gtk_accessible_reset_state(GTK_ACCESSIBLE(state->row),
                                           GTK_ACCESSIBLE_STATE_INVALID);
            } else {
                gtk_widget_add_css_class(GTK_WIDGET(state->row), "error");
                gtk_accessible_update_state(GTK_ACCESSIBLE(state->row),
                                            GTK_ACCESSIBLE_STATE_INVALID,
                                            GTK_ACCESSIBLE_INVALID_TRUE, -1);
                gtk_widget_grab_focus(GTK_WIDGET(state->row));
            }
        },
        state);
    // Typing again takes back the refusal's mark; the reason stays until the next apply.
    connectSignal(
        row, "changed",
        +[](GtkEditable*, ServerRow* state) {
            gtk_widget_remove_css_class(GTK_WIDGET(state->row), "error");
        },
        state);
    return group;
}

// The stored texts of the microphone's choices, in the order of the row's labels.
constexpr std::array<const char*, 3> kChoiceTexts = {"", "granted", "denied"};

AdwPreferencesGroup* microphoneGroup(GSettings* settings) {
    auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(group, "麦克风");
    auto* row = ADW_COMBO_ROW(adw_combo_row_new());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "使用麦克风");
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), "用于检测咨询室的音量（不会录音）");
    const char* labels[] = {"每次询问", "允许", "不允许", nullptr};
    const GObjectPtr<GtkStringList> model(gtk_string_list_new(labels));
    adw_combo_row_set_model(row, G_LIST_MODEL(model.get()));
    g_settings_bind_with_mapping(
        settings, "microphone-permission", row, "selected", G_SETTINGS_BIND_DEFAULT,
        +[](GValue* selected, GVariant* stored, gpointer) -> gboolean {
            const std::string_view text = g_variant_get_string(stored, nullptr);
            for (guint i = 0; i < kChoiceTexts.size(); ++i)
                if (text == kChoiceTexts[i])
                    g_value_set_uint(selected, i);
            return TRUE;
        },
        +[](const GValue* selected, const GVariantType*, gpointer) -> GVariant* {
            const guint index = g_value_get_uint(selected);
            return index < kChoiceTexts.size() ? g_variant_new_string(kChoiceTexts[index])
                                               : nullptr;
        },
        nullptr, nullptr);
    adw_preferences_group_add(group, GTK_WIDGET(row));
    return group;
}

// A row with a switch that is the row's own control.
GtkSwitch* addSwitchRow(AdwPreferencesGroup* group, const char* title, const char* subtitle,
                        bool active) {
    auto* row = ADW_ACTION_ROW(adw_action_row_new());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
    adw_action_row_set_subtitle(row, subtitle);
    auto* control = GTK_SWITCH(gtk_switch_new());
    gtk_switch_set_active(control, active);
    gtk_widget_set_valign(GTK_WIDGET(control), GTK_ALIGN_CENTER);
    adw_action_row_add_suffix(row, GTK_WIDGET(control));
    adw_action_row_set_activatable_widget(row, GTK_WIDGET(control));
    adw_preferences_group_add(group, GTK_WIDGET(row));
    return control;
}

// Whether GNOME Shell keeps the widgets on its desktop: the package's extension, followed while
// the row is shown, with a switch when it can be turned on or off.
struct ExtensionRow {
    AdwActionRow* row;
    GtkSwitch* control;
    std::unique_ptr<ShellExtension> extension;
};

const char* extensionSubtitle(ExtensionStatus status) {
    switch (status) {
    case ExtensionStatus::Asking:
        return "正在询问桌面…";
    case ExtensionStatus::NotNeeded:
        return "此桌面不使用 GNOME 扩展，无需开启";
    case ExtensionStatus::NotInstalled:
        return "未安装：GNOME Shell 中没有此扩展，重新安装朗序即可补上";
    case ExtensionStatus::On:
        return "已开启：小组件留在其他窗口之下，出现在每个工作区，不进入窗口切换";
    case ExtensionStatus::Off:
        return "未开启：小组件是普通窗口。开启后留在其他窗口之下，出现在每个工作区";
    case ExtensionStatus::Failed:
        return "出错：GNOME Shell 未能运行此扩展，重新登录后再试";
    case ExtensionStatus::OutOfDate:
        return "不适用于此版本的 GNOME Shell";
    }
    return "";
}

void showExtension(ExtensionRow& state, ExtensionStatus status) {
    adw_action_row_set_subtitle(state.row, extensionSubtitle(status));
    const bool switchable = status == ExtensionStatus::On || status == ExtensionStatus::Off;
    gtk_widget_set_visible(GTK_WIDGET(state.control), switchable);
    adw_action_row_set_activatable_widget(state.row,
                                          switchable ? GTK_WIDGET(state.control) : nullptr);
    const bool on = status == ExtensionStatus::On;
    gtk_switch_set_active(state.control, on);
    gtk_switch_set_state(state.control, on);
}

void addExtensionRow(AdwPreferencesGroup* group, GDBusConnection* desktopBus) {
    GtkSwitch* control = addSwitchRow(group, "“朗序小组件”扩展", "", false);
    auto* row = ADW_ACTION_ROW(gtk_widget_get_ancestor(GTK_WIDGET(control), ADW_TYPE_ACTION_ROW));

    auto* state = &attachValue(row, "tavu-extension-row", ExtensionRow{row, control, nullptr});
    // The switch asks the shell; it shows what the shell then holds.
    connectSignal(
        control, "state-set",
        +[](GtkSwitch*, gboolean on, ExtensionRow* state) -> gboolean {
            if (state->extension &&
                (state->extension->status() == ExtensionStatus::On) != static_cast<bool>(on))
                state->extension->setEnabled(on);
            return TRUE;
        },
        state);
    state->extension = std::make_unique<ShellExtension>(
        desktopBus, kWidgetsExtension,
        [state](ExtensionStatus status) { showExtension(*state, status); });
    showExtension(*state, state->extension->status());
    // Nothing the shell says later reaches a row being taken down.
    connectSignal(
        row, "destroy", +[](GtkWidget*, ExtensionRow* state) { state->extension.reset(); }, state);
}

AdwPreferencesGroup* widgetsGroup(GSettings* settings, GDBusConnection* desktopBus) {
    auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(group, "桌面小组件");
    GtkSwitch* autostart =
        addSwitchRow(group, "登录时启动", "登录后在桌面上显示今日来访与排班", Autostart::enabled());
    connectSignal(
        autostart, "state-set",
        +[](GtkSwitch* control, gboolean on, gpointer) -> gboolean {
            // Not written: the switch stays as it was.
            if (Autostart::setWidgetsEnabled(on))
                gtk_switch_set_state(control, on);
            return TRUE;
        },
        nullptr);
    GtkSwitch* hide = addSwitchRow(group, "隐藏来访者姓名",
                                   "小组件以灰条遮住咨询的时间和姓名，提醒中不写姓名", false);
    // Running widgets follow the setting's own change.
    g_settings_bind(settings, "hide-names", hide, "active", G_SETTINGS_BIND_DEFAULT);
    addExtensionRow(group, desktopBus);
    return group;
}

// Puts the cursor at the end of `data` (a GtkEditable), nothing selected.
gboolean unselect(gpointer data) {
    auto* editable = GTK_EDITABLE(data);
    const int end = static_cast<int>(g_utf8_strlen(gtk_editable_get_text(editable), -1));
    gtk_editable_select_region(editable, end, end);
    return G_SOURCE_REMOVE;
}

void focusMoved(GtkWindow* window, GParamSpec*, GtkEditable* editable) {
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus ||
        (focus != GTK_WIDGET(editable) && !gtk_widget_is_ancestor(focus, GTK_WIDGET(editable))))
        return;
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(focusMoved), editable);
    // After the focus's own handlers, which select.
    g_idle_add_full(G_PRIORITY_DEFAULT, unselect, g_object_ref(editable), g_object_unref);
}

// The window opens to be read: when the focus first lands in `editable`, the text the toolkit
// selected for it is left unselected, the cursor at its end, so that a key pressed by chance
// does not replace it. (The editable lives as long as the window whose handler this is.)
void leaveUnselectedAtFirstFocus(GtkWindow* window, GtkEditable* editable) {
    g_signal_connect(window, "notify::focus-widget", G_CALLBACK(focusMoved), editable);
}

} // namespace

AdwPreferencesWindow* newPreferencesWindow(GtkWindow* parent, Preferences& preferences,
                                           const PreferencesWindowActions& actions,
                                           GDBusConnection* desktopBus) {
    auto* window = ADW_PREFERENCES_WINDOW(adw_preferences_window_new());
    gtk_window_set_title(GTK_WINDOW(window), "首选项");
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    adw_preferences_window_set_search_enabled(window, FALSE);
    auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
    // The rows bound to the settings keep their own reference to them.
    const GObjectPtr<GSettings> settings = Settings::open();
    AdwEntryRow* address = nullptr;
    adw_preferences_page_add(page, serverGroup(preferences, settings.get(), actions, address));
    adw_preferences_page_add(page, microphoneGroup(settings.get()));
    adw_preferences_page_add(page, widgetsGroup(settings.get(), desktopBus));
    adw_preferences_window_add(window, page);
    leaveUnselectedAtFirstFocus(GTK_WINDOW(window), GTK_EDITABLE(address));
    return window;
}

} // namespace tavu
