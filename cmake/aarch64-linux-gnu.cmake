# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the programs it builds run on this machine under
# qemu-user (qemu-user-static), with the cross libraries' folder as the
# emulated root. `make test-aarch64` configures build-aarch64 with it.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SMO_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${SMO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SMO_CROSS_TRIPLE}-g++)

# Libraries, headers and packages from the cross root only, programs (the
# emulator, the build tools) from the build machine.
set(SMO_CROSS_ROOT /usr/${SMO_CROSS_TRIPLE} CACHE PATH "The target's libraries (libc, libstdc++)")
set(CMAKE_FIND_ROOT_PATH ${SMO_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest (and GoogleTest's discovery of the cases) runs every test program
# through the emulator. The emulated program gets an address space of
# SMO_QEMU_RESERVE only: qemu-user keeps its own record of every mapped page,
# so a large mapping without reserve (the 17.6 TB tensor of
# tensor_offsets_test.cpp, which is cheap natively) would cost the emulator
# that much memory; bounded, the mapping fails and that test skips itself.
find_program(SMO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
set(SMO_QEMU_RESERVE 8G CACHE STRING "Address space of a program run under qemu-user (its -R)")
if(SMO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SMO_QEMU_AARCH64} -L ${SMO_CROSS_ROOT} -R ${SMO_QEMU_RESERVE})
endif()
