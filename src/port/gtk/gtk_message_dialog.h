// The message dialog of the gtk port: shows a dialog that portable code has
// fully decided (caption, text, icon type, buttons and their captions, the
// default button, the answer to Escape) and returns the answer. GTK must be
// started. UI thread only; runs a nested main loop until the dialog closes.
#pragma once

#include <gtk/gtk.h>

#include "port/port.h"

namespace lumo::port {

// The names of the GtkDialog's parts, so that tests can find them.
inline constexpr const char kMessageDialogTextName[] = "lumo-message-text";
inline constexpr const char kMessageDialogIconName[] = "lumo-message-icon";

// Shows `request` modally, above `parent` when given (else centred on the screen).
// Button i answers request.buttons[i].result; Escape and the close box answer
// request.escape_result.
ModalResult RunMessageDialog(const MessageDialogSpec& request, GtkWindow* parent);

// The themed icon shown for a dialog type; null for kCustom, which has none.
const char* MessageDialogIconName(DialogType type);

}  // namespace lumo::port
