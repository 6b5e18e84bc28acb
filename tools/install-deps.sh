# Installs the Debian packages the build and the tests need, where they are missing.
# Sourced by ./run (`install_deps build run`: what building and running the program need) and
# by ./test (all of them).

# The compilers, CMake with Ninja, the libraries the program and its build-time tools link, and
# the font it draws its captions in.
# libxtst-dev is for carpet-shot, which ./run uses without a display.
deps_build=(cmake ninja-build g++ make pkg-config libx11-dev libxft-dev libxrandr-dev libxtst-dev
            libpng-dev fonts-dejavu-core fontconfig libwayland-dev libwayland-bin wayland-protocols
            libxkbcommon-dev libdecor-0-dev libdecor-0-plugin-1-cairo libfreetype-dev
            libfontconfig-dev)
# The private X server on which ./run shows the program where no display can be reached.
deps_run=(xvfb xauth)
# The test libraries, the benchmarks' library, the headless compositors of the Wayland tests (KWin
# for fractional scales), the cursor theme and the layouts' tool of the input tests, and the
# buses, the AT-SPI client (pyatspi) and the screen reader (Orca) of the accessibility tests.
deps_test=(libgtest-dev libgmock-dev libbenchmark-dev sway weston kwin-wayland grim
           adwaita-icon-theme x11-xkb-utils dbus-daemon dbus-bin at-spi2-core python3-pyatspi
           gir1.2-atspi-2.0 python3-dbus orca)
# clang for the fuzzer, valgrind, the window manager and the checkers of the packages.
deps_check=(clang libclang-rt-14-dev llvm valgrind desktop-file-utils dpkg-dev openbox wmctrl
            lintian appstream man-db)
# The Windows cross build and Wine to run it.
deps_win32=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 icoutils)

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
      printf '%s\n' "$p"
  done
}

install_deps() {
  local wanted=() group
  for group in "$@"; do
    local -n list="deps_$group"
    wanted+=("${list[@]}")
  done
  local missing
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "This is not a Debian system: install these packages by hand, then run again:" >&2
    printf '  %s\n' "${wanted[@]}" >&2
    exit 1
  fi
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}
