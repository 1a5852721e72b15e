# zirpa.exe must start on Windows 98 SE with nothing beside it but zirpa.dll: every function it
# imports must exist there, in a library that Windows 98 has, and the PE headers must name
# subsystem version 4.0. Reads the import table from the built file with objdump -p.
#   cmake -DEXE=zirpa.exe -DOBJDUMP=i686-w64-mingw32-objdump -P zirpa_exe_imports_test.cmake
#
# The functions that zirpa.exe may import, per library: each is exported by the library of
# Windows 98 SE of that name. The wide-character window and file functions among them are
# exported there too but do nothing (they fail with ERROR_CALL_NOT_IMPLEMENTED; MessageBoxW and
# the code-page conversions work); the program calls them on the NT family only. A function
# that Windows 98 lacks (AddVectoredExceptionHandler, SetProcessDPIAware, GetTickCount64, ...)
# must be looked up at run time instead, and never added here.
set(allowed_KERNEL32
  CloseHandle CreateFileA CreateFileW CreateSemaphoreW DeleteCriticalSection EnterCriticalSection
  ExitProcess FormatMessageA FormatMessageW FreeLibrary GetCurrentProcess GetCurrentThreadId
  GetLastError GetModuleFileNameA GetModuleFileNameW GetModuleHandleA GetModuleHandleW
  GetProcAddress GetStartupInfoA GetVersion GetVersionExA GetVersionExW InitializeCriticalSection
  IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryW MulDiv MultiByteToWideChar
  QueryPerformanceFrequency ReadFile ReleaseSemaphore SetLastError SetPriorityClass
  SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue VirtualProtect
  VirtualQuery WaitForSingleObject WideCharToMultiByte WriteFile)
set(allowed_USER32
  AdjustWindowRectEx BeginPaint CreateWindowExA CreateWindowExW DefWindowProcA DefWindowProcW
  DestroyWindow DispatchMessageA DispatchMessageW EnableWindow EndPaint GetDC GetMessageA
  GetMessageW GetNextDlgTabItem GetSysColor GetSysColorBrush GetWindowLongA GetWindowRect
  IsDialogMessageA IsDialogMessageW IsWindowEnabled IsWindowVisible LoadCursorA MessageBoxA
  MessageBoxW MoveWindow
  PeekMessageA PeekMessageW PostQuitMessage RegisterClassA RegisterClassW ReleaseDC SendMessageA
  SetFocus SetScrollInfo SetScrollPos SetWindowLongA SetWindowTextA SetWindowTextW ShowWindow
  TranslateMessage UpdateWindow)
set(allowed_GDI32
  CreateFontA CreateFontW DeleteObject GetDeviceCaps GetStockObject LineTo MoveToEx Rectangle
  SelectObject SetBkColor)
set(allowed_COMDLG32 CommDlgExtendedError GetOpenFileNameA GetOpenFileNameW)
set(allowed_COMCTL32 InitCommonControls)
# Windows 98's C run time, MSVCRT.DLL 6.0.
set(allowed_MSVCRT
  __getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type
  __setusermatherr _amsg_exit _cexit _close _errno _initterm _iob _onexit _read abort atoi calloc
  exit fclose ferror fopen fprintf fputc fputs fread free fwrite localeconv malloc memchr memcmp
  memcpy memmove memset realloc setlocale signal strchr strcmp strerror strlen strncmp strtol
  vfprintf wcslen)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${status})")
endif()

set(problems "")
foreach(field MajorSubsystemVersion:4 MinorSubsystemVersion:0 MajorOSystemVersion:4)
  string(REPLACE ":" ";" pair "${field}")
  list(GET pair 0 name)
  list(GET pair 1 want)
  if(NOT dump MATCHES "${name}[ \t]+([0-9]+)")
    string(APPEND problems "\n  no ${name} in the PE header")
  elseif(NOT CMAKE_MATCH_1 STREQUAL want)
    string(APPEND problems "\n  ${name} is ${CMAKE_MATCH_1}, not ${want}")
  endif()
endforeach()

# The import tables: "DLL Name: X" introduces a library, each line "<vma> <hint> <name>" after
# it an imported function.
# Brackets and semicolons would change how CMake splits the text into a list.
string(REGEX REPLACE "[][;]" "_" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(dll "")
set(imported 0)
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: ([^ \t]+)")
    string(TOUPPER "${CMAKE_MATCH_1}" dll)
    string(REGEX REPLACE "\\.DLL$" "" dll "${dll}")
    if(NOT DEFINED allowed_${dll})
      string(APPEND problems "\n  imports from ${CMAKE_MATCH_1}, which is not a library the program may use")
    endif()
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_0-9@?$]+)$")
    math(EXPR imported "${imported} + 1")
    set(function "${CMAKE_MATCH_1}")
    if(DEFINED allowed_${dll})
      list(FIND allowed_${dll} "${function}" at)
      if(at EQUAL -1)
        string(APPEND problems "\n  ${dll}!${function} is not in the table of functions Windows 98 has")
      endif()
    endif()
  elseif(line MATCHES "^$|^The Export|Delay Import")
    set(dll "")
  endif()
endforeach()
if(imported EQUAL 0)
  string(APPEND problems "\n  no imported function found: the import table was not read")
endif()

if(problems)
  message(FATAL_ERROR "${EXE}:${problems}")
endif()
message(STATUS "${EXE}: ${imported} imported functions, all of them on Windows 98; subsystem 4.0")
