# Builds for 32-bit Linux with GCC's multilib (g++-multilib), for the count
# of the DLL's own code: i386 code for the processor MinGW-w64's i686 GCC
# builds the DLL for (pentiumpro, which is i686), with no vector lanes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686")
# Debian's i386 libraries (zlib1g-dev:i386) lie in the multiarch folder.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
