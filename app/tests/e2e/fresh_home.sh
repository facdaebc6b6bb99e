# Sourced by the end-to-end scripts: a throw-away folder `work` holding the
# program's home, so that no settings, session or recovery buffer of the
# user's is read or touched. A script keeps the pid of the program it started
# in `app`; if the script stops early, that program is killed. The waits for
# windows come from xwindows.sh.
work="$(mktemp -d)"
app=""
trap '[ -n "$app" ] && kill -9 "$app" 2>/dev/null; rm -rf "${work:?}"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
source "$(dirname "${BASH_SOURCE[0]}")/xwindows.sh"
