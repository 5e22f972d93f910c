/*
 * Looks up the start-up messages in the user's language and shows them in the platform's message
 * dialogs. A message index selects a column, and the language code selects a row, with English
 * when no row matches. ShowPlainError, ShowLocalizedError and ShowLocalizedConfirmation all go
 * through ShowMessageDialog, which lays out the buttons, picks the default one and hands the
 * finished request to the platform. Nothing is cached: each lookup asks the platform for the
 * language again. The tables are constant, so the functions share no changing state.
 */
#include "startup/localized_messages.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lumo {
namespace {

using Row = std::array<const char*, kMessageCount>;

// Every row keeps this order, because a message index is the position in the row; entry 0 is the
// language code. Adding a message means adding it at the same place in all rows. A row that is too
// short compiles, but its last entries are null pointers, which must not reach a std::string.
// Neighbouring literals without a comma join into one text, so a lost comma moves all later
// messages up by one.
const Row kDefaultMessages = {
    "en",
    "Error",
    "Confirm",
    "Accept",
    "Cancel",
    "This is not a valid Windows application.",
    "The Microsoft WebView2 runtime is required to run this application. This application "
    "cannot continue and will be closed now.",
    "The Microsoft WebView2 runtime is required to run this application. Do you want to install "
    "it now?",
    "This application cannot continue and will be closed now.",
    "You cancel the installation of Microsoft WebView2 runtime, This application cannot continue "
    "and will be closed now.",
    "The application's package is damaged: its settings cannot be read. This application cannot "
    "continue and will be closed now.",
    "The application's ID is not valid: it must be 1 to 64 letters, digits, '.', '-' or '_'. This "
    "application cannot continue and will be closed now.",
    "The window of this application cannot show its page. This application cannot continue "
    "and will be closed now.",
    "The page of this application stopped working again. Do you want to reload it, or close "
    "the application?",
    "Reload",
    "Close",
};

// Searched in this order; the first row whose code matches wins.
const Row kTranslatedMessages[] = {
    {
        "es",
        "Error",
        "Confirmar",
        "Aceptar",
        "Cancelar",
        "Esta no es una aplicación de Windows válida.",
        "El Microsoft WebView2 runtime es necesario para esta aplicación. Esta aplicación no "
        "puede continuar y se cerrará ahora.",
        "El Microsoft WebView2 runtime es necesario para esta aplicación. ¿Quiere instalarlo "
        "ahora?",
        "Esta aplicación no puede continuar y se cerrará ahora.",
        "Ha cancelado la instalación de Microsoft WebView2 runtime. Esta aplicación no puede "
        "continuar y se cerrará ahora.",
        "El paquete de la aplicación está dañado: no se puede leer su configuración. Esta "
        "aplicación no puede continuar y se cerrará ahora.",
        "El ID de la aplicación no es válido: debe tener de 1 a 64 letras, dígitos, '.', '-' o "
        "'_'. Esta aplicación no puede continuar y se cerrará ahora.",
        "La ventana de esta aplicación no puede mostrar su página. Esta aplicación no puede "
        "continuar y se cerrará ahora.",
        "La página de esta aplicación ha dejado de funcionar de nuevo. ¿Quiere volver a cargarla "
        "o cerrar la aplicación?",
        "Volver a cargar",
        "Cerrar",
    },
    {
        "it",
        "Errore",
        "Confermare",
        "Accettare",
        "Annulla",
        "Questa non è un'applicazione Windows valida.",
        "Il runtime di Microsoft WebView2 è necessario per eseguire questa applicazione. Questa "
        "applicazione non può continuare e verrà chiusa ora.",
        "Il runtime di Microsoft WebView2 è necessario per eseguire questa applicazione. Vuoi "
        "installarlo ora?",
        "Questa applicazione non può continuare e verrà chiusa ora.",
        "Annulla l'installazione del runtime di Microsoft WebView2, questa applicazione non può "
        "continuare e verrà chiusa ora.",
        "Il pacchetto dell'applicazione è danneggiato: le sue impostazioni non possono essere "
        "lette. Questa applicazione non può continuare e verrà chiusa ora.",
        "L'ID dell'applicazione non è valido: deve contenere da 1 a 64 lettere, cifre, '.', '-' "
        "o '_'. Questa applicazione non può continuare e verrà chiusa ora.",
        "La finestra di questa applicazione non può mostrare la sua pagina. Questa applicazione "
        "non può continuare e verrà chiusa ora.",
        "La pagina di questa applicazione ha smesso di nuovo di funzionare. Vuoi ricaricarla o "
        "chiudere l'applicazione?",
        "Ricarica",
        "Chiudi",
    },
    {
        "de",
        "Error",
        "Bestätigen",
        "Akzeptieren",
        "Stornieren",
        "Dies ist keine gültige Windows-Anwendung.",
        "Die Microsoft WebView2-Laufzeit ist erforderlich, um diese Anwendung auszuführen. Diese "
        "Anwendung kann nicht fortgesetzt werden und wird jetzt geschlossen.",
        "Die Microsoft WebView2-Laufzeit ist erforderlich, um diese Anwendung auszuführen. "
        "Möchten Sie es jetzt installieren?",
        "Diese Anwendung kann nicht fortgesetzt werden und wird jetzt geschlossen.",
        "Sie brechen die Installation der Microsoft WebView2-Laufzeit ab. Diese Anwendung kann "
        "nicht fortgesetzt werden und wird jetzt geschlossen.",
        "Das Anwendungspaket ist beschädigt: Seine Einstellungen können nicht gelesen werden. "
        "Diese Anwendung kann nicht fortgesetzt werden und wird jetzt geschlossen.",
        "Die ID der Anwendung ist ungültig: Sie muss aus 1 bis 64 Buchstaben, Ziffern, '.', '-' "
        "oder '_' bestehen. Diese Anwendung kann nicht fortgesetzt werden und wird jetzt "
        "geschlossen.",
        "Das Fenster dieser Anwendung kann seine Seite nicht anzeigen. Diese Anwendung kann nicht "
        "fortgesetzt werden und wird jetzt geschlossen.",
        "Die Seite dieser Anwendung funktioniert erneut nicht mehr. Möchten Sie sie neu laden oder "
        "die Anwendung schließen?",
        "Neu laden",
        "Schließen",
    },
    {
        "fr",
        "Erreur",
        "Confirmer",
        "J'accepte",
        "Annuler",
        "Ce n'est pas une application Windows valide.",
        "Le runtime Microsoft WebView2 est requis pour exécuter cette application. Cette "
        "application ne peut pas continuer et sera fermée maintenant.",
        "Le runtime Microsoft WebView2 est requis pour exécuter cette application. Voulez-vous "
        "l'installer maintenant?",
        "Cette application ne peut pas continuer et sera fermée maintenant.",
        "Vous annulez l'installation du runtime Microsoft WebView2. Cette application ne peut pas "
        "continuer et sera fermée maintenant.",
        "Le paquet de l'application est endommagé : ses paramètres ne peuvent pas être lus. "
        "Cette application ne peut pas continuer et sera fermée maintenant.",
        "L'identifiant de l'application n'est pas valide : il doit comporter de 1 à 64 lettres, "
        "chiffres, '.', '-' ou '_'. Cette application ne peut pas continuer et sera fermée "
        "maintenant.",
        "La fenêtre de cette application ne peut pas afficher sa page. Cette application ne peut "
        "pas continuer et sera fermée maintenant.",
        "La page de cette application a de nouveau cessé de fonctionner. Voulez-vous la recharger "
        "ou fermer l'application ?",
        "Recharger",
        "Fermer",
    },
    {
        "zh",
        "错误",
        "确认",
        "接受",
        "取消",
        "这不是有效的Windows应用程序。",
        "运行此应用程序需要Microsoft WebView2运行时。 该应用程序无法继续，将立即关闭。",
        "运行此应用程序需要Microsoft WebView2运行时。 您要立即安装吗？",
        "此应用程序无法继续，将立即关闭。",
        "您取消了Microsoft WebView2运行时的安装，此应用程序无法继续，将立即关闭。",
        "应用程序包已损坏：无法读取其设置。此应用程序无法继续，将立即关闭。",
        "应用程序的ID无效：它必须由1到64个字母、数字、“.”、“-”或“_”组成。此应用程序无法继续，将立即关闭。",
        "此应用程序的窗口无法显示其页面。此应用程序无法继续，将立即关闭。",
        "此应用程序的页面再次停止工作。您要重新加载它，还是关闭应用程序？",
        "重新加载",
        "关闭",
    },
};

// The buttons' own captions and results, in layout order.
struct ButtonTraits {
  // Compared with the caller's button list to decide whether this entry is shown.
  port::DialogButton kind;
  // English text, used when the caller gives no caption for the button's position.
  const char* caption;
  // Goes into the request with its button, so that the dialog's answer can be told apart by
  // button.
  port::ModalResult result;
};
// This order, not that of the caller's list, sets the order in the dialog: a request for {kCancel,
// kYes} gives Yes, then Cancel. Moving an entry also changes which caption each button gets in
// ShowMessageDialog. A kind without an entry here would be left out of the dialog silently.
constexpr ButtonTraits kButtonOrder[] = {
    {port::DialogButton::kYes, "Yes", port::kMrYes},
    {port::DialogButton::kNo, "No", port::kMrNo},
    {port::DialogButton::kOk, "OK", port::kMrOk},
    {port::DialogButton::kCancel, "Cancel", port::kMrCancel},
    {port::DialogButton::kAbort, "Abort", port::kMrAbort},
    {port::DialogButton::kRetry, "Retry", port::kMrRetry},
    {port::DialogButton::kIgnore, "Ignore", port::kMrIgnore},
    {port::DialogButton::kAll, "All", port::kMrAll},
    {port::DialogButton::kNoToAll, "No to All", port::kMrNoToAll},
    {port::DialogButton::kYesToAll, "Yes to All", port::kMrYesToAll},
    {port::DialogButton::kHelp, "Help", port::kMrHelp},
    {port::DialogButton::kClose, "Close", port::kMrClose},
};

}  // namespace

// The code is passed on as the platform gives it. GetLocalizedMessage compares it exactly with
// codes such as "es", so a longer form such as "es-ES" would find no row and give English.
std::string GetUserLanguageCode(const port::Platform& platform) {
  return platform.UserLanguageCode();
}

// Index 0 is valid and gives the code of the row used: "de" for German, but "en" for a language
// without a row. An index outside the row fails and leaves `text` as it was.
Status GetLocalizedMessage(int index, const std::string& language, std::string* text) {
  if (index < 0 || index >= static_cast<int>(kDefaultMessages.size())) {
    return Status::InvalidArgument(kMessageIndexOutOfRange);
  }
  *text = kDefaultMessages[index];
  // The English text is already in place, so finding no row is not an error. English has no row
  // here either: "en" runs through the loop and keeps the default.
  for (const Row& row : kTranslatedMessages) {
    // Compares the characters, not the pointers, and case matters: "DE" does not match "de".
    if (language == row[0]) {
      *text = row[index];
      break;
    }
  }
  return Status::Ok();
}

// The status is dropped, so an index out of range shows up as an empty string. The call inside has
// three arguments and therefore reaches the overload above, not this one.
std::string GetLocalizedMessage(const port::Platform& platform, MessageIndex index) {
  std::string text;
  GetLocalizedMessage(index, GetUserLanguageCode(platform), &text);
  return text;
}

// Captions belong to positions in the finished layout, not to the buttons as the caller listed
// them. With buttons {kCancel, kYes} and captions {"Stop", "Go"}, Yes comes first and is labelled
// "Stop". Callers should therefore list buttons and captions in the order of kButtonOrder.
port::ModalResult ShowMessageDialog(port::Platform& platform, const std::string& msg,
                                    port::DialogType type,
                                    std::initializer_list<port::DialogButton> buttons,
                                    const std::string& caption,
                                    std::initializer_list<std::string> button_captions) {
  port::MessageDialogSpec request;
  request.caption = caption;
  request.text = msg;
  request.type = type;
  // Copied into a vector because an initializer_list cannot be indexed.
  const std::vector<std::string> captions(button_captions);
  for (const ButtonTraits& traits : kButtonOrder) {
    // Walking the table instead of the caller's list also means that a button named twice appears
    // once.
    if (std::find(buttons.begin(), buttons.end(), traits.kind) == buttons.end()) continue;
    // Taken before the push, so it is the index the new button will have, counting only the
    // buttons shown.
    const size_t position = request.buttons.size();
    // Too few captions leave the later buttons with their English text; surplus captions are
    // ignored.
    request.buttons.push_back({traits.kind,
                            position < captions.size() ? captions[position] : traits.caption,
                            traits.result});
  }
  // The default button: OK if present, else Yes, else Retry, else the first.
  for (port::DialogButton preferred :
       {port::DialogButton::kOk, port::DialogButton::kYes, port::DialogButton::kRetry}) {
    // Searches the buttons as laid out, since the default is an index into that list. For No and
    // OK, OK is found at position 1. If none of the three kinds is present, `default_button` keeps
    // its initial value.
    auto it = std::find_if(request.buttons.begin(), request.buttons.end(),
                           [&](const port::MessageDialogButton& b) { return b.kind == preferred; });
    if (it != request.buttons.end()) {
      request.default_button = static_cast<size_t>(it - request.buttons.begin());
      break;
    }
  }
  // Set even when the dialog has no Cancel button, so callers must be ready for kMrCancel from a
  // dialog that offers only OK or Yes.
  request.escape_result = port::kMrCancel;
  return platform.ShowMessageDialog(request);
}

// Uses no translated text, so it does not depend on the user's language: the caption is fixed, and
// the empty caption list leaves the button as "OK".
void ShowPlainError(port::Platform& platform, const std::string& text) {
  ShowMessageDialog(platform, text, port::DialogType::kError, {port::DialogButton::kOk}, "Error",
                    {});
}

// The single button is of kind kYes with the translated Accept caption, since a kOk button would
// differ only in its result, which is dropped here. `detail` follows after a blank line and is
// shown as given, untranslated.
void ShowLocalizedError(port::Platform& platform, MessageIndex message,
                        const std::string& detail) {
  std::string text = GetLocalizedMessage(platform, message);
  if (!detail.empty()) text += "\n\n" + detail;
  ShowMessageDialog(platform, text, port::DialogType::kError,
                    {port::DialogButton::kYes}, GetLocalizedMessage(platform, kMsgErrorCaption),
                    {GetLocalizedMessage(platform, kMsgAcceptButton)});
}

// Returns kMrYes for Accept and kMrCancel for Cancel. The escape result is kMrCancel too, so
// dismissing the dialog that way counts as a refusal; callers should go ahead only on kMrYes. Yes
// stands before Cancel in kButtonOrder, which is why the Accept caption must come first.
port::ModalResult ShowLocalizedConfirmation(port::Platform& platform, MessageIndex message) {
  return ShowMessageDialog(
      platform, GetLocalizedMessage(platform, message), port::DialogType::kConfirmation,
      {port::DialogButton::kYes, port::DialogButton::kCancel},
      GetLocalizedMessage(platform, kMsgConfirmCaption),
      {GetLocalizedMessage(platform, kMsgAcceptButton),
       GetLocalizedMessage(platform, kMsgCancelButton)});
}

}  // namespace lumo
