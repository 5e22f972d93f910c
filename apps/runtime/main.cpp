// lumo-runtime: the program a packaged application runs. Start-up opens the
// archive appended to this executable and prepares the application; then the
// main window runs until it closes.
#include <cstdio>

#include "port/port.h"
#include "startup/startup.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
  std::unique_ptr<lumo::port::Platform> platform =
      lumo::port::CreatePlatform(lumo::port::PortKind::kDefault, argc, argv);
  if (!platform) {
    std::fprintf(stderr, "lumo-runtime: no platform port in this build\n");
    return 1;
  }
  lumo::Startup startup(*platform);
  if (std::optional<int> exit_code = startup.Run()) return *exit_code;

  lumo::MainWindow main_form(*platform, startup.archive(), startup.globals(), startup.settings());
  lumo::Status st = main_form.FormCreate();
  if (!st.ok()) {
    std::fprintf(stderr, "lumo-runtime: %s\n", st.message().c_str());
    return 1;
  }
  startup.SetOnLaterStart(
      [&main_form](const std::vector<std::string>& arguments) { main_form.LaterStart(arguments); });
  platform->RunMessageLoop();
  return main_form.ExitCode();
}
