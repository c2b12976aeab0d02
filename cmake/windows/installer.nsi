; The installer of a Windows release: cmake/windows-release.py defines the names, the version, the
; icon and the folder of its generated file lists (WORK), and builds it with makensis.
; The 64-bit product's installer is a 64-bit program itself: it runs where the product runs.
!if "${ARCH}" == "x86_64"
    Target amd64-unicode
!else
    Target x86-unicode
!endif
ManifestSupportedOS all
ManifestDPIAware true
; A per-machine installation under Program Files: writing there takes an administrator.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; Identical file data is stored once (each file list is included twice, see below).
SetDatablockOptimize on

!include MUI2.nsh
!include LogicLib.nsh

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
!if "${ARCH}" == "x86_64"
    InstallDir "$PROGRAMFILES64\${INSTALL_FOLDER}"
!else
    InstallDir "$PROGRAMFILES\${INSTALL_FOLDER}"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${INSTALL_FOLDER}"
!define SHORTCUT "${PRODUCT_NAME}.lnk"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY_NAME}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!ifdef SIGN_COMMAND
    ; The uninstaller is signed as it is written into the installer, the installer once written.
    !uninstfinalize '${SIGN_COMMAND}' = 0
    !finalize '${SIGN_COMMAND}' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncherAsPlayer
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Var KeepInstalled

Function .onInit
    SetShellVarContext all
!if "${ARCH}" == "x86_64"
    SetRegView 64
!endif
FunctionEnd

Function un.onInit
    SetShellVarContext all
!if "${ARCH}" == "x86_64"
    SetRegView 64
!endif
FunctionEnd

; An installation the launcher has already patched beyond the installer's game level keeps its
; files: writing the installer's older ones under the newer "SelkaVerInfo.ver" would leave a game
; that claims a level it no longer has, and the launcher would never patch it again. Missing
; files are still written. The levels are 12 digits compared as text, here as two numbers of six
; digits each, a "1" put before them so that a leading 0 is not read as octal.
Function ChooseWhatToKeep
    StrCpy $KeepInstalled 0
!if "${PAYLOAD_VERSION}" != ""
    IfFileExists "$INSTDIR\SelkaVerInfo.ver" 0 done
    FileOpen $0 "$INSTDIR\SelkaVerInfo.ver" r
    FileRead $0 $1 12
    FileClose $0
    StrCpy $2 $1 6
    StrCpy $3 $1 6 6
    StrCpy $4 "${PAYLOAD_VERSION}" 6
    StrCpy $5 "${PAYLOAD_VERSION}" 6 6
    IntCmp "1$2" "1$4" sameHigh done newer
    sameHigh:
    IntCmp "1$3" "1$5" done done newer
    newer:
    StrCpy $KeepInstalled 1
    DetailPrint "The installed game is at level $1, newer than this installer's ${PAYLOAD_VERSION}: its files are kept"
    done:
!endif
FunctionEnd

; The installer runs elevated; the launcher must not (it would start the game elevated too).
; Explorer, the player's own shell, opens the Start-menu shortcut, whose working folder is the game
; folder, with the player's ordinary rights.
Function StartLauncherAsPlayer
    Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\${INSTALL_FOLDER}\${SHORTCUT}"'
FunctionEnd

Section "Install"
    CreateDirectory "$INSTDIR"
    ; The launcher, run by the player without elevation, patches the game folder in place: every
    ; local user (BUILTIN\Users, by its SID so that any language's Windows knows it) may change
    ; the folder and everything below it, now and what is added later.
    nsExec::ExecToLog 'icacls "$INSTDIR" /grant *S-1-5-32-545:(OI)(CI)M'
    Pop $0
    DetailPrint "icacls: $0"
    Call ChooseWhatToKeep
    ${If} $KeepInstalled == 1
        SetOverwrite off
        !include "${WORK}/install-files.nsh"
        SetOverwrite on
    ${Else}
        !include "${WORK}/install-files.nsh"
    ${EndIf}

    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; The launcher names every file relative to its working folder: the shortcuts start it there.
    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\${INSTALL_FOLDER}"
    CreateShortcut "$SMPROGRAMS\${INSTALL_FOLDER}\${SHORTCUT}" "$INSTDIR\Tolvane.exe"
    CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\Tolvane.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tolvane.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; What the installer wrote goes; what the player or the launcher added (saves, screenshots, logs,
; the player's choices, patched-in files) stays, and with it the folders that hold it.
Section "Uninstall"
    !include "${WORK}/remove-files.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$DESKTOP\${SHORTCUT}"
    Delete "$SMPROGRAMS\${INSTALL_FOLDER}\${SHORTCUT}"
    RMDir "$SMPROGRAMS\${INSTALL_FOLDER}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
