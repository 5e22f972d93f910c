// The gtk port's window icon drawn from the application's pictures with the real image loaders
// (gdk-pixbuf's PNG loader, librsvg's SVG loader), and the program name and class it gives GTK.
// The icon and class a running application's windows carry are read back from the X server in
// the end-to-end tests (tests/e2e/desktop_e2e_test.cpp).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gtk_test_support.h"
#include "port/gtk/gtk_app_identity.h"

namespace lumo::port {
namespace {

using testing::PixelOf;
using testing::SolidPicture;

struct Drawn {
  int width;
  int height;
  uint32_t color;  // of the middle pixel
  bool operator==(const Drawn& other) const {
    return width == other.width && height == other.height && color == other.color;
  }
};

std::ostream& operator<<(std::ostream& out, const Drawn& d) {
  return out << d.width << "x" << d.height << " #" << std::hex << d.color << std::dec;
}

std::vector<Drawn> Draw(const std::vector<IconPicture>& pictures, Status* status) {
  std::vector<GdkPixbuf*> pixbufs;
  *status = WindowIconPixbufs(pictures, &pixbufs);
  std::vector<Drawn> drawn;
  for (GdkPixbuf* pixbuf : pixbufs) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    drawn.push_back({width, height, PixelOf(pixbuf, width / 2, height / 2)});
    g_object_unref(pixbuf);
  }
  return drawn;
}

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// Each size of the window icon comes from the picture that loses least (the smallest not
// smaller, scaled down), a picture that cannot be read gives way to the others, and an SVG is
// drawn at each size in its own proportions.
TEST(GtkAppIdentityTest, EachWindowIconSizeIsDrawnFromTheBestPicture) {
  // Not a PNG at all: the portable code only passes on PNGs whose chunks are whole, and a PNG cut
  // short is drawn as far as it goes by the loader.
  const IconPicture broken{IconPicture::Format::kPng, 32, "not a png"};
  Status st;
  std::vector<Drawn> drawn =
      Draw({SolidPicture(16, kRed), broken, SolidPicture(64, kBlue)}, &st);
  ASSERT_TRUE(st.ok()) << st.message();
  const std::vector<Drawn> expected = {{16, 16, kRed},   {24, 24, kBlue},   {32, 32, kBlue},
                                       {48, 48, kBlue},  {64, 64, kBlue},   {128, 128, kBlue},
                                       {256, 256, kBlue}};
  EXPECT_EQ(drawn, expected);

  const IconPicture wide{IconPicture::Format::kSvg, 0,
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                         "<rect width=\"20\" height=\"10\" fill=\"#00ff00\"/></svg>"};
  drawn = Draw({wide}, &st);
  ASSERT_TRUE(st.ok()) << st.message() << " (is librsvg2-common installed?)";
  ASSERT_EQ(drawn.size(), std::size(kWindowIconSizes));
  for (size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i], (Drawn{kWindowIconSizes[i], kWindowIconSizes[i] / 2, 0x00FF00}));
  }

  drawn = Draw({broken, {IconPicture::Format::kSvg, 0, "<svg"}}, &st);
  EXPECT_EQ(st.code(), Status::Code::kIOError);
  EXPECT_EQ(st.message().rfind("gtk: the icon cannot be read", 0), 0u) << st.message();
  EXPECT_TRUE(drawn.empty());
}

// A failed identity changes nothing; a good one names the program and class GTK gives the
// windows it opens, and makes the icon every window's default.
TEST(GtkAppIdentityTest, AnIdentityThatCannotBeShownChangesNothing) {
  if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
  std::unique_ptr<Platform> platform = testing::StartGtkPlatform();
  const auto program = [] { return std::string(g_get_prgname() != nullptr ? g_get_prgname() : ""); };
  const std::string old_program = program();
  const AppIdentity unreadable{"org.example.Broken", "Broken",
                               {{IconPicture::Format::kPng, 8, "not a png"}}};
  EXPECT_FALSE(platform->SetAppIdentity(unreadable).ok());
  EXPECT_EQ(program(), old_program);
  GList* icons = gtk_window_get_default_icon_list();
  EXPECT_EQ(icons, nullptr);
  g_list_free(icons);

  ASSERT_TRUE(platform->SetAppIdentity({"org.example.Good", "Good", {SolidPicture(16, kRed)}}).ok());
  EXPECT_STREQ(g_get_prgname(), "org.example.Good");
  EXPECT_STREQ(gdk_get_program_class(), "org.example.Good");
  icons = gtk_window_get_default_icon_list();
  EXPECT_EQ(g_list_length(icons), std::size(kWindowIconSizes));
  g_list_free(icons);

  // Put back for the other tests of this process.
  gtk_window_set_default_icon_list(nullptr);
  g_set_prgname(old_program.c_str());
}

}  // namespace
}  // namespace lumo::port
