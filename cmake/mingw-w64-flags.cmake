# Link and compile settings of every mingw-w64 cross build of ours (both tool-chain kinds).

# Programs that run on their own in the game folder: the compiler's runtime is linked in, so
# no libstdc++/libgcc/winpthread DLL has to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The same for libraries of ours that others load (the engine stand-in's DLLs).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Line tables only in the Windows builds' debug information: backtraces under Wine need nothing
# more, and full variable tracking is the costliest part of compiling them.
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
