// Drives the program's windows from inside the same Wine prefix, for the
// end-to-end scenarios that run on a virtual display. One action a call:
//
//   wait TITLE [SECONDS]       waits until a visible top-level window has that title
//                              (TITLE "class:NAME": a window of that class, shown or not;
//                              "shown:NAME": a visible one of that class, "shown:#32768" a menu)
//   gone TITLE [SECONDS]       waits until no window has it any more
//   read TITLE                 the window and its controls, as one line of JSON
//   set TITLE N TEXT           puts TEXT in the window's N-th edit field (from 0)
//   press TITLE BUTTON         presses the button of that text, or of that id as #ID
//   key TITLE return|escape|tab  the key, sent to the control that has the focus
//   close TITLE                closes it as the title bar's close button does
//   send TITLE MSG [W [L]]     posts a message (numbers, decimal or 0x hex; a name is a
//                              registered message)
//   untray TITLE               removes the window's notification icon (number 1)
//   shot FILE.png [TITLE]      a PNG of the screen, or of that window's part of it
//   extract FILE               the icons of a program file as the shell extracts them:
//                              their number and the first one's big and small sides
//   watch STOPFILE [SECONDS]   until the file STOPFILE exists (at most SECONDS, 600 by
//                              default), every 50 ms: each visible top-level window, once,
//                              as a line of JSON {"title", "class", "ms"} the moment it is
//                              seen; first a line {"watching": true}
//
// Arguments are UTF-8 where the host's locale lets Wine pass them so; a
// backslash, "u" and four hex digits stand for that UTF-16 unit, so that a
// caller can stay ASCII.
// Exit 0 when done, 1 with the reason on the error output otherwise.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cctype>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "common/text_case.h"
#include "platform/env.h"
#include "platform/files.h"

using namespace tavelin;

namespace {

std::wstring wide(std::string_view s) {
    std::u16string u = common::to_utf16(s);
    return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view s) {
    return common::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

// Backslash-u escapes (backslash, u, four hex digits) decoded.
std::string unescape(const std::string& s) {
    std::u16string out;
    std::u16string in = common::to_utf16(s);
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 5 < in.size() && in[i + 1] == u'u') {
            std::string hex = common::from_utf16(in.substr(i + 2, 4));
            char* end = nullptr;
            unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if (hex.size() == 4 && end == hex.c_str() + 4) {
                out.push_back(static_cast<char16_t>(v));
                i += 5;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return common::from_utf16(out);
}

int fail(const std::string& why) {
    platform::write_stderr("window_driver : " + why + "\n");
    return 1;
}

std::string text_of(HWND w) {
    wchar_t buffer[4096] = {};
    // Across processes WM_GETTEXT is carried over by the system.
    DWORD_PTR n = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, &n);
    return narrow(std::wstring_view(buffer, n));
}

std::string class_of(HWND w) {
    wchar_t buffer[256] = {};
    int n = GetClassNameW(w, buffer, 256);
    return narrow(std::wstring_view(buffer, n > 0 ? n : 0));
}

HWND find_visible(const std::wstring& title) {
    // "class:NAME": the first window of that class, shown or not (the
    // notification icon's hidden window).
    if (title.rfind(L"class:", 0) == 0) return FindWindowExW(nullptr, nullptr, title.substr(6).c_str(), nullptr);
    HWND w = nullptr;
    if (title.rfind(L"shown:", 0) == 0) {
        while ((w = FindWindowExW(nullptr, w, title.substr(6).c_str(), nullptr)))
            if (IsWindowVisible(w)) return w;
        return nullptr;
    }
    while ((w = FindWindowExW(nullptr, w, nullptr, title.c_str())))
        if (IsWindowVisible(w)) return w;
    return nullptr;
}

HWND wait_for(const std::wstring& title, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (;;) {
        if (HWND w = find_visible(title)) return w;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

bool is_edit(HWND w) { return common::to_lower(class_of(w)) == "edit"; }

json rect_json(const RECT& r) { return json::array({r.left, r.top, r.right - r.left, r.bottom - r.top}); }

// A control's rectangle in its window's client area.
RECT client_rect_of(HWND parent, HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

HWND focus_of(HWND w) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// An icon's side in pixels; 0 for no icon. (Only for icons of this process:
// Wine answers neither WM_GETICON nor a class's icon to another process.)
int icon_side(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    int side = 0;
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) side = bm.bmWidth;
    else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bm, &bm)) side = bm.bmWidth;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return side;
}

json describe(HWND w) {
    json out = json::object();
    out["title"] = text_of(w);
    out["class"] = class_of(w);
    RECT client{}, outer{};
    GetClientRect(w, &client);
    GetWindowRect(w, &outer);
    out["client"] = rect_json(client);
    out["window"] = rect_json(outer);
    LONG style = GetWindowLongW(w, GWL_STYLE), ex = GetWindowLongW(w, GWL_EXSTYLE);
    out["resizable"] = (style & WS_THICKFRAME) != 0;
    out["maximizable"] = (style & WS_MAXIMIZEBOX) != 0;
    out["topmost"] = (ex & WS_EX_TOPMOST) != 0;
    HDC dc = GetDC(w);
    out["dpi"] = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(w, dc);
    HWND focus = focus_of(w);
    json controls = json::array();
    int edits = 0;
    for (HWND c : children(w)) {
        json one = json::object();
        one["class"] = class_of(c);
        one["id"] = GetDlgCtrlID(c);
        one["text"] = text_of(c);
        one["rect"] = rect_json(client_rect_of(w, c));
        one["visible"] = IsWindowVisible(c) != 0;
        one["focus"] = c == focus;
        if (is_edit(c)) one["field"] = edits++;
        controls.push_back(one);
    }
    out["controls"] = controls;
    return out;
}

HWND nth_edit(HWND w, int n) {
    for (HWND c : children(w))
        if (is_edit(c) && n-- == 0) return c;
    return nullptr;
}

HWND button(HWND w, const std::string& which) {
    for (HWND c : children(w)) {
        if (common::to_lower(class_of(c)) != "button") continue;
        if (which.size() > 1 && which[0] == '#') {
            if (GetDlgCtrlID(c) == std::atoi(which.c_str() + 1)) return c;
        } else if (common::replace_all(text_of(c), "&", "") == which) {
            return c;
        }
    }
    return nullptr;
}

unsigned long number(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); }

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put_u32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// The screen's pixels inside `r` (screen coordinates) as an RGB PNG file.
std::string screen_png(const RECT& r, std::string& problem) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) {
        problem = "zone vide";
        return "";
    }
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::string raw;
    if (bmp && bits) {
        HGDIOBJ old = SelectObject(mem, bmp);
        if (BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
            GdiFlush();
            const auto* px = static_cast<const std::uint8_t*>(bits);
            raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
            for (int y = 0; y < height; ++y) {
                raw.push_back('\0');  // no filter
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* p = px + (static_cast<std::size_t>(y) * width + x) * 4;
                    raw.push_back(static_cast<char>(p[2]));
                    raw.push_back(static_cast<char>(p[1]));
                    raw.push_back(static_cast<char>(p[0]));
                }
            }
        } else {
            problem = "BitBlt a échoué (" + std::to_string(GetLastError()) + ")";
        }
        SelectObject(mem, old);
    } else {
        problem = "CreateDIBSection a échoué";
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (!problem.empty()) return "";

    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  raw.size(), 6) != Z_OK) {
        problem = "compression impossible";
        return "";
    }
    packed.resize(packed_size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    // Real pixels, as the program's own windows use them: without this a
    // high-density screen's rectangles would come back scaled down.
    SetProcessDPIAware();
    std::vector<std::string> args = platform::command_line(argc, argv);
    for (auto& a : args) a = unescape(a);
    if (args.size() < 2) return fail("usage : window_driver ACTION TITRE|FICHIER ...");
    const std::string& action = args[0];

    if (action == "shot") {
        RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (args.size() > 2) {
            HWND w = wait_for(wide(args[2]), 10);
            if (!w) return fail("pas de fenêtre « " + args[2] + " »");
            GetWindowRect(w, &r);
        }
        std::string problem;
        std::string png = screen_png(r, problem);
        if (!problem.empty()) return fail(problem);
        try {
            platform::write_file_atomic(common::u8path(args[1]), png);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return 0;
    }

    if (action == "extract") {
        const std::wstring file = wide(args[1]);
        UINT count = ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0);
        HICON big = nullptr, small = nullptr;
        if (count > 0) ExtractIconExW(file.c_str(), 0, &big, &small, 1);
        json out = {{"count", count}, {"big", icon_side(big)}, {"small", icon_side(small)}};
        if (big) DestroyIcon(big);
        if (small) DestroyIcon(small);
        platform::write_stdout(out.dump() + "\n");
        return 0;
    }

    if (action == "watch") {
        const std::wstring stop = wide(args[1]);
        const double seconds = args.size() > 2 ? std::atof(args[2].c_str()) : 600;
        const auto start = std::chrono::steady_clock::now();
        auto elapsed_ms = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        };
        platform::write_stdout("{\"watching\": true}\n");
        std::vector<std::pair<HWND, std::string>> seen;
        for (;;) {
            std::vector<HWND> shown;
            EnumWindows(
                [](HWND w, LPARAM l) -> BOOL {
                    if (IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(l)->push_back(w);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&shown));
            for (HWND w : shown) {
                std::pair<HWND, std::string> key{w, text_of(w)};
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                seen.push_back(key);
                json line = {{"title", key.second}, {"class", class_of(w)}, {"ms", elapsed_ms()}};
                platform::write_stdout(line.dump() + "\n");
            }
            if (GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
            if (elapsed_ms() > seconds * 1000) return fail("fin d'observation sans le fichier d'arrêt");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    const std::wstring title = wide(args[1]);
    if (action == "wait" || action == "gone") {
        double seconds = args.size() > 2 ? std::atof(args[2].c_str()) : 60;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        if (action == "wait") return wait_for(title, seconds) ? 0 : fail("pas de fenêtre « " + args[1] + " »");
        while (find_visible(title)) {
            if (std::chrono::steady_clock::now() >= deadline) return fail("la fenêtre « " + args[1] + " » reste");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    // Every other action acts on a window that is there, or soon.
    HWND w = wait_for(title, 10);
    if (!w) return fail("pas de fenêtre « " + args[1] + " »");
    if (action == "read") {
        platform::write_stdout(describe(w).dump() + "\n");
        return 0;
    }
    if (action == "set" && args.size() == 4) {
        HWND field = nth_edit(w, std::atoi(args[2].c_str()));
        if (!field) return fail("pas de champ " + args[2]);
        DWORD_PTR ignored = 0;
        std::wstring text = wide(args[3]);
        if (!SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                                 &ignored))
            return fail("le champ ne répond pas");
        return 0;
    }
    if (action == "press" && args.size() == 3) {
        HWND b = button(w, args[2]);
        if (!b) return fail("pas de bouton « " + args[2] + " »");
        // What a click on it tells its window.
        PostMessageW(GetParent(b), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b), BN_CLICKED), reinterpret_cast<LPARAM>(b));
        return 0;
    }
    if (action == "key" && args.size() == 3) {
        const std::string k = common::to_lower(args[2]);
        WPARAM vk = k == "return" ? VK_RETURN : k == "escape" ? VK_ESCAPE : k == "tab" ? VK_TAB : 0;
        if (!vk) return fail("touche inconnue : " + args[2]);
        HWND target = focus_of(w);
        if (!target) target = w;
        // Posted, so that it passes through the window's own message loop as a
        // typed key does.
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_CHAR, vk == VK_RETURN ? L'\r' : vk == VK_ESCAPE ? 27 : L'\t', 1);
        PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        return 0;
    }
    if (action == "close") {
        PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (action == "send" && args.size() >= 3) {
        // A name is a registered message ("TaskbarCreated").
        UINT message = std::isdigit(static_cast<unsigned char>(args[2][0]))
                           ? static_cast<UINT>(number(args[2]))
                           : RegisterWindowMessageW(wide(args[2]).c_str());
        PostMessageW(w, message, args.size() > 3 ? number(args[3]) : 0,
                     args.size() > 4 ? static_cast<LPARAM>(number(args[4])) : 0);
        return 0;
    }
    if (action == "untray") {
        // What a restart of Explorer does to an icon: it is gone from the area.
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = w;
        nid.uID = 1;
        return Shell_NotifyIconW(NIM_DELETE, &nid) ? 0 : fail("icône introuvable");
    }
    return fail("action inconnue ou incomplète : " + action);
}
