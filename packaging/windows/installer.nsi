; The Windows installer of Tavernik Skarnel (64-bit), made by scripts/package-windows.sh:
;   makensis -DVERSION=<release> -DSTAGE=<folder> -DOUTFILE=<installer.exe> -DINSTALLED_KB=<n> installer.nsi
; STAGE holds what is installed, as the portable zip holds it: "Tavernik Skarnel.vst3"
; (the VST3 bundle), "Tavernik Skarnel.exe" (the Standalone program), skarnel-render.exe,
; LICENSE.txt and README.txt. The version is the release's (CMakeLists.txt), passed in.
; /S installs and uninstalls without a window.

!ifndef VERSION | STAGE | OUTFILE | INSTALLED_KB
    !error "VERSION, STAGE, OUTFILE and INSTALLED_KB must be defined (-D)"
!endif

!define PRODUCT "Tavernik Skarnel"
!define COMPANY "Tavernik"
!define STANDALONE "${PRODUCT}.exe"
!define BUNDLE "${PRODUCT}.vst3"
!define UNINSTALLER "Uninstall ${PRODUCT}.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavernikSkarnel"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Target amd64-unicode
SetCompressor /SOLID lzma
; The files keep the times they have in STAGE, which the packaging script sets to
; SOURCE_DATE_EPOCH: the same installer from the same sources.
SetDateSave on
RequestExecutionLevel admin
ManifestDPIAware true

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "GNU General Public License, version 3"

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The 64-bit registry and folders, for every user of the machine.
!macro UseMachineWideLocations
    SetRegView 64
    SetShellVarContext all
!macroend

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    !insertmacro UseMachineWideLocations
FunctionEnd

Function un.onInit
    !insertmacro UseMachineWideLocations
FunctionEnd

Section "Install"
    ; The bundle where every VST3 host looks, replacing an older one as a whole.
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE}"
    SetOutPath "$COMMONFILES64\VST3"
    File /r "${STAGE}\${BUNDLE}"

    SetOutPath "$INSTDIR"
    File "${STAGE}\${STANDALONE}"
    File "${STAGE}\skarnel-render.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\README.txt"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${STANDALONE}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${STANDALONE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE}"
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\${STANDALONE}"
    Delete "$INSTDIR\skarnel-render.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only folders left empty: whatever else a user put there stays.
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${COMPANY}"
    RMDir "$COMMONFILES64\VST3"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
