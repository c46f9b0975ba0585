/*
 * Takes the dark preference once, synchronously, while the object is built, then follows it
 * through one of two subscriptions. The portal is tried first, and GSettings is turned to only
 * when that read brings no answer, so at most one of the two signal ids is set. Both callbacks end
 * in update(), which tells the owner of real changes only; the first read writes dark_ directly
 * and calls nobody.
 */
#include "desktop_style.h"

#include <string_view>

namespace tavu {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kInterface = "org.gnome.desktop.interface";

// The portal's value: 1 prefers dark (0 no preference, 2 prefers light). Read answers it
// wrapped in one variant more than SettingChanged does.
bool prefersDark(GVariant* value) {
    // The added reference leaves the caller's own untouched. Read's value goes round the loop
    // twice, the signal's not at all, because g_variant_get has already opened its "v".
    VariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
        inner.reset(g_variant_get_variant(inner.get()));
    // The type is checked first, as g_variant_get_uint32 accepts nothing else; another type counts
    // as not dark.
    return g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32) &&
           g_variant_get_uint32(inner.get()) == 1;
}

bool prefersDark(GSettings* settings) {
    const GCharPtr scheme(g_settings_get_string(settings, kColorScheme));
    return std::string_view(scheme.get()) == "prefer-dark";
}

} // namespace

DesktopStyle::DesktopStyle(std::function<void()> changed) : changed_(std::move(changed)) {
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!readPortal())
        watchSettings();
}

DesktopStyle::~DesktopStyle() {
    // Both callbacks hold a bare `this`, and the shared bus connection can outlive this object, so
    // they are cut off here.
    if (portalSignal_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), portalSignal_);
    if (settingsSignal_)
        g_signal_handler_disconnect(settings_.get(), settingsSignal_);
}

void DesktopStyle::update(bool dark) {
    // The new value is stored before changed_ runs, so dark() already answers with it there. From
    // false, update(true) calls changed_; a second update(true) does not.
    if (std::exchange(dark_, dark) != dark && changed_)
        changed_();
}

bool DesktopStyle::readPortal() {
    if (!bus_)
        return false;
    // Without a portal the bus answers at once that nobody has the name (never started for us).
    const VariantPtr answer(g_dbus_connection_call_sync(
        bus_.get(), kPortal, kPortalPath, kSettings, "Read",
        g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    // Null also after an error, a wait of more than a second or a reply not of type (v).
    if (!answer)
        return false;
    const VariantPtr value(g_variant_get_child_value(answer.get(), 0));
    dark_ = prefersDark(value.get());
    portalSignal_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, gpointer self) {
            const char* ns = nullptr;
            const char* key = nullptr;
            GVariant* changed = nullptr;
            // The two strings are borrowed from `parameters`; the variant comes with a reference
            // of its own, which `owned` releases.
            g_variant_get(parameters, "(&s&sv)", &ns, &key, &changed);
            const VariantPtr owned(changed);
            if (std::string_view(ns) == kAppearance && std::string_view(key) == kColorScheme)
                static_cast<DesktopStyle*>(self)->update(prefersDark(owned.get()));
        },
        this, nullptr);
    return true;
}

void DesktopStyle::watchSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    const UniquePtr<GSettingsSchema, g_settings_schema_unref> schema(
        source ? g_settings_schema_source_lookup(source, kInterface, TRUE) : nullptr);
    // g_settings_new ends the program when the schema is not installed, so schema and key are
    // looked up first; otherwise dark_ stays false.
    if (!schema || !g_settings_schema_has_key(schema.get(), kColorScheme))
        return; // no GNOME setting to follow
    settings_.reset(g_settings_new(kInterface));
    dark_ = prefersDark(settings_.get());
    settingsSignal_ =
        g_signal_connect(settings_.get(), "changed::color-scheme",
                         G_CALLBACK(+[](GSettings* settings, const char*, DesktopStyle* self) {
                             self->update(prefersDark(settings));
                         }),
                         this);
}

} // namespace tavu
