/*
 * Carries one text message per connection over a Unix stream socket, where the end of the stream
 * marks the end of the message. On the receiving side each accepted connection gets a heap record
 * that passes from one asynchronous read to the next until the stream ends, fails or grows too
 * long. The callback is shared by reference count between the listener and these reads, so a read
 * still in progress can outlive the listener. Sending is synchronous and blocks its caller.
 */
#include "port/gtk/instance_channel.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

constexpr size_t kMaxMessageBytes = 1 << 20;

using MessageHandler = std::shared_ptr<std::function<void(std::string)>>;

// One connection being read to its end.
struct Reading {
  GSocketConnection* connection;
  MessageHandler on_message;
  std::string message;
};

void ReadMore(Reading* reading);

// Owns `reading` for one step: it either passes it on to the next ReadMore or closes the
// connection and deletes it, so a connection has one read outstanding at a time.
void OnRead(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
  bool done = true;
  if (bytes == nullptr) {
    std::fprintf(stderr, "gtk: a later start's message was lost: %s\n", error->message);
    g_error_free(error);
  } else {
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // A zero-length chunk is the end of the stream, so the message is complete. A peer that closes
    // without writing delivers an empty string.
    if (size == 0) {
      CallGuarded(kGtkPort, "a later start's message",
                  [&] { (*reading->on_message)(reading->message); });
    } else if (reading->message.size() + size > kMaxMessageBytes) {
      // With 1,048,000 bytes gathered, a chunk of 576 just fits; one of 577 ends the reading here,
      // and the handler gets nothing.
      std::fprintf(stderr, "gtk: a later start's message of more than 1 MiB was dropped\n");
    } else {
      reading->message.append(chunk, size);
      done = false;
    }
    g_bytes_unref(bytes);
  }
  if (done) {
    g_io_stream_close(G_IO_STREAM(reading->connection), nullptr, nullptr);
    g_object_unref(reading->connection);
    delete reading;
  } else {
    ReadMore(reading);
  }
}

void ReadMore(Reading* reading) {
  g_input_stream_read_bytes_async(g_io_stream_get_input_stream(G_IO_STREAM(reading->connection)),
                                  64 * 1024, G_PRIORITY_DEFAULT, nullptr, OnRead, reading);
}

gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* handler = static_cast<MessageHandler*>(data);
  // The service drops its own reference once this handler returns, so ours keeps the connection
  // open between reads.
  ReadMore(new Reading{G_SOCKET_CONNECTION(g_object_ref(connection)), *handler, {}});
  return TRUE;
}

class SocketListener : public InstanceListener {
 public:
  SocketListener(GSocketService* service, std::string path, MessageHandler* handler)
      : service_(service), path_(std::move(path)), handler_(handler) {}
  ~SocketListener() override {
    // The signal holds `handler_` as a raw pointer, so accepting stops and the signal is
    // disconnected before the pointer is deleted.
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_signal_handlers_disconnect_by_data(service_, handler_);
    g_object_unref(service_);
    delete handler_;  // readings still under way hold their own reference
    unlink(path_.c_str());
  }

 private:
  GSocketService* service_;
  std::string path_;
  MessageHandler* handler_;
};

}  // namespace

std::unique_ptr<InstanceListener> ListenOnSocket(const std::string& path,
                                                 std::function<void(std::string)> on_message,
                                                 Status* status) {
  unlink(path.c_str());  // left by an instance that died; the lock's holder owns the name
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GError* error = nullptr;
  // Only this user may connect, also where the folder is shared (the temp folder fallback).
  const mode_t old_mask = umask(0077);
  const gboolean added = g_socket_listener_add_address(
      G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
      nullptr, nullptr, &error);
  // The mask belongs to the whole process, so it is restored on success and failure alike, before
  // anything else here can return.
  umask(old_mask);
  g_object_unref(address);
  if (!added) {
    *status = StatusFromGError("gtk: cannot listen at " + path, error);
    g_object_unref(service);
    return nullptr;
  }
  // Signal data is a single raw pointer, hence a shared_ptr that itself lives on the heap; the
  // SocketListener deletes it.
  auto* handler = new MessageHandler(
      std::make_shared<std::function<void(std::string)>>(std::move(on_message)));
  g_signal_connect(service, "incoming", G_CALLBACK(OnIncoming), handler);
  g_socket_service_start(service);
  return std::make_unique<SocketListener>(service, path, handler);
}

Status SendToSocket(const std::string& path, const std::string& message) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 5);
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GError* error = nullptr;
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  g_object_unref(address);
  g_object_unref(client);
  if (connection == nullptr) {
    return StatusFromGError("gtk: no running instance listens at " + path, error);
  }
  gsize written = 0;
  const gboolean sent = g_output_stream_write_all(
      g_io_stream_get_output_stream(G_IO_STREAM(connection)), message.data(), message.size(),
      &written, nullptr, &error);
  // Closing is what tells the reader that the message is complete.
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  if (!sent) {
    return StatusFromGError("gtk: cannot send to " + path, error);
  }
  return Status::Ok();
}

}  // namespace lumo::port
