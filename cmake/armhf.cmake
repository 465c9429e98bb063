# armhf build (32-bit ARM, EABI hard-float: the set's own ABI), run under
# qemu-arm. Debian 12's arm cross gcc cannot be installed beside gcc-multilib,
# which the i386 build needs, so clang compiles for the target, against the
# :armhf libraries, and the cross binutils link.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(_triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_triple})
set(CMAKE_ASM_COMPILER_TARGET ${_triple})
# Debian's armhf baseline; char is unsigned by the ABI.
set(_flags "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_flags}")
find_program(CMAKE_AR ${_triple}-ar REQUIRED)
find_program(CMAKE_RANLIB ${_triple}-ranlib REQUIRED)
find_program(CMAKE_NM ${_triple}-nm)
find_program(CMAKE_OBJDUMP ${_triple}-objdump)
find_program(CMAKE_READELF ${_triple}-readelf)
# One armhf C library on this machine (libc6:armhf, multiarch), so the
# emulator looks for the loader and libraries in /.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
find_program(PKG_CONFIG_EXECUTABLE ${_triple}-pkg-config REQUIRED)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
