#!/usr/bin/env bash
# Starts Quorvane as a new user would: a fresh clone of this repository, scripts/run under a virtual
# display, and a login with the super administrator's password that scripts/run prints. Passes when
# the login window "用户登陆" comes up and, after the login, the main window "Quorvane" takes its place.
# Usage: tests/shell/check_run.sh [screenshot.png]   (a screenshot of the main window is kept there)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
shot=${1:-/tmp/quorvane-run.png}
"$top/scripts/setup"

work=$(mktemp -d)
xvfb_pid=
run_pid=
cleanup() {
    [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "check_run: $*" >&2
    echo "--- scripts/run said:" >&2
    tail -n 30 "$work/run.log" >&2 || true
    exit 1
}

# Waits up to $2 seconds for a visible window whose title matches $1.
wait_window() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        if [ -n "$run_pid" ] && ! kill -0 "$run_pid" 2>/dev/null; then
            return 1
        fi
        sleep 1
    done
    return 1
}

git clone -q "$top" "$work/clone"

Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "the virtual display did not start"
export DISPLAY=":$(cat "$work/display")"

# scripts/run ends by becoming the program itself, so its process id is the program's.
"$work/clone/scripts/run" >"$work/run.log" 2>&1 &
run_pid=$!

login=$(wait_window '^用户登陆$' 1800) || fail "the login window 用户登陆 did not come up"
line=$(grep -m 1 '的密码:' "$work/run.log") || fail "scripts/run printed no password"
password=$(sed 's/.*的密码: *//' <<<"$line")
user=$(sed 's/^.*超级管理员 *\(.*\) 的密码:.*$/\1/' <<<"$line")
[ -n "$password" ] || fail "could not read the printed password"
echo "check_run: login window is up; logging in as $user"

xdotool windowfocus --sync "$login"
sleep 0.5
# On a first start the user name box shows "admin" and the focus is in the password box.
if [ "$user" != admin ]; then
    xdotool key shift+Tab ctrl+a
    xdotool type --delay 30 "$user"
    xdotool key Tab
fi
xdotool type --delay 30 "$password"
xdotool key Return

wait_window '^Quorvane$' 60 >/dev/null || fail "the main window Quorvane did not come up after the login"
sleep 1
if xdotool search --onlyvisible --name '^用户登陆$' >/dev/null 2>&1; then
    fail "the login window is still open after the login"
fi
import -window root "$shot"
echo "check_run: passed; the main window is in $shot"
