// The app scheme: how a port whose engine cannot answer the page's file:/// requests itself (the
// gtk port) serves the application's files. lumo:///index.html stands for file:///index.html:
// the portable code serves such a request as its file:/// form, and lets documents of either
// form use the bridge. Declared once here for the portable code and the ports. Schemes compare
// without regard to case, as URI schemes do. Constants only; any thread.
#pragma once

#include <string_view>

namespace lumo::port {

// The application's root in the app scheme: an empty authority, as in file:///.
inline constexpr std::string_view kAppSchemeRoot = "lumo:///";
// How every URI of the app scheme starts: the name and its colon ("lumo:").
inline constexpr std::string_view kAppSchemePrefix =
    kAppSchemeRoot.substr(0, kAppSchemeRoot.find(':') + 1);
// The name alone ("lumo"), as an engine registers the scheme.
inline constexpr std::string_view kAppSchemeName =
    kAppSchemePrefix.substr(0, kAppSchemePrefix.size() - 1);

}  // namespace lumo::port
