#!/bin/sh
# Compiler and linker launcher for zirpa.exe: runs the command with the MinGW-w64 compiler of
# the win32 thread model in place of the posix one that the toolchain names. The posix model's
# run time (winpthreads) imports functions that Windows 98 and XP lack, such as GetTickCount64;
# the win32 model's does not. The test programs keep the posix model (GoogleTest needs
# std::mutex, which the win32 model of GCC 12 lacks).
compiler=$1
shift
case $compiler in
  *-posix) compiler=${compiler%-posix}-win32 ;;
esac
exec "$compiler" "$@"
