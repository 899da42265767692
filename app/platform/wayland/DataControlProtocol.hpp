#pragma once

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>

namespace hollowmere::wayland {

// The two data-control protocols differ in their names only: each traits type below gives the
// same members over one of them, so the clipboard's logic is written once, as a template.
#define HM_DATA_CONTROL_TRAITS(Traits, p, maxVersion)                                              \
    struct Traits {                                                                                \
        using Manager = p##_manager_v1;                                                            \
        using Device = p##_device_v1;                                                              \
        using Source = p##_source_v1;                                                              \
        using Offer = p##_offer_v1;                                                                \
        using DeviceListener = p##_device_v1_listener;                                             \
        using SourceListener = p##_source_v1_listener;                                             \
        using OfferListener = p##_offer_v1_listener;                                               \
        static const wl_interface* managerInterface() { return &p##_manager_v1_interface; }        \
        static constexpr const char* managerName = #p "_manager_v1";                             \
        static constexpr std::uint32_t version = maxVersion;                                       \
        static Source* createSource(Manager* m) { return p##_manager_v1_create_data_source(m); }   \
        static Device* device(Manager* m, wl_seat* seat) {                                         \
            return p##_manager_v1_get_data_device(m, seat);                                        \
        }                                                                                          \
        static void destroy(Manager* m) { p##_manager_v1_destroy(m); }                             \
        static void setSelection(Device* d, Source* s) { p##_device_v1_set_selection(d, s); }      \
        static void destroy(Device* d) { p##_device_v1_destroy(d); }                               \
        static void listen(Device* d, const DeviceListener* l, void* data) {                       \
            p##_device_v1_add_listener(d, l, data);                                                \
        }                                                                                          \
        static void offer(Source* s, const char* type) { p##_source_v1_offer(s, type); }           \
        static void destroy(Source* s) { p##_source_v1_destroy(s); }                               \
        static void listen(Source* s, const SourceListener* l, void* data) {                       \
            p##_source_v1_add_listener(s, l, data);                                                \
        }                                                                                          \
        static void receive(Offer* o, const char* type, int fd) {                                  \
            p##_offer_v1_receive(o, type, fd);                                                     \
        }                                                                                          \
        static void destroy(Offer* o) { p##_offer_v1_destroy(o); }                                 \
        static void listen(Offer* o, const OfferListener* l, void* data) {                         \
            p##_offer_v1_add_listener(o, l, data);                                                 \
        }                                                                                          \
    };

// ext_data_control_v1, the standard one (KDE Plasma 6.5 and later, newer wlroots).
HM_DATA_CONTROL_TRAITS(ExtDataControl, ext_data_control, 1)
// zwlr_data_control_v1, the older one (wlroots compositors, Hyprland, KDE Plasma up to 6.4).
HM_DATA_CONTROL_TRAITS(WlrDataControl, zwlr_data_control, 2)

#undef HM_DATA_CONTROL_TRAITS

} // namespace hollowmere::wayland
