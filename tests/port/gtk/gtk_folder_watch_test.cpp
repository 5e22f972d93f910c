// The gtk port's folder watch (dev mode's reload), on the real file system: every kind of change
// anywhere in the tree is reported, folders made later included, and a burst is one report.
#include "port/gtk/gtk_folder_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "port/gtk/desktop_test_support.h"
#include "test_support.h"

namespace lumo::port {
namespace {

namespace fs = std::filesystem;
using lumo::testing::TempDir;
using lumo::testing::WriteFile;
using testing::PumpUntil;

class GtkFolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("www/index.html"), "<p>1</p>");
    WriteFile(dir_.File("www/js/app.js"), "1;");
    ASSERT_TRUE(WatchFolderTree(dir_.File("www"), [this] { ++reports_; }, &watch_).ok());
  }

  // Waits until a report comes, then a little longer to see that the burst gave only one.
  int ReportsAfter(const std::function<void()>& change) {
    const int before = reports_;
    change();
    if (!PumpUntil([&] { return reports_ > before; }, 5)) return 0;
    PumpUntil([] { return false; }, 0.4);
    return reports_ - before;
  }

  TempDir dir_;
  int reports_ = 0;
  std::unique_ptr<FolderWatch> watch_;
};

TEST_F(GtkFolderWatchTest, EveryChangeInTheTreeIsOneReportPerBurst) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"an edit", [&] { WriteFile(dir_.File("www/index.html"), "<p>2</p>"); }},
      {"an edit in a subfolder", [&] { WriteFile(dir_.File("www/js/app.js"), "2;"); }},
      {"a new file", [&] { WriteFile(dir_.File("www/new.css"), "p{}"); }},
      {"a removal", [&] { fs::remove(dir_.File("www/new.css")); }},
      {"a save by rename, as editors do",
       [&] {
         WriteFile(dir_.File("www/.index.html.tmp"), "<p>3</p>");
         fs::rename(dir_.File("www/.index.html.tmp"), dir_.File("www/index.html"));
       }},
      {"a burst of writes",
       [&] {
         for (int i = 0; i < 20; ++i) WriteFile(dir_.File("www/js/app.js"), std::to_string(i));
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportsAfter(c.change), 1) << c.what;
}

TEST_F(GtkFolderWatchTest, FoldersMadeLaterAreWatchedAndNothingIsReportedOnceItEnds) {
  ASSERT_EQ(ReportsAfter([&] { fs::create_directories(dir_.File("www/img")); }), 1);
  EXPECT_EQ(ReportsAfter([&] { WriteFile(dir_.File("www/img/a.svg"), "<svg/>"); }), 1);

  watch_.reset();
  const int before = reports_;
  WriteFile(dir_.File("www/index.html"), "<p>gone</p>");
  PumpUntil([] { return false; }, 0.4);
  EXPECT_EQ(reports_, before);
}

TEST(GtkFolderWatch, AFolderThatIsNotThereIsAFailure) {
  std::unique_ptr<FolderWatch> watch;
  EXPECT_FALSE(WatchFolderTree("/nonexistent/lumo-folder", [] {}, &watch).ok());
  EXPECT_EQ(watch, nullptr);
}

}  // namespace
}  // namespace lumo::port
