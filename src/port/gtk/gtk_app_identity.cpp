#include "port/gtk/gtk_app_identity.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Decodes a picture; an SVG is drawn with its longer side `size` pixels long.
PixbufPtr Decode(const IconPicture& picture, int size, Status* failure) {
  const bool svg = picture.format == IconPicture::Format::kSvg;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(svg ? "svg" : "png", &error);
  if (loader == nullptr) {
    *failure = StatusFromGError(std::string(kGtkPort) + ": the icon cannot be read", error);
    return nullptr;
  }
  if (svg) {
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer data) {
                       const int side = *static_cast<int*>(data);
                       if (width <= 0 || height <= 0) return;
                       const double scale = static_cast<double>(side) / std::max(width, height);
                       gdk_pixbuf_loader_set_size(self, std::max(1, int(width * scale + 0.5)),
                                                  std::max(1, int(height * scale + 0.5)));
                     }),
                     &size);
  }
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(picture.bytes.data()), picture.bytes.size(), &error);
  // Closed even after a failed write, which GdkPixbufLoader requires before its end.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  PixbufPtr pixbuf;
  if (written && closed) {
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader);
    if (loaded != nullptr) pixbuf.reset(GDK_PIXBUF(g_object_ref(loaded)));
  }
  if (pixbuf == nullptr) {
    *failure = StatusFromGError(std::string(kGtkPort) + ": the icon cannot be read", error);
  } else if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(loader);
  return pixbuf;
}

// `pixbuf` with its longer side `size` pixels long (the same pixbuf, referenced, when it is).
GdkPixbuf* ScaledTo(GdkPixbuf* pixbuf, int size) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (std::max(width, height) == size) return GDK_PIXBUF(g_object_ref(pixbuf));
  const double scale = static_cast<double>(size) / std::max(width, height);
  return gdk_pixbuf_scale_simple(pixbuf, std::max(1, int(width * scale + 0.5)),
                                 std::max(1, int(height * scale + 0.5)), GDK_INTERP_BILINEAR);
}

std::string& ProgramClass() {
  static std::string program_class;
  return program_class;
}

}  // namespace

const std::string& AppWindowClass() { return ProgramClass(); }

Status WindowIconPixbufs(const std::vector<IconPicture>& pictures, std::vector<GdkPixbuf*>* pixbufs) {
  pixbufs->clear();
  std::vector<IconPicture> readable = pictures;
  std::map<const IconPicture*, PixbufPtr> decoded;  // each PNG decoded once
  Status first_failure;
  for (int size : kWindowIconSizes) {
    // A picture that cannot be read is dropped and the choice made again from the others.
    while (const IconPicture* picture = PictureForSize(readable, size)) {
      Status failure;
      PixbufPtr drawn;
      GdkPixbuf* source = nullptr;
      if (picture->format == IconPicture::Format::kSvg) {
        drawn = Decode(*picture, size, &failure);
        source = drawn.get();
      } else {
        auto found = decoded.find(picture);
        if (found == decoded.end()) {
          found = decoded.emplace(picture, Decode(*picture, size, &failure)).first;
        }
        source = found->second.get();
      }
      if (source != nullptr) {
        pixbufs->push_back(ScaledTo(source, size));
        break;
      }
      if (first_failure.ok()) first_failure = failure;
      decoded.clear();  // the pointers move with the erase below
      readable.erase(readable.begin() + (picture - readable.data()));
    }
  }
  if (pixbufs->empty()) {
    return first_failure.ok() ? Status::InvalidArgument(std::string(kGtkPort) + ": the icon has no picture")
                              : first_failure;
  }
  return Status::Ok();
}

Status ApplyAppIdentity(const AppIdentity& identity) {
  std::vector<GdkPixbuf*> pixbufs;
  if (!identity.icon.empty()) LUMO_RETURN_IF_ERROR(WindowIconPixbufs(identity.icon, &pixbufs));
  if (!identity.window_class.empty()) {
    // GDK names each window it opens after these: WM_CLASS takes the program name as its
    // instance and the program class as its class; Wayland's app id is the program name.
    g_set_prgname(identity.window_class.c_str());
    gdk_set_program_class(identity.window_class.c_str());
    ProgramClass() = identity.window_class;
  }
  // GLib warns when the name is set twice; an application's name does not change.
  static bool name_set = false;
  if (!identity.name.empty() && !name_set) {
    g_set_application_name(identity.name.c_str());
    name_set = true;
  }
  if (!pixbufs.empty()) {
    GList* list = nullptr;
    for (GdkPixbuf* pixbuf : pixbufs) list = g_list_append(list, pixbuf);
    // Windows already open that show the default icon change with it.
    gtk_window_set_default_icon_list(list);
    g_list_free_full(list, g_object_unref);
  }
  return Status::Ok();
}

}  // namespace lumo::port
