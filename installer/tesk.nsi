; The Windows installer of Tesk: the node, vantry, the stand-in Vorn server
; and tesk_newnode, the help text and vantry's page pieces, with Start-menu
; entries and an uninstaller registered with the system.
;
; It installs for the user who runs it, needing no administrator: the
; programs go to %LOCALAPPDATA%\Programs\Tesk, and everything the programs
; write lives in the user's Documents\Tesk (the node, vantry) and
; Documents\Tesk\Server (the stand-in server), the folders the Start-menu
; entries start them in.
;
; It never replaces a file it did not put there: the program folder keeps
; a list of the files this installer wrote (tesk-installed.txt), and a
; folder holding a file of one of its names that the list does not name
; (another program's uninstall.exe, the user's own tesk_help.txt) is
; refused: the folder page says so and stays, a silent install ends with
; exit code 3 and a line in %TEMP%\tesk-setup.log. A folder an installer
; of an earlier version (without the list) was registered in counts as its
; own. The uninstaller removes only the files that list names, so no data
; file, mint file, Reputations.txt, vornd.db or file of another program is
; ever lost to it.
;
; Built by the Windows build (installer/CMakeLists.txt), which passes
; VERSION (the node's version resource, "1.0.0.0"), BIN (the folder of the
; built programs), SRC (the source tree) and OUTFILE.

Unicode true
!include LogicLib.nsh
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
!define OWN_LIST "tesk-installed.txt"
!define SETUP_LOG "$TEMP\tesk-setup.log"
!define REFUSED_EXIT 3

; The files this installer writes into the program folder, each as
; (source, name in the folder), given to the macro named: the check, the
; list, the copy and the removal all name the same files.
!macro OWN_FILES DO
  !insertmacro ${DO} "${BIN}/tesknode.exe" "tesknode.exe"
  !insertmacro ${DO} "${BIN}/vantry.exe" "vantry.exe"
  !insertmacro ${DO} "${BIN}/vornd.exe" "vornd.exe"
  !insertmacro ${DO} "${BIN}/tesk_newnode.exe" "tesk_newnode.exe"
  !insertmacro ${DO} "${BIN}/tesk_help.txt" "tesk_help.txt"
  !insertmacro ${DO} "${SRC}/vantry/web/rep_prefix.html" "web\rep_prefix.html"
  !insertmacro ${DO} "${SRC}/vantry/web/rep_infix1.html" "web\rep_infix1.html"
  !insertmacro ${DO} "${SRC}/vantry/web/rep_infix2.html" "web\rep_infix2.html"
  !insertmacro ${DO} "${SRC}/vantry/web/rep_infix3.html" "web\rep_infix3.html"
  !insertmacro ${DO} "${SRC}/vantry/web/rep_postfix.html" "web\rep_postfix.html"
  !insertmacro ${DO} "" "uninstall.exe"
!macroend

; $R1 = "1" when the program folder's list names $R0 (one name a line).
!macro LISTED_FUNCTION PREFIX
Function ${PREFIX}listed
  StrCpy $R1 ""
  ClearErrors
  FileOpen $R2 "$INSTDIR\${OWN_LIST}" r
  ${IfNot} ${Errors}
    ${Do}
      FileRead $R2 $R3
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      StrCpy $R3 $R3 -2
      ${If} $R3 == $R0
        StrCpy $R1 "1"
        ${Break}
      ${EndIf}
    ${Loop}
    FileClose $R2
  ${EndIf}
FunctionEnd
!macroend
!insertmacro LISTED_FUNCTION ""
!insertmacro LISTED_FUNCTION "un."

!macro CHECK_OWN SOURCE NAME
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    StrCpy $R0 "${NAME}"
    Call listed
    ${If} $R1 != "1"
      StrCpy $R9 "${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

; $R9 = the first file of the installer's names in $INSTDIR that it did
; not put there, or "".
Function find_foreign
  StrCpy $R9 ""
  ${IfNot} ${FileExists} "$INSTDIR\${OWN_LIST}"
    ReadRegStr $R8 HKCU "Software\Tesk" "InstallDir"
    ${If} $R8 != ""
    ${AndIf} $R8 == $INSTDIR
      Return
    ${EndIf}
  ${EndIf}
  !insertmacro OWN_FILES CHECK_OWN
FunctionEnd

Function log_line
  FileOpen $R2 "${SETUP_LOG}" a
  FileSeek $R2 0 END
  FileWrite $R2 "$R0$\r$\n"
  FileClose $R2
FunctionEnd

; Silent: a refused folder ends the installer before anything is written.
Function .onInit
  ${If} ${Silent}
    Call find_foreign
    ${If} $R9 != ""
      StrCpy $R0 "Tesk setup: refused $INSTDIR: it holds $R9, which this installer did not put there"
      Call log_line
      SetErrorLevel ${REFUSED_EXIT}
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

; The folder page: a refused folder is said why and the page stays.
Function folder_leave
  Call find_foreign
  ${If} $R9 != ""
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR already holds $R9, which this installer did not put there.$\r$\n$\r$\nChoose another folder: Tesk never replaces another program's files or yours."
    Abort
  ${EndIf}
FunctionEnd

!macro LIST_OWN SOURCE NAME
  FileWrite $R7 "${NAME}$\r$\n"
!macroend

!macro INSTALL_OWN SOURCE NAME
  !if "${SOURCE}" != ""
    File "/oname=${NAME}" "${SOURCE}"
  !endif
!macroend

!macro REMOVE_OWN SOURCE NAME
  StrCpy $R0 "${NAME}"
  Call un.listed
  ${If} $R1 == "1"
    Delete "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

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

Page directory "" "" folder_leave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The user's own folders: the Start-menu entries start the programs there.
!define DATA "$DOCUMENTS\Tesk"
!define SERVER_DATA "$DOCUMENTS\Tesk\Server"

Section "Tesk"
  SetShellVarContext current
  ; The list first: each name in it was checked to be free or ours, so an
  ; install that stops half-way still leaves the uninstaller its files.
  CreateDirectory "$INSTDIR\web"
  SetOutPath "$INSTDIR"
  FileOpen $R7 "$INSTDIR\${OWN_LIST}" w
  !insertmacro OWN_FILES LIST_OWN
  FileClose $R7
  !insertmacro OWN_FILES INSTALL_OWN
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

; Only what the installer put there, by its list: a folder that still
; holds anything else (a file the user left) stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tesk\Tesk Node.lnk"
  Delete "$SMPROGRAMS\Tesk\Vantry.lnk"
  Delete "$SMPROGRAMS\Tesk\Vorn Server (stand-in).lnk"
  Delete "$SMPROGRAMS\Tesk\Uninstall Tesk.lnk"
  RMDir "$SMPROGRAMS\Tesk"

  !insertmacro OWN_FILES REMOVE_OWN
  Delete "$INSTDIR\${OWN_LIST}"
  RMDir "$INSTDIR\web"
  RMDir "$INSTDIR"

  DeleteRegKey HKCU "${UNINST_KEY}"
  DeleteRegKey HKCU "Software\Tesk"
SectionEnd
