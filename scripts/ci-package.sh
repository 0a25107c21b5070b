#!/usr/bin/env bash
# Builds the Debian package in a build tree, unpacks it into a scratch root and checks what
# it holds: the menu entry, the AppStream metainfo, the udev rule, the icons and, when the
# tree builds it, the application. Then that a second cpack run gives the same bytes, and
# what `make install` and `make uninstall` do, staged in a scratch folder.
#
#   scripts/ci-package.sh [--require-binary] [--werror] [--second-tree] BUILD_DIR
#
# A BUILD_DIR that is not configured yet is configured as a product build
# (scripts/build-product.sh): a Release tree without tests, in which no test setting is
# honoured (KESTRIN_PRODUCT_BUILD), compiled and linked with Debian's hardening flags
# (dpkg-buildflags, hardening=+all: stack protector, _FORTIFY_SOURCE, PIE, full RELRO).
# A tree configured otherwise (a test tree) is refused.
# Whether the application belongs in the package is read off the tree (its
# kestrin-configurator target); --require-binary makes a tree without it fail. JOBS sets
# the build's parallel jobs (all processors). SOURCE_DATE_EPOCH, the time of every file in
# the package, is the last commit's time unless it is set (without git: the newest changelog
# entry's). --werror configures a new tree with warnings as errors (KESTRIN_WERROR).
# --second-tree builds the product a second time, as a second clone would: under another
# path, umask, time zone and a larger environment; its package must be the same bytes.

# `test && ok || fail` is an if-then-else here: ok always succeeds.
# shellcheck disable=SC2015
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

require_binary=0
second_tree=0
product_args=()
build=""
for arg in "$@"; do
  case "$arg" in
    --require-binary) require_binary=1 ;;
    --werror) product_args+=(-DKESTRIN_WERROR=ON) ;;
    --second-tree) second_tree=1 ;;
    -h|--help) sed -n '2,22s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "unknown option: $arg" >&2; exit 2 ;;
    *) [ -z "$build" ] || { echo "one build directory only" >&2; exit 2; }; build=$arg ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 [--require-binary] [--werror] [--second-tree] BUILD_DIR" >&2; exit 2; }
mkdir -p "$build"
build=$(cd "$build" && pwd)
# Debian's reproducible builds: two packages of one commit are the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$src/data/debian/changelog" -STimestamp)
fi
export SOURCE_DATE_EPOCH

app_id=kestrin.configurator.v2
program=kestrin-configurator
icon_sizes=(48 64 128 256 512)
udev_rule=usr/lib/udev/rules.d/70-kestrin.rules
doc_dir=usr/share/doc/$program

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() {  # check DESCRIPTION COMMAND...: runs the command, its output shown on failure
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then ok "$what"; else fail "$what"; printf '%s\n' "$out" | sed 's/^/  /'; fi
}

echo "== package: build ($build)"
bash "$src/scripts/build-product.sh" "$build" "${product_args[@]}"

has_binary=0
# Each listing is read whole before it is searched: grep -q stops at the first match, and the
# writer of a pipe it left would die of SIGPIPE, which pipefail takes for a failure.
targets=$(cmake --build "$build" --target help)
if grep -Eq "(^|\.\.\. )$program(:| |$)" <<<"$targets"; then
  has_binary=1
  echo "binary: the tree builds $program"
elif [ "$require_binary" -eq 1 ]; then
  fail "the tree has no $program target (--require-binary)"
else
  echo "binary: absent (the tree has no $program target); checking the rest of the package"
fi

# The product tree builds the product and the two programs its build runs (the page's file
# table, the command schema), nothing of the tests: no command harness, no simulated-bus
# window, no test or benchmark program.
mapfile -t programs < <(ninja -C "$build" -t targets all | sed -n 's|^bin/\([^:/]*\):.*|\1|p' | sort -u)
unexpected_programs=$(printf '%s\n' "${programs[@]}" | grep -vxE "$program|page_embed|kestrin_schema" || true)
[ -z "$unexpected_programs" ] && ok "the tree builds only the product's programs: ${programs[*]}" \
  || fail "the product tree builds other programs: $(tr "\n" " " <<<"$unexpected_programs")"

echo "== package: cpack -G DEB (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
# cpack -G DEB of TREE into OUT_DIR from a staging folder of its own; prints the .deb's path.
# Under umask 022, as dpkg-buildpackage builds: CMake 3.25 creates the staging folders with the
# umask taken off CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, and the package keeps their modes.
run_cpack() {
  local tree=$1 out_dir=$2
  rm -rf "$tree/_CPack_Packages" "$out_dir"
  (umask 022 && cd "$tree" && cpack -G DEB -B "$out_dir") >"$tree/cpack.log" 2>&1 || {
    tail -n 40 "$tree/cpack.log" >&2; echo "cpack failed" >&2; return 1; }
  local debs=("$out_dir"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $out_dir" >&2; return 1; }
  echo "${debs[0]}"
}
deb=$(run_cpack "$build" "$build/package")
echo "package: $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# A second package of the same tree, staged anew under a strict umask, is the same bytes: no
# file time, owner, permission or order depends on when or where it was made.
started=$(date +%s%N)
again=$(umask 077; run_cpack "$build" "$root/again")
if cmp -s "$deb" "$again"; then
  ok "a second cpack run gives the same bytes (in $(( ($(date +%s%N) - started) / 1000000 )) ms)"
else
  fail "a second cpack run gives other bytes"
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") | head -n 10 | sed 's/^/  /' || true
fi

# A second clone of the same commit gives the same package: its source reached through a path
# of another length, its tree elsewhere, built and packaged under another umask, time zone
# and an environment 8 KiB larger (the size of the environment once moved the debug
# information of the compiler, and with it the program's Build ID).
if [ "$second_tree" -eq 1 ]; then
  echo "== package: a second product tree (another path, umask, time zone and environment)"
  other=$root/a-second-clone-of-the-same-commit-at-another-path
  mkdir -p "$other"
  ln -s "$src" "$other/source"
  started=$(date +%s)
  padding=$(printf '%08192d' 0)
  if second=$(umask 077 && export TZ=Pacific/Kiritimati KESTRIN_ENVIRONMENT_PADDING="$padding" &&
      bash "$other/source/scripts/build-product.sh" "$other/build" "${product_args[@]}" >"$root/second-tree.log" 2>&1 &&
      run_cpack "$other/build" "$other/package"); then
    seconds=$(( $(date +%s) - started ))
    if cmp -s "$deb" "$second"; then
      ok "a second tree elsewhere gives the same bytes (built and packaged in $seconds s)"
    else
      fail "a second tree elsewhere gives other bytes"
      mkdir -p "$root/first-fs" "$root/second-fs"
      dpkg-deb -x "$deb" "$root/first-fs" && dpkg-deb -x "$second" "$root/second-fs" || true
      diff -rq "$root/first-fs" "$root/second-fs" | head -n 10 | sed 's/^/  /' || true
      for tree in first second; do  # a program that differs: most often its Build ID
        readelf -n "$root/$tree-fs/usr/bin/$program" 2>/dev/null | sed -n "s/^ *Build ID: /  $tree tree's Build ID: /p"
      done
      diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$second") | head -n 10 | sed 's/^/  /' || true
    fi
  else
    fail "the second tree did not build or package"; tail -n 20 "$root/second-tree.log" | sed 's/^/  /'
  fi
  rm -rf "$other"
fi

dpkg-deb -x "$deb" "$root/fs"
dpkg-deb -e "$deb" "$root/control"

echo "== package: control"
field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$(field Package)" = "$program" ] && ok "package name $program" || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] && ok "version $version" || fail "version: $(field Version), project $version"
depends=$(field Depends)
if [ "$has_binary" -eq 1 ]; then
  # dpkg-shlibdeps names the C library for any dynamically linked program.
  if grep -q 'libc6' <<<"$depends"; then ok "dependencies from dpkg-shlibdeps: $depends"
  else fail "no shared-library dependencies: '$depends'"; fi
fi
# The Chinese, Japanese and Korean texts need a font that has the three scripts.
recommends=$(field Recommends)
grep -Eq '(^|[ ,|])fonts-noto-cjk([ ,|(]|$)' <<<"$recommends" \
  && ok "recommends the CJK font: $recommends" || fail "no CJK font recommended: '$recommends'"
# shellcheck disable=SC2016
for script in postinst postrm; do
  check "$script is an executable shell script" \
    sh -c 'test -x "$1" && sh -n "$1"' _ "$root/control/$script"
done
# Removing the package takes its udev rule away: udev must forget it too.
grep -q 'udevadm control --reload-rules' "$root/control/postrm" 2>/dev/null \
  && ok "postrm reloads udev" || fail "postrm does not reload udev"
bad_owner=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
[ -z "$bad_owner" ] && ok "every entry owned by root" || fail "entries not owned by root: $bad_owner"
# Folders 0755, files 0644 or (the program) 0755, whatever the umask of the build.
bad_mode=$(dpkg-deb -c "$deb" | awk '!($1 == "drwxr-xr-x" || $1 == "-rw-r--r--" || ($1 == "-rwxr-xr-x" && $6 ~ /\/bin\//)) { print $1, $6 }')
[ -z "$bad_mode" ] && ok "folders 0755, files 0644, the program 0755" \
  || fail "entries of other permissions: $(tr '\n' ' ' <<<"$bad_mode")"

echo "== package: contents"
expected=(
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  "$udev_rule"
  "$doc_dir/copyright"
  "$doc_dir/changelog.gz"
  "usr/share/man/man1/$program.1.gz"
)
for size in "${icon_sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
[ "$has_binary" -eq 1 ] && expected+=("usr/bin/$program")
for f in "${expected[@]}"; do
  [ -f "$root/fs/$f" ] && ok "holds /$f" || fail "missing /$f"
done
# Nothing else: a test tool or a library given an install rule by mistake shows up here.
mapfile -t held < <(cd "$root/fs" && find . -type f -o -type l | sed 's|^\./||' | sort)
for f in "${held[@]}"; do
  grep -qxF "$f" < <(printf '%s\n' "${expected[@]}") || fail "unexpected file /$f"
done
if [ "$has_binary" -eq 0 ] && [ -e "$root/fs/usr/bin/$program" ]; then
  fail "/usr/bin/$program is packaged although the tree has no $program target"
fi

# desktop-file-validate before 0.27 knows the entry format up to 1.4 and refuses the key
# SingleMainWindow of 1.5 as unknown: such a validator checks the entry without that line,
# which the entry's own block below checks.
validate_desktop_entry() {
  local probe=$root/probe.desktop
  printf '[Desktop Entry]\nType=Application\nName=probe\nExec=probe\nSingleMainWindow=true\n' >"$probe"
  if desktop-file-validate "$probe" >/dev/null 2>&1; then
    desktop-file-validate "$1"
  else
    grep -v '^SingleMainWindow=' "$1" >"$root/entry-1.4.desktop"
    desktop-file-validate "$root/entry-1.4.desktop"
  fi
}

echo "== package: desktop entry"
desktop=$root/fs/usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
  check "desktop-file-validate" validate_desktop_entry "$desktop"
  exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ "$exec_prog" = "$program" ] && ok "Exec runs $program" || fail "Exec runs '$exec_prog'"
  [ "$icon" = "$app_id" ] && ok "Icon is $app_id" || fail "Icon is '$icon'"
fi

echo "== package: metainfo"
metainfo=$root/fs/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$root/fs/usr/share/applications/$launchable" ] && ok "launches the packaged $launchable" \
    || fail "launchable '$launchable' is not packaged"
  # The newest release comes first and must be the version being packaged.
  newest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 | sed 's/.*version="//; s/"$//')
  [ "$newest" = "$version" ] && ok "newest release $newest" || fail "newest release '$newest', project $version"
fi

echo "== package: udev rule"
rule=$root/fs/$udev_rule
if [ -f "$rule" ]; then
  if udevadm verify --help >/dev/null 2>&1; then
    style=()
    grep -q -- --no-style <<<"$(udevadm verify --help)" && style=(--no-style)
    check "udevadm verify" udevadm verify "${style[@]}" "$rule"
  else
    # This udev has no verifier: every rule line must be a comma-separated list of
    # KEY[{attr}] OP "value" pairs.
    pair='[A-Z_]+(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"[^"]*"'
    bad=$(grep -nEv "^[[:space:]]*(#.*)?$" "$rule" \
      | grep -Ev "^[0-9]+:[[:space:]]*$pair([[:space:]]*,[[:space:]]*$pair)*[[:space:]]*$" || true)
    [ -z "$bad" ] && ok "rule syntax (udevadm verify unavailable)" || fail "malformed rule lines: $bad"
  fi
  grep -Eq '^SUBSYSTEM!="hidraw", GOTO="([a-z_]+)"' "$rule" \
    && ok "rule applies to hidraw nodes only" || fail "rule is not limited to hidraw"
  # Every device the application lists, as the code names them, is tagged for the seat's user.
  # The family table names each family's product id and its bootloader's.
  ids=$src/src/families/families.hpp
  vendor=$(sed -n 's/.*kVendorId = 0x\([0-9A-Fa-f]\{4\}\);.*/\1/p' "$ids" | tr 'A-F' 'a-f')
  mapfile -t products < <(sed -n -e 's/.*\.product_id = 0x\([0-9A-Fa-f]\{4\}\),.*/\1/p' \
    -e 's/.*\.bootloader = {0x\([0-9A-Fa-f]\{4\}\),.*/\1/p' "$ids" | tr 'A-F' 'a-f' | sort -u)
  [ -n "$vendor" ] && [ ${#products[@]} -gt 0 ] || fail "no USB ids read from $ids"
  for p in "${products[@]}"; do
    grep -qxF "ATTRS{idVendor}==\"$vendor\", ATTRS{idProduct}==\"$p\", TAG+=\"uaccess\"" "$rule" \
      && ok "uaccess for $vendor:$p" || fail "no uaccess line for $vendor:$p"
  done
fi

echo "== package: icons"
png_size() {  # the width and height in a PNG's header, or nothing when it is no PNG
  local sig
  sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$sig" = 89504e470d0a1a0a ] || return 0
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
for size in "${icon_sizes[@]}"; do
  png=$root/fs/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$png" ] || continue
  got=$(png_size "$png")
  [ "$got" = "${size}x${size}" ] && ok "icon ${size}x${size}" || fail "icon in ${size}x${size} is '${got:-no PNG}'"
done
svg=$root/fs/usr/share/icons/hicolor/scalable/apps/$app_id.svg
[ -f "$svg" ] && { grep -q '<svg' "$svg" && ok "scalable icon is an SVG" || fail "scalable icon is no SVG"; }

echo "== package: the desktop knows the window"
# The window's Wayland application id and X11 WM_CLASS are the application identifier
# (src/shell/application.hpp): the entry's StartupWMClass, its file name and Icon, and the
# metainfo's id and launchable name it too. The entry says the program keeps one window, and
# the entry and the metainfo speak the page's other four languages.
languages=(ja ko zh_CN zh_TW)
grep -qF "kAppId = \"$app_id\";" "$src/src/shell/application.hpp" \
  && ok "the program's application id is $app_id" || fail "src/shell/application.hpp's kAppId is not $app_id"
if [ -f "$desktop" ]; then
  entry=$(cat "$desktop")
  [ "$(sed -n 's/^StartupWMClass=//p' <<<"$entry")" = "$app_id" ] && ok "StartupWMClass is $app_id" \
    || fail "StartupWMClass is '$(sed -n 's/^StartupWMClass=//p' <<<"$entry")', not $app_id"
  grep -qx 'SingleMainWindow=true' <<<"$entry" && ok "SingleMainWindow=true" || fail "no SingleMainWindow=true"
  for key in Name GenericName Comment; do
    for lang in "${languages[@]}"; do
      grep -Eq "^$key\[$lang\]=.+" <<<"$entry" && ok "$key[$lang]" || fail "the entry has no $key[$lang]"
    done
  done
fi
if [ -f "$metainfo" ]; then
  meta=$(cat "$metainfo")
  grep -qF "<id>$app_id</id>" <<<"$meta" && ok "metainfo id $app_id" || fail "the metainfo's id is not $app_id"
  for tag in name summary; do
    for lang in "${languages[@]}"; do
      grep -Eq "<$tag xml:lang=\"$lang\">[^<]+</$tag>" <<<"$meta" && ok "metainfo $tag in $lang" \
        || fail "the metainfo has no $tag in $lang"
    done
  done
  # The screenshot is docs/screenshot.png, published under the homepage the metainfo names
  # (AppStream takes http(s) addresses only), with its size.
  homepage=$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' <<<"$meta")
  image=$(grep -o '<image type="source"[^>]*>[^<]*</image>' <<<"$meta" || true)
  shot_size=$(png_size "$src/docs/screenshot.png")
  [ "$(sed 's|.*>\(.*\)<.*|\1|' <<<"$image")" = "$homepage/screenshot.png" ] \
    && ok "screenshot at $homepage/screenshot.png" || fail "no screenshot image at $homepage/screenshot.png: '$image'"
  [ -n "$shot_size" ] && [ "$(sed 's|.*width="\([0-9]*\)" height="\([0-9]*\)".*|\1x\2|' <<<"$image")" = "$shot_size" ] \
    && ok "screenshot size $shot_size, as docs/screenshot.png" || fail "the screenshot's size is not docs/screenshot.png's (${shot_size:-no PNG})"
fi

if [ "$has_binary" -eq 1 ] && [ -f "$root/fs/usr/bin/$program" ]; then
  echo "== package: binary"
  magic=$(od -An -tx1 -N4 "$root/fs/usr/bin/$program" | tr -d ' \n')
  [ -x "$root/fs/usr/bin/$program" ] && [ "$magic" = 7f454c46 ] \
    && ok "/usr/bin/$program is an executable ELF file" || fail "/usr/bin/$program is not an executable ELF file"
  bin=$root/fs/usr/bin/$program
  dynamic=$(readelf -d "$bin")
  symbols=$(readelf --dyn-syms -W "$bin")
  # (Here-strings, not pipes: grep -q ends early, which would fail a pipe under pipefail.)
  grep -Eq 'Type:[[:space:]]+DYN' <<<"$(readelf -h "$bin")" && grep -Eq 'FLAGS_1.*PIE' <<<"$dynamic" \
    && ok "position-independent executable" || fail "not a position-independent executable"
  grep -q GNU_RELRO <<<"$(readelf -l -W "$bin")" && grep -Eq '(FLAGS.*BIND_NOW|FLAGS_1.*NOW)' <<<"$dynamic" \
    && ok "full RELRO" || fail "no full RELRO (GNU_RELRO and BIND_NOW)"
  grep -q '__stack_chk_fail' <<<"$symbols" \
    && ok "stack protector" || fail "no stack protector (__stack_chk_fail unused)"
  grep -Eo '__[a-z0-9_]+_chk' <<<"$symbols" | grep -v '^__stack_chk_fail$' >/dev/null \
    && ok "_FORTIFY_SOURCE (checked libc calls)" || fail "no _FORTIFY_SOURCE (no __*_chk calls)"
  # The command line as a user meets it (no display, which none of these needs): an answer
  # that cannot be written is status 1 with one line on standard error, as GNU programs give;
  # the modes the program starts itself in are unknown options to a user.
  status=0
  err=$(timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help 2>&1 >/dev/full) || status=$?
  [ "$status" -eq 1 ] && [ "$err" = "$program: write error: No space left on device" ] \
    && ok "--help >/dev/full: status 1, one line: $err" || fail "--help >/dev/full: status $status, '$err'"
  for mode in --fatal-dialog --name-crash-frames; do
    status=0
    err=$(timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$mode" </dev/null 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && [ "$(head -n 1 <<<"$err")" = "$program: unknown option '$mode'" ] \
      && ok "$mode typed by a user is an unknown option" || fail "$mode typed by a user: status $status, '$(head -n 1 <<<"$err")'"
  done
  # The test setting's protocol list (plain HTTP to a loopback server) is not compiled in.
  ! grep -qaF 'http,https' "$bin" && ok "no plain-HTTP test setting" || fail "the plain-HTTP test setting is compiled in"
fi

echo "== package: copyright and changelog"
copyright=$root/fs/$doc_dir/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    && ok "copyright file in the machine-readable format" || fail "copyright file has no Format line"
  holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
  grep -qxF "Copyright: $holder" "$copyright" && ok "the project's copyright: $holder" \
    || fail "no line 'Copyright: $holder' (LICENSE) in the copyright file"
  # Every paragraph with Files has Copyright and License; every licence named without its
  # text has a stand-alone paragraph with it.
  bad=$(awk '
    BEGIN { RS = ""; FS = "\n" }
    {
      files = 0; copy = 0; lic = ""; text = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Files: /) files = 1
        else if ($i ~ /^Copyright: /) copy = 1
        else if ($i ~ /^License: /) { lic = substr($i, 10); if (i < NF && $(i + 1) ~ /^ /) text = 1 }
      }
      if (files && (!copy || lic == "")) print "paragraph " NR ": Files without Copyright or License"
      if (files && !text) named[lic] = 1
      if (!files && lic != "" && text) given[lic] = 1
    }
    END { for (l in named) if (!(l in given)) print "licence \"" l "\" has no text" }' "$copyright")
  [ -z "$bad" ] && ok "copyright paragraphs complete" || fail "copyright file: $bad"
  # Each paragraph after the header is a Files paragraph (Files, Copyright, License, Comment)
  # or a stand-alone licence paragraph (License, Comment), and every Files pattern names a
  # path of the source tree (relative to its root), as the format foresees: code that comes
  # from elsewhere (the system's headers) has a licence paragraph that says where from.
  bad=$(awk '
    BEGIN { RS = ""; FS = "\n" }
    NR > 1 {
      split("", seen); files = ""; field = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^ /) { if (field == "Files") files = files " " $i; continue }
        field = $i; sub(/:.*/, "", field); seen[field] = 1
        if (field == "Files") files = substr($i, 7)
      }
      if ("Files" in seen) { for (f in seen) if (f !~ /^(Files|Copyright|License|Comment)$/) print "paragraph " NR ": a Files paragraph with " f }
      else { for (f in seen) if (f !~ /^(License|Comment)$/) print "paragraph " NR ": a licence paragraph with " f }
      n = split(files, pattern, " ")
      for (k = 1; k <= n; k++) if (pattern[k] ~ /^\//) print "paragraph " NR ": Files names " pattern[k] ", outside the source tree"
    }' "$copyright")
  [ -z "$bad" ] && ok "copyright paragraphs in the machine-readable format, Files patterns in the source tree" \
    || fail "copyright file: $(tr '\n' ';' <<<"$bad")"
  # The bundled page's notices: every package the page depends on, with what it bundles.
  # Vue's own package only re-exports its runtime, whose packages hold its code.
  mapfile -t page_deps < <(node -e 'for (const n of Object.keys(require(process.argv[1]).dependencies)) console.log(n)' \
    "$src/ui/package.json" 2>/dev/null || true)
  [ ${#page_deps[@]} -gt 0 ] || fail "no dependencies read from ui/package.json"
  # Each notice's paragraph: its name and version (Comment) and the folders of its Files,
  # one "name version folder" line each.
  notice_folders=$(awk '
    BEGIN { RS = ""; FS = "\n" }
    $1 ~ /^Files: ui\// {
      files = ""; name = ""; version = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Files: /) {
          files = substr($i, 8)
          for (j = i + 1; j <= NF && $j ~ /^ /; j++) files = files " " substr($j, 2)
        }
        if ($i ~ /^Comment: /) { split(substr($i, 10), w, " "); name = w[1]; version = w[2]; sub(/,$/, "", version) }
      }
      n = split(files, f, " ")
      for (k = 1; k <= n; k++) { sub(/\/\*$/, "", f[k]); print name, version, f[k] }
    }' "$copyright")
  for dep in "${page_deps[@]}"; do
    [ "$dep" = vue ] && dep=@vue/runtime-dom
    awk -v d="ui/node_modules/$dep" '$3 == d { found = 1 } END { exit !found }' <<<"$notice_folders" \
      && ok "notice of $dep" || fail "no notice of $dep"
  done
  notices=$(grep -c '^Files: ui/node_modules/' "$copyright" || true)
  [ "$notices" -gt "${#page_deps[@]}" ] && ok "$notices notices, with what the page's packages bundle" \
    || fail "only $notices notices for ${#page_deps[@]} packages"
  # Every folder a notice names holds the package and version that the notice is of: npm nests
  # copies of other versions (node_modules/vue/node_modules/@vue/shared), and the copy at the
  # top can be another version than the bundled one.
  # shellcheck disable=SC2016
  wrong=$(node -e '
    const fs = require("fs")
    const [src, lines] = [process.argv[1], fs.readFileSync(0, "utf8").trim().split("\n")]
    for (const line of lines) {
      const [name, version, folder] = line.split(" ")
      let held = "nothing"
      try { const p = JSON.parse(fs.readFileSync(`${src}/${folder}/package.json`, "utf8")); held = `${p.name} ${p.version}` } catch {}
      if (held !== `${name} ${version}`) console.log(`${folder} holds ${held}, the notice is of ${name} ${version}`)
    }' "$src" <<<"$notice_folders" 2>&1) || wrong="the check did not run: $wrong"
  [ -z "$wrong" ] && ok "each notice's folders hold its version ($(wc -l <<<"$notice_folders") folders)" \
    || fail "notices name other copies: $wrong"

  # The libraries whose code the program holds without loading them as shared libraries:
  # the Debian packages of the headers its objects include (the tree's dependency records)
  # that provide none of the shared libraries the program loads (ldd: those it links and
  # theirs), and those of system archives it is linked with; the compiler's and the C
  # library's aside. Each has its paragraph, which names the package and gives the licence
  # text of that package's copyright file.
  if [ "$has_binary" -eq 1 ]; then
    needed=$(ldd "$root/fs/usr/bin/$program" | awk '{ print $1 }')
    package_of_line() { sed 's/: .*//; s/:[a-z0-9]*$//; s/, /\n/g' | sed 's/:[a-z0-9]*$//' | sort -u; }
    package_of() { xargs -r dpkg -S 2>/dev/null | package_of_line; }
    mapfile -t header_pkgs < <(ninja -C "$build" -t deps | sed -n 's|^ *\(/usr/[^ ]*\)$|\1|p' | sort -u | package_of)
    mapfile -t archive_pkgs < <(ninja -C "$build" -t commands "bin/$program" | tail -n 1 | grep -o '/usr/[^ ]*\.a' | package_of)
    compiled_in=("${archive_pkgs[@]}")
    # And the C++ libraries the program loads as shared libraries whose headers still hold
    # code (templates, inline functions, classes) the program defines: a symbol of their
    # namespace in the unstripped program of the tree, by the folder of their headers.
    symbols_defined=$(nm -C --defined-only "$build/bin/$program" | cut -d' ' -f3-)
    for pair in spdlog:spdlog toml:toml++ fmt:fmt; do
      grep -Eq "(^|[ <(,]|for )${pair%%:*}::" <<<"$symbols_defined" || continue
      compiled_in+=("$(dpkg -S "/usr/include/${pair#*:}" | package_of_line)")
    done
    for pkg in "${header_pkgs[@]}"; do
      [[ "$pkg" =~ ^(libc6-dev|libstdc\+\+-[0-9]+-dev|libgcc-[0-9]+-dev|linux-libc-dev)$ ]] && continue
      linked=0
      while IFS= read -r so; do
        soname=$(readelf -d "$(readlink -f "$so")" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ -n "$soname" ] && grep -qxF "$soname" <<<"$needed" && { linked=1; break; }
      done < <(dpkg -L "$pkg" | grep '\.so$')
      [ "$linked" -eq 0 ] && compiled_in+=("$pkg")
    done
    [ ${#header_pkgs[@]} -gt 0 ] || fail "no included headers read from the tree's dependency records"
    mapfile -t compiled_in < <(printf '%s\n' "${compiled_in[@]}" | sort -u)
    for pkg in "${compiled_in[@]}"; do
      block=$(awk -v tag="(Debian package $pkg)" '
        BEGIN { RS = ""; FS = "\n" }
        index($0, tag) { for (i = 1; i <= NF; i++) if ($i ~ /^License: /) { print $i; for (j = i + 1; j <= NF && $j ~ /^ /; j++) print $j; exit } }' "$copyright")
      if [ -z "$block" ]; then
        fail "no paragraph of $pkg, whose code the program holds"
      elif [ ! -f "/usr/share/doc/$pkg/copyright" ]; then
        ok "paragraph of $pkg (its copyright file is not installed: its text not compared)"
      elif [[ "$(cat "/usr/share/doc/$pkg/copyright")" == *"$block"* ]]; then
        ok "paragraph of $pkg, with the licence text of its copyright file"
      else
        fail "the licence text of $pkg's paragraph is not that of /usr/share/doc/$pkg/copyright"
      fi
    done
  fi
fi
changelog=$root/fs/$doc_dir/changelog.gz
if [ -f "$changelog" ]; then
  gzip -9n -c "$src/data/debian/changelog" | cmp -s - "$changelog" \
    && ok "changelog.gz is data/debian/changelog, gzip -9n" || fail "changelog.gz is not gzip -9n of data/debian/changelog"
  newest=$(gzip -dc "$changelog" | sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p')
  [ "$newest" = "$version" ] && ok "newest changelog entry $newest" || fail "newest changelog entry '$newest', project $version"
fi

manpage=$root/fs/usr/share/man/man1/$program.1.gz
if [ -f "$manpage" ]; then
  gzip -9n -c "$src/data/$program.1" | cmp -s - "$manpage" \
    && ok "manual page is data/$program.1, gzip -9n" || fail "the manual page is not gzip -9n of data/$program.1"
fi

if command -v lintian >/dev/null 2>&1; then
  echo "== package: lintian"
  if out=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
    ok "lintian: no error or warning"
  else
    fail "lintian reports errors or warnings"
  fi
  # Its tags (the information tags, and the errors and warnings above), without its note on
  # running as root.
  out=$(grep -v '^running with root privileges' <<<"$out" || true)
  [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/  /'
else
  echo "lintian: not installed (scripts/debian-packages-test.txt has it), not run"
fi

if [ "$has_binary" -eq 1 ]; then
  echo "== package: make install and make uninstall (staged with DESTDIR)"
  # Staged installs of this tree with the default prefix and with one udev does not read,
  # recorded in a list of their own (a real install from this tree keeps its list), under a
  # strict umask. One folder exists before (empty): the install did not create it, and the
  # uninstall leaves it.
  stage=$root/stage
  installed=$root/installed-files.txt
  make_install() {  # make_install LOG make-arguments...
    local log=$1
    shift
    (umask 077 && make -C "$src" --no-print-directory PRODUCT_BUILD="$build" INSTALLED="$installed" "$@") >"$log" 2>&1 || {
      fail "make $*"; tail -n 20 "$log" | sed 's/^/  /'; return 1; }
  }
  (umask 022 && mkdir -p "$stage/usr/local/share/metainfo")
  if make_install "$root/install.log" install DESTDIR="$stage"; then
    mapfile -t staged < <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
    bad_mode=$(cd "$stage" && find . -mindepth 1 \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -path "./usr/local/bin/$program" \) \
      -o \( -path "./usr/local/bin/$program" ! -perm 0755 \))
    [ -z "$bad_mode" ] && ok "make install under umask 077: folders 0755, files 0644, the program 0755" \
      || fail "make install under umask 077 gives other permissions: $(tr '\n' ' ' <<<"$bad_mode")"
    # The package's files, each under /usr/local instead of /usr.
    mapfile -t local_expected < <(printf '%s\n' "${expected[@]}" | sed 's|^usr/|usr/local/|' | sort)
    [ "${staged[*]}" = "${local_expected[*]}" ] && ok "make install puts the package's ${#staged[@]} files under /usr/local" \
      || fail "make install's files are not the package's under /usr/local: $(diff <(printf '%s\n' "${local_expected[@]}") <(printf '%s\n' "${staged[@]}") | grep '^[<>]' | tr '\n' ' ')"
    [ -f "$stage/usr/local/lib/udev/rules.d/70-kestrin.rules" ] && ok "make install's udev rule is in /usr/local/lib/udev/rules.d" \
      || fail "make install put no udev rule into /usr/local/lib/udev/rules.d"
    # Removing the package removes its own files only: none is a file of make install.
    shared=$(comm -12 <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "${staged[@]}"))
    [ -z "$shared" ] && ok "the package and make install share no file" || fail "the package removes files of make install: $shared"
    staged_bin=$stage/usr/local/bin/$program
    if [ -f "$staged_bin" ]; then
      ! grep -qE ' \.(symtab|debug_[a-z_]+) ' <<<"$(readelf -S -W "$staged_bin")" \
        && ok "make install's program is stripped ($(stat -c %s "$staged_bin") bytes)" \
        || fail "make install's program keeps its symbols or debug information ($(stat -c %s "$staged_bin") bytes)"
    fi
    grep -q 'udev does not read' "$root/install.log" && fail "make install with the default prefix says udev does not read its rule" \
      || ok "no udev notice for the default prefix"
  fi
  # A prefix udev does not read: the rule goes under it, and the install says where and what to do.
  if make_install "$root/install-opt.log" install DESTDIR="$stage" PREFIX=/opt/kestrin-configurator; then
    [ -f "$stage/opt/kestrin-configurator/lib/udev/rules.d/70-kestrin.rules" ] \
      && ok "with PREFIX=/opt/kestrin-configurator the rule is under it" || fail "with PREFIX=/opt/kestrin-configurator the rule is not under it"
    grep -qF 'installed to /opt/kestrin-configurator/lib/udev/rules.d, which udev does not read' "$root/install-opt.log" \
      && grep -qF 'sudo ln -s /opt/kestrin-configurator/lib/udev/rules.d/70-kestrin.rules /etc/udev/rules.d/' "$root/install-opt.log" \
      && ok "the install says that udev does not read /opt/kestrin-configurator/lib/udev/rules.d, and what to do" \
      || { fail "no notice that udev does not read /opt/kestrin-configurator/lib/udev/rules.d"; sed 's/^/  /' "$root/install-opt.log" | tail -n 10; }
  fi
  # A file of someone else's in a folder the install created: that folder and those above it
  # stay, every other folder the install created goes (deepest first, or those holding
  # others would stay too), and the one that existed before stays.
  foreign=usr/local/share/icons/hicolor/48x48/apps/other.png
  touch "$stage/$foreign"
  if make_install "$root/uninstall.log" uninstall DESTDIR="$stage"; then
    left=$(cd "$stage" && find . -mindepth 1 | sed 's|^\./||' | sort)
    kept=$(printf '%s\n' usr usr/local usr/local/share usr/local/share/metainfo usr/local/share/icons \
      usr/local/share/icons/hicolor usr/local/share/icons/hicolor/48x48 "$(dirname "$foreign")" "$foreign" | sort)
    [ "$left" = "$kept" ] && ok "make uninstall removes what make install installed and the folders it created, where empty" \
      || fail "after make uninstall: $(diff <(echo "$kept") <(echo "$left") | grep '^[<>]' | tr '\n' ' ')"
  fi
fi

echo "== package: a test tree is not packaged or installed"
# The smallest test tree: no page, no window, nothing built, only what cpack and the install
# rules refuse before they copy anything.
test_tree=$root/test-tree
if cmake -S "$src" -B "$test_tree" -G Ninja -DKESTRIN_SHELL=OFF -DKESTRIN_PAGE=OFF \
    -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF >"$root/test-tree.log" 2>&1; then
  refusal="is not installed or packaged as $program"
  if out=$(cd "$test_tree" && cpack -G DEB -B "$test_tree/package" 2>&1); then
    fail "cpack packaged a test tree"
  else
    grep -qF "$refusal" <<<"$(tr '\n' ' ' <<<"$out" | tr -s ' ')" && ok "cpack refuses a test tree" \
      || fail "cpack failed in a test tree without saying why: $out"
  fi
  ls "$test_tree/package"/*.deb >/dev/null 2>&1 && fail "a .deb of the test tree was written"
  if out=$(cmake --install "$test_tree" --prefix "$root/test-install" 2>&1); then
    fail "cmake --install installed a test tree"
  else
    grep -qF "$refusal" <<<"$(tr '\n' ' ' <<<"$out" | tr -s ' ')" && ok "cmake --install refuses a test tree" \
      || fail "cmake --install failed in a test tree without saying why: $out"
  fi
  [ -z "$(find "$root/test-install" -type f 2>/dev/null)" ] && ok "nothing of the test tree installed" \
    || fail "files of the test tree installed: $(find "$root/test-install" -type f)"
else
  fail "the test tree did not configure"; sed 's/^/  /' "$root/test-tree.log" | tail -n 20
fi
# A product build has no tests: asking for both stops at configure.
if cmake -S "$src" -B "$root/mixed-tree" -G Ninja -DKESTRIN_PRODUCT_BUILD=ON -DKESTRIN_TESTS=ON \
    -DKESTRIN_PAGE=OFF -DKESTRIN_SHELL=OFF >"$root/mixed-tree.log" 2>&1; then
  fail "a product build with tests configured"
else
  grep -q 'has no test settings' "$root/mixed-tree.log" && ok "a product build with tests is refused at configure" \
    || { fail "the product build with tests failed for another reason"; tail -n 20 "$root/mixed-tree.log" | sed 's/^/  /'; }
fi
# The configure line that cmake/Product.cmake gives, run as it stands (its tree put in the
# scratch folder): a product tree, without tests or benchmarks.
usage_line=$(sed -n 's/^#   \(cmake -S \. .*-DKESTRIN_PRODUCT_BUILD=ON\)$/\1/p' "$src/cmake/Product.cmake")
read -ra usage_words <<<"${usage_line/build-package/$root/usage-tree}"
if [ -z "$usage_line" ]; then
  fail "cmake/Product.cmake gives no configure line"
elif (cd "$src" && "${usage_words[@]}") >"$root/usage-tree.log" 2>&1; then
  usage_cache() { sed -n "s/^$1:[A-Z]*=//p" "$root/usage-tree/CMakeCache.txt"; }
  settings="$(usage_cache CMAKE_BUILD_TYPE) $(usage_cache KESTRIN_PRODUCT_BUILD) $(usage_cache KESTRIN_TESTS)"
  settings+=" $(usage_cache KESTRIN_BENCH)"
  [ "$settings" = "Release ON OFF OFF" ] && ok "the configure line of cmake/Product.cmake gives a product tree" \
    || fail "the configure line of cmake/Product.cmake gives build type, product, tests, benchmarks: $settings"
else
  fail "the configure line of cmake/Product.cmake fails: $usage_line"; tail -n 20 "$root/usage-tree.log" | sed 's/^/  /'
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
