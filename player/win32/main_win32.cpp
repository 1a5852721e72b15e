// zirpa.exe: the player's window on Windows 98 to 11, over zirpa.dll in the program's folder.
// First: it includes windows.h and takes back the names that windows.h makes macros.
#include "toolkit_win32.h"

#include <commctrl.h>

#include "convert/midi_song_converter.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "player/speaker_links.h"
#include "text_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // The manifest asks for the common controls of version 6 where the system has them.
    ::InitCommonControls();

    zirpa::win32::Win32Toolkit toolkit(instance);
    if (!toolkit.created()) {
        const std::string reason = zirpa::win32::SystemErrorText(::GetLastError());
        toolkit.MessageBox("ウィンドウを作れないため、Zirpa を終了します。\r\n理由：" + reason, "Zirpa",
                           zirpa::kMessageBoxCritical);
        return 1;
    }
    // zirpa.dll by its full path in the program's folder, never through the system's search.
    const std::string library = toolkit.ProgramFolder() + "\\zirpa.dll";
    const auto link = zirpa::MakeDllSpeakerLink(library.c_str());
    const auto os = zirpa::MakePlatformOsServices(nullptr);
    const zirpa::convert::MidiSongConverter converter;
    zirpa::Form1 form(toolkit, *link, *os);
    form.UseConverter(&converter);
    toolkit.Attach(&form);
    form.Form_Load();
    toolkit.Show(showCommand);
    return toolkit.Run();
}
