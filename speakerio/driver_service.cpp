#include "speakerio/driver_service.h"

namespace speakerio {
namespace {

ScHandle OpenManager(const ServiceControl& sc) {
    // The local machine's default database.
    return sc.openManager(sc.context, nullptr, nullptr, kScManagerAllAccess);
}

}  // namespace

std::int32_t RemoveDriver(const ServiceControl& sc, const char* serviceName) {
    ScHandle manager = OpenManager(sc);
    if (manager == nullptr) return 0;
    ScHandle service = sc.openService(sc.context, manager, serviceName, kServiceAllAccess);
    if (service == nullptr) {
        sc.closeServiceHandle(sc.context, manager);
        return 0;
    }
    std::int32_t result = 0;
    // A service that cannot be stopped (never started, or already stopped) stays installed.
    if (sc.controlService(sc.context, service, kServiceControlStop))
        result = sc.deleteService(sc.context, service) ? 1 : 0;
    sc.closeServiceHandle(sc.context, service);
    sc.closeServiceHandle(sc.context, manager);
    return result;
}

std::uint8_t InstallDriver(const ServiceControl& sc, const char* driverPath, const char* serviceName) {
    std::uint8_t result = 0;
    // Without a manager handle the open and the creation below fail too: the result is 21.
    ScHandle manager = OpenManager(sc);
    if (manager == nullptr) result += 1;

    ScHandle earlier =
        manager == nullptr ? nullptr : sc.openService(sc.context, manager, serviceName, kServiceAllAccess);
    if (earlier != nullptr) {
        // Whether it was running or not, it goes; neither request's success is looked at.
        sc.controlService(sc.context, earlier, kServiceControlStop);
        sc.deleteService(sc.context, earlier);
        sc.closeServiceHandle(sc.context, earlier);
        result += 10;
    }

    ScHandle service =
        manager == nullptr
            ? nullptr
            : sc.createService(sc.context, manager, serviceName, serviceName, kServiceAllAccess,
                               kServiceKernelDriver, kServiceDemandStart, kServiceErrorNormal, driverPath,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) {
        result += 20;
        if (manager != nullptr) sc.closeServiceHandle(sc.context, manager);
        return result;
    }
    const bool started = sc.startService(sc.context, service, 0, nullptr);
    sc.closeServiceHandle(sc.context, service);
    sc.closeServiceHandle(sc.context, manager);
    // A driver that will not start leaves the service installed and stopped; the caller that
    // repeats StartIO while the result is not 0 stops here rather than trying for ever.
    return started ? result : 0;
}

std::uint8_t StartPortAccess(const ServiceControl& sc, const char* driverPath) {
    RemoveDriver(sc, kDriverServiceName);
    const std::uint8_t result = InstallDriver(sc, driverPath, kDriverServiceName);
    // Opening the device is what grants port access; the right stays with the process after
    // the handle is closed. A failed open is not reported: the first port write then faults.
    FileHandle device = sc.createFile(sc.context, kDriverDevicePath, kGenericRead, 0, nullptr, kOpenExisting,
                                      kFileAttributeNormal, nullptr);
    if (!IsInvalidFile(device)) sc.closeHandle(sc.context, device);
    return result;
}

std::int32_t StopPortAccess(const ServiceControl& sc) {
    return RemoveDriver(sc, kDriverServiceName);
}

}  // namespace speakerio
