# Real-mode DOS executables for a 386 or later, from Debian packages only:
# clang-16 emits 32-bit code with operand- and address-size prefixes that
# runs in real mode (-m16), nasm assembles the start-up and interrupt entry
# code, GNU ld lays out a small-model MZ executable (dos/dos_exe.ld).
#
#   cmake -S . -B build-dos -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake
#
# No library code is linked: libstdc++, libgcc and compiler-rt are built for
# protected mode. Header-only parts of the C++ library are fine; the few C
# routines the code needs come from dos/.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(PLATFORM dos CACHE STRING "Side of the DOS seam the programs link: posix (Linux) or dos" FORCE)
set(BUILD_TESTING OFF CACHE BOOL "The tests run on the host; DOSBox runs the DOS programs" FORCE)
# The string space gets what the 64 KB data area leaves beside the data, the
# file records and the stack.
set(STRING_SPACE_CAPACITY 24576 CACHE STRING "Bytes of the string space")
# GNU ld links no compiler bitcode.
set(LINK_TIME_OPTIMIZATION OFF CACHE STRING "No link-time optimisation for DOS" FORCE)

set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
find_program(DOS_LINKER NAMES ld.bfd ld REQUIRED)
find_program(DOS_OBJCOPY NAMES objcopy REQUIRED)

# The compiler's own checks cannot link a test program here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Thread-safe statics would call into a library; the programs have one
# thread. The link checks that no coprocessor instruction got in.
set(DOS_CXX_FLAGS
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fcf-protection=none -fno-threadsafe-statics -ffunction-sections
    -fdata-sections)
# The call sites' file names are kept relative to the tree, so that the
# executables' bytes do not depend on the folder they were built in.
get_filename_component(dos_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
list(APPEND DOS_CXX_FLAGS "-fmacro-prefix-map=${dos_source_dir}/=")
string(JOIN " " CMAKE_CXX_FLAGS_INIT ${DOS_CXX_FLAGS})
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_EXECUTABLE_SUFFIX_CXX ".EXE")
set(CMAKE_EXECUTABLE_SUFFIX ".EXE")

# The link: an ELF image (kept beside the executable, for sizes and the
# symbol map), then its loadable bytes, header first, as the .EXE.
set(DOS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../dos/dos_exe.ld)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${DOS_LINKER} -m elf_i386 -z noexecstack --gc-sections -T ${DOS_LINKER_SCRIPT} -Map=<TARGET>.map <LINK_FLAGS> <OBJECTS> -o <TARGET>.elf --start-group <LINK_LIBRARIES> --end-group"
    "${CMAKE_CURRENT_LIST_DIR}/../dos/check_image.sh <TARGET>.elf"
    "${DOS_OBJCOPY} -O binary <TARGET>.elf <TARGET>")
