# Sourced by scripts/test and scripts/run: installs with apt-get the Debian
# packages that building, testing and running need, quickly and silently when
# they are all there already.
QUENDARIL_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev
  libicu-dev nettle-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev libzip-dev libsqlite3-dev
  qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins qt6-translations-l10n
  fonts-dejavu-core fonts-liberation2 poppler-utils
  clang libclang-rt-14-dev
  python3 python3-dbf python3-dbfread libxml2-utils
)

quendaril_install_deps() {
  local missing=()
  local pkg
  for pkg in "${QUENDARIL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
