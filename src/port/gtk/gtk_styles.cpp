/*
 * Turns a palette into a GTK 3 style sheet and keeps at most one such sheet installed on the
 * default screen. GtkStyleSheet writes the palette as named colours, followed by fixed rules that
 * use those names. LoadProvider parses the text and gathers the parser's complaints, both for
 * ApplyGtkStyle, which swaps the new provider for the installed one, and for GtkStyleSheetErrors,
 * which installs nothing. The installed provider and the saved theme preference are process-wide
 * globals without a lock, so calls must stay on the UI thread.
 */
#include "port/gtk/gtk_styles.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

constexpr char kPort[] = "gtk";

// The provider installed on the default screen, or null (the system's look), and the theme
// variant the settings asked for before a style changed it.
GtkCssProvider* g_installed = nullptr;
// Holds a meaningful value only while g_installed is not null: ApplyGtkStyle fills it when the
// first style goes on and reads it when the last one comes off.
bool g_saved_prefer_dark = false;

std::string Css(Color color) {
  // A hash sign, six digits and the terminator fill the 8 bytes exactly. Short values are padded:
  // 0x1E90 becomes "#001E90".
  char text[8];
  std::snprintf(text, sizeof(text), "#%06X", static_cast<unsigned>(color.Rgb()));
  return text;
}

// The parser's complaints, gathered while one sheet loads.
void CollectParsingError(GtkCssProvider*, GtkCssSection* section, GError* error, gpointer data) {
  // The vector is the one LoadProvider was given, passed through as the signal's user data.
  auto* errors = static_cast<std::vector<std::string>*>(data);
  std::string where;
  if (section != nullptr) {
    where = "line " + std::to_string(gtk_css_section_get_start_line(section) + 1) + ": ";
  }
  errors->push_back(where + (error != nullptr ? error->message : "unknown error"));
}

// Answers a provider even when the sheet has faults, holding the rules that did parse. The caller
// owns the reference and must pass a vector, since `errors` is used without a null check.
GtkCssProvider* LoadProvider(const std::string& css, std::vector<std::string>* errors) {
  GtkCssProvider* provider = gtk_css_provider_new();
  const gulong handler =
      g_signal_connect(provider, "parsing-error", G_CALLBACK(CollectParsingError), errors);
  GError* error = nullptr;
  gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), &error);
  // The handler writes to the caller's vector, which may be gone once the provider is installed,
  // so it is connected for the load alone.
  g_signal_handler_disconnect(provider, handler);
  if (error != nullptr) {
    // A parse fault can arrive both through the signal and in `error`. It is added here only when
    // the handler gathered nothing, so that it is not listed twice.
    if (errors->empty()) errors->push_back(error->message);
    g_error_free(error);
  }
  return provider;
}

// This is a setting of the whole process, not of the provider: removing a style sheet does not
// undo it, which is why ApplyGtkStyle saves and restores it.
void SetPreferDark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

}  // namespace

// Only builds text and touches no GTK state, so it can be called without a display.
std::string GtkStyleSheet(const StylePalette& p) {
  // The colours the sheet derives from the palette: fields (entries, lists) a step darker than
  // the window in a dark style and lighter in a light one, hover and pressed states tinted with
  // the highlight, disabled text halfway to the background.
  const Color field = FieldColor(p);
  const Color menu =
      p.dark ? MixColors(p.window, kWhite, 0.05) : MixColors(p.window, kWhite, 0.6);
  // Kept in a variable because the backdrop's text colour below is mixed against it.
  const Color caption_backdrop = MixColors(p.caption, p.window, 0.35);

  std::string css = "/* Visual style \"" + p.name + "\" */\n";
  // For example, "bg" with the colour 0x202020 gives "@define-color lumo_bg #202020;". The prefix
  // keeps these names apart from the colours a theme defines for itself.
  const auto define = [&css](const char* name, Color color) {
    css += std::string("@define-color lumo_") + name + " " + Css(color) + ";\n";
  };
  // Every lumo_ name used in the rules below must be defined in this list. GTK looks a named
  // colour up when it computes a style, not when it parses the sheet, so GtkStyleSheetErrors does
  // not report a misspelt name.
  define("bg", p.window);
  define("fg", p.window_text);
  define("field", field);
  define("menu", menu);
  define("button", p.button);
  define("button_fg", p.button_text);
  define("button_hover", MixColors(p.button, p.highlight, 0.22));
  // The same two colours as the hover state at about twice the weight, 0.45 against 0.22, so that
  // pressing reads as a stronger hover.
  define("button_pressed", MixColors(p.button, p.highlight, 0.45));
  define("selected", p.highlight);
  define("selected_fg", p.highlight_text);
  define("caption", p.caption);
  define("caption_fg", p.caption_text);
  define("caption_backdrop", caption_backdrop);
  // Text in an unfocused caption is mixed with the backdrop it is drawn on, not with the active
  // caption colour.
  define("caption_backdrop_fg", MixColors(p.caption_text, caption_backdrop, 0.3));
  define("caption_hover", MixColors(p.caption, p.caption_text, 0.18));
  define("border", p.border);
  define("disabled_fg", MixColors(p.window_text, p.window, 0.5));
  define("disabled_bg", MixColors(p.button, p.window, 0.5));
  // Trough, slider and hovered slider blend the same two colours, window and window text, at 0.12,
  // 0.35 and 0.55, so they keep their order of contrast in dark and light palettes alike.
  define("trough", MixColors(p.window, p.window_text, 0.12));
  define("slider", MixColors(p.window, p.window_text, 0.35));
  define("slider_hover", MixColors(p.window, p.window_text, 0.55));

  // The sheet is installed above the theme's priority, so even a plain selector here beats a more
  // specific one of the theme. That is why some selectors exclude states, as in
  // row:not(:selected):not(:hover): without this the field colour would also cover selected and
  // hovered rows. The repeated "background-image: none" is needed because a theme's gradient is
  // painted over the background colour and would hide it.
  css += R"css(
* { outline-color: alpha(@lumo_fg, 0.45); -gtk-secondary-caret-color: @lumo_selected; }

/* Windows, dialogs and what fills them */
window, .background, dialog, messagedialog, assistant, filechooser, popover, notebook,
notebook > header, notebook > stack, actionbar, statusbar, infobar, toolbar, placessidebar,
stacksidebar, .sidebar, scrolledwindow > viewport {
  background-color: @lumo_bg; background-image: none; color: @lumo_fg;
}
messagedialog .dialog-action-area, .dialog-action-box { background-color: @lumo_bg; }
label:disabled, *:disabled { color: @lumo_disabled_fg; }
separator { background-color: alpha(@lumo_border, 0.8); }
frame > border, .frame, scrolledwindow.frame { border-color: @lumo_border; }
*:link, button.link:link, button.link:link label { color: @lumo_selected; }

/* Caption bars: the window's own title bar and header bars */
headerbar, .titlebar, window.csd > .titlebar, .default-decoration {
  background-color: @lumo_caption; background-image: none; color: @lumo_caption_fg;
  border-color: @lumo_border; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none;
}
headerbar:backdrop, .titlebar:backdrop, .default-decoration:backdrop {
  background-color: @lumo_caption_backdrop; color: @lumo_caption_backdrop_fg;
}
headerbar .title, headerbar .subtitle, headerbar label, .titlebar .title, .titlebar label {
  color: inherit; text-shadow: none;
}
headerbar button.titlebutton, .titlebar button.titlebutton {
  background-color: transparent; background-image: none; border-color: transparent;
  color: @lumo_caption_fg; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none;
}
headerbar button.titlebutton:hover, .titlebar button.titlebutton:hover {
  background-color: @lumo_caption_hover;
}
headerbar button.titlebutton:active, .titlebar button.titlebutton:active {
  background-color: @lumo_selected; color: @lumo_selected_fg;
}

/* Buttons */
button:not(.flat), button.flat:hover, button.flat:checked, combobox button, spinbutton button {
  background-color: @lumo_button; background-image: none; color: @lumo_button_fg;
  border-color: @lumo_border; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none;
}
button label, button image { color: inherit; }
button.flat { color: @lumo_fg; }
button:hover, combobox button:hover, spinbutton button:hover { background-color: @lumo_button_hover; }
button:active, button:checked { background-color: @lumo_button_pressed; }
button:disabled { background-color: @lumo_disabled_bg; color: @lumo_disabled_fg; }
button.flat:disabled { background-color: transparent; }
button.suggested-action, button.default:focus {
  background-color: @lumo_selected; color: @lumo_selected_fg; border-color: @lumo_selected;
}
button:focus { border-color: @lumo_selected; }

/* Text fields, lists and views */
entry, spinbutton:not(.vertical), textview, textview text, .view, treeview.view, iconview, list,
row:not(:selected):not(:hover) {
  background-color: @lumo_field; background-image: none; color: @lumo_fg;
  border-color: @lumo_border; caret-color: @lumo_fg; box-shadow: none;
}
placessidebar list, placessidebar row:not(:selected):not(:hover), .sidebar row:not(:selected):not(:hover),
stacksidebar list { background-color: @lumo_bg; }
entry:focus, spinbutton:focus { border-color: @lumo_selected; box-shadow: inset 0 0 0 1px @lumo_selected; }
treeview.view header button { background-color: @lumo_button; color: @lumo_button_fg; }
row:hover { background-color: alpha(@lumo_selected, 0.18); }
selection, *:selected, row:selected, .view:selected, treeview.view:selected, iconview:selected,
flowboxchild:selected, entry selection, textview text selection, label selection {
  background-color: @lumo_selected; color: @lumo_selected_fg;
}

/* Menus */
menubar {
  background-color: @lumo_bg; background-image: none; color: @lumo_fg;
  box-shadow: inset 0 -1px @lumo_border;
}
menubar > menuitem { color: @lumo_fg; }
menubar > menuitem:hover {
  background-color: @lumo_selected; color: @lumo_selected_fg; box-shadow: none;
}
menu, .menu, .context-menu {
  background-color: @lumo_menu; background-image: none; color: @lumo_fg;
  border: 1px solid @lumo_border;
}
menu menuitem, .menu menuitem { color: @lumo_fg; background-color: transparent; }
menu menuitem:hover, .menu menuitem:hover {
  background-color: @lumo_selected; color: @lumo_selected_fg;
}
menu menuitem:disabled, .menu menuitem:disabled { color: @lumo_disabled_fg; }
menuitem accelerator { color: alpha(currentColor, 0.6); }
modelbutton:hover { background-color: @lumo_selected; color: @lumo_selected_fg; }

/* Check boxes, radio buttons and switches */
check, radio {
  background-color: @lumo_field; background-image: none; border-color: @lumo_border;
  color: @lumo_fg; box-shadow: none;
}
check:checked, radio:checked, check:indeterminate, radio:indeterminate {
  background-color: @lumo_selected; border-color: @lumo_selected; color: @lumo_selected_fg;
}
switch {
  background-color: @lumo_trough; background-image: none; border-color: @lumo_border;
  color: @lumo_fg;
}
switch:checked { background-color: @lumo_selected; color: @lumo_selected_fg; }
switch slider {
  background-color: @lumo_button; background-image: none; border-color: @lumo_border;
  box-shadow: none;
}

/* Progress bars, scales and scroll bars */
progressbar trough, scale trough, levelbar trough {
  background-color: @lumo_trough; background-image: none; border-color: @lumo_border;
}
progressbar progress, scale highlight, levelbar block.filled {
  background-color: @lumo_selected; background-image: none; border-color: @lumo_selected;
}
progressbar { color: @lumo_fg; }
scale slider {
  background-color: @lumo_button; background-image: none; border-color: @lumo_border;
  box-shadow: none;
}
scrollbar { background-color: @lumo_bg; background-image: none; border-color: @lumo_border; }
scrollbar slider { background-color: @lumo_slider; border-color: transparent; }
scrollbar slider:hover { background-color: @lumo_slider_hover; }
scrollbar slider:active { background-color: @lumo_selected; }

/* Notebook tabs */
notebook > header { border-color: @lumo_border; }
notebook > header tab { color: @lumo_disabled_fg; }
notebook > header tab:hover { color: @lumo_fg; box-shadow: inset 0 -3px @lumo_border; }
notebook > header tab:checked { color: @lumo_fg; box-shadow: inset 0 -3px @lumo_selected; }

/* Tool tips */
tooltip, tooltip.background {
  background-color: @lumo_caption; background-image: none; color: @lumo_caption_fg;
  border-color: @lumo_border; text-shadow: none; box-shadow: none;
}
tooltip label { color: @lumo_caption_fg; }
)css";
  return css;
}

std::vector<std::string> GtkStyleSheetErrors(const std::string& css) {
  std::vector<std::string> errors;
  // Without a display the answer is one message, not an empty list, which would read as a sheet
  // without faults.
  if (!EnsureGtkStarted()) return {"gtk: no display to parse a style sheet for"};
  // The provider is dropped at once, as only the gathered messages are wanted; the screen's look
  // does not change.
  g_object_unref(LoadProvider(css, &errors));
  return errors;
}

// All failures are answered before the first change to the screen or the globals, which is what
// leaves the previous look in place. After that come, in this order: save the theme's preference,
// add the new sheet, remove the old one, set the new preference.
Status ApplyGtkStyle(const StylePalette* palette) {
  if (!EnsureGtkStarted()) {
    // Without a display nothing is drawn: the system look is all there is.
    if (palette == nullptr) return Status::Ok();
    // Asking for a style fails here, while removing one succeeds, since there is none to remove.
    return Status::IOError(std::string(kPort) + ": visual styles need a display");
  }
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return Status::IOError(std::string(kPort) + ": no default screen");

  // Stays null when the style is to be removed; the steps below tell the two cases apart by it.
  GtkCssProvider* provider = nullptr;
  if (palette != nullptr) {
    std::vector<std::string> errors;
    provider = LoadProvider(GtkStyleSheet(*palette), &errors);
    // Our own sheet: a complaint is a fault of this build, reported, and the rules that did
    // load still apply.
    for (const std::string& error : errors) {
      // Complaints go to stderr only and do not change the Status, so a caller that needs them
      // uses GtkStyleSheetErrors.
      std::fprintf(stderr, "%s: style sheet of \"%s\": %s\n", kPort, palette->name.c_str(),
                   error.c_str());
    }
  }

  // Add the new sheet before removing the old one, so that no window is drawn in the system
  // look in between.
  if (provider != nullptr) {
    // Saved only when going from no style to a style. If the system has FALSE and a dark style
    // sets TRUE, a second style must not save that TRUE, or removing it later would leave the dark
    // variant on.
    if (g_installed == nullptr) {
      gboolean prefer_dark = FALSE;
      // GObject writes a gboolean, which is an int, so it cannot be read straight into the bool.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                   nullptr);
      g_saved_prefer_dark = prefer_dark != FALSE;
    }
    // The screen takes a reference of its own; the one from LoadProvider moves to g_installed and
    // is released when the style is replaced or removed.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // Skipped when nothing is installed, so removing a style twice does no harm and does not write a
  // stale preference.
  if (g_installed != nullptr) {
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(g_installed));
    // Released only after the screen has let go of it, since the call above still needs a valid
    // pointer.
    g_object_unref(g_installed);
    if (provider == nullptr) SetPreferDark(g_saved_prefer_dark);
  }
  g_installed = provider;
  // Must come after the saving above, because it overwrites the same setting. A light style writes
  // FALSE explicitly, which also clears what a dark style before it had asked for.
  if (provider != nullptr) SetPreferDark(palette->dark);
  return Status::Ok();
}

}  // namespace lumo::port
