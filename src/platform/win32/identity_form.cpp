#include "platform/identity_form.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/dpi.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

namespace {

// Not IDOK nor IDCANCEL: the keys that a window's dialog handling turns into
// those (Enter, Escape) must not press the button nor close the form.
constexpr int ID_NAME = 101, ID_EMAIL = 102, ID_BUTTON = 103;
const wchar_t* const CLASS_NAME = L"TavelinIdentityForm";

struct form_state {
    const identity_form_texts* texts = nullptr;
    DWORD style = 0, ex = 0;
    HWND name = nullptr, email = nullptr, note = nullptr, last_focus = nullptr;
    HWND heading = nullptr, name_label = nullptr, email_label = nullptr, button = nullptr;
    // Made for the density; where one cannot be, the system's font (or the
    // body's for the heading) serves.
    win32::font heading_font, body_font;
    win32::window_icons icons;
    bool done = false;
    std::optional<identity_fields> result;
};

std::string field_text(HWND field) {
    int n = GetWindowTextLengthW(field);
    std::wstring text(static_cast<std::size_t>(std::max(n, 0)) + 1, L'\0');
    n = GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return win32::narrow(text);
}

HWND make_control(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex, int id) {
    return CreateWindowExW(ex, cls, win32::wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// The extent of one line of text in a font.
SIZE text_size(HDC dc, HFONT font, const std::string& text) {
    HGDIOBJ old = SelectObject(dc, font);
    std::wstring w = win32::wide(text);
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    s.cy = tm.tmHeight;
    SelectObject(dc, old);
    return s;
}

// The window's outer size for a client area at a density.
RECT outer_rect(const form_state& st, int width, int height, UINT dpi) {
    using adjust_for_dpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = reinterpret_cast<adjust_for_dpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT outer{0, 0, width, height};
    if (!adjust || !adjust(&outer, st.style, FALSE, st.ex, dpi)) AdjustWindowRectEx(&outer, st.style, FALSE, st.ex);
    return outer;
}

// Fonts, places and the window's size for a density: once when the form
// opens, and again when it moves to a monitor of another density (then at
// the place Windows suggests).
void lay_out(HWND w, form_state& st, UINT dpi, const RECT* suggested) {
    const identity_form_texts& texts = *st.texts;
    auto px = [dpi](int v) { return MulDiv(v, static_cast<int>(dpi), 96); };

    // The system's message font for this density, and the heading in Segoe
    // UI 12 points bold.
    st.body_font = win32::message_font(dpi);
    st.heading_font = win32::font(CreateFontW(-MulDiv(12, static_cast<int>(dpi), 72), 0, 0, 0, FW_BOLD, FALSE, FALSE,
                                              FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                              CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI"));
    const HFONT body_font = st.body_font ? st.body_font.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const HFONT heading_font = st.heading_font ? st.heading_font.get() : body_font;
    for (HWND c : {st.name, st.email, st.note, st.name_label, st.email_label, st.button})
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(body_font), FALSE);
    SendMessageW(st.heading, WM_SETFONT, reinterpret_cast<WPARAM>(heading_font), FALSE);

    // Sizes from the fonts, so that nothing is cut whatever the density.
    const std::size_t nl = texts.note.find('\n');
    const std::string note_lines[2] = {texts.note.substr(0, nl),
                                       nl == std::string::npos ? std::string() : texts.note.substr(nl + 1)};
    win32::window_dc window_context = win32::get_dc(w);
    const HDC dc = window_context.get().dc;
    SIZE heading = text_size(dc, heading_font, texts.heading);
    SIZE note1 = text_size(dc, body_font, note_lines[0]), note2 = text_size(dc, body_font, note_lines[1]);
    SIZE name_label = text_size(dc, body_font, texts.name_label);
    SIZE email_label = text_size(dc, body_font, texts.email_label);
    SIZE button_text = text_size(dc, body_font, texts.button);
    SIZE zero = text_size(dc, body_font, "0");
    window_context.reset();  // a common one, given back at once
    const int line = std::max<int>(note1.cy, 1);

    const int margin = px(20);
    const int label_w = std::max(name_label.cx, email_label.cx) + px(8);
    const int field_h = line + px(8);
    int field_w = 32 * zero.cx + px(8);
    const int button_w = std::max<int>(24 * zero.cx, button_text.cx) + px(16);
    const int button_h = line + px(12);
    const int note_w = std::max(note1.cx, note2.cx);
    int width = std::max({px(440), label_w + field_w + 2 * margin, static_cast<int>(heading.cx) + 2 * margin,
                          note_w + 2 * margin});

    int y = px(18);
    const int heading_y = y;
    y += heading.cy + px(2);
    const int note_y = y;
    y += 2 * line + px(12) + px(6);
    const int row1_y = y;
    y += field_h + px(6) + px(6);
    const int row2_y = y;
    y += field_h + px(6) + px(12) + px(10);
    const int button_y = y;
    y += button_h + px(10);
    const int height = std::max(px(250), y);

    MoveWindow(st.heading, 0, heading_y, width, heading.cy, FALSE);
    MoveWindow(st.note, 0, note_y, width, 2 * line, FALSE);
    const int field_x = margin + label_w;
    field_w = std::min(field_w, width - margin - field_x);
    MoveWindow(st.name_label, margin, row1_y + (field_h - line) / 2, label_w, line, FALSE);
    MoveWindow(st.name, field_x, row1_y, field_w, field_h, FALSE);
    MoveWindow(st.email_label, margin, row2_y + (field_h - line) / 2, label_w, line, FALSE);
    MoveWindow(st.email, field_x, row2_y, field_w, field_h, FALSE);
    MoveWindow(st.button, (width - button_w) / 2, button_y, button_w, button_h, FALSE);

    RECT outer = outer_rect(st, width, height, dpi);
    if (suggested)
        SetWindowPos(w, nullptr, suggested->left, suggested->top, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    else
        SetWindowPos(w, HWND_TOPMOST, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOACTIVATE);
    win32::set_window_icons(w, st.icons);
    InvalidateRect(w, nullptr, TRUE);
}

LRESULT CALLBACK form_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* st = reinterpret_cast<form_state*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    switch (msg) {
        case WM_COMMAND:
            if (st && LOWORD(wp) == ID_BUTTON && HIWORD(wp) == BN_CLICKED) {
                st->result = identity_fields{field_text(st->name), field_text(st->email)};
                DestroyWindow(w);
            }
            // IDOK and IDCANCEL (Enter, Escape) do nothing.
            return 0;
        case WM_CTLCOLORSTATIC:
            if (st && reinterpret_cast<HWND>(lp) == st->note) {
                HDC dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, RGB(0x55, 0x55, 0x55));
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case WM_ACTIVATE:
            // Back to the field that had the keyboard when the window left the front.
            if (st) {
                if (LOWORD(wp) == WA_INACTIVE)
                    st->last_focus = GetFocus();
                else
                    SetFocus(st->last_focus && IsChild(w, st->last_focus) ? st->last_focus : st->name);
                return 0;
            }
            break;
        case WM_DPICHANGED:
            // Moved to a monitor of another density: drawn anew for it.
            if (st) {
                lay_out(w, *st, HIWORD(wp), reinterpret_cast<const RECT*>(lp));
                return 0;
            }
            break;
        case WM_DESTROY:
            // Its icons and fonts go with `st`, after it.
            if (st) st->done = true;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

std::optional<identity_fields> identity_form(const identity_form_texts& texts, const std::string& name,
                                             const std::string& email) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = form_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = CLASS_NAME;
    RegisterClassExW(&wc);  // fails harmlessly when a first form registered it

    // A fixed size: a caption, a system menu and minimising, no border to
    // drag and no maximising.
    form_state st;
    st.texts = &texts;
    st.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    st.ex = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
    HWND w = CreateWindowExW(st.ex, CLASS_NAME, win32::wide(texts.title).c_str(), st.style, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    // No desktop to show it on.
    if (!w) return std::nullopt;

    st.name = make_control(w, L"EDIT", name, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, ID_NAME);
    st.email = make_control(w, L"EDIT", email, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, ID_EMAIL);
    st.heading = make_control(w, L"STATIC", texts.heading, SS_CENTER | SS_NOPREFIX, 0, -1);
    st.note = make_control(w, L"STATIC", common::replace_all(texts.note, "\n", "\r\n"), SS_CENTER | SS_NOPREFIX, 0, -1);
    st.name_label = make_control(w, L"STATIC", texts.name_label, SS_LEFT | SS_NOPREFIX, 0, -1);
    st.email_label = make_control(w, L"STATIC", texts.email_label, SS_LEFT | SS_NOPREFIX, 0, -1);
    st.button = make_control(w, L"BUTTON", texts.button, WS_TABSTOP | BS_PUSHBUTTON, 0, ID_BUTTON);
    // Tab order: the name, the address, the button.
    SetWindowPos(st.email, st.name, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(st.button, st.email, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    lay_out(w, st, win32::window_dpi(w), nullptr);
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&st));

    ShowWindow(w, SW_SHOWNORMAL);
    SetForegroundWindow(w);
    SetFocus(st.name);
    int end = GetWindowTextLengthW(st.name);
    SendMessageW(st.name, EM_SETSEL, end, end);

    MSG msg;
    while (!st.done) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // A quit request belongs to whoever runs the loop after us.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            if (IsWindow(w)) DestroyWindow(w);
            break;
        }
        // Tab between the fields; Enter and Escape reach form_proc as IDOK
        // and IDCANCEL, which it ignores.
        if (IsDialogMessageW(w, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return st.result;
}

}  // namespace tavelin::platform
