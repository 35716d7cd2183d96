; The Windows installer: the editor and valdrune-save for the current user
; only, so that it needs no administrator rights, under
; %LOCALAPPDATA%\Programs\valdrune-editor, with a Start-menu shortcut and an
; uninstaller that Windows lists under Apps. Built by tools/windows/package.sh:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> installer.nsi
; Silent install: setup.exe /S [/D=<folder>]; silent uninstall: uninstall.exe /S.
; Neither replaces nor removes anything while the editor runs: they ask the
; player to close it, and silent they exit with 2.
; An update goes into the folder of the installed one; the backups of
; replaced saves, in the data folder, are never touched.

; A 64-bit installer for the 64-bit programs: it also runs where a Windows
; (or wine) has no 32-bit subsystem.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define APP_NAME "Valdrune存档修改器"
!define APP_KEY "valdrune-editor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_KEY}"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
!define ENVIRONMENT_KEY "Environment"
; The running editor's mark.
!define RUNNING_MUTEX "Local\valdrune-editor.running"
; PATH is edited only when NSIS's strings hold it whole, with room to spare.
!define PATH_ROOM 260

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_KEY}"
InstallDirRegKey HKCU "Software\${APP_KEY}" "InstallDir"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Valdrune save editor developers"

!define MUI_ICON "${STAGE}\valdrune-editor.ico"
!define MUI_UNICON "${STAGE}\valdrune-editor.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\valdrune-editor.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Stops, changing nothing, while the editor runs: it holds the named mutex
; RUNNING_MUTEX (ui/Startup.cpp) for as long as it runs, and a running
; program could be neither replaced nor removed. Asks the player to close it;
; silent, or when the player cancels, exits with 2.
!macro CHECK_NOT_RUNNING PREFIX
Function ${PREFIX}CheckNotRunning
    Push $0
    retry:
    ; SYNCHRONIZE, the least access that opens it.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${APP_NAME}正在运行。$\r$\n请先关闭它，然后点“重试”；点“取消”则不做任何更改。" \
            /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
    ${EndIf}
    Pop $0
FunctionEnd
!macroend
!insertmacro CHECK_NOT_RUNNING ""
!insertmacro CHECK_NOT_RUNNING "un."

Function .onInit
    Call CheckNotRunning
FunctionEnd

Function un.onInit
    Call un.CheckNotRunning
FunctionEnd

; The user's PATH ($R0) as NSIS read it; empty, with the error flag set, when
; it is too long for NSIS's strings to edit without cutting it.
!macro READ_PATH
    ReadRegStr $R0 HKCU "${ENVIRONMENT_KEY}" "Path"
    ClearErrors ; no PATH of the user's own yet is an empty one
    StrLen $R1 $R0
    IntOp $R1 $R1 + ${PATH_ROOM}
    ${If} $R1 > ${NSIS_MAX_STRLEN}
        StrCpy $R0 ""
        SetErrors
    ${EndIf}
!macroend

; The user's PATH without the entries that name $INSTDIR, in $R4.
!macro PATH_WITHOUT_INSTDIR
    StrCpy $R4 ""
    StrCpy $R5 0 ; entries kept so far
    ${DoWhile} $R0 != ""
        StrCpy $R2 0
        ${Do}
            StrCpy $R3 $R0 1 $R2
            ${IfThen} $R3 == "" ${|} ${ExitDo} ${|}
            ${IfThen} $R3 == ";" ${|} ${ExitDo} ${|}
            IntOp $R2 $R2 + 1
        ${Loop}
        StrCpy $R3 $R0 $R2
        IntOp $R2 $R2 + 1
        StrCpy $R0 $R0 "" $R2
        ${If} $R3 != "$INSTDIR"
        ${AndIf} $R3 != "$INSTDIR\"
            ${If} $R5 > 0
                StrCpy $R4 "$R4;"
            ${EndIf}
            StrCpy $R4 "$R4$R3"
            IntOp $R5 $R5 + 1
        ${EndIf}
    ${Loop}
!macroend

; Puts the install folder on the user's PATH, so that a new console finds
; valdrune-save; tells the running programs that the environment changed.
Function AddToPath
    !insertmacro READ_PATH
    ${If} ${Errors}
        DetailPrint "PATH is too long to add $INSTDIR to it"
        Return
    ${EndIf}
    !insertmacro PATH_WITHOUT_INSTDIR
    ${If} $R4 == ""
        StrCpy $R4 "$INSTDIR"
    ${Else}
        StrCpy $R4 "$R4;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $R4
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function un.RemoveFromPath
    !insertmacro READ_PATH
    ${If} ${Errors}
        Return
    ${EndIf}
    !insertmacro PATH_WITHOUT_INSTDIR
    ${If} $R4 == ""
        DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
    ${Else}
        WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $R4
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section
    SetShellVarContext current
    ; The folder may have been changed on the directory page.
    Call CheckNotRunning
    SetOutPath "$INSTDIR"
    File "${STAGE}\valdrune-editor.exe"
    File "${STAGE}\valdrune-save.exe"
    File "${STAGE}\README.txt"
!ifdef LICENSE
    File "${STAGE}\LICENSE.txt"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\valdrune-editor.exe" "" "$INSTDIR\valdrune-editor.exe" 0

    WriteRegStr HKCU "Software\${APP_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Valdrune save editor developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\valdrune-editor.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; The size Apps shows, in KiB.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    Call AddToPath
SectionEnd

; Removes only what the installer put there: a folder the user chose keeps
; every other file in it, and the backups of replaced saves in the data
; folder stay.
Section "Uninstall"
    SetShellVarContext current
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\valdrune-editor.exe"
    Delete "$INSTDIR\valdrune-save.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Call un.RemoveFromPath
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\${APP_KEY}"
SectionEnd
