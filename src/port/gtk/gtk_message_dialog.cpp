#include "port/gtk/gtk_message_dialog.h"

#include "port/gtk/gtk_support.h"

namespace lumo::port {

const char* MessageDialogIconName(DialogType type) {
  switch (type) {
    case DialogType::kWarning:
      return "dialog-warning";
    case DialogType::kError:
      return "dialog-error";
    case DialogType::kInformation:
      return "dialog-information";
    case DialogType::kConfirmation:
      return "dialog-question";
    case DialogType::kCustom:
      break;
  }
  return nullptr;
}

ModalResult RunMessageDialog(const MessageDialogSpec& request, GtkWindow* parent) {
  // Buttons in the action area, never in a header bar, whatever the desktop's
  // setting: their order must be the one portable code gave.
  GtkWidget* dialog = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", FALSE, nullptr));
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, request.caption.c_str());
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  if (parent != nullptr) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(window, CenteredPosition(window));
  }

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (const char* icon = MessageDialogIconName(request.type)) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_name(image, kMessageDialogIconName);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  // Plain text: a message may contain "<" or "&", which markup would eat.
  GtkWidget* label = gtk_label_new(request.text.c_str());
  gtk_widget_set_name(label, kMessageDialogTextName);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(row);

  // Response ids are the button indexes; GTK's own responses are negative.
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    // Captions are shown literally: no mnemonic underscores.
    GtkWidget* button = gtk_button_new_with_label(request.buttons[i].caption.c_str());
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    gtk_widget_set_can_default(button, TRUE);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<gint>(i));
  }
  if (!request.buttons.empty()) {
    // Room between the buttons and the window's edges, which the theme leaves out.
    GtkWidget* action_area =
        gtk_widget_get_parent(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0));
    gtk_container_set_border_width(GTK_CONTAINER(action_area), 8);
  }
  if (request.default_button < request.buttons.size()) {
    const gint id = static_cast<gint>(request.default_button);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), id);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id));
  }

  // Escape and the close box both end in GTK_RESPONSE_DELETE_EVENT; a
  // dialog destroyed from outside ends in GTK_RESPONSE_NONE. Our reference
  // keeps the object valid for the destroy below in either case.
  g_object_ref(dialog);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  if (response >= 0 && static_cast<size_t>(response) < request.buttons.size()) {
    return request.buttons[static_cast<size_t>(response)].result;
  }
  return request.escape_result;
}

}  // namespace lumo::port
