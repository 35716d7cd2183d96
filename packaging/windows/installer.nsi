; The Windows installer: the editor and valdrune-save for the current user
; only, so that it needs no administrator rights, under
; %LOCALAPPDATA%\Programs\<application id>, with a Start-menu shortcut, the
; editor offered in 打开方式 for .data files, the folder on the user's PATH and
; an uninstaller that Windows lists under Apps. Built by
; tools/windows/package.sh:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> installer.nsi
; The stage holds names.nsh, which defines the program's display name APP_NAME
; and its application id APP_KEY as CMakeLists.txt names them.
; Silent install: setup.exe /S [/D=<folder>]; silent uninstall: uninstall.exe /S.
; Neither replaces nor removes anything while the editor runs: they ask the
; player to close it, and silent they exit with 2.
; Exit status 3: installed (or uninstalled), but the user's PATH could not be
; changed and is as it was; the message box, silent not shown, says what to type.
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
!include /CHARSET=UTF8 "${STAGE}/names.nsh"

!define EDITOR_PROGRAM "valdrune-editor.exe"
!define USER_PATH_PROGRAM "valdrune-user-path.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_KEY}"
; Where the install folder is kept for an update, and the PATH entry's note.
!define RECORD_KEY "Software\${APP_KEY}"
; The editor among the programs that 打开方式 offers for a .data file; it
; claims no file type.
!define APPLICATION_KEY "Software\Classes\Applications\${EDITOR_PROGRAM}"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
; The running editor's mark.
!define RUNNING_MUTEX "Local\valdrune-editor.running"
!define EXIT_PATH_UNCHANGED 3
; SHCNE_ASSOCCHANGED: Explorer reads the programs for a file type again.
!define SHCNE_ASSOCCHANGED 0x08000000

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_KEY}"
InstallDirRegKey HKCU "${RECORD_KEY}" "InstallDir"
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
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EDITOR_PROGRAM}"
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

; The user's PATH is edited by a program of our own (UserPathMain.cpp) through
; the registry API: NSIS's strings hold 1024 characters, a PATH up to 32766
; characters (the registry value more), and one read into them would be cut. It adds the folder once, keeps
; every other entry and the value's type, notes the entry it added under
; RECORD_KEY, and takes out exactly that entry again.
!macro USER_PATH COMMAND ARGUMENTS
    InitPluginsDir
    SetOutPath "$PLUGINSDIR"
    File "${STAGE}\${USER_PATH_PROGRAM}"
    ClearErrors
    ExecWait '"$PLUGINSDIR\${USER_PATH_PROGRAM}" ${COMMAND} ${ARGUMENTS}' $0
    ${If} ${Errors}
        StrCpy $0 1
    ${EndIf}
!macroend

; Puts the install folder on the user's PATH, so that a new console finds
; valdrune-save. When it cannot, PATH stays as it was and the player is told
; what to type instead, and the installer exits with 3.
Function AddToPath
    Push $0
    !insertmacro USER_PATH add '"$INSTDIR" "${RECORD_KEY}"'
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            `无法把 $INSTDIR 加入当前用户的 PATH，PATH 没有改动。$\r$\n$\r$\n要在命令提示符中运行 valdrune-save，请输入它的完整路径，例如：$\r$\n"$INSTDIR\valdrune-save.exe" --help$\r$\n$\r$\n或者在“编辑帐户的环境变量”中把这个文件夹加入 Path。` \
            /SD IDOK
        SetErrorLevel ${EXIT_PATH_UNCHANGED}
    ${EndIf}
    Pop $0
FunctionEnd

Function un.RemoveFromPath
    Push $0
    !insertmacro USER_PATH remove '"${RECORD_KEY}"'
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            `无法从当前用户的 PATH 中去掉 $INSTDIR，PATH 没有改动。$\r$\n请在“编辑帐户的环境变量”中把这一项从 Path 中删除。` \
            /SD IDOK
        SetErrorLevel ${EXIT_PATH_UNCHANGED}
    ${EndIf}
    Pop $0
FunctionEnd

Section
    SetShellVarContext current
    ; The folder may have been changed on the directory page.
    Call CheckNotRunning
    SetOutPath "$INSTDIR"
    File "${STAGE}\${EDITOR_PROGRAM}"
    File "${STAGE}\valdrune-save.exe"
    File "${STAGE}\README.txt"
!ifdef LICENSE
    File "${STAGE}\LICENSE.txt"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EDITOR_PROGRAM}" "" "$INSTDIR\${EDITOR_PROGRAM}" 0

    WriteRegStr HKCU "${RECORD_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Valdrune save editor developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EDITOR_PROGRAM}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; The size Apps shows, in KiB.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; Written anew, so that an update leaves no value of an older one.
    DeleteRegKey HKCU "${APPLICATION_KEY}"
    WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "${APP_NAME}"
    WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" ".data" ""
    WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${EDITOR_PROGRAM}" "%1"'
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'

    Call AddToPath
SectionEnd

; Removes only what the installer put there: a folder the user chose keeps
; every other file in it, and the backups of replaced saves in the data
; folder stay.
Section "Uninstall"
    SetShellVarContext current
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\${EDITOR_PROGRAM}"
    Delete "$INSTDIR\valdrune-save.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Call un.RemoveFromPath
    DeleteRegKey HKCU "${APPLICATION_KEY}"
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; After the PATH entry is out: its note is kept here.
    DeleteRegKey HKCU "${RECORD_KEY}"
SectionEnd
