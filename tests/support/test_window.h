// The window as the tests and the fuzz targets drive it: Form1 over the scripted toolkit, a
// recording speaker link and fake operating-system services, so that it needs no screen, no
// speaker and no system of its own.
#pragma once

#include "player/form1.h"
#include "support/fake_os.h"
#include "support/recording_link.h"
#include "support/scripted_toolkit.h"

namespace zirpa::testing {

struct TestWindow {
    ScriptedToolkit toolkit;
    RecordingLink link;
    FakeOs os;
    Form1 form{toolkit, link, os};

    TestWindow() { toolkit.Attach(&form); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
};

}  // namespace zirpa::testing
