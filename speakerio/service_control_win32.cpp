// The service-control table over the real ADVAPI32 and KERNEL32 functions.
#include <windows.h>

#include "private/service_control_win32.h"

namespace speakerio {
namespace {

// Adapts nine Win32 calls to the ServiceControl signatures. Each adapter ignores the context,
// passes its other arguments on unchanged and, where Win32 gives a BOOL, returns a bool. They
// share no state, so the table's context is null. Callers own the handles they open.
SC_HANDLE Sc(ScHandle h) {
    return static_cast<SC_HANDLE>(h);
}

ScHandle OpenManagerOp(void*, const char* machine, const char* database, std::uint32_t access) {
    return OpenSCManagerA(machine, database, access);
}

ScHandle OpenServiceOp(void*, ScHandle manager, const char* name, std::uint32_t access) {
    return OpenServiceA(Sc(manager), name, access);
}

ScHandle CreateServiceOp(void*, ScHandle manager, const char* name, const char* displayName,
                         std::uint32_t access, std::uint32_t type, std::uint32_t startType,
                         std::uint32_t errorControl, const char* binaryPath, const char* loadOrderGroup,
                         std::uint32_t* tagId, const char* dependencies, const char* account,
                         const char* password) {
    // DWORD and std::uint32_t are distinct types, so tagId needs a pointer cast below; equal size
    // keeps the manager's write within the caller's variable.
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
    return CreateServiceA(Sc(manager), name, displayName, access, type, startType, errorControl, binaryPath,
                          loadOrderGroup, reinterpret_cast<DWORD*>(tagId), dependencies, account, password);
}

bool StartServiceOp(void*, ScHandle service, std::uint32_t argCount, const char** args) {
    return StartServiceA(Sc(service), argCount, args) != FALSE;
}

bool ControlOp(void*, ScHandle service, std::uint32_t control) {
    // ControlService needs somewhere to write the status, even when nobody wants it.
    SERVICE_STATUS status;  // filled in by the manager, never read
    return ControlService(Sc(service), control, &status) != FALSE;
}

bool DeleteOp(void*, ScHandle service) {
    // This only marks the service; it disappears once it has stopped and its open handles are
    // closed.
    return DeleteService(Sc(service)) != FALSE;
}

bool CloseServiceOp(void*, ScHandle handle) {
    return CloseServiceHandle(Sc(handle)) != FALSE;
}

FileHandle CreateFileOp(void*, const char* path, std::uint32_t access, std::uint32_t shareMode,
                        void* security, std::uint32_t disposition, std::uint32_t flags,
                        FileHandle templateFile) {
    // Failure gives INVALID_HANDLE_VALUE, not null, so test the result with IsInvalidFile().
    return CreateFileA(path, access, shareMode, static_cast<SECURITY_ATTRIBUTES*>(security), disposition,
                       flags, templateFile);
}

bool CloseOp(void*, FileHandle handle) {
    return CloseHandle(handle) != FALSE;
}

// Constant-initialised: no code runs when the library is loaded.
constexpr ServiceControl kWin32ServiceControl = {
    nullptr,   OpenManagerOp, OpenServiceOp,  CreateServiceOp, StartServiceOp,
    ControlOp, DeleteOp,      CloseServiceOp, CreateFileOp,    CloseOp,
};

}  // namespace

// The table is filled by position: DeleteOp, CloseServiceOp and CloseOp have the same type, so
// swapping them would still compile.
const ServiceControl& Win32ServiceControl() {
    return kWin32ServiceControl;
}

}  // namespace speakerio
