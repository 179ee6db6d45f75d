# Sourced by play.sh and test.sh: the Debian packages the project needs, and
# their installation when some are missing.

# What building and running the game needs.
QV_BUILD_PACKAGES="g++ cmake ninja-build pkg-config libode-dev libsdl2-dev libpng-dev zlib1g-dev
  libgl-dev libgl1-mesa-dri libfreetype-dev fonts-dejavu-core libbenchmark-dev"
# What the test suite needs on top (povray renders the editor's scene export).
QV_TEST_PACKAGES="libgtest-dev libgmock-dev xvfb xauth imagemagick libx11-dev povray"
# The fuzz targets: clang with libFuzzer.
QV_FUZZ_PACKAGES="clang-14 libclang-rt-14-dev"

# qv_install_packages PACKAGE...: installs those that are missing (apt-get as
# root; otherwise prints the one line to run and fails).
qv_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y -q "${missing[@]}"; then
    apt-get update -q && apt-get install -y -q "${missing[@]}"
  fi
}
