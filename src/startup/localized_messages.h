// The runtime's messages in the user's language: a fixed table of texts in
// English, Spanish, Italian, German, French and Chinese, the choice of row by
// the language of the user's locale, and the message dialog whose caption and
// button captions start-up and the main window replace with those texts.
// UI thread only (the dialog is modal).
#pragma once

#include <initializer_list>
#include <string>

#include "port/port.h"
#include "util/status.h"

namespace lumo {

// Positions in a row of the message table.
enum MessageIndex : int {
  kMsgLanguageCode = 0,
  kMsgErrorCaption = 1,
  kMsgConfirmCaption = 2,
  kMsgAcceptButton = 3,
  kMsgCancelButton = 4,
  kMsgNotAValidApplication = 5,
  kMsgRuntimeRequired = 6,
  kMsgRuntimeInstallQuestion = 7,
  kMsgCannotContinue = 8,
  kMsgInstallationCancelled = 9,
  kMsgPackageDamaged = 10,
  kMsgInvalidAppId = 11,
  kMsgWebViewFailed = 12,     // the web view cannot be created; the reason follows it
  kMsgPageFailedAgain = 13,   // the page's process died again: reload or close
  kMsgReloadButton = 14,
  kMsgCloseButton = 15,
  kMessageCount = 16,
};

inline constexpr char kMessageIndexOutOfRange[] = "MessageIndex is out of range!";

// The ISO 639-1 language of the user's locale, such as "es"; "" when unknown.
std::string GetUserLanguageCode(const port::Platform& platform);

// The text at `index` (0 to kMessageCount - 1) of the row whose code equals
// `language` exactly, else of the English row. An index outside that fails.
Status GetLocalizedMessage(int index, const std::string& language, std::string* text);
// The same for the user's language.
std::string GetLocalizedMessage(const port::Platform& platform, MessageIndex index);

// A message dialog with the buttons of `buttons` laid out in their fixed
// order (Yes, No, OK, Cancel, Abort, Retry, Ignore, All, No to all, Yes to
// all, Help, Close), the default one OK if present, else Yes, else Retry.
// The caption is `caption`; `button_captions` replace the buttons' captions
// by position, extra buttons keep their own, surplus captions are ignored.
// Returns the modal result (Yes 6, Cancel 2; Escape and the close box 2).
port::ModalResult ShowMessageDialog(port::Platform& platform, const std::string& msg,
                                    port::DialogType type,
                                    std::initializer_list<port::DialogButton> buttons,
                                    const std::string& caption,
                                    std::initializer_list<std::string> button_captions);

// An error dialog with an untranslated text (a reader's or the system's
// message), captioned "Error", with one OK button.
void ShowPlainError(port::Platform& platform, const std::string& text);

// The two forms start-up uses: an error with one accepting button, and a
// confirmation with accepting and cancelling buttons, all texts localized.
// An error's `detail` (a code, a system's text; untranslated) goes below the message.
void ShowLocalizedError(port::Platform& platform, MessageIndex message,
                        const std::string& detail = "");
port::ModalResult ShowLocalizedConfirmation(port::Platform& platform, MessageIndex message);

}  // namespace lumo
