// The port-access driver service: installing, starting and removing the outside driver
// "giveio" through the service control manager, and opening its device once, which grants the
// process the right to execute port instructions.
//
// The logic is portable and runs against a table of the nine service-manager and file
// operations it needs (ServiceControl). zirpa.dll passes the real ADVAPI32/KERNEL32 functions
// (service_control_win32.cpp); the tests pass a scripted manager. The table mirrors the Win32
// signatures, minus what this logic never passes, so that the arguments are checked too.
//
// No handle outlives a call: every manager, service and device handle opened is closed before
// the function returns. Nothing here allocates, throws or uses the C run time.
#pragma once

#include <cstdint>

namespace speakerio {

using ScHandle = void*;    // a service-manager or service handle; nullptr when an open failed
using FileHandle = void*;  // a file handle; IsInvalidFile() when CreateFileA failed

// CreateFileA's INVALID_HANDLE_VALUE.
inline bool IsInvalidFile(FileHandle h) {
    return reinterpret_cast<std::uintptr_t>(h) == ~std::uintptr_t{0};
}

// Access rights, types and flags: the values of the Win32 API.
constexpr std::uint32_t kScManagerAllAccess = 0xF003F;
constexpr std::uint32_t kServiceAllAccess = 0xF01FF;
constexpr std::uint32_t kServiceKernelDriver = 1;
constexpr std::uint32_t kServiceDemandStart = 3;
constexpr std::uint32_t kServiceErrorNormal = 1;
constexpr std::uint32_t kServiceControlStop = 1;
constexpr std::uint32_t kGenericRead = 0x80000000u;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kFileAttributeNormal = 0x80;

// The nine operations. context is passed back to every one of them.
struct ServiceControl {
    void* context;
    // OpenSCManagerA(machine, database, access)
    ScHandle (*openManager)(void* context, const char* machine, const char* database, std::uint32_t access);
    // OpenServiceA(manager, name, access)
    ScHandle (*openService)(void* context, ScHandle manager, const char* name, std::uint32_t access);
    // CreateServiceA(manager, name, displayName, access, type, startType, errorControl,
    //                binaryPath, loadOrderGroup, tagId, dependencies, account, password)
    ScHandle (*createService)(void* context, ScHandle manager, const char* name, const char* displayName,
                              std::uint32_t access, std::uint32_t type, std::uint32_t startType,
                              std::uint32_t errorControl, const char* binaryPath, const char* loadOrderGroup,
                              std::uint32_t* tagId, const char* dependencies, const char* account,
                              const char* password);
    // StartServiceA(service, argCount, args)
    bool (*startService)(void* context, ScHandle service, std::uint32_t argCount, const char** args);
    // ControlService(service, control, &status); the status that it fills in is not read
    bool (*controlService)(void* context, ScHandle service, std::uint32_t control);
    // DeleteService(service)
    bool (*deleteService)(void* context, ScHandle service);
    // CloseServiceHandle(handle)
    bool (*closeServiceHandle)(void* context, ScHandle handle);
    // CreateFileA(path, access, shareMode, security, disposition, flags, templateFile)
    FileHandle (*createFile)(void* context, const char* path, std::uint32_t access, std::uint32_t shareMode,
                             void* security, std::uint32_t disposition, std::uint32_t flagsAndAttributes,
                             FileHandle templateFile);
    // CloseHandle(handle)
    bool (*closeHandle)(void* context, FileHandle handle);
};

// The fixed names.
constexpr const char* kDriverServiceName = "giveio";
constexpr const char* kDriverDevicePath = "\\\\.\\giveio";

// Stops the service serviceName and, only if the stop succeeded, marks it for deletion.
// Result: not 0 when it was stopped and DeleteService succeeded; 0 when the manager could not
// be opened, there is no such service, or the stop or the deletion failed.
std::int32_t RemoveDriver(const ServiceControl& sc, const char* serviceName);

// Removes a service serviceName that still exists (stop and delete, successes not looked at),
// creates it anew as a demand-start kernel driver from driverPath and starts it. Result, the
// sum of: 1 when the manager could not be opened, 10 when an earlier service was found and
// removed, 20 when creating the new one failed; but 0 whenever the service was created and its
// start failed. The possible results are 0, 10, 20, 21 and 30.
std::uint8_t InstallDriver(const ServiceControl& sc, const char* driverPath, const char* serviceName);

// StartIO: RemoveDriver (result discarded), then InstallDriver with driverPath, then the
// device opened for reading and closed at once, whatever InstallDriver gave; a failed open
// does not change the result. Result: InstallDriver's.
std::uint8_t StartPortAccess(const ServiceControl& sc, const char* driverPath);

// StopIO: RemoveDriver of the service.
std::int32_t StopPortAccess(const ServiceControl& sc);

}  // namespace speakerio
