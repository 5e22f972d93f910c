// Visual styles in the gtk port: every palette's style sheet is one GTK accepts, and applying a
// style repaints a real main window (its face, a title bar, a button, a text field, a menu bar)
// in the palette's colours; the system look comes back pixel for pixel. Needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk_test_support.h"
#include "styles/style_palettes.h"
#include "port/gtk/gtk_main_window.h"
#include "port/gtk/gtk_styles.h"

namespace lumo::port {
namespace {

class QuietDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override { return true; }
  void OnClosed() override {}
};

// A rendering of a widget tree, read back as 0xRRGGBB pixels.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Picture& other) const {
    return width == other.width && height == other.height && pixels == other.pixels;
  }
};

Picture Render(GtkWidget* window) {
  Picture picture;
  picture.width = gtk_widget_get_allocated_width(window);
  picture.height = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(row[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(surface);
  return picture;
}

// A point of `widget`'s own background in window coordinates: near its left edge, halfway
// down, clear of rounded corners and of centred text.
void BackgroundPoint(GtkWidget* widget, GtkWidget* window, int* x, int* y) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  gtk_widget_translate_coordinates(widget, window, 4, allocation.height / 2, x, y);
}

int Brightness(uint32_t rgb) { return (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF); }

bool PreferDark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

class GtkStylesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    platform_ = testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
  }
  void TearDown() override {
    if (platform_ != nullptr) {
      EXPECT_TRUE(platform_->ApplyStyle(nullptr).ok());
    }
  }

  // Lets GTK restyle and lay out, then renders until two renderings agree.
  Picture Settled(GtkWidget* window) {
    Picture last;
    for (int i = 0; i < 100; ++i) {
      for (int k = 0; k < 5; ++k) {
        platform_->ProcessPendingEvents();
        g_usleep(4000);
      }
      Picture now = Render(window);
      if (i > 0 && now == last) return now;
      last = std::move(now);
    }
    return last;
  }

  std::unique_ptr<Platform> platform_;
};

TEST_F(GtkStylesTest, EveryStyleSheetIsOneGtkAccepts) {
  ASSERT_EQ(StylePalettes().size(), 39u);
  for (const StylePalette& palette : StylePalettes()) {
    const std::vector<std::string> errors = GtkStyleSheetErrors(GtkStyleSheet(palette));
    EXPECT_TRUE(errors.empty()) << palette.name << ": " << errors.front();
  }
  // The check itself sees faults.
  EXPECT_FALSE(GtkStyleSheetErrors("button { colour: red; }").empty());
}

TEST_F(GtkStylesTest, ApplyingAStyleRepaintsTheWindowAndNullRestoresTheSystemLook) {
  QuietDelegate delegate;
  std::unique_ptr<NativeWindow> window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  auto* main = static_cast<GtkMainWindow*>(window.get());
  GtkWidget* toplevel = static_cast<GtkWidget*>(window->NativeHandle());

  // A client-side title bar, as GNOME draws windows, and the widgets a dialog is made of.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "Styled");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(toplevel), header);
  GtkWidget* menu_bar = gtk_menu_bar_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), gtk_menu_item_new_with_label("File"));
  GtkWidget* face = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_size_request(face, -1, 120);
  GtkWidget* button = gtk_button_new_with_label("A button with some room");
  GtkWidget* entry = gtk_entry_new();
  gtk_box_pack_start(GTK_BOX(face), button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(face), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(main->ContentBox()), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(main->ContentBox()), face, TRUE, TRUE, 0);
  window->SetSize(420, 300);
  window->Show();
  gtk_widget_show_all(toplevel);

  const bool dark_before = PreferDark();
  const Picture system = Settled(toplevel);
  ASSERT_GT(system.width, 0);

  struct Probe {
    const char* what;
    GtkWidget* widget;
    Color StylePalette::*color;
  };
  const Probe probes[] = {
      {"window face", face, &StylePalette::window},
      {"title bar", header, &StylePalette::caption},
      {"menu bar", menu_bar, &StylePalette::window},
      {"button", button, &StylePalette::button},
  };
  for (const char* name : {"Windows10 Dark", "Luna", "Windows10 Blue"}) {
    const StylePalette* palette = FindStylePalette(name);
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(platform_->ApplyStyle(palette).ok()) << name;
    const Picture styled = Settled(toplevel);
    EXPECT_FALSE(styled == system) << name;
    for (const Probe& probe : probes) {
      int x = 0, y = 0;
      BackgroundPoint(probe.widget, toplevel, &x, &y);
      EXPECT_EQ(styled.At(x, y), (palette->*probe.color).Rgb())
          << name << ", " << probe.what << " at " << x << "," << y;
    }
    // The text field is a step away from the window, darker in a dark style.
    int x = 0, y = 0;
    BackgroundPoint(entry, toplevel, &x, &y);
    const uint32_t field = styled.At(x, y);
    EXPECT_NE(field, palette->window.Rgb()) << name;
    EXPECT_EQ(Brightness(field) < Brightness(palette->window.Rgb()), palette->dark) << name;
    EXPECT_EQ(PreferDark(), palette->dark) << name;
  }

  ASSERT_TRUE(platform_->ApplyStyle(nullptr).ok());
  EXPECT_TRUE(Settled(toplevel) == system) << "the system look comes back unchanged";
  EXPECT_EQ(PreferDark(), dark_before);
  // Removing twice changes nothing.
  EXPECT_TRUE(platform_->ApplyStyle(nullptr).ok());
  EXPECT_TRUE(Settled(toplevel) == system);
}

}  // namespace
}  // namespace lumo::port
