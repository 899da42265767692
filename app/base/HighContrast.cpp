#include "app/base/HighContrast.hpp"

#include <QByteArray>

// GLib names a struct member after Qt's "signals" keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace hollowmere::HighContrast {

bool requested() {
    const QByteArray forced = qgetenv("HOLLOWMERE_HIGH_CONTRAST");
    if (!forced.isEmpty())
        return forced == "1";
    static constexpr const char* schemaId = "org.gnome.desktop.a11y.interface";
    static constexpr const char* key = "high-contrast";
    // Asking GSettings for a schema it does not know aborts the program: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return false;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return false;
    GSettings* settings = g_settings_new(schemaId);
    const bool high = g_settings_get_boolean(settings, key);
    g_object_unref(settings);
    return high;
}

} // namespace hollowmere::HighContrast
