#include "port/gtk/gtk_file_dialog.h"

#include "port/gtk/gtk_support.h"
#include "util/ascii.h"

namespace lumo::port {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A glob that matches what `pattern` matches on Windows: letters of either
// case, and "*.*" any name at all. A pattern that already holds a bracket
// expression is left as it is.
std::string CaseInsensitiveGlob(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  if (pattern.find('[') != std::string::npos) return pattern;
  std::string glob;
  for (const char c : pattern) {
    if (LowerAscii(c) != UpperAscii(c)) {  // a letter A to Z, either case
      glob += '[';
      glob += LowerAscii(c);
      glob += UpperAscii(c);
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

bool IsFolder(const std::string& path) {
  return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

std::string Joined(const std::string& folder, const std::string& name) {
  gchar* joined = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  std::string result = joined;
  g_free(joined);
  return result;
}

// The proposed name's file, folder and name part: a relative name is taken from the initial folder.
void PlaceProposedName(GtkFileChooser* chooser, const FileDialogSpec& request) {
  if (IsFolder(request.initial_folder)) {
    gtk_file_chooser_set_current_folder(chooser, request.initial_folder.c_str());
  } else if (request.kind == FileDialogSpec::Kind::kFolder) {
    // Without a folder the chooser opens on its recent files, where no folder can be chosen
    // (a typed path leaves Select disabled); the current folder is a real place to start.
    gchar* current = g_get_current_dir();
    gtk_file_chooser_set_current_folder(chooser, current);
    g_free(current);
  }
  if (request.file_name.empty() || request.kind == FileDialogSpec::Kind::kFolder) return;
  std::string path = request.file_name;
  if (!g_path_is_absolute(path.c_str()) && !request.initial_folder.empty()) {
    path = Joined(request.initial_folder, path);
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  const bool has_folder = request.file_name.find('/') != std::string::npos && IsFolder(folder);
  if (request.kind == FileDialogSpec::Kind::kSave) {
    if (has_folder) gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
  } else if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  } else if (has_folder) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  g_free(folder);
  g_free(name);
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  std::string suffix = extension;
  while (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
  if (suffix.empty()) return path;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('.') != std::string::npos) return path;
  return path + "." + suffix;
}

}  // namespace

GtkFileFilter* NewFileFilter(const FileFilter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  size_t start = 0;
  while (start <= filter.pattern.size()) {
    size_t end = filter.pattern.find(';', start);
    if (end == std::string::npos) end = filter.pattern.size();
    const std::string pattern = Trimmed(filter.pattern.substr(start, end - start));
    if (!pattern.empty()) {
      gtk_file_filter_add_pattern(gtk_filter, CaseInsensitiveGlob(pattern).c_str());
    }
    start = end + 1;
  }
  return gtk_filter;
}

Status RunFileDialog(const FileDialogSpec& request, GtkWindow* parent,
                     std::vector<std::string>* paths) {
  paths->clear();
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept_label = "_Open";
  switch (request.kind) {
    case FileDialogSpec::Kind::kOpen:
      break;
    case FileDialogSpec::Kind::kSave:
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      accept_label = "_Save";
      break;
    case FileDialogSpec::Kind::kFolder:
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      accept_label = "_Select";
      break;
  }
  // Buttons in the action area, never in a header bar, whatever the desktop's setting.
  GtkWidget* dialog =
      GTK_WIDGET(g_object_new(GTK_TYPE_FILE_CHOOSER_DIALOG, "title", request.title.c_str(),
                              "action", action, "use-header-bar", FALSE, nullptr));
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), accept_label, GTK_RESPONSE_ACCEPT);
  // Enter in the name or location field confirms the dialog.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), CenteredPosition(GTK_WINDOW(dialog)));
  }

  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.kind == FileDialogSpec::Kind::kSave) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.overwrite_prompt);
  }
  const bool multiple = request.kind == FileDialogSpec::Kind::kOpen && request.multiple;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  for (size_t i = 0; i < request.filters.size(); ++i) {
    GtkFileFilter* filter = NewFileFilter(request.filters[i]);
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    if (i == request.filter_index) gtk_file_chooser_set_filter(chooser, filter);
  }
  PlaceProposedName(chooser, request);

  // The dialog may be destroyed from outside while it runs (GTK_RESPONSE_NONE);
  // our reference keeps the object valid for the reads and the destroy below.
  g_object_ref(dialog);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (response == GTK_RESPONSE_ACCEPT && multiple) {
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = chosen; item != nullptr; item = item->next) {
      paths->emplace_back(static_cast<const gchar*>(item->data));
    }
    g_slist_free_full(chosen, g_free);
  } else if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
      std::string path = chosen;
      g_free(chosen);
      if (request.kind == FileDialogSpec::Kind::kSave) {
        path = WithDefaultExtension(path, request.default_extension);
      }
      paths->push_back(std::move(path));
    }
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return Status::Ok();
}

}  // namespace lumo::port
