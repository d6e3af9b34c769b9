# `make package`: a Debian package of the installation (cpack -G DEB). Its dependencies are the
# libraries the installed programs link (found by dpkg-shlibdeps) and the programs and plug-ins
# zel starts or loads at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telmira)
set(CPACK_PACKAGE_VENDOR "Korvel Zoridev")
set(CPACK_PACKAGE_CONTACT "Korvel Zoridev <support@telmira.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Companion of the Korvel caller-ID desk phones: phone book, archives, melodies, firmware")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# 7za packs the firmware archives; the xcb platform plug-in shows the windows; the MIME
# database and the menu pick up the new files; FluidSynth plays MIDI previews with the General
# MIDI SoundFont zel.dls was made from; xdg-open takes the help pages to the desktop's browser;
# Qt's own Russian texts speak in the standard dialogs and buttons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "p7zip-full, qt6-qpa-plugins, qt6-translations-l10n, shared-mime-info, timgm6mb-soundfont, xdg-utils")
include(CPack)
