; Tavilon's installer: for the signed-in user alone, no administrator
; rights, into Programs under Local AppData, with a Start-menu shortcut and
; an uninstaller that Windows lists. /S installs or uninstalls silently;
; a silent downgrade needs /ALLOWDOWNGRADE as well.
;   makensis -DVERSION=1.0.0 -DCOPYRIGHT=text -DSTAGE=folder -DFILES=files.nsh
;            -DSIZE_KB=n -DOUTFILE=setup.exe [-DSIGN=sign-windows.sh] tavilon.nsi
; FILES, made from the staged folder, names every file the installer writes,
; so that the uninstaller removes those and nothing of the user's. The
; install keeps that list in its folder, and an upgrade, which goes into the
; installed folder, removes what the list of the version before it holds and
; it does not ship, but for the tools and their licences (see RemoveListed).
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
!include FileFunc.nsh
!include WordFunc.nsh
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavilon"
; Tavilon holds a mutex of this name while it runs.
!define RUNNING_MUTEX "Local\Kestrum.Tavilon.Running"
!define SYNCHRONIZE 0x00100000
; What a run that stopped, having changed nothing, exits with: Tavilon
; runs, or a silent downgrade was not allowed.
!define EXIT_STOPPED 2
!define EXIT_DOWNGRADE 3
; The files that the installs into this folder put there, one a line.
!define FILE_LIST "installed-files.txt"
; What Tavilon's fetch put into the tools folder, one path a line in that
; folder's terms, in UTF-8: the fetch's own, which setup leaves alone and
; the uninstaller removes.
!define FETCHED_LIST "tools\fetched.txt"

; Set when Tavilon is installed already: this setup upgrades that folder,
; or installs the same version there again, or an older one.
Var upgrade
Var installedVersion
; "upgrade", "reinstall" or "downgrade"
Var change

Name "Tavilon ${VERSION}"
BrandingText "Tavilon ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tavilon"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tavilon"
VIAddVersionKey "CompanyName" "Kestrum"
VIAddVersionKey "FileDescription" "Tavilon installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${STAGE}\..\tavilon.ico"
!define MUI_UNICON "${STAGE}\..\tavilon.ico"
; Drawn for 100 %, and replaced before each page by the one drawn for the
; screen's scale (side-125.bmp ...), which is then fitted to the height of
; its place without changing its proportions.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}\..\side-100.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${STAGE}\..\side-100.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_WELCOMEPAGE_TEXT "Tavilon downloads videos, or only their sound, from the \
    video sites that yt-dlp knows: paste a link, choose a folder and a format, and press \
    Download.$\r$\n$\r$\nSetup installs it for you alone, with no administrator \
    rights.$\r$\n$\r$\n$_CLICK"
!define MUI_ABORTWARNING
; The installer runs as the user, and so does Tavilon started from here.
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavilon.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Tavilon"
!define MUI_PAGE_CUSTOMFUNCTION_PRE PickSidePicture
!define MUI_PAGE_CUSTOMFUNCTION_SHOW SayWhatChanges
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ConfirmDowngrade
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE PickSidePicture
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE un.PickSidePicture
!define MUI_FINISHPAGE_TEXT "Tavilon has been uninstalled from your computer, with the tools \
    it fetched.$\r$\n$\r$\nYour settings stay, so that a Tavilon you install again finds them, \
    and so do your downloads and files of your own in its folder.$\r$\n$\r$\nClick Finish to \
    close this wizard."
!insertmacro MUI_UNPAGE_FINISH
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

; The list kept with the install, read line by line with $R0 to $R9. It
; lies in a folder the user can write to, so a line that could name a file
; outside that folder, or several files, is passed over.
!macro FILE_LIST_FUNCTIONS UN
; The next file of the list open in $R0, in $R1; "" at its end.
Function ${UN}NextListed
    ${Do}
        ClearErrors
        FileReadUTF16LE $R0 $R1
        ${If} ${Errors}
            StrCpy $R1 ""
            Return
        ${EndIf}
        ${Do}
            StrCpy $R8 $R1 1 -1
            ${If} $R8 != "$\r"
            ${AndIf} $R8 != "$\n"
                ${ExitDo}
            ${EndIf}
            StrCpy $R1 $R1 -1
        ${Loop}
        Call ${UN}IsInstalledPath
        ${If} $R9 == 1
            Return
        ${EndIf}
    ${Loop}
FunctionEnd

; $R9 is 1 when $R1 is a path inside the install folder with no wildcard.
Function ${UN}IsInstalledPath
    StrCpy $R9 ""
    StrCpy $R8 $R1 1
    ${If} $R8 == ""
    ${OrIf} $R8 == "\"
        Return
    ${EndIf}
    StrCpy $R7 0
    ${Do}
        StrCpy $R8 $R1 2 $R7
        ${If} $R8 == ""
            StrCpy $R9 1
            Return
        ${EndIf}
        ${If} $R8 == ".."
            Return
        ${EndIf}
        StrCpy $R8 $R8 1
        ${If} $R8 == ":"
        ${OrIf} $R8 == "/"
        ${OrIf} $R8 == "*"
        ${OrIf} $R8 == "?"
            Return
        ${EndIf}
        IntOp $R7 $R7 + 1
    ${Loop}
FunctionEnd

; Removes each folder above the file $R1 that is left empty, up to the
; install folder.
Function ${UN}RemoveEmptyFolders
    StrCpy $R6 $R1
    ${Do}
        StrLen $R7 $R6
        ${Do}
            IntOp $R7 $R7 - 1
            ${If} $R7 <= 0
                Return
            ${EndIf}
            StrCpy $R8 $R6 1 $R7
        ${LoopUntil} $R8 == "\"
        StrCpy $R6 $R6 $R7
        RMDir "$INSTDIR\$R6"
    ${Loop}
FunctionEnd

; Removes the listed files, and the folders they leave empty; the
; installer keeps those that this version ships, and every tool with its
; licence: yt-dlp -U may have updated one, and a setup without tools
; would leave the install without any. A file that stays sets $R5, and in
; the installer goes into the new list, open in $R2, so that the
; uninstaller still knows it.
Function ${UN}RemoveListed
    ClearErrors
    FileOpen $R0 "$INSTDIR\${FILE_LIST}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    ${Do}
        Call ${UN}NextListed
        ${If} $R1 == ""
            ${ExitDo}
        ${EndIf}
        !if "${UN}" == ""
            !insertmacro JUMP_IF_SHIPPED $R1 next
            StrCpy $R8 $R1 6
            StrCpy $R7 $R1 15
            ${If} $R8 == "tools\"
            ${OrIf} $R7 == "LICENSES\tools\"
                FileWriteUTF16LE $R2 "$R1$\r$\n"
                Goto next
            ${EndIf}
        !endif
        Delete "$INSTDIR\$R1"
        ${If} ${FileExists} "$INSTDIR\$R1"
            StrCpy $R5 1
            !if "${UN}" == ""
                FileWriteUTF16LE $R2 "$R1$\r$\n"
            !endif
        ${Else}
            Call ${UN}RemoveEmptyFolders
        ${EndIf}
        !if "${UN}" == ""
          next:
        !endif
    ${Loop}
    FileClose $R0
FunctionEnd
!macroend
!insertmacro FILE_LIST_FUNCTIONS ""
!insertmacro FILE_LIST_FUNCTIONS "un."

; The fetch's list, read with $R1, $R3, $R4 and $R7 to $R9; the fetch
; names only files of ASCII names. It lies in the tools folder, so a line
; that could name a file outside it is passed over, as above.
!macro FETCHED_LIST_FUNCTIONS UN
; Opens the list in $R3, past a byte order mark; sets the error flag when
; there is none.
Function ${UN}OpenFetched
    ClearErrors
    FileOpen $R3 "$INSTDIR\${FETCHED_LIST}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    FileReadByte $R3 $R4
    FileReadByte $R3 $R7
    FileReadByte $R3 $R8
    ${If} "$R4 $R7 $R8" != "239 187 191"
        FileSeek $R3 0 SET
    ${EndIf}
    ClearErrors
FunctionEnd

; The next file of the list open in $R3, in the install folder's terms,
; in $R1; "" at its end.
Function ${UN}NextFetched
    ${Do}
        ClearErrors
        FileRead $R3 $R1
        ${If} ${Errors}
            StrCpy $R1 ""
            Return
        ${EndIf}
        ${Do}
            StrCpy $R8 $R1 1 -1
            ${If} $R8 != "$\r"
            ${AndIf} $R8 != "$\n"
                ${ExitDo}
            ${EndIf}
            StrCpy $R1 $R1 -1
        ${Loop}
        ${WordReplace} $R1 "/" "\" "+" $R1
        Call ${UN}IsInstalledPath
        ${If} $R9 == 1
            StrCpy $R1 "tools\$R1"
            Return
        ${EndIf}
    ${Loop}
FunctionEnd
!macroend
!insertmacro FETCHED_LIST_FUNCTIONS "un."
; A setup without tools of its own needs none of this.
!ifdef BUNDLES_TOOLS
!insertmacro FETCHED_LIST_FUNCTIONS ""

; $R9 is 1 when the fetch put in place the file of the install folder on
; the stack, which it pops: setup puts no copy of its own over it.
Function IsFetched
    Exch $R6
    Push $R1
    StrCpy $R9 ""
    Call OpenFetched
    ${IfNot} ${Errors}
        ${Do}
            Call NextFetched
            ${If} $R1 == ""
                ${ExitDo}
            ${EndIf}
            ${If} $R1 == $R6
                StrCpy $R9 1
                ${ExitDo}
            ${EndIf}
        ${Loop}
        FileClose $R3
    ${EndIf}
    Pop $R1
    Pop $R6
FunctionEnd
!endif

; Removes what the fetch put in place, and the folders that leaves empty;
; a file that stays sets $R5. The list goes only once all it names has.
Function un.RemoveFetched
    Call un.OpenFetched
    ${If} ${Errors}
        Return
    ${EndIf}
    StrCpy $R4 ""
    ${Do}
        Call un.NextFetched
        ${If} $R1 == ""
            ${ExitDo}
        ${EndIf}
        ${If} ${FileExists} "$INSTDIR\$R1\*.*"
            RMDir "$INSTDIR\$R1"
        ${Else}
            Delete "$INSTDIR\$R1"
        ${EndIf}
        ${If} ${FileExists} "$INSTDIR\$R1"
        ${AndIfNot} ${FileExists} "$INSTDIR\$R1\*.*"
            StrCpy $R4 1
        ${Else}
            Call un.RemoveEmptyFolders
        ${EndIf}
    ${Loop}
    FileClose $R3
    ${If} $R4 == ""
        Delete "$INSTDIR\${FETCHED_LIST}"
    ${Else}
        StrCpy $R5 1
    ${EndIf}
FunctionEnd

; An upgrade goes where the installed version is, whatever /D says, and
; offers no other folder: one left behind would keep its files, and its
; uninstaller would remove the Uninstall entry of this one.
; A downgrade is asked for: interactive, on leaving the first page; silent,
; by /ALLOWDOWNGRADE, without which it ends here, having changed nothing.
Function .onInit
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\*.*"
        StrCpy $INSTDIR $0
        StrCpy $upgrade 1
        ReadRegStr $installedVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
        StrCpy $change upgrade
        ${If} $installedVersion != ""
            ${VersionCompare} "${VERSION}" "$installedVersion" $1
            ${If} $1 == 0
                StrCpy $change reinstall
            ${ElseIf} $1 == 2
                StrCpy $change downgrade
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $change == downgrade
    ${AndIf} ${Silent}
        ${GetParameters} $1
        ClearErrors
        ${GetOptions} $1 "/ALLOWDOWNGRADE" $2
        ${If} ${Errors}
            SetErrorLevel ${EXIT_DOWNGRADE}
            Quit
        ${EndIf}
    ${EndIf}
    Call WaitUntilClosed
FunctionEnd

; Set as the page shows, when $_CLICK holds the text of its Next button.
Function SayWhatChanges
    ${If} $change == upgrade
        StrCpy $0 "Setup will upgrade it there to version ${VERSION}."
    ${ElseIf} $change == reinstall
        StrCpy $0 "Setup will install the same version there again."
    ${ElseIf} $change == downgrade
        StrCpy $0 "This setup holds an older version, ${VERSION}: Setup will downgrade Tavilon \
            there to it, once you confirm."
    ${Else}
        Return
    ${EndIf}
    ${If} $installedVersion == ""
        StrCpy $1 "Tavilon"
    ${Else}
        StrCpy $1 "Tavilon $installedVersion"
    ${EndIf}
    SendMessage $mui.WelcomePage.Text ${WM_SETTEXT} 0 "STR:$1 is installed in:$\r$\n$\r$\n\
        $INSTDIR$\r$\n$\r$\n$0 Your settings, and files of your own in that folder, stay as \
        they are.$\r$\n$\r$\n$_CLICK"
FunctionEnd

Function ConfirmDowngrade
    ${If} $change == downgrade
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
            "Replace Tavilon $installedVersion with the older version ${VERSION}?" IDYES +2
        Abort
    ${EndIf}
FunctionEnd

; The side picture drawn for the screen's scale, or the next larger one, so
; that fitting it to its place only ever shrinks it a little.
!macro SIDE_PICTURE UN
Function ${UN}PickSidePicture
    System::Call 'user32::GetDC(p0)p.r1'
    System::Call 'gdi32::GetDeviceCaps(pr1, i 88)i.r0' ; LOGPIXELSX
    System::Call 'user32::ReleaseDC(p0, pr1)'
    ${If} $0 <= 96
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${STAGE}\..\side-100.bmp"
    ${ElseIf} $0 <= 120
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${STAGE}\..\side-125.bmp"
    ${ElseIf} $0 <= 144
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${STAGE}\..\side-150.bmp"
    ${Else}
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${STAGE}\..\side-200.bmp"
    ${EndIf}
FunctionEnd
!macroend
!insertmacro SIDE_PICTURE ""
!insertmacro SIDE_PICTURE "un."

Function SkipFolderOnUpgrade
    ${If} $upgrade != ""
        Abort
    ${EndIf}
FunctionEnd

Section
    SetShellVarContext current
    ; Again: the user may have started it while the pages were shown.
    Call WaitUntilClosed
    ${If} $change == upgrade
        DetailPrint "Upgrading Tavilon in $INSTDIR to version ${VERSION}"
    ${ElseIf} $change == reinstall
        DetailPrint "Installing Tavilon ${VERSION} in $INSTDIR again"
    ${ElseIf} $change == downgrade
        DetailPrint "Downgrading Tavilon in $INSTDIR from version $installedVersion to ${VERSION}"
    ${EndIf}
    ; The new list takes the place of the old one only once all is in.
    CreateDirectory "$INSTDIR"
    ClearErrors
    FileOpen $R2 "$INSTDIR\${FILE_LIST}.new" w
    ${If} ${Errors}
        Abort "Setup cannot write to $INSTDIR."
    ${EndIf}
    Call RemoveListed
    !insertmacro INSTALL_FILES
    !insertmacro WRITE_FILE_LIST $R2
    FileClose $R2
    Delete "$INSTDIR\${FILE_LIST}"
    Rename "$INSTDIR\${FILE_LIST}.new" "$INSTDIR\${FILE_LIST}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Tavilon.lnk" "$INSTDIR\tavilon.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavilon"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kestrum"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavilon.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    ; In place, so that what runs it gets the uninstall's own exit code: the
    ; usual start hands the work to a copy in %TEMP% and exits with 0 at once.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVESELF" $1
    ${IfNot} ${Errors}
        Call un.RemoveInPlaceUninstaller
        Quit
    ${EndIf}
    Call un.WaitUntilClosed
FunctionEnd

; Started by an uninstall that ran in place, as the last thing it does: its
; uninstall.exe, and so the folder, can go once it has ended.
Function un.RemoveInPlaceUninstaller
    StrCpy $0 50
    ${Do}
        Delete "$INSTDIR\uninstall.exe"
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            ${ExitDo}
        ${EndIf}
        IntOp $0 $0 - 1
        ${If} $0 <= 0
            ${ExitDo}
        ${EndIf}
        Sleep 200
    ${Loop}
    RMDir "$INSTDIR"
FunctionEnd

; Only what the installer wrote goes, and a folder only once it is empty:
; the install folder may be one the user already kept files in, and
; downloads may land there. The settings in the registry stay.
Section "Uninstall"
    SetShellVarContext current
    Call un.WaitUntilClosed
    ClearErrors
    !insertmacro DELETE_FILES
    StrCpy $R5 ""
    ${If} ${Errors}
        StrCpy $R5 1
    ${EndIf}
    ; And what any version before this one installed, and what the fetch
    ; put in the tools folder.
    Call un.RemoveListed
    Call un.RemoveFetched
    ${If} $R5 != ""
        ; Something holds a file: the entry and the uninstaller stay, so
        ; that the uninstall can be run again.
        MessageBox MB_OK|MB_ICONSTOP \
            "Some of Tavilon's files could not be removed. Close what uses them, then uninstall again." \
            /SD IDOK
        SetErrorLevel ${EXIT_STOPPED}
        Quit
    ${EndIf}
    ; What yt-dlp -U leaves of the bundled tool when its own clean-up,
    ; started as it exits, was ended with the rest of the run, and the
    ; download of a cancelled one.
    Delete "$INSTDIR\tools\yt-dlp.exe.old"
    Delete "$INSTDIR\tools\yt-dlp.exe.new"
    Delete "$SMPROGRAMS\Tavilon.lnk"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\${FILE_LIST}"
    Delete "$INSTDIR\${FILE_LIST}.new"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    !insertmacro REMOVE_FOLDERS
    RMDir "$INSTDIR"
    ; The parent of Tavilon's run folders, only when it is empty: a Tavilon
    ; of another folder may be using it.
    RMDir "$TEMP\Tavilon"
    ; Run in place, this uninstall.exe is still there: a copy of it, started
    ; the usual way, removes it once this one has ended.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ${AndIf} "$EXEDIR\$EXEFILE" == "$INSTDIR\uninstall.exe"
        Exec '"$INSTDIR\uninstall.exe" /S /REMOVESELF'
    ${EndIf}
SectionEnd
