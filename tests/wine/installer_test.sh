#!/usr/bin/env bash
# The installer in the Wine prefix: a silent install puts the program, its uninstaller, the
# Start-menu entry and the uninstall key in place, the installed program answers --version,
# and the silent uninstall takes all of it away again, leaving a user's Shell value that names
# another program. Installed again, registered as the user's shell and running, the uninstall
# ends the shell and removes the user's Shell value; the machine's stays. Usage:
# installer_test.sh SETUP.EXE
set -euo pipefail
setup=$(realpath "$1")
winvar() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
local_data=$(winepath -u "$(winvar LOCALAPPDATA)")
roaming=$(winepath -u "$(winvar APPDATA)")
dir="$local_data/Programs/Lumenor"
link="$roaming/Microsoft/Windows/Start Menu/Programs/Lumenor.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumenor'
winlogon='Software\Microsoft\Windows NT\CurrentVersion\Winlogon'
fail() { echo "FAIL: $*" >&2; exit 1; }
shell_value() { wine reg query "$1\\$winlogon" /v Shell 2>/dev/null | tr -d '\r' | grep -i 'REG_SZ' || echo "<none>"; }
uninstall() {
  wine "$dir/uninstall.exe" /S
  for _ in $(seq 400); do
    [[ ! -e $dir ]] && break
    sleep 0.1
  done
  [[ ! -e $dir ]] || fail "$dir still there: $(ls "$dir")"
}
machine_before=$(shell_value HKLM)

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
wine reg add "HKCU\\$winlogon" /v Shell /t REG_SZ /d 'C:\other\shell.exe' /f >/dev/null 2>&1
uninstall
[[ ! -e $link ]] || fail "Start-menu entry left"
if wine reg query "$key" >/dev/null 2>&1; then fail "uninstall key left"; fi
[[ $(shell_value HKCU) == *'C:\other\shell.exe' ]] || fail "another program's Shell value removed: $(shell_value HKCU)"

# Registered as the user's shell, as install_shell writes it, and running.
wine "$setup" /S
exe_win="$(winvar LOCALAPPDATA)\Programs\Lumenor\lumenor.exe"
wine reg add "HKCU\\$winlogon" /v Shell /t REG_SZ /d "\"$exe_win\"" /f >/dev/null 2>&1
token=$(mktemp -u /tmp/lumenor-installer-token.XXXXXX)
wine "$dir/lumenor.exe" --platform win32 --no-browser --port 47239 --token-file "$(winepath -w "$token")" \
  >/dev/null 2>&1 &
shell_pid=$!
for _ in $(seq 600); do
  [[ -s $token ]] && break
  kill -0 $shell_pid 2>/dev/null || fail "the installed shell ended before serving"
  sleep 0.1
done
[[ -s $token ]] || fail "the installed shell did not serve within 60 s"
uninstall
for _ in $(seq 100); do
  kill -0 $shell_pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $shell_pid 2>/dev/null; then
  kill $shell_pid
  fail "the uninstaller left the shell running"
fi
rm -f "$token"
[[ $(shell_value HKCU) == "<none>" ]] || fail "the user's Shell value left: $(shell_value HKCU)"
[[ $(shell_value HKLM) == "$machine_before" ]] || fail "the machine's Shell value changed: $(shell_value HKLM)"
echo "uninstalled a running shell; user's Shell value removed, machine's kept: $machine_before"
