// Which icons the program's windows carry, measured inside the process that
// shows them: Wine answers neither WM_GETICON nor a class's icon to another
// process, so the window driver cannot read them. Shows the identity form and
// the notification icon through the program's own code, with the program's
// manifest, reads their icons' sides, and writes
//   {"form": {"small": S, "big": B}, "tray": {"asked": A, "small": S}}
// where "asked" is the side the notification icon's image was made at.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/identity_form.h"
#include "platform/tray.h"

using namespace tavelin;

namespace {

int icon_side(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    int side = 0;
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) side = bm.bmWidth;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return side;
}

nlohmann::json icons_of(HWND w) {
    return {{"small", icon_side(reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_SMALL, 0)))},
            {"big", icon_side(reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_BIG, 0)))}};
}

HWND wait_for_class(const wchar_t* name) {
    for (int i = 0; i < 200; ++i) {
        if (HWND w = FindWindowExW(nullptr, nullptr, name, nullptr)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

}  // namespace

int main() {
    nlohmann::json out;
    // The form's loop runs here; another thread reads its icons, then closes it.
    std::thread reader([&out] {
        HWND form = wait_for_class(L"TavelinIdentityForm");
        out["form"] = form ? icons_of(form) : nlohmann::json();
        if (form) PostMessageW(form, WM_CLOSE, 0, 0);
    });
    platform::identity_form({"Sonde", "Sonde", "une\nsonde", "Nom :", "Email :", "OK"}, "", "");
    reader.join();

    std::atomic<int> asked{0};
    auto tray = platform::create_tray_icon(
        "Sonde",
        [&asked](int side) {
            asked = side;
            platform::rgba_image image;
            image.width = image.height = side;
            image.pixels.assign(std::size_t(side) * side * 4, 255);
            return image;
        },
        [] { return std::vector<platform::menu_item>{}; });
    HWND icon_window = tray ? FindWindowExW(nullptr, nullptr, L"TavelinTray", nullptr) : nullptr;
    out["tray"] = {{"asked", asked.load()},
                   {"small", icon_window ? icons_of(icon_window)["small"] : nlohmann::json()}};
    platform::write_stdout(out.dump() + "\n");
    return 0;
}
