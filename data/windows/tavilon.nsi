; Tavilon's installer: for the signed-in user alone, no administrator
; rights, into Programs under Local AppData, with a Start-menu shortcut and
; an uninstaller that Windows lists. /S installs or uninstalls silently.
;   makensis -DVERSION=1.0.0 -DCOPYRIGHT=text -DSTAGE=folder -DFILES=files.nsh
;            -DSIZE_KB=n -DOUTFILE=setup.exe [-DSIGN=sign-windows.sh] tavilon.nsi
; FILES, made from the staged folder, names every file the installer writes,
; so that the uninstaller removes those and nothing of the user's.
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written stops the install instead of being skipped,
; which in a silent run would leave old files under a new version.
AllowSkipFiles off
!ifdef SIGN
; Signed as it is made, so that the setup carries, and writes, the signed
; uninstaller.
!uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavilon"
; Tavilon holds a mutex of this name while it runs.
!define RUNNING_MUTEX "Local\Kestrum.Tavilon.Running"
!define SYNCHRONIZE 0x00100000
; What a run that stopped, having changed nothing, exits with.
!define EXIT_STOPPED 2

Name "Tavilon ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tavilon"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tavilon"
VIAddVersionKey "CompanyName" "Kestrum"
VIAddVersionKey "FileDescription" "Tavilon installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${STAGE}\..\tavilon.ico"
!define MUI_UNICON "${STAGE}\..\tavilon.ico"
!define MUI_ABORTWARNING
; The installer runs as the user, and so does Tavilon started from here.
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavilon.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Tavilon"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro RUNNING_CHECK UN
; Pushes 1 while Tavilon runs: its mutex is there, or, for a version that
; had none, its tavilon.exe cannot be opened for writing.
Function ${UN}IsRunning
    Push $0
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 != 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $0 1
    ${ElseIf} ${FileExists} "$INSTDIR\tavilon.exe"
        ClearErrors
        FileOpen $0 "$INSTDIR\tavilon.exe" a
        ${If} ${Errors}
            StrCpy $0 1
        ${Else}
            FileClose $0
            StrCpy $0 0
        ${EndIf}
    ${Else}
        StrCpy $0 0
    ${EndIf}
    Exch $0
FunctionEnd

; Returns once Tavilon is not running. Until then it asks the user to close
; it; a silent run, or one the user cancels, ends here with nothing changed.
Function ${UN}WaitUntilClosed
    Push $0
    ${Do}
        Call ${UN}IsRunning
        Pop $0
        ${If} $0 == 0
            Pop $0
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "Tavilon is running. Close it, then press Retry." /SD IDCANCEL IDRETRY retry
        SetErrorLevel ${EXIT_STOPPED}
        Quit
      retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro RUNNING_CHECK ""
!insertmacro RUNNING_CHECK "un."

Function .onInit
    Call WaitUntilClosed
FunctionEnd

Section
    SetShellVarContext current
    ; Again: the user may have started it while the pages were shown.
    Call WaitUntilClosed
    !insertmacro INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Tavilon.lnk" "$INSTDIR\tavilon.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavilon"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kestrum"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavilon.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    Call un.WaitUntilClosed
FunctionEnd

; Only what the installer wrote goes, and a folder only once it is empty:
; the install folder may be one the user already kept files in, and
; downloads may land there. The settings in the registry stay.
Section "Uninstall"
    SetShellVarContext current
    Call un.WaitUntilClosed
    ClearErrors
    !insertmacro DELETE_FILES
    ${If} ${Errors}
        ; Something holds a file: the entry and the uninstaller stay, so
        ; that the uninstall can be run again.
        MessageBox MB_OK|MB_ICONSTOP \
            "Some of Tavilon's files could not be removed. Close what uses them, then uninstall again." \
            /SD IDOK
        SetErrorLevel ${EXIT_STOPPED}
        Quit
    ${EndIf}
    ; What yt-dlp -U leaves of the bundled tool when its own clean-up,
    ; started as it exits, was ended with the rest of the run.
    Delete "$INSTDIR\tools\yt-dlp.exe.old"
    Delete "$SMPROGRAMS\Tavilon.lnk"
    Delete "$INSTDIR\uninstall.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    !insertmacro REMOVE_FOLDERS
    RMDir "$INSTDIR"
SectionEnd
