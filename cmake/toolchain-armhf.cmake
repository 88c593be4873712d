# Cross toolchain for 32-bit ARM Linux, armv7-a, hard float (Debian "armhf").
#
# Host setup (Debian 12, as root):
#   dpkg --add-architecture armhf && apt-get update
#   apt-get install -y --no-install-recommends crossbuild-essential-armhf qemu-user
#   apt-get install -y --no-install-recommends \
#     libcrypto++-dev:armhf libpugixml-dev:armhf libgtest-dev:armhf \
#     libgmock-dev:armhf libbenchmark-dev:armhf libcpp-httplib-dev:armhf \
#     libssl-dev:armhf pkgconf:armhf
#
# Use:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#   cmake --build build-armhf -j && ctest --test-dir build-armhf
#
# Libraries come from Debian multiarch: headers in /usr/include, armhf
# libraries, CMake package configs and .pc files in /usr/lib/arm-linux-gnueabihf.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARMHF_TRIPLET})

set(CMAKE_C_COMPILER   ${ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARMHF_TRIPLET}-g++)

# Debian's armhf compiler already defaults to armv7-a+fp (= VFPv3-D16),
# -mfloat-abi=hard, Thumb-2. The flags are spelled out so the target ABI
# does not depend on the compiler's configure defaults; they produce exactly
# the same predefined macros as the defaults, so they stay link-compatible
# with Debian's armhf libraries. No NEON: not every armv7-a core has it.
set(ARMHF_ARCH_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT   "${ARMHF_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ARMHF_ARCH_FLAGS}")

# Search roots: the cross glibc/libstdc++ tree and the multiarch root "/".
# With CMAKE_LIBRARY_ARCHITECTURE set, find_library/find_package look in
# /usr/lib/arm-linux-gnueabihf (and its cmake/ subfolder) but never in
# /usr/lib/x86_64-linux-gnu, so the amd64 copies of the same packages,
# installed side by side, are not picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${ARMHF_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # build tools run on the host
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config for the target: Debian's pkgconf:armhf provides this wrapper,
# which searches only the armhf .pc files.
find_program(ARMHF_PKG_CONFIG ${ARMHF_TRIPLET}-pkg-config)
if(ARMHF_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${ARMHF_PKG_CONFIG} CACHE FILEPATH "pkg-config for armhf")
endif()

# Running target binaries (add_test, try_run, custom commands) under QEMU.
#
# "-L /" (no path remapping) is deliberate. libc6:armhf, which the :armhf
# -dev packages pull in, puts the target loader at /lib/ld-linux-armhf.so.3
# and its libc, libstdc++ and all libraries in /usr/lib/arm-linux-gnueabihf,
# on its built-in search path. "-L /usr/arm-linux-gnueabihf" would instead
# load the cross toolchain's older ld.so (libc6-armhf-cross) and then, since
# QEMU falls back to host paths, the multiarch libc of a different build.
# That mismatch of loader and libc is not supported by glibc.
#
# Environment: QEMU passes its own environment to the guest, so ctest's
# ENVIRONMENT test property reaches the emulated process. Set guest-only
# variables such as LD_LIBRARY_PATH with QEMU_SET_ENV=LD_LIBRARY_PATH=...
# (or "-E VAR=value"), not as plain environment: the host's x86-64 QEMU
# would read a plain LD_LIBRARY_PATH too.
find_program(ARMHF_QEMU qemu-arm)
if(ARMHF_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_QEMU} -L /)
endif()
