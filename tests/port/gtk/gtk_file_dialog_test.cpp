// The gtk port's file dialog in real GTK windows: what the dialog is set up
// with (seen from inside while it runs), and the user's choices made in the
// dialog found by its title through the accessibility tree, each step waiting
// for the dialog's state it needs (desktop_support/a11y_driver.py). CTest runs
// this binary under xvfb-run and with-accessibility-bus.sh; without a display or
// an accessibility bus these cases are skipped by name.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_support/a11y.h"
#include "desktop_test_support.h"
#include "gtk_test_support.h"
#include "port/gtk/gtk_file_dialog.h"
#include "port/gtk/gtk_platform.h"
#include "test_support.h"

namespace lumo::port {
namespace {

using lumo::testing::TempDir;
using testing::ChildProcess;
using testing::PumpUntil;

// The shown (mapped) top-level window of `type` titled `title` (any title when null).
GtkWindow* FindShown(GType type, const char* title) {
  // When several windows match, the last one in GTK's list is returned; null means that none is
  // shown yet, which the pollers take as "ask again on the next tick".
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    // The mapped test leaves out windows that exist but are not on screen. g_strcmp0 also takes
    // the null title of an untitled window, which strcmp would not.
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        (title == nullptr || g_strcmp0(gtk_window_get_title(window), title) == 0)) {
      found = window;
    }
  }
  // Only the list cells belong to the caller here. The windows in it are borrowed, so the returned
  // pointer holds no reference and is good only while the window lives.
  g_list_free(windows);
  return found;
}

// Runs `step` from the dialog's own loop every 20 ms until it answers true.
class Poller {
 public:
  // The timer keeps a bare pointer to this object, so a Poller has to stay at its address for as
  // long as the timer is set. Ticks come only while some code runs the GLib main loop, here the
  // dialog's.
  explicit Poller(std::function<bool()> step) : step_(std::move(step)) {
    source_ = g_timeout_add(20, &Poller::Tick, this);
  }
  ~Poller() {
    // A step that never answered true, such as one waiting for a confirmation that does not come,
    // leaves its timer set. Without this removal the next loop would call into a destroyed object.
    if (source_ != 0) g_source_remove(source_);
  }

 private:
  static gboolean Tick(gpointer self) {
    auto* poller = static_cast<Poller*>(self);
    if (!poller->step_()) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE makes GLib drop the source itself. Clearing the id first keeps the
    // destructor from removing a source that is already gone, which GLib reports as an error.
    poller->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  std::function<bool()> step_;
  guint source_ = 0;
};

class GtkFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lumo::port::testing::HasDisplay()) {
      GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    }
    platform_ = lumo::port::testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
    std::filesystem::create_directories(dir_.File("docs/sub"));
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before a dialog lists the folder.
    std::ofstream(dir_.File("docs/a.txt")) << "a";
    std::ofstream(dir_.File("docs/existing.txt")) << "old";
    // Only recorded here, not a reason to skip in SetUp: the tests that examine or steer the
    // dialog from inside this process need a display but no driver.
    can_drive_ = testing::HasProgram("xdotool") && lumo::testing::HasA11yBus();
  }

  // Shows the dialog; a dialog still open after 30 seconds is destroyed and the test fails.
  std::vector<std::string> Run(const FileDialogSpec& request) {
    // The watchdog writes through a pointer to this local, so the source must not outlive the
    // call. It is removed below unless it fired, in which case it has already removed itself.
    bool timed_out = false;
    const guint watchdog = g_timeout_add_seconds(
        30,
        [](gpointer fired) -> gboolean {
          *static_cast<bool*>(fired) = true;
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w != nullptr; w = w->next) {
            // Takes every dialog, not just the one under test, so an overwrite question left open
            // above the file dialog goes too.
            if (GTK_IS_DIALOG(w->data)) gtk_widget_destroy(GTK_WIDGET(w->data));
          }
          g_list_free(windows);
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    // Filled beforehand so that a call which leaves the list untouched is noticed: a cancelled
    // dialog has to empty it, and a choice has to replace it.
    std::vector<std::string> paths{"stale"};
    const Status status = platform_->ShowFileDialog(request, &paths);
    EXPECT_TRUE(status.ok()) << status.message();
    if (!timed_out) g_source_remove(watchdog);
    EXPECT_FALSE(timed_out) << "the dialog did not end";
    EXPECT_EQ(FindShown(GTK_TYPE_FILE_CHOOSER_DIALOG, request.title.c_str()), nullptr);
    return paths;
  }

  // Starts the accessibility driver in the background: it waits for the shown
  // window titled `title`, then takes `steps` (a11y_driver.py's) in turn while
  // the dialog runs in this process.
  void Drive(const std::string& title, const std::vector<std::string>& steps) {
    // The window step comes first so that no later step runs before the dialog is up; the driver
    // is started while the dialog does not exist yet.
    std::vector<std::string> all{"window " + lumo::testing::A11yQuote(title)};
    all.insert(all.end(), steps.begin(), steps.end());
    std::string error;
    // A failed assertion leaves only this helper, not the calling test. The test then still enters
    // Run with nobody to answer the dialog, and the watchdog ends it.
    ASSERT_TRUE(driver_.Start(lumo::testing::A11yDriverArgv(all), nullptr, nullptr, &error))
        << error;
  }
  // Waits for the driver to end; every step must have been done.
  void ExpectDriverDone() {
    // Starts as something other than 0, so a driver that never reports an exit code cannot pass
    // for one that succeeded.
    int exit_code = -1;
    EXPECT_TRUE(PumpUntil([&] { return driver_.Ended(&exit_code); }, 10));
    EXPECT_EQ(exit_code, 0) << "the driver failed a step (its message is above)";
  }

  std::unique_ptr<Platform> platform_;
  TempDir dir_;
  bool can_drive_ = false;
  ChildProcess driver_;
};

constexpr char kCannotDrive[] = "needs xdotool and an accessibility bus (with-accessibility-bus.sh)";

// A path put into the location field and the default button pressed, as a user who typed it
// and pressed Return would.
std::vector<std::string> ChooseLocation(const std::string& path) {
  return {"location", "text " + lumo::testing::A11yQuote(path), "press default"};
}

TEST_F(GtkFileDialogTest, TheUsersTypedChoiceIsAnswered) {
  if (!can_drive_) GTEST_SKIP() << kCannotDrive;
  const struct {
    const char* name;
    FileDialogSpec::Kind kind;
    std::string typed;
    // Given with and without its dot. ".md" turns docs/plain into docs/plain.md with a single dot,
    // "md" leaves docs/x.csv alone because that name has an extension, and "txt" adds nothing to
    // the chosen folder docs/sub.
    std::string default_extension;
    std::string expected;
  } cases[] = {
      {"open a file", FileDialogSpec::Kind::kOpen, dir_.File("docs/a.txt"), "",
       dir_.File("docs/a.txt")},
      {"save a new file", FileDialogSpec::Kind::kSave, dir_.File("docs/new.txt"), "",
       dir_.File("docs/new.txt")},
      {"save a name without extension", FileDialogSpec::Kind::kSave, dir_.File("docs/plain"), ".md",
       dir_.File("docs/plain.md")},
      {"save a name with an extension", FileDialogSpec::Kind::kSave, dir_.File("docs/x.csv"), "md",
       dir_.File("docs/x.csv")},
      {"choose a folder", FileDialogSpec::Kind::kFolder, dir_.File("docs/sub"), "txt",
       dir_.File("docs/sub")},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialogSpec request;
    request.kind = c.kind;
    // The round number makes each title unique, so neither the driver nor FindShown can take an
    // earlier round's dialog for this one.
    request.title = "Lumo choose " + std::to_string(++round);
    request.initial_folder = dir_.File("docs");
    request.default_extension = c.default_extension;
    Drive(request.title, ChooseLocation(c.typed));
    EXPECT_EQ(Run(request), std::vector<std::string>{c.expected});
    ExpectDriverDone();
  }
}

TEST_F(GtkFileDialogTest, EscapeCancelsWithAnEmptyList) {
  if (!can_drive_) GTEST_SKIP() << kCannotDrive;
  int round = 0;
  for (FileDialogSpec::Kind kind :
       {FileDialogSpec::Kind::kOpen, FileDialogSpec::Kind::kSave, FileDialogSpec::Kind::kFolder}) {
    FileDialogSpec request;
    request.kind = kind;
    request.title = "Lumo cancel " + std::to_string(++round);
    // A name is proposed so that there is something to answer wrongly: cancelling must give an
    // empty list and not the proposal.
    request.file_name = "proposed.txt";
    request.initial_folder = dir_.File("docs");
    // The key goes to whichever window has the keyboard focus, so the dialog is given the focus
    // first.
    Drive(request.title, {"focus", "key Escape"});
    // Run also expects an ok status, so cancelling counts as an ordinary answer and not as a
    // failure.
    EXPECT_TRUE(Run(request).empty()) << request.title;
    ExpectDriverDone();
  }
}

TEST_F(GtkFileDialogTest, OverwriteIsConfirmedOnlyWhenAsked) {
  if (!can_drive_) GTEST_SKIP() << kCannotDrive;
  const struct {
    const char* name;
    bool overwrite_prompt;
    const char* file;
    // A question is expected only when the prompt is on and the file exists; the other two cases
    // each take away one of these conditions.
    bool confirmation_expected;
  } cases[] = {
      {"prompt on, existing file", true, "docs/existing.txt", true},
      {"prompt off, existing file", false, "docs/existing.txt", false},
      {"prompt on, new file", true, "docs/fresh.txt", false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialogSpec request;
    request.kind = FileDialogSpec::Kind::kSave;
    request.title = "Lumo save " + std::to_string(++round);
    request.overwrite_prompt = c.overwrite_prompt;
    request.initial_folder = dir_.File("docs");
    // The confirmation is a message dialog above the file dialog; the user replaces.
    bool confirmation_seen = false;
    // Searched by type alone, as the test does not set the question's title. The poller is
    // declared after the flag it captures and so is destroyed before it. It also runs in the cases
    // that expect no question: one that appears anyway is answered and then fails the check below,
    // instead of blocking the dialog.
    Poller confirm([&] {
      GtkWindow* question = FindShown(GTK_TYPE_MESSAGE_DIALOG, nullptr);
      if (question == nullptr) return false;
      confirmation_seen = true;
      // GTK's own overwrite question uses the accept response for its replace button.
      gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
      return true;
    });
    Drive(request.title, ChooseLocation(dir_.File(c.file)));
    EXPECT_EQ(Run(request), std::vector<std::string>{dir_.File(c.file)});
    EXPECT_EQ(confirmation_seen, c.confirmation_expected);
    ExpectDriverDone();
  }
}

// What a poller saw of a running file chooser before it cancelled it.
struct ChooserProbe {
  // Has to be asserted before the other fields are compared, because some defaults equal expected
  // values: an action of OPEN would match the open cases without any dialog having been seen.
  bool found = false;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* transient_for = nullptr;
  bool modal = false;
  std::vector<std::string> filter_names;
  std::string current_filter;
  std::string current_name;
  std::string current_folder;
  std::string selected;
  bool overwrite_confirmation = false;
};

TEST_F(GtkFileDialogTest, TheDialogIsSetUpAsAsked) {
  // Declared before the window, and so destroyed after it: the window holds a pointer to this
  // delegate.
  class Delegate : public WindowDelegate {
   public:
    bool OnCloseQuery() override { return true; }
    void OnClosed() override {}
  } delegate;
  auto window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  window->SetTitle("Lumo dialog parent");
  window->Show();
  auto* main_window = static_cast<GtkWindow*>(window->NativeHandle());
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(main_window)); }));

  const std::vector<FileFilter> filters = {
      {"Images (*.png;*.jpg)", "*.png;*.jpg"}, {"Text", "*.txt"}, {"All files", "*.*"}};
  const struct {
    const char* name;
    FileDialogSpec::Kind kind;
    // A bare name is looked up in the initial folder, while a path brings its own:
    // docs/sub/out.csv has to show the folder docs/sub and the name out.csv, although the request
    // starts in docs.
    std::string file_name;
    // Counts from zero: 1 selects "Text" and 2 selects "All files".
    size_t filter_index;
    bool overwrite_prompt;
    GtkFileChooserAction action;
    std::string current_name;  // save only
    std::string selected;      // open only; "*": not checked (the list's cursor row)
    std::string current_folder;
    std::string current_filter;
  } cases[] = {
      {"open selects an existing proposed file", FileDialogSpec::Kind::kOpen, "a.txt", 1, false,
       GTK_FILE_CHOOSER_ACTION_OPEN, "", dir_.File("docs/a.txt"), dir_.File("docs"), "Text"},
      {"open with a missing proposed file stays in the folder", FileDialogSpec::Kind::kOpen,
       "gone.txt", 0, false, GTK_FILE_CHOOSER_ACTION_OPEN, "", "*", dir_.File("docs"),
       "Images (*.png;*.jpg)"},
      {"save proposes the name", FileDialogSpec::Kind::kSave, "report.txt", 2, true,
       GTK_FILE_CHOOSER_ACTION_SAVE, "report.txt", "", dir_.File("docs"), "All files"},
      {"save with a path proposes its folder and name", FileDialogSpec::Kind::kSave,
       dir_.File("docs/sub/out.csv"), 0, false, GTK_FILE_CHOOSER_ACTION_SAVE, "out.csv", "",
       dir_.File("docs/sub"), "Images (*.png;*.jpg)"},
      {"folder", FileDialogSpec::Kind::kFolder, "", 0, false, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
       "", "", dir_.File("docs"), "Images (*.png;*.jpg)"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialogSpec request;
    request.kind = c.kind;
    request.title = "Lumo setup " + std::to_string(++round);
    request.filters = filters;
    request.filter_index = c.filter_index;
    request.initial_folder = dir_.File("docs");
    request.file_name = c.file_name;
    request.overwrite_prompt = c.overwrite_prompt;
    ChooserProbe probe;
    Poller examine([&] {
      GtkWindow* dialog = FindShown(GTK_TYPE_FILE_CHOOSER_DIALOG, request.title.c_str());
      if (dialog == nullptr) return false;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      // The chooser reads its folder asynchronously; settle first.
      for (int i = 0; i < 20; ++i) {
        // Handles whatever is pending, then sleeps 10 ms, twenty times over, so about 200 ms in
        // all. This runs inside the poller's own tick; GLib does not dispatch a source again while
        // its callback is running, so the step is not entered a second time.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
      }
      probe.found = true;
      probe.action = gtk_file_chooser_get_action(chooser);
      probe.transient_for = gtk_window_get_transient_for(dialog);
      probe.modal = gtk_window_get_modal(dialog);
      GSList* list = gtk_file_chooser_list_filters(chooser);
      for (GSList* f = list; f != nullptr; f = f->next) {
        probe.filter_names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      }
      // The list is the caller's but the filters stay the chooser's, so only the cells are freed.
      g_slist_free(list);
      if (GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser)) {
        probe.current_filter = gtk_file_filter_get_name(filter);
      }
      // The name field exists only in save mode. For the other kinds the probe keeps its empty
      // string, which is what their rows expect.
      if (probe.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        probe.current_name = name != nullptr ? name : "";
        g_free(name);
      }
      gchar* folder = gtk_file_chooser_get_current_folder(chooser);
      // GTK answers null when there is no local folder to name, and a std::string must not be
      // built from null. The returned text is the caller's to free.
      probe.current_folder = folder != nullptr ? folder : "";
      g_free(folder);
      if (probe.action == GTK_FILE_CHOOSER_ACTION_OPEN) {
        gchar* selected = gtk_file_chooser_get_filename(chooser);
        probe.selected = selected != nullptr ? selected : "";
        g_free(selected);
      }
      probe.overwrite_confirmation = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
      // Comes after all the reading, since the response ends the dialog and its widgets may go
      // with it. It also makes Run answer the empty list expected below.
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return true;
    });
    EXPECT_TRUE(Run(request).empty());
    ASSERT_TRUE(probe.found);
    EXPECT_EQ(probe.action, c.action);
    // The request names no parent, so the platform has to attach the dialog to its main window by
    // itself.
    EXPECT_EQ(probe.transient_for, main_window);
    EXPECT_TRUE(probe.modal);
    EXPECT_EQ(probe.filter_names,
              (std::vector<std::string>{"Images (*.png;*.jpg)", "Text", "All files"}));
    EXPECT_EQ(probe.current_filter, c.current_filter);
    EXPECT_EQ(probe.current_name, c.current_name);
    EXPECT_EQ(probe.current_folder, c.current_folder);
    if (c.selected != "*") {
      EXPECT_EQ(probe.selected, c.selected);
    }
    EXPECT_EQ(probe.overwrite_confirmation, c.overwrite_prompt);
  }
}

// The chooser's list of files: the one tree view inside the dialog.
GtkTreeView* FileList(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) return GTK_TREE_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkTreeView* found = nullptr;
  // forall also visits a container's internal children, which gtk_container_get_children leaves
  // out, and the chooser keeps its list among such parts.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto** list = static_cast<GtkTreeView**>(data);
        // The walk cannot be stopped early, so once a list is found the remaining children are
        // passed over and the first one stands.
        if (*list == nullptr) *list = FileList(child);
      },
      &found);
  return found;
}

// An open dialog asked for several files lets the user choose them all and answers each; one
// not asked for several keeps one choice, the last.
TEST_F(GtkFileDialogTest, SeveralFilesAreAnsweredOnlyWhenAsked) {
  // A folder of its own, so that selecting everything gives exactly these two files; docs holds
  // others.
  std::filesystem::create_directories(dir_.File("several"));
  std::ofstream(dir_.File("several/a.txt")) << "a";
  std::ofstream(dir_.File("several/b.txt")) << "b";
  const std::string a = dir_.File("several/a.txt"), b = dir_.File("several/b.txt");
  int round = 0;
  for (const bool multiple : {true, false}) {
    SCOPED_TRACE(multiple ? "several" : "one");
    FileDialogSpec request;
    request.kind = FileDialogSpec::Kind::kOpen;
    request.title = "Lumo several " + std::to_string(++round);
    request.initial_folder = dir_.File("several");
    request.multiple = multiple;
    const std::vector<std::string> expected =
        multiple ? std::vector<std::string>{a, b} : std::vector<std::string>{b};
    // Starts as the opposite of what is expected, so the check after Run fails if the poller never
    // got to read the real setting.
    bool select_multiple = !multiple;
    // The user clicks a.txt, then chooses b.txt as well with Ctrl+A (several) or clicks it
    // (one). Each step waits until the chooser, which reads its folder in the background,
    // shows the choice before it; the dialog is answered once it shows the expected one.
    int step = 0;
    // A small state machine, advanced by at most one step a tick. For several files the choice
    // goes from {a} to {a, b}; for one file it goes from {a} to {b}. Each tick reads the choice
    // afresh, and a step whose condition does not hold yet returns false and is tried again.
    Poller choose([&] {
      GtkWindow* dialog = FindShown(GTK_TYPE_FILE_CHOOSER_DIALOG, request.title.c_str());
      if (dialog == nullptr) return false;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      GSList* chosen = gtk_file_chooser_get_filenames(chooser);
      std::vector<std::string> names;
      for (GSList* item = chosen; item != nullptr; item = item->next) {
        names.emplace_back(static_cast<const gchar*>(item->data));
      }
      // Unlike the filter list above, both the cells and the names in them belong to the caller.
      g_slist_free_full(chosen, g_free);
      // The order of the selection is not relied on: this list and the answered paths are both
      // sorted, and the expected list is written in that order.
      std::sort(names.begin(), names.end());
      switch (step) {
        case 0:
          select_multiple = gtk_file_chooser_get_select_multiple(chooser);
          gtk_file_chooser_select_filename(chooser, a.c_str());
          ++step;
          return false;
        case 1:
          // Selecting all before the folder has been read would select from an empty list, so
          // a.txt has to show as chosen first.
          if (names != std::vector<std::string>{a}) return false;
          if (multiple) {
            GtkTreeView* list = FileList(GTK_WIDGET(dialog));
            if (list == nullptr) return false;
            // GTK allows this only on a list that takes multiple selection, so this branch is kept
            // to the round that asked for it.
            gtk_tree_selection_select_all(gtk_tree_view_get_selection(list));
          } else {
            // With single selection the new choice takes the place of a.txt, so the expected
            // answer is b.txt alone.
            gtk_file_chooser_select_filename(chooser, b.c_str());
          }
          ++step;
          return false;
        default:
          // A choice that never becomes the expected one leaves the dialog open until Run's
          // watchdog ends it and fails the test.
          if (names != expected) return false;
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
          return true;
      }
    });
    std::vector<std::string> paths = Run(request);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(select_multiple, multiple);
    EXPECT_EQ(paths, expected);
  }
}

// Tests the filter object directly, without a dialog, files or driver, so it stands outside the
// fixture and checks for the display itself.
TEST(GtkFileFilterTest, PatternsMatchAsOnWindows) {
  if (!lumo::port::testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
  auto platform = lumo::port::testing::StartGtkPlatform();
  const struct {
    // Patterns are separated by semicolons, blanks around them are dropped and case is ignored:
    // "*.png; *.jpg " gives "*.png" and "*.jpg", and the second takes b.jpg. A pattern has to
    // cover the whole name, so "*.txt" refuses notes.txt.bak, yet "*.*" also takes README, which
    // has no dot.
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.png;*.jpg", "photo.png", true},
      {"*.png;*.jpg", "PHOTO.JPG", true},
      {"*.png;*.jpg", "photo.gif", false},
      {"*.png; *.jpg ", "b.jpg", true},  // blanks around a pattern
      {"*.*", "README", true},
      {"*.*", "archive.tar.gz", true},
      {"*.txt", "notes.TxT", true},
      {"*.txt", "notes.txt.bak", false},
      {"report-?.csv", "REPORT-1.CSV", true},
      {"data[0-9].bin", "data7.bin", true},
      {";;", "anything", false},  // no pattern at all matches nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    // A new filter carries a floating reference. Sinking it makes the test the owner, so the unref
    // at the end of the round frees it.
    GtkFileFilter* filter = g_object_ref_sink(NewFileFilter({"name", c.pattern}));
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "name");
    GtkFileFilterInfo info{};
    // Tells GTK which fields of the structure are filled in. A filter that needed more than the
    // display name, such as a MIME type, would not match on this information.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = c.name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, c.matches);
    g_object_unref(filter);
  }
}

}  // namespace
}  // namespace lumo::port
