/*
 * Feeds the sound of pc_ into a sink: each way of opening ends in Open, which attaches the sink,
 * and open_ records that a Finish is still owed, by Close or else the destructor.
 */
#include "emulator/session.h"

namespace emulator {

Session::Session(const Settings& settings) {
    settingsStatus_ = pc_.Configure(settings);
}

Session::~Session() {
    if (open_) pc_.Finish();
}

Status Session::Configure(const Settings& settings) {
    settingsStatus_ = pc_.Configure(settings);
    return settingsStatus_;
}

Status Session::Open(SinkOrError opened) {
    device_ = nullptr;
    if (!opened.status.ok()) return opened.status;
    Status before = pc_.Attach(std::move(opened.sink));
    // Set even when Attach reports an error, so pc_ still gets its Finish.
    open_ = true;
    return before.ok() ? Status::Ok() : before;
}

Status Session::OpenFile(const std::string& path, const FileOptions& options) {
    return Open(OpenFileSink(path, options));
}

Status Session::OpenDevice(const DeviceOptions& options) {
    SinkOrError opened = OpenDeviceSink(options);
    // Read before the move below empties opened.sink; null if the sink is no DeviceSink.
    DeviceSink* device = dynamic_cast<DeviceSink*>(opened.sink.get());
    Status status = Open(std::move(opened));
    if (status.ok()) device_ = device;
    return status;
}

Status Session::OpenSink(std::unique_ptr<Sink> sink) {
    return Open({std::move(sink), Status::Ok()});
}

Status Session::Close() {
    if (!open_) return Status::Ok();
    open_ = false;
    device_ = nullptr;
    return pc_.Finish();
}

}  // namespace emulator
