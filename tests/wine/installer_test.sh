#!/usr/bin/env bash
# The installer in the Wine prefix: a silent install puts the program, its uninstaller, the
# Start-menu entry and the uninstall key in place, the installed program answers --version,
# and the silent uninstall takes all of it away again. Usage: installer_test.sh SETUP.EXE
set -euo pipefail
setup=$(realpath "$1")
winvar() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
local_data=$(winepath -u "$(winvar LOCALAPPDATA)")
roaming=$(winepath -u "$(winvar APPDATA)")
dir="$local_data/Programs/Lumenor"
link="$roaming/Microsoft/Windows/Start Menu/Programs/Lumenor.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumenor'
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "installer size: $(stat -c %s "$setup") bytes"
wine "$setup" /S
[[ -f $dir/lumenor.exe ]] || fail "lumenor.exe not installed in $dir"
[[ -f $dir/uninstall.exe ]] || fail "no uninstaller"
[[ -f $link ]] || fail "no Start-menu entry"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall key"
version=$(wine "$dir/lumenor.exe" --version 2>/dev/null | tr -d '\r')
[[ $version == "Lumenor "* ]] || fail "--version answered '$version'"
echo "installed: $version"

# The uninstaller runs a copy of itself from the temporary folder and returns at once.
wine "$dir/uninstall.exe" /S
for _ in $(seq 200); do
  [[ ! -e $dir ]] && break
  sleep 0.1
done
[[ ! -e $dir ]] || fail "$dir still there: $(ls "$dir")"
[[ ! -e $link ]] || fail "Start-menu entry left"
if wine reg query "$key" >/dev/null 2>&1; then fail "uninstall key left"; fi
