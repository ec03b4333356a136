# Where the suite's files go under the install prefix, and where its programs
# look for them. The programs have no prefix compiled in: each takes the folder
# above its own (CMAKE_INSTALL_BINDIR) as the prefix and finds its files at the
# paths below, relative to it. So whichever prefix the install is given
# (cmake --install --prefix, a DESTDIR staging tree, the Debian package of
# scripts/package.sh under /usr), the installed programs find what it put there.
# The install rules use the same variables; src/platform/InstalledPaths.h
# reads them from the generated platform/InstallLayout.h.
include(GNUInstallDirs)
foreach(_vq_dir BINDIR LIBDIR LIBEXECDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_vq_dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${_vq_dir} is ${CMAKE_INSTALL_${_vq_dir}}: the programs find their "
      "installed files relative to their own folder, so the install folders must be relative to the "
      "prefix (reconfigure with -UCMAKE_INSTALL_${_vq_dir}, or a relative -DCMAKE_INSTALL_${_vq_dir}=...)")
  endif()
endforeach()
# From the programs' folder up to the prefix ("..").
file(RELATIVE_PATH VQ_PREFIX_FROM_BINDIR "/${CMAKE_INSTALL_BINDIR}" "/")

set(VQ_USB_SUPPORT_POLICY_ID org.veloquin.usb-support.install)
# The application's USB support installer and the polkit action naming it.
set(VQ_INSTALLED_USB_SUPPORT_INSTALLER ${CMAKE_INSTALL_LIBEXECDIR}/veloquin/vq-usb-support-installer)
set(VQ_INSTALLED_USB_SUPPORT_POLICY ${CMAKE_INSTALL_DATADIR}/polkit-1/actions/${VQ_USB_SUPPORT_POLICY_ID}.policy)
# The string tables, the skin profile and the notices page.
set(VQ_INSTALLED_RESOURCES ${CMAKE_INSTALL_DATADIR}/veloquin/resources)
# The key that signs update packages (installed when VQ_LIVE_UPDATE_PUBLIC_KEY names one).
set(VQ_INSTALLED_LIVE_UPDATE_KEY ${CMAKE_INSTALL_DATADIR}/veloquin/live-update-key.pem)
# The daemon's user unit and the udev rule: udev and systemd's user managers
# read these folders under /usr and /usr/local alike.
set(VQ_INSTALLED_USER_UNIT lib/systemd/user/vq_conn_service.service)
set(VQ_INSTALLED_UDEV_RULE lib/udev/rules.d/70-vq-conn-phone.rules)
# The shared library's file under its soname, which the programs load.
set(VQ_INSTALLED_CONN_LIB ${CMAKE_INSTALL_LIBDIR}/libvq_conn_lib.so.1)

configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallLayout.h.in ${CMAKE_BINARY_DIR}/src/platform/InstallLayout.h @ONLY)
