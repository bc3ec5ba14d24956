# The Debian package: `cpack -G DEB` (or the `package` target) in the build
# directory. CPack writes the archive itself with root as owner, so building
# it needs neither root nor fakeroot.
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
Reads the balance of a smart card's stored-value account through a PC/SC
reader, and debits or credits it; a credit carries a DES MAC under the
operator's credit key. Also holds korvan-training, which runs the tool
against a virtual card (korvan-virtual-card) in a private pcscd through a
reader driver of its own, for trying it without a card, a reader or root.")
set(CPACK_PACKAGE_CONTACT "korvan maintainers <maintainers@users.noreply.c-seed-8c3fe2b9.example>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Independent of the umask of whoever builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the two programs link (their owners by `dpkg -S`, the minimum
# versions as dpkg-shlibdeps gives them on Debian 12); listed rather than
# computed, so that a machine without dpkg-dev builds the same package.
# pcscd is the service the tool talks to. Qt's xcb and offscreen platform
# plugins are part of libqt6gui6.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  "pcscd"
  "libpcsclite1 (>= 1.5.0)"
  "libacl1 (>= 2.2.23)"
  "libqt6core6 (>= 6.4.0)"
  "libqt6gui6 (>= 6.1.2)"
  "libqt6widgets6 (>= 6.1.2)"
  "libssl3 (>= 3.0.0)"
  "libstdc++6 (>= 9)"
  "libgcc-s1 (>= 3.0)"
  "libc6 (>= 2.34)")
# Not vsmartcard-vpcd: its install makes the system's pcscd wait for a card on
# every network interface.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pcsc-tools")

include(CPack)
