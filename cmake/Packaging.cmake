# The Debian package: `cpack -G DEB` in the build folder makes
# stampel_VERSION_ARCH.deb from the install rules, with its dependencies
# taken from the Debian libraries the programs link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME stampel)
set(CPACK_PACKAGE_VENDOR "Quarrendel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Put text and picture watermarks on videos in batches")
set(CPACK_PACKAGE_DESCRIPTION
  "Stampel watermarks video files in batches: list videos, design one stack of\n"
  "animated watermark layers (text, pictures, shapes), add picture effects,\n"
  "preview in the built-in player, pick an output format and convert every\n"
  "video into a watermarked copy. stampel-cli does the same without a window\n"
  "and spreads a batch over many machines.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Stampel support <support@stampel.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://stampel.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library names them: the picture formats beyond
# the built-in ones, and the fonts text layers expect.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, fonts-liberation, fonts-dejavu-core")
# Installing builds nothing: the package step builds the programs (target
# stampel_programs) first, not the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
