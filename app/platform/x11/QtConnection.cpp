#include "app/platform/x11/QtConnection.hpp"

#include <QGuiApplication>

namespace hollowmere {

xcb_connection_t* qtConnection() {
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace hollowmere
