; The Windows installer: zirpa.exe, zirpa.dll, the readme and the bundled songs into Program Files,
; a Start-menu entry, and an uninstaller registered under Add or Remove Programs. "/S" installs
; (and uninstall.exe /S removes) without a word. Made by scripts/release.sh with Debian's makensis:
;   makensis -DVERSION=V -DNUMBERS=X.Y.Z -DSTAGE=DIR -DOUTFILE=FILE -DSIZE_KB=N zirpa.nsi
; STAGE holds the files as the zip has them, and songs.nsh the two macros that install and remove
; each bundled song by name (made by the script from the songs there).
;
; An ANSI installer (NSIS's default, no "Unicode true"), so that it runs on Windows 98 as the player
; does; every text it shows is ASCII.

!ifndef VERSION | NUMBERS | STAGE | OUTFILE | SIZE_KB
  !error "VERSION, NUMBERS, STAGE, OUTFILE and SIZE_KB must be defined"
!endif
!include "${STAGE}/../songs.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zirpa"

Name "Zirpa ${VERSION}"
OutFile "${OUTFILE}"
; A 32-bit program: on 64-bit Windows this is "Program Files (x86)".
InstallDir "$PROGRAMFILES\Zirpa"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Program Files, the machine's Start menu and the machine's uninstall list need an administrator.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${NUMBERS}.0"
VIAddVersionKey "ProductName" "Zirpa"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Zirpa ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "The Zirpa developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Zirpa"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}/zirpa.exe"
  File "${STAGE}/zirpa.dll"
  File "${STAGE}/README.txt"
  SetOutPath "$INSTDIR\examples"
  !insertmacro InstallSongs
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Zirpa"
  CreateShortCut "$SMPROGRAMS\Zirpa\Zirpa.lnk" "$INSTDIR\zirpa.exe" "" "$INSTDIR\zirpa.exe" 0
  CreateShortCut "$SMPROGRAMS\Zirpa\Read me.lnk" "$INSTDIR\README.txt"
  CreateShortCut "$SMPROGRAMS\Zirpa\Uninstall Zirpa.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zirpa"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zirpa.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Zirpa developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Zirpa\Zirpa.lnk"
  Delete "$SMPROGRAMS\Zirpa\Read me.lnk"
  Delete "$SMPROGRAMS\Zirpa\Uninstall Zirpa.lnk"
  RMDir "$SMPROGRAMS\Zirpa"

  Delete "$INSTDIR\zirpa.exe"
  Delete "$INSTDIR\zirpa.dll"
  Delete "$INSTDIR\README.txt"
  ; The sliders' settings, which the player writes beside itself when it closes.
  Delete "$INSTDIR\zirpa.cfg"
  !insertmacro RemoveSongs
  RMDir "$INSTDIR\examples"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a giveio.sys or a song that the user put here stays, with its folder.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
