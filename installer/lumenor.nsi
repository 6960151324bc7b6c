; Per-user installer: lumenor.exe under the user's local programs folder, a Start-menu entry
; and an uninstaller. Nothing here needs administrator rights; making the shell the logon
; shell (the user's own Winlogon Shell value) stays an explicit command of the program, and the
; uninstaller removes that value.
; makensis -DEXE=path/to/lumenor.exe -DVERSION=x.y.z -DOUTFILE=path/to/setup.exe lumenor.nsi
Unicode true
!include "WinMessages.nsh"
; A 64-bit setup for a 64-bit program (and for Wine without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumenor"
!define WINLOGON "Software\Microsoft\Windows NT\CurrentVersion\Winlogon"

Name "Lumenor"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lumenor"
InstallDirRegKey HKCU "${KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Lumenor"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Lumenor setup"
VIAddVersionKey "LegalCopyright" "Lumenor"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Lumenor"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=lumenor.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Lumenor.lnk" "$INSTDIR\lumenor.exe"
  WriteRegStr HKCU "${KEY}" "DisplayName" "Lumenor"
  WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\lumenor.exe"
  WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; A running shell (this session's: windows belong to one) is asked to end with WM_CLOSE: it
  ; gives every window back and starts Explorer. Ended by force only after 10 s.
  StrCpy $1 0
  wait_for_shell:
    FindWindow $0 "LumenorMainWindow"
    StrCmp $0 0 shell_gone
    IntCmp $1 0 0 +2 +2
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    IntOp $1 $1 + 1
    IntCmp $1 20 force_end
    Sleep 500
    Goto wait_for_shell
  force_end:
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r2)'
    System::Call 'kernel32::OpenProcess(i 0x100001, i 0, i r2) p .r3'
    System::Call 'kernel32::TerminateProcess(p r3, i 1)'
    System::Call 'kernel32::WaitForSingleObject(p r3, i 5000)'
    System::Call 'kernel32::CloseHandle(p r3)'
  shell_gone:
  ; The watchdog outlives the shell by up to 10 s (it puts back a Shell value set aside while
  ; Explorer started): a running program's file cannot be deleted, so this waits for it too,
  ; and only then removes the values it could write back.
  StrCpy $1 0
  delete_program:
    ClearErrors
    Delete "$INSTDIR\lumenor.exe"
    IfErrors 0 program_deleted
    IntOp $1 $1 + 1
    IntCmp $1 40 program_deleted
    Sleep 500
    Goto delete_program
  program_deleted:
  ; The user's Shell value, only when it names this program: the machine's then applies again.
  ReadRegStr $0 HKCU "${WINLOGON}" "Shell"
  StrCmp $0 '"$INSTDIR\lumenor.exe"' 0 +2
    DeleteRegValue HKCU "${WINLOGON}" "Shell"
  StrCmp $0 "$INSTDIR\lumenor.exe" 0 +2
    DeleteRegValue HKCU "${WINLOGON}" "Shell"
  ; A Shell value set aside while Explorer started.
  DeleteRegKey HKCU "Software\Lumenor"
  Delete "$SMPROGRAMS\Lumenor.lnk"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${KEY}"
SectionEnd
