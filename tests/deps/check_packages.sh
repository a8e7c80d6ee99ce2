#!/usr/bin/env bash
# Every library the build asks for comes from a package scripts/install-deps.sh
# installs. A build machine that kept a package installed by hand configures
# fine while a fresh machine stops at configure; this test sees the gap on the
# machine that hides it.
#   check_packages.sh SOURCE_DIR BUILD_DIR
# What the build asks for:
#   - every pkg-config module named in CMakeLists.txt, cmake/*.cmake and the
#     source fragments (norvane_pkg(...), pkg_check_modules(...)): its .pc file;
#   - every find_library / find_path result and every find_package config the
#     configured build recorded (BUILD_DIR/CMakeCache.txt).
# Each file is traced to its Debian package (dpkg -S). A package counts as
# installed when the script's REQUIRED list names it or a listed package
# depends on it directly (libjpeg-dev brings libjpeg62-turbo-dev).
# The test then removes one needed package from a copy of the script and
# checks that the copy is refused by name, so the check itself cannot go blind.
set -uo pipefail
src="${1:?source dir}"
build="${2:?build dir}"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "no $cache" >&2; exit 1; }
command -v dpkg >/dev/null && command -v pkg-config >/dev/null || { echo "needs dpkg and pkg-config" >&2; exit 1; }

cmake_files() {
  { ls "$src"/CMakeLists.txt "$src"/cmake/*.cmake; find "$src/src" -name '*.cmake'; } 2>/dev/null
}

# The text of every call to $1(...) in the build files, one call per line.
calls() {
  local fn="$1"
  cmake_files | xargs cat | sed 's/#.*//' | tr '\n' ' ' |
    grep -oE "\b$fn\([^)]*\)" | sed -E "s/^$fn\(//; s/\)$//"
}

# pkg-config modules: norvane_pkg(NAME MOD...) and pkg_check_modules(PREFIX [flags] MOD...).
pc_modules() {
  { calls norvane_pkg | awk '{ for (i = 2; i <= NF; i++) print $i }'
    calls pkg_check_modules | awk '{ for (i = 2; i <= NF; i++) print $i }'
  } | grep -vE '^(REQUIRED|QUIET|IMPORTED_TARGET|GLOBAL|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH|\$\{.*)$' |
    sed -E 's/[<>=].*$//' | sort -u
}

# Files the configured build found: find_library / find_path variables named in
# the build files, and the config files of find_package packages.
found_files() {
  local var header dir
  calls find_library | awk '{ print $1 }' | sort -u | while read -r var; do
    grep -E "^$var:FILEPATH=/" "$cache" | sed 's/^[^=]*=//'
  done
  calls find_path | awk '{ print $1, $2 }' | sort -u | while read -r var header; do
    dir=$(grep -E "^$var:PATH=/" "$cache" | sed 's/^[^=]*=//')
    [ -n "$dir" ] && [ -e "$dir/$header" ] && echo "$dir/$header"
  done
  calls find_package | awk '{ print $1 }' | sort -u | while read -r var; do
    dir=$(grep -E "^${var}_DIR:PATH=/" "$cache" | sed 's/^[^=]*=//')
    [ -n "$dir" ] && ls "$dir"/*[Cc]onfig.cmake 2>/dev/null | head -n 1
  done
  # Find modules record their libraries under the package's upper-case name
  # (ZLIB_LIBRARY_RELEASE). The compiler's own runtime (OpenMP) is the
  # toolchain's, which build-essential brings.
  calls find_package | awk '{ print toupper($1) }' | sort -u | while read -r var; do
    grep -E "^${var}_(LIBRARY|LIBRARY_RELEASE):FILEPATH=/" "$cache" | sed 's/^[^=]*=//'
  done
}

# "package<TAB>what needs it" for everything the build asks for. dpkg is asked
# once for all files (one call per file costs seconds each on a busy machine).
needed() {
  local -a what files
  local m dir f i p
  for m in $(pc_modules); do
    if dir=$(pkg-config --variable=pcfiledir "$m" 2>/dev/null); then
      what+=("pkg-config module $m"); files+=("$dir/$m.pc")
    else
      printf '?\tpkg-config module %s (not found)\n' "$m"
    fi
  done
  while read -r f; do
    case "$f" in /usr/lib/gcc/*|"") continue ;; esac
    what+=("$f"); files+=("$f")
  done < <(found_files | sort -u)
  declare -A owner=()
  local -a tries
  # /lib and /usr/lib are one folder: dpkg knows a file by the name it shipped.
  for i in "${!files[@]}"; do
    f="${files[$i]}"
    tries+=("$f" "$(realpath "$f")")
    case "$f" in /usr/*) tries+=("${f#/usr}") ;; esac
  done
  while IFS= read -r line; do
    p="${line%%: /*}"; f="/${line#*: /}"
    [ -n "${owner[$f]:-}" ] || owner[$f]="${p%%[:,]*}"
  done < <(dpkg -S "${tries[@]}" 2>/dev/null)
  for i in "${!files[@]}"; do
    f="${files[$i]}"
    p="${owner[$f]:-}"
    [ -z "$p" ] && p="${owner[$(realpath "$f")]:-}"
    [ -z "$p" ] && p="${owner[${f#/usr}]:-}"
    printf '%s\t%s\n' "${p:-?}" "${what[$i]}"
  done
}

listed() {
  sed -n '/^REQUIRED=(/,/^)/p' "$1" | sed 's/#.*//' | tr -s ' \t()' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' | sort -u
}

# Direct dependencies of each package installed here, "package dependency"
# per line (every alternative counts), read once.
DEPS=$(dpkg-query -W -f='${Package} ${Pre-Depends}, ${Depends}\n' 2>/dev/null |
  awk '{ p = $1; $1 = ""; n = split($0, d, /[,|]/)
         for (i = 1; i <= n; i++) { sub(/\(.*/, "", d[i]); gsub(/[[:space:]]|:any/, "", d[i]); if (d[i] != "") print p, d[i] } }')

# The listed packages and their direct dependencies.
brought() {
  local l
  l=$(listed "$1")
  { echo "$l"; awk 'NR == FNR { want[$1]; next } $1 in want { print $2 }' <(echo "$l") <(echo "$DEPS"); } | sort -u
}

# Prints one line per needed package the script does not bring; status 1 if any.
missing_for() {
  local script="$1" have bad=0 pkg what
  have=$(brought "$script")
  while IFS=$'\t' read -r pkg what; do
    if [ "$pkg" = "?" ]; then
      echo "no Debian package ships $what"; bad=1
    elif ! grep -qx "$pkg" <<<"$have"; then
      echo "$pkg (for $what) is not installed by $(basename "$script")"; bad=1
    fi
  done <<<"$NEEDED"
  return $bad
}

NEEDED=$(needed | sort -u)
[ -n "$NEEDED" ] || { echo "found nothing the build asks for: the build files changed shape" >&2; exit 1; }
echo "the build asks for $(cut -f1 <<<"$NEEDED" | sort -u | wc -l) packages:"
cut -f1 <<<"$NEEDED" | sort -u | tr '\n' ' '; echo

script="$src/scripts/install-deps.sh"
if ! out=$(missing_for "$script"); then
  echo "FAIL: packages the build needs that a fresh machine would lack:" >&2
  echo "$out" >&2
  exit 1
fi

# Plant the fault: drop one needed package that no other listed package brings.
all_listed=$(listed "$script")
victim=""
for p in $(cut -f1 <<<"$NEEDED" | sort -u); do
  grep -qx "$p" <<<"$all_listed" || continue
  others=$(awk -v me="$p" 'NR == FNR { want[$1]; next } ($1 in want) && $1 != me { print $2 }' <(echo "$all_listed") <(echo "$DEPS"))
  grep -qx "$p" <<<"$others" && continue
  victim="$p"; break
done
if [ -n "$victim" ]; then
  planted=$(mktemp); trap 'rm -f "$planted"' EXIT
  sed -E "/^REQUIRED=\(/,/^\)/ s/(^|[[:space:]])$victim([[:space:]]|$)/\1\2/" "$script" >"$planted"
  if out=$(missing_for "$planted") || ! grep -q "^$victim " <<<"$out"; then
    echo "FAIL: with $victim removed from the install script the check did not name it" >&2
    exit 1
  fi
  echo "planted fault seen: $out" | head -n 1
fi
echo "every package the build needs is installed by scripts/install-deps.sh"
