; The Windows installer of Tesk: the node, vantry, the stand-in Vorn server
; and tesk_newnode, the help text and vantry's page pieces, with Start-menu
; entries and an uninstaller registered with the system.
;
; It installs for the user who runs it, needing no administrator: the
; programs go to %LOCALAPPDATA%\Programs\Tesk, and everything the programs
; write lives in the user's Documents\Tesk (the node, vantry) and
; Documents\Tesk\Server (the stand-in server), the folders the Start-menu
; entries start them in. The uninstaller removes only what this installer
; put in the program folder, by name, so no data file, mint file,
; Reputations.txt or vornd.db is ever lost to it.
;
; Built by the Windows build (installer/CMakeLists.txt), which passes
; VERSION (the node's version resource, "1.0.0.0"), BIN (the folder of the
; built programs), SRC (the source tree) and OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef BIN
  !error "BIN must be defined"
!endif
!ifndef SRC
  !error "SRC must be defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be defined"
!endif

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesk"

Name "Tesk ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Tesk"
InstallDirRegKey HKCU "Software\Tesk" "InstallDir"
ManifestDPIAware true

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "Tesk"
VIAddVersionKey "CompanyName" "Tesk"
VIAddVersionKey "FileDescription" "Tesk setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Tesk"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The user's own folders: the Start-menu entries start the programs there.
!define DATA "$DOCUMENTS\Tesk"
!define SERVER_DATA "$DOCUMENTS\Tesk\Server"

Section "Tesk"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${BIN}/tesknode.exe"
  File "${BIN}/vantry.exe"
  File "${BIN}/vornd.exe"
  File "${BIN}/tesk_newnode.exe"
  File "${BIN}/tesk_help.txt"
  SetOutPath "$INSTDIR\web"
  File "${SRC}/vantry/web/rep_prefix.html"
  File "${SRC}/vantry/web/rep_infix1.html"
  File "${SRC}/vantry/web/rep_infix2.html"
  File "${SRC}/vantry/web/rep_infix3.html"
  File "${SRC}/vantry/web/rep_postfix.html"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; vantry reads its page pieces from the folder it runs in; an operator's
  ; own pieces there are kept.
  CreateDirectory "${SERVER_DATA}"
  SetOutPath "${DATA}"
  SetOverwrite off
  File "${SRC}/vantry/web/rep_prefix.html"
  File "${SRC}/vantry/web/rep_infix1.html"
  File "${SRC}/vantry/web/rep_infix2.html"
  File "${SRC}/vantry/web/rep_infix3.html"
  File "${SRC}/vantry/web/rep_postfix.html"
  SetOverwrite on

  ; A shortcut starts its program in the output folder of the moment.
  CreateDirectory "$SMPROGRAMS\Tesk"
  SetOutPath "${DATA}"
  CreateShortCut "$SMPROGRAMS\Tesk\Tesk Node.lnk" "$INSTDIR\tesknode.exe"
  CreateShortCut "$SMPROGRAMS\Tesk\Vantry.lnk" "$INSTDIR\vantry.exe"
  SetOutPath "${SERVER_DATA}"
  CreateShortCut "$SMPROGRAMS\Tesk\Vorn Server (stand-in).lnk" "$INSTDIR\vornd.exe"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Tesk\Uninstall Tesk.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "Software\Tesk" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "Tesk"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "Tesk"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\tesknode.exe"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there, by name: a folder that still holds
; anything else (a file the user left) stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tesk\Tesk Node.lnk"
  Delete "$SMPROGRAMS\Tesk\Vantry.lnk"
  Delete "$SMPROGRAMS\Tesk\Vorn Server (stand-in).lnk"
  Delete "$SMPROGRAMS\Tesk\Uninstall Tesk.lnk"
  RMDir "$SMPROGRAMS\Tesk"

  Delete "$INSTDIR\tesknode.exe"
  Delete "$INSTDIR\vantry.exe"
  Delete "$INSTDIR\vornd.exe"
  Delete "$INSTDIR\tesk_newnode.exe"
  Delete "$INSTDIR\tesk_help.txt"
  Delete "$INSTDIR\web\rep_prefix.html"
  Delete "$INSTDIR\web\rep_infix1.html"
  Delete "$INSTDIR\web\rep_infix2.html"
  Delete "$INSTDIR\web\rep_infix3.html"
  Delete "$INSTDIR\web\rep_postfix.html"
  RMDir "$INSTDIR\web"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKCU "${UNINST_KEY}"
  DeleteRegKey HKCU "Software\Tesk"
SectionEnd
