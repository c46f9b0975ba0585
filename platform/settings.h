#pragma once

#include "gobject_ptr.h"

#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace tavu {

// The settings of both programs: the GSettings schema app.tavu.TaVu
// (packaging/app.tavu.TaVu.gschema.xml), on the desktop's backend (dconf), so that an
// administrator can give defaults and lock keys. Each key also has the name the programs' code
// uses ("tavu.serverURL" is server-url), and a text form: a number in decimal, a switch
// "true" or "false".
struct Settings {
    Settings() = delete;

    static constexpr const char* kSchema = "app.tavu.TaVu";

    // A settings object of the schema, on `backend` (null: the default one). The package's own
    // compiled schema (<prefix>/lib/tavu/schemas, beside the programs, so that the build tree
    // and an install to any prefix work alike) is taken before the system's. A missing schema
    // is a broken install: GLib's error.
    static GObjectPtr<GSettings> open(GSettingsBackend* backend = nullptr);

    // The GSettings key of a name the code uses; null for a name that is none of ours.
    static const char* keyOf(std::string_view name);

    // Whether the user has set `key` (an administrator's default or the schema's is not).
    static bool userSet(GSettings* settings, const char* key);

    // The value of `name` as text; nullopt when nobody has set it (neither the user nor an
    // administrator's default) or it is none of ours.
    static std::optional<std::string> text(GSettings* settings, std::string_view name);
    // Sets `name` from its text form; false when the text is no value of the key (a number out
    // of its range, a choice it does not offer), the key is locked or it is none of ours.
    static bool setText(GSettings* settings, std::string_view name, std::string_view text);

    // The first start after an update: the earlier versions' files are read once into
    // `settings` and left renamed with ".migrated" (nothing is lost): the app's key file
    // ($XDG_CONFIG_HOME/tavu/preferences.ini) and the widgets' settings in the shared container
    // (widget-settings.json). Either program may do it; a value already set here is kept.
    static void migrateEarlierFiles(GSettings* settings);
};

} // namespace tavu
