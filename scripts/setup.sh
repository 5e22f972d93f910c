#!/usr/bin/env bash
# Installs every Debian package the project needs on a fresh machine.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  # native build
  build-essential cmake ninja-build pkg-config
  zlib1g-dev nlohmann-json3-dev googletest libgtest-dev libbenchmark-dev
  # Windows 32-bit build, run under Wine
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32
  # 64-bit Windows build, for kernels that cannot run the 32-bit Wine
  g++-mingw-w64-x86-64-posix wine64
  # interoperability tests against real archivers
  zip unzip p7zip-full
  # the packaged Windows executable checked by other tools: icons read back
  # (icoutils' wrestool), signed and verified (osslsigncode, openssl)
  icoutils osslsigncode openssl
  # the bridge's page script is tested under Node.js
  nodejs
  # benchmark-only comparison library
  libzip-dev
  # the sanitizer build and the fuzz targets: clang with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
  # gtk port; its window tests run in a virtual X server (xvfb-run needs xauth),
  # typing keys with xdotool, screenshots through ImageMagick's import
  libgtk-3-dev xvfb xauth xdotool imagemagick
  # the tests drive GTK dialogs and menus through the accessibility tree: a private accessibility
  # bus (at-spi2-core) read from Python (python3-gi with the Atspi bindings)
  at-spi2-core python3-gi gir1.2-atspi-2.0 libglib2.0-bin
  # the window-manager tests read window properties (xprop)
  x11-utils
  # the gtk port's web view engine
  libwebkit2gtk-4.1-dev
  # the Wayland test runs a packaged app under weston's headless backend
  weston
  # the end-to-end tests ask windows to close (WM_DELETE_WINDOW) through Xlib,
  # loaded at run time
  libx11-6
  # the gtk port reads the window manager's client list through Xlib; its tests
  # run a window manager (openbox) and stand-in D-Bus services (a private
  # dbus-daemon with python3-dbusmock's logind and file manager)
  libx11-dev openbox dbus-daemon python3-dbusmock
  # notifications go through libnotify; the tests show them to a real daemon (dunst) and dock
  # the tray icon in a real X11 system tray (trayer)
  libnotify-dev dunst trayer
  # a Linux package's desktop entry is checked with desktop-file-validate; the gtk port draws SVG
  # icons through librsvg's image loader
  desktop-file-utils librsvg2-common
  # MIME types the system registers, over the built-in table: the shared MIME
  # database and /etc/mime.types (media-types; mime-support before Debian 12)
  shared-mime-info media-types
  # the release packages: lumo-pack's manual page from its help, the .deb's dependencies
  help2man dpkg-dev
  # packaged apps driven through WebDriver: WebKit's driver and a W3C client
  webkit2gtk-driver python3-selenium
)
# the third-party application test fetches its package with npm; a Node.js
# that bundles its own npm (and conflicts with Debian's npm) already gives it
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32)
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
