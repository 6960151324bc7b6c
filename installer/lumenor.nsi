; Per-user installer: lumenor.exe under the user's local programs folder, a Start-menu entry
; and an uninstaller. Nothing here needs administrator rights; making the shell the logon
; shell stays an explicit command of the program.
; makensis -DEXE=path/to/lumenor.exe -DVERSION=x.y.z -DOUTFILE=path/to/setup.exe lumenor.nsi
Unicode true
; A 64-bit setup for a 64-bit program (and for Wine without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumenor"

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
  Delete "$SMPROGRAMS\Lumenor.lnk"
  Delete "$INSTDIR\lumenor.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${KEY}"
SectionEnd
