; Tavilon's installer: for the signed-in user alone, no administrator
; rights, into Programs under Local AppData, with a Start-menu shortcut and
; an uninstaller that Windows lists. /S installs or uninstalls silently.
;   makensis -DVERSION=1.0.0 -DSTAGE=folder -DOUTFILE=setup.exe tavilon.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavilon"

Name "Tavilon ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tavilon"
Icon "${STAGE}\..\tavilon.ico"
UninstallIcon "${STAGE}\..\tavilon.ico"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tavilon"
VIAddVersionKey "CompanyName" "Kestrum"
VIAddVersionKey "FileDescription" "Tavilon installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 Kestrum"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Tavilon.lnk" "$INSTDIR\tavilon.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavilon"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kestrum"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavilon.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\Tavilon.lnk"
    ; The tools folder holds what the user put there; it goes too, as it
    ; lives inside the program's folder.
    RMDir /r "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
