// A scripted service control manager for the driver-service logic: one service, its states,
// deletion that waits for the last handle as the real manager's does, and a record of every
// call, of every argument that differs from what the calls must pass, and of every handle
// left open or closed twice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "speakerio/driver_service.h"

namespace speakerio::testing {

// Table() passes this object as the context of a set of static callbacks, and each callback gets
// it back through Self. A callback logs its name, checks its arguments, and then picks its result
// from the current state and the failure switches. A wrong argument is noted in faults but does
// not by itself stop the call, so one run can collect several faults. Open handles live in
// handles_: the open and create calls add entries, the close calls erase them, and closing a
// service or manager handle is also the moment when a pending deletion can complete.
class FakeServiceManager {
public:
    enum class State { Absent, Stopped, Running };

    // The world before the call.
    State state = State::Absent;
    std::string binaryPath;      // of the installed service
    bool refuseManager = false;  // OpenSCManagerA fails (the process lacks the right)
    bool createFails = false;    // CreateServiceA fails for another reason (a bad path, ...)
    bool driverStarts = true;    // StartServiceA can load the driver file
    bool deleteFails = false;    // DeleteService fails
    // While this is above zero, a service marked for deletion keeps its name, so CreateService
    // fails. Lowering it deletes nothing by itself; the next CloseService call does.
    int otherHandles = 0;        // service handles held by other processes

    // What the calls did.
    bool markedForDeletion = false;
    int deviceOpens = 0;
    std::vector<std::string> calls;
    std::vector<std::string> faults;

    // Counts manager, service and device handles alike, but not otherHandles. Zero after a
    // finished sequence means that every handle given out was closed.
    std::size_t OpenHandles() const { return handles_.size(); }

    // The entries are positional, so their order must match the members of ServiceControl. The
    // table holds a pointer to this object, which must stay alive and in place while the table is
    // used.
    ServiceControl Table() {
        return {this,           OpenManager,   OpenService,  CreateService, StartService,
                ControlService, DeleteService, CloseService, CreateFile,    CloseHandle};
    }

private:
    enum class Kind { Manager, Service, Device };

    static FakeServiceManager& Self(void* c) { return *static_cast<FakeServiceManager*>(c); }

    // Ids only rise from 0x100 and are not reused, so a handle that was closed stays unknown to
    // Holds and a second close shows up as a fault.
    void* NewHandle(Kind kind) {
        const std::uintptr_t id = next_++;
        handles_[id] = kind;
        return reinterpret_cast<void*>(id);
    }
    // The kind must match too: an open service handle given where a manager is expected does not
    // pass. A null handle is id 0, which is never in the map.
    bool Holds(void* h, Kind kind) {
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
        return it != handles_.end() && it->second == kind;
    }
    // Reads calls.back(), so a callback must log its name before its first check; on an empty list
    // this would be undefined behaviour.
    void Expect(bool ok, const std::string& what) {
        if (!ok) faults.push_back(calls.back() + ": " + what);
    }
    static bool Is(const char* s, const char* want) { return s != nullptr && std::string(s) == want; }
    int ServiceHandles() const {
        int n = 0;
        for (const auto& [id, kind] : handles_)
            n += kind == Kind::Service;
        return n;
    }
    // A service marked for deletion goes once it is not running and nobody holds it.
    void MaybeDelete() {
        // Example: a running service is marked and its last handle closed, and it stays. Once it
        // is reopened, stopped and closed again, all four conditions hold and it becomes Absent.
        if (markedForDeletion && state != State::Running && ServiceHandles() == 0 && otherHandles == 0) {
            state = State::Absent;
            markedForDeletion = false;
            binaryPath.clear();
        }
    }

    static ScHandle OpenManager(void* c, const char* machine, const char* database, std::uint32_t access) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("OpenSCManagerA");
        f.Expect(machine == nullptr && database == nullptr, "not the local default database");
        f.Expect(access == 0xF003F, "access is not SC_MANAGER_ALL_ACCESS");
        return f.refuseManager ? nullptr : f.NewHandle(Kind::Manager);
    }
    static ScHandle OpenService(void* c, ScHandle manager, const char* name, std::uint32_t access) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("OpenServiceA");
        f.Expect(f.Holds(manager, Kind::Manager), "no open manager handle");
        f.Expect(Is(name, "giveio"), "service name");
        f.Expect(access == 0xF01FF, "access is not SERVICE_ALL_ACCESS");
        // A service marked for deletion can still be opened, because its state is not Absent until
        // MaybeDelete removes it.
        return f.state == State::Absent ? nullptr : f.NewHandle(Kind::Service);
    }
    static ScHandle CreateService(void* c, ScHandle manager, const char* name, const char* display,
                                  std::uint32_t access, std::uint32_t type, std::uint32_t start,
                                  std::uint32_t errorControl, const char* path, const char* group,
                                  std::uint32_t* tag, const char* deps, const char* account,
                                  const char* password) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("CreateServiceA");
        f.Expect(f.Holds(manager, Kind::Manager), "no open manager handle");
        f.Expect(Is(name, "giveio") && Is(display, "giveio"), "service or display name");
        f.Expect(access == 0xF01FF, "access is not SERVICE_ALL_ACCESS");
        f.Expect(type == 1, "type is not SERVICE_KERNEL_DRIVER");
        f.Expect(start == 3, "start type is not SERVICE_DEMAND_START");
        f.Expect(errorControl == 1, "error control is not SERVICE_ERROR_NORMAL");
        f.Expect(path != nullptr, "no binary path");
        f.Expect(!group && !tag && !deps && !account && !password,
                 "a group, tag, dependency, account or password");
        // An existing service, or one marked for deletion, blocks the name.
        if (f.createFails || f.state != State::Absent || path == nullptr) return nullptr;
        f.state = State::Stopped;
        f.binaryPath = path;
        return f.NewHandle(Kind::Service);
    }
    static bool StartService(void* c, ScHandle service, std::uint32_t argCount, const char** args) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("StartServiceA");
        f.Expect(f.Holds(service, Kind::Service), "no open service handle");
        f.Expect(argCount == 0 && args == nullptr, "start arguments");
        // A service that is already running is refused as well, and the caller sees the same false
        // for each of these causes.
        if (f.markedForDeletion || f.state != State::Stopped || !f.driverStarts) return false;
        f.state = State::Running;
        return true;
    }
    static bool ControlService(void* c, ScHandle service, std::uint32_t control) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("ControlService");
        f.Expect(f.Holds(service, Kind::Service), "no open service handle");
        f.Expect(control == 1, "not SERVICE_CONTROL_STOP");
        if (f.state != State::Running) return false;  // ERROR_SERVICE_NOT_ACTIVE
        f.state = State::Stopped;
        return true;
    }
    static bool DeleteService(void* c, ScHandle service) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("DeleteService");
        f.Expect(f.Holds(service, Kind::Service), "no open service handle");
        // Success only sets the mark; the state is untouched, and a second delete before the
        // service is gone fails.
        if (f.deleteFails || f.markedForDeletion) return false;
        f.markedForDeletion = true;
        return true;
    }
    static bool CloseService(void* c, ScHandle handle) {
        FakeServiceManager& f = Self(c);
        // The kind is looked up before the erase because the log entry depends on it. An unknown
        // handle is logged as a service and adds a fault.
        const bool manager = f.Holds(handle, Kind::Manager);
        f.calls.push_back(manager ? "CloseServiceHandle(manager)" : "CloseServiceHandle(service)");
        f.Expect(manager || f.Holds(handle, Kind::Service), "not an open handle");
        f.handles_.erase(reinterpret_cast<std::uintptr_t>(handle));
        // Must follow the erase, or the handle being closed would still count as open and block
        // the deletion.
        f.MaybeDelete();
        return true;
    }
    static FileHandle CreateFile(void* c, const char* path, std::uint32_t access, std::uint32_t share,
                                 void* security, std::uint32_t disposition, std::uint32_t flags,
                                 FileHandle templateFile) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("CreateFileA");
        f.Expect(Is(path, "\\\\.\\giveio"), "device path");
        f.Expect(access == 0x80000000u && share == 0 && security == nullptr, "access or sharing");
        f.Expect(disposition == 3 && flags == 0x80 && templateFile == nullptr,
                 "not OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, no template");
        // CreateFileA signals failure with INVALID_HANDLE_VALUE, all bits set, and not with null
        // as the service calls do.
        if (f.state != State::Running) return reinterpret_cast<FileHandle>(~std::uintptr_t{0});
        ++f.deviceOpens;
        return f.NewHandle(Kind::Device);
    }
    static bool CloseHandle(void* c, FileHandle handle) {
        FakeServiceManager& f = Self(c);
        f.calls.push_back("CloseHandle");
        f.Expect(f.Holds(handle, Kind::Device), "not an open device handle");
        // Device handles are not counted by ServiceHandles, so an open device does not hold up a
        // deletion.
        f.handles_.erase(reinterpret_cast<std::uintptr_t>(handle));
        return true;
    }

    std::map<std::uintptr_t, Kind> handles_;
    std::uintptr_t next_ = 0x100;
};

}  // namespace speakerio::testing
