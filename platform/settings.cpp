/*
 * Translates between the dotted names and plain text used by the code and the typed keys of a
 * GSettings schema. Reading and writing both look the name up in kKeys; writing also parses the
 * text by the type the schema declares and checks its range. Migration feeds two earlier files
 * through these checks, lets values the user has already set win, and then renames each file so
 * that the next start does not read it again.
 */
#include "settings.h"

#include "file_io.h"
#include "package_paths.h"
#include "unique_handle.h"
#include "widget_data.h"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <utility>

namespace tavu {
namespace {

using SchemaPtr = UniquePtr<GSettingsSchema, g_settings_schema_unref>;
using SchemaKeyPtr = UniquePtr<GSettingsSchemaKey, g_settings_schema_key_unref>;
using SourcePtr = UniquePtr<GSettingsSchemaSource, g_settings_schema_source_unref>;
using KeyFilePtr = UniquePtr<GKeyFile, g_key_file_unref>;

// The names the code uses, and the earlier key file's, with their keys.
constexpr std::array<std::pair<std::string_view, const char*>, 9> kKeys{{
    {"tavu.serverURL", "server-url"},
    {"tavu.bundledServerURL", "bundled-server-url"},
    {"tavu.previousServerURL", "previous-server-url"},
    {"tavu.windowWidth", "window-width"},
    {"tavu.windowHeight", "window-height"},
    {"tavu.windowMaximized", "window-maximized"},
    {"tavu.zoomLevel", "zoom-level"},
    {"tavu.microphonePermission", "microphone-permission"},
    {"tavu.saveFolder", "save-folder"},
}};

// Looks in the package's own schema directory first and then in the system's, so a program run
// from a build tree or an unusual prefix finds its schema without a system-wide install. The
// default source is borrowed and may be null when the system has no compiled schemas.
SchemaPtr findSchema() {
    GSettingsSchemaSource* system = g_settings_schema_source_get_default();
    if (const auto library = packageLibraryDirectory()) {
        const auto directory = *library / "schemas";
        std::error_code error;
        if (std::filesystem::exists(directory / "gschemas.compiled", error)) {
            // The system source becomes the parent, so the recursive lookup below also reaches
            // schemas installed there.
            const SourcePtr own(g_settings_schema_source_new_from_directory(
                directory.c_str(), system, FALSE, nullptr));
            if (own)
                if (SchemaPtr schema{
                        g_settings_schema_source_lookup(own.get(), Settings::kSchema, TRUE)})
                    return schema;
        }
    }
    return SchemaPtr(system ? g_settings_schema_source_lookup(system, Settings::kSchema, TRUE)
                            : nullptr);
}

// `key` must exist in the schema, since GLib treats a request for an unknown key as a programming
// error. The callers take it from kKeys.
SchemaKeyPtr schemaKey(GSettings* settings, const char* key) {
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    // g_object_get returned a reference of its own, which is released here.
    const SchemaPtr owned(schema);
    return SchemaKeyPtr(schema ? g_settings_schema_get_key(schema, key) : nullptr);
}

template <typename Number> std::optional<Number> parsed(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "1200" gives 1200, but "1200px" stops at the "p" and
    // gives nullopt, as do empty text and a value out of the type's range.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The value of the key's type that `text` writes; null when it writes none.
GVariant* valueOf(const GVariantType* type, std::string_view text) {
    // The result is a floating reference, which setText sinks before handing it on.
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING))
        return g_variant_new_string(std::string(text).c_str());
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32)) {
        const auto number = parsed<int>(text);
        return number ? g_variant_new_int32(*number) : nullptr;
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE)) {
        const auto number = parsed<double>(text);
        // from_chars also accepts "inf" and "nan", which are refused here.
        return number && std::isfinite(*number) ? g_variant_new_double(*number) : nullptr;
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN) && (text == "true" || text == "false"))
        return g_variant_new_boolean(text == "true");
    return nullptr;
}

std::string textOf(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        return std::to_string(g_variant_get_int32(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        // to_chars writes the shortest text that reads back as the same double, whatever the
        // locale: 1.25 becomes "1.25". The longest such text fits in 32 characters.
        char text[32];
        const auto [end, error] =
            std::to_chars(text, text + sizeof text, g_variant_get_double(value));
        return error == std::errc() ? std::string(text, end) : "";
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return g_variant_get_boolean(value) ? "true" : "false";
    return "";
}

// Renames a file that has been read in; it stays beside, for the user.
void setAside(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::rename(file, file.string() + ".migrated", error);
    if (error)
        g_warning("cannot set %s aside after reading it: %s", file.c_str(),
                  error.message().c_str());
}

void migrateKeyFile(GSettings* settings) {
    const auto file = std::filesystem::path(g_get_user_config_dir()) / "tavu/preferences.ini";
    // Reads at most 1 MiB (1 << 20 bytes). Without content there is nothing to take over, and the
    // file is left where it is.
    const auto content = readSmallFile(file, std::size_t{1} << 20);
    if (!content)
        return;
    const KeyFilePtr keys(g_key_file_new());
    if (g_key_file_load_from_data(keys.get(), content->data(), content->size(), G_KEY_FILE_NONE,
                                  nullptr))
        for (const auto& [name, key] : kKeys) {
            const GCharPtr value(g_key_file_get_string(keys.get(), "Preferences",
                                                       std::string(name).c_str(), nullptr));
            // A key missing from the file gives null and is skipped silently; only a value that
            // setText refuses is reported.
            if (value && !Settings::userSet(settings, key) &&
                !Settings::setText(settings, name, value.get()))
                g_message("the earlier %s was no value of %s: not taken", name.data(), key);
        }
    // Reached even when the file did not parse or a value was refused, so a bad file is not tried
    // again at each start.
    setAside(file);
}

void migrateWidgetSettings(GSettings* settings) {
    const auto container = WidgetData::container();
    if (!container)
        return;
    const auto file = *container / "widget-settings.json";
    std::error_code error;
    // Checked separately so that setAside is not called, and does not warn, when there is no file
    // to rename.
    if (!std::filesystem::exists(file, error))
        return;
    const auto stored = WidgetData::read("widget-settings.json");
    const auto hide = stored.find("hideNames");
    // Written directly because "hide-names" has no entry in kKeys, so setText could not reach it.
    // A missing or non-boolean value changes nothing, yet the file is still set aside.
    if (hide != stored.end() && hide->is_boolean() && !Settings::userSet(settings, "hide-names"))
        g_settings_set_boolean(settings, "hide-names", hide->get<bool>());
    setAside(file);
}

} // namespace

GObjectPtr<GSettings> Settings::open(GSettingsBackend* backend) {
    const SchemaPtr schema = findSchema();
    // g_error ends the program, so callers never get a null settings object for a missing schema.
    if (!schema)
        g_error("the settings' schema %s is not installed", kSchema);
    // A null backend selects GLib's default one; passing another keeps the values elsewhere, such
    // as in memory.
    return GObjectPtr<GSettings>(g_settings_new_full(schema.get(), backend, nullptr));
}

// True even when the user's value equals the default, because GSettings stores that it was set.
bool Settings::userSet(GSettings* settings, const char* key) {
    const VariantPtr user(g_settings_get_user_value(settings, key));
    return user != nullptr;
}

const char* Settings::keyOf(std::string_view name) {
    for (const auto& [known, key] : kKeys)
        if (known == name)
            return key;
    return nullptr;
}

// Returns nullopt for an unknown name and for a key left at its schema default, so the caller can
// apply a fallback of its own. A value the user chose is returned even if it matches that default.
std::optional<std::string> Settings::text(GSettings* settings, std::string_view name) {
    const char* key = keyOf(name);
    if (!key)
        return std::nullopt;
    const VariantPtr value(g_settings_get_value(settings, key));
    if (!Settings::userSet(settings, key)) {
        // An administrator's default counts as set; the schema's own does not.
        const SchemaKeyPtr schema = schemaKey(settings, key);
        const VariantPtr own(schema ? g_settings_schema_key_get_default_value(schema.get())
                                    : nullptr);
        // An administrator's default equal to the schema's cannot be told apart from it here, and
        // so counts as not set.
        if (own && g_variant_equal(own.get(), value.get()))
            return std::nullopt;
    }
    return textOf(value.get());
}

// Returns false, with nothing stored, for an unknown name, text that is no value of the key's
// type, a value outside its range, or a key that is not writable.
bool Settings::setText(GSettings* settings, std::string_view name, std::string_view text) {
    const char* key = keyOf(name);
    const SchemaKeyPtr schema = key ? schemaKey(settings, key) : nullptr;
    if (!schema)
        return false;
    const VariantPtr value(valueOf(g_settings_schema_key_get_value_type(schema.get()), text));
    if (!value)
        return false;
    // g_settings_set_value would consume a floating reference, and VariantPtr would then release
    // the value a second time.
    g_variant_ref_sink(value.get()); // ours, no longer floating
    if (!g_settings_schema_key_range_check(schema.get(), value.get()))
        return false;
    return g_settings_set_value(settings, key, value.get()) != FALSE;
}

// The order does not matter: the two files fill different keys.
void Settings::migrateEarlierFiles(GSettings* settings) {
    migrateKeyFile(settings);
    migrateWidgetSettings(settings);
}

} // namespace tavu
