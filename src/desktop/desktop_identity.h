// The name by which the desktop knows an application: the X11 window class (WM_CLASS), the
// Wayland app id, the name of its desktop entry (<name>.desktop) and of its icon in the icon
// theme. It is derived from the application's ID (key ID of lumo.ini), so that every window of
// one application groups together and matches its launcher, whichever copy of the package runs.
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// The ID as a desktop file ID: elements separated by '.', each made of letters, digits, '_' and
// '-' and none beginning with a digit (the rule of D-Bus names, which desktops expect of the
// names they match windows and launchers by). Empty elements go ("a..b" gives "a.b", ".a" gives
// "a"), an element that begins with a digit gets a '_' before it, any other character becomes
// '_'. An ID that leaves nothing gives "lumo-app".
std::string WindowClassOf(std::string_view app_id);

}  // namespace lumo
