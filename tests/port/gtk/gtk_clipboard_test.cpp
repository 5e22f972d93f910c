// The gtk port's clipboard on a real display: text put there comes back whole, to the port and
// to any GTK client of the display (GTK's own clipboard object, which reads the X selection);
// text another client put there is read; a clipboard holding no text reads as "". CTest runs
// this binary under xvfb-run; without a display these cases are skipped by name.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "gtk_test_support.h"

namespace lumo::port {
namespace {

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    platform_ = testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
    clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  }

  std::unique_ptr<Platform> platform_;
  GtkClipboard* clipboard_ = nullptr;
};

// GTK hands text over with LF line ends: a CR LF put there reads back as LF.
TEST_F(GtkClipboardTest, TextComesBackWholeToThePortAndToGtk) {
  const struct {
    const char* name;
    std::string text;
    std::string read;
  } cases[] = {
      {"plain", "hello", "hello"},
      {"lines, tabs and non-ASCII", "a\nb\tc \xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
       "a\nb\tc \xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"CR LF", "a\r\nb\r\n", "a\nb\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform_->WriteClipboardText(c.text).ok());
    std::string read = "stale";
    ASSERT_TRUE(platform_->ReadClipboardText(&read).ok());
    EXPECT_EQ(read, c.read);
    gchar* seen = gtk_clipboard_wait_for_text(clipboard_);
    EXPECT_EQ(std::string(seen != nullptr ? seen : "(none)"), c.read);
    g_free(seen);
  }
}

TEST_F(GtkClipboardTest, ReadsWhatAnotherOwnerOffersAndNothingWithoutText) {
  gtk_clipboard_set_text(clipboard_, "set through GTK", -1);
  std::string read;
  ASSERT_TRUE(platform_->ReadClipboardText(&read).ok());
  EXPECT_EQ(read, "set through GTK");

  // An owner offering only an image: no text, and no failure.
  static const GtkTargetEntry kImageOnly[] = {{const_cast<gchar*>("image/png"), 0, 0}};
  ASSERT_TRUE(gtk_clipboard_set_with_data(
      clipboard_, kImageOnly, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        static const guchar kPng[] = {0x89, 'P', 'N', 'G'};
        gtk_selection_data_set(data, gdk_atom_intern_static_string("image/png"), 8, kPng, 4);
      },
      nullptr, nullptr));
  read = "stale";
  ASSERT_TRUE(platform_->ReadClipboardText(&read).ok());
  EXPECT_EQ(read, "");
}

}  // namespace
}  // namespace lumo::port
