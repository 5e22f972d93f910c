/*
 * Makes blocking method calls on a message bus over a private connection. Open has to succeed
 * before Call can send anything; until then Call answers an error. The name lookup puts its
 * questions to the bus daemon through Call, and so reads a missing connection as false.
 */
#include "port/gtk/gtk_dbus.h"

#include <cstring>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";

}  // namespace

DbusConnection::~DbusConnection() {
  if (connection_ == nullptr) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

Status DbusConnection::Open(GBusType bus) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, &error);
  if (address == nullptr) return StatusFromGError("", error);
  // The message-bus flag makes GIO send the Hello greeting, without which the bus daemon accepts
  // no other call.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection_ == nullptr) return StatusFromGError("", error);
  return Status::Ok();
}

Status DbusConnection::Call(const char* destination, const char* object_path,
                            const char* interface_name, const char* method, GVariant* parameters,
                            const GVariantType* reply_type, int timeout_ms, GVariant** reply) {
  if (reply != nullptr) *reply = nullptr;
  if (connection_ == nullptr) {
    // Sinking and then releasing frees a floating variant, as a sent call would, and leaves a
    // caller's own reference untouched.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return Status::IOError("not connected to the bus");
  }
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      connection_, destination, object_path, interface_name, method, parameters, reply_type,
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  if (answer == nullptr) return StatusFromGError("", error);
  if (reply != nullptr) {
    *reply = answer;
  } else {
    g_variant_unref(answer);
  }
  return Status::Ok();
}

// A failed ownership query is not final: the activatable list is still asked. Each query gets the
// full timeout, so 500 ms can block for about 1000 ms.
bool DbusConnection::NameOwnedOrActivatable(const char* name, int timeout_ms) {
  GVariant* reply = nullptr;
  if (Call(kBusName, kBusPath, kBusName, "NameHasOwner", g_variant_new("(s)", name),
           G_VARIANT_TYPE("(b)"), timeout_ms, &reply)
          .ok()) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) return true;
  }
  if (!Call(kBusName, kBusPath, kBusName, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
            timeout_ms, &reply)
           .ok()) {
    return false;
  }
  bool activatable = false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const gchar* each = nullptr;
  // "&s" lends a pointer into the reply's data, so the reply is released only after the last
  // comparison.
  while (!activatable && g_variant_iter_next(names, "&s", &each)) {
    activatable = std::strcmp(each, name) == 0;
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return activatable;
}

}  // namespace lumo::port
