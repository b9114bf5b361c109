#!/usr/bin/env bash
# Checks the Debian package as Debian's tools see it, then runs it unpacked as an installed copy:
# quorvane-admin fills a demo school in the user's data folder and reports on it (with plotwick
# drawing the chart), and Quorvane comes up at its login window on a virtual display.
# Usage: tests/packaging/check_package.sh build/quorvane_<version>_<arch>.deb [screenshot.png]
set -euo pipefail
deb=$(realpath "$1")
shot=${2:-}

work=$(mktemp -d /tmp/quorvane-package-XXXXXX)
xvfb_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "check_package: $*" >&2
    exit 1
}

echo "check_package: lintian"
# No warning is kept. One that has to stay is named with --suppress-tags here, its reason beside it.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian found errors or warnings"
}

root=$work/root
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quorvane.desktop" || fail "desktop-file-validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

for file in usr/lib/quorvane/quorvane usr/lib/quorvane/quorvane-admin usr/lib/quorvane/plotwick \
    usr/share/icons/hicolor/scalable/apps/quorvane.svg usr/share/icons/hicolor/256x256/apps/quorvane.png \
    usr/share/man/man1/quorvane-admin.1.gz usr/share/doc/quorvane/README.md.gz; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
for command in quorvane quorvane-admin; do
    [ "$(readlink "$root/usr/bin/$command")" = "../lib/quorvane/$command" ] || fail "/usr/bin/$command is no link"
done
file "$root/usr/share/icons/hicolor/256x256/apps/quorvane.png" | grep -q '256 x 256' || fail "the PNG icon is not 256 px"
zcat "$root/usr/share/man/man1/quorvane-admin.1.gz" | grep -q 'quorvane\\-admin report' ||
    fail "the manual page does not hold the commands of --help"
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-noto-cjk xdg-utils libqt6sql6-sqlite libqt6core6; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends has no $package: $depends"
done
dpkg-deb -f "$deb" Recommends | grep -q postgresql-client || fail "Recommends has no postgresql-client"

# The unpacked copy stands for the installed one: its folder holds the package's mark, so it
# writes nothing there even when run by root.
export HOME=$work/home XDG_DATA_HOME=$work/data LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$HOME"
unset QT_QPA_PLATFORM
data=$XDG_DATA_HOME/Quorvane
before=$(ls "$root/usr/lib/quorvane")
unchanged() {
    [ "$(ls "$root/usr/lib/quorvane")" = "$before" ] || fail "the programs wrote into their own folder"
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "the virtual display did not start"
export DISPLAY=":$(cat "$work/display")"

# Starts Quorvane and waits for a visible window titled $1; a screenshot goes to $2 if given.
start_quorvane_until() {
    "$root/usr/bin/quorvane" >"$work/quorvane.log" 2>&1 &
    program_pid=$!
    for _ in $(seq 60); do
        if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then
            [ -n "${2:-}" ] && import -window root "$2"
            kill "$program_pid"
            wait "$program_pid" || true
            program_pid=
            return 0
        fi
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 1
    done
    cat "$work/quorvane.log" >&2
    return 1
}

echo "check_package: first start without a database"
start_quorvane_until '^Quorvane$' || fail "the database question did not come up"
[ "$(stat -c %a "$data")" = 700 ] || fail "$data is not the user's alone"
unchanged

echo "check_package: quorvane-admin demo"
"$root/usr/bin/quorvane-admin" demo >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; fail "demo failed"; }
[ -f "$data/Data.mdb" ] || fail "demo left no Data.mdb in $data"

echo "check_package: quorvane-admin report"
"$root/usr/bin/quorvane-admin" report --class '高一(1)班' --subject '语文' --xlsx "$work/sheet.xlsx" \
    >"$work/report.log" 2>&1 || { cat "$work/report.log"; fail "report failed"; }
grep -q '高一(1)班' "$work/report.log" || { cat "$work/report.log"; fail "report printed no statistics"; }
[ -s "$work/sheet.xlsx" ] || fail "report wrote no workbook"

echo "check_package: the login window"
start_quorvane_until '^用户登陆$' "$shot" || fail "the login window 用户登陆 did not come up"
unchanged
echo "check_package: passed"
