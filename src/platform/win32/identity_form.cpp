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
    HWND name = nullptr, email = nullptr, note = nullptr, last_focus = nullptr;
    HFONT heading_font = nullptr, body_font = nullptr;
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
        case WM_DESTROY:
            if (st) st->done = true;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

HWND make_control(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex, int id,
                  HFONT font) {
    HWND c = CreateWindowExW(ex, cls, win32::wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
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

}  // namespace

std::optional<identity_fields> identity_form(const identity_form_texts& texts, const std::string& name,
                                             const std::string& email) {
    win32::declare_dpi_aware();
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
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD ex = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
    HWND w = CreateWindowExW(ex, CLASS_NAME, win32::wide(texts.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    // No desktop to show it on.
    if (!w) return std::nullopt;

    form_state st;
    HDC dc = GetDC(w);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };

    // The system's message font, already for this density, and the heading
    // in Segoe UI 12 points bold.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        st.body_font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!st.body_font) st.body_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    st.heading_font = CreateFontW(-MulDiv(12, dpi, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                  L"Segoe UI");
    if (!st.heading_font) st.heading_font = st.body_font;

    // Sizes from the fonts, so that nothing is cut whatever the density.
    const std::string note_lines[2] = {texts.note.substr(0, texts.note.find('\n')),
                                       texts.note.find('\n') == std::string::npos
                                           ? std::string()
                                           : texts.note.substr(texts.note.find('\n') + 1)};
    SIZE heading = text_size(dc, st.heading_font, texts.heading);
    SIZE note1 = text_size(dc, st.body_font, note_lines[0]), note2 = text_size(dc, st.body_font, note_lines[1]);
    SIZE name_label = text_size(dc, st.body_font, texts.name_label);
    SIZE email_label = text_size(dc, st.body_font, texts.email_label);
    SIZE button_text = text_size(dc, st.body_font, texts.button);
    SIZE zero = text_size(dc, st.body_font, "0");
    if (dc) ReleaseDC(w, dc);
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

    st.name = make_control(w, L"EDIT", name, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, ID_NAME, st.body_font);
    st.email = make_control(w, L"EDIT", email, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, ID_EMAIL, st.body_font);
    HWND heading_c = make_control(w, L"STATIC", texts.heading, SS_CENTER | SS_NOPREFIX, 0, -1, st.heading_font);
    st.note = make_control(w, L"STATIC", common::replace_all(texts.note, "\n", "\r\n"), SS_CENTER | SS_NOPREFIX, 0,
                           -1, st.body_font);
    HWND name_c = make_control(w, L"STATIC", texts.name_label, SS_LEFT | SS_NOPREFIX, 0, -1, st.body_font);
    HWND email_c = make_control(w, L"STATIC", texts.email_label, SS_LEFT | SS_NOPREFIX, 0, -1, st.body_font);
    HWND button = make_control(w, L"BUTTON", texts.button, WS_TABSTOP | BS_PUSHBUTTON, 0, ID_BUTTON, st.body_font);
    // Tab order: the name, the address, the button.
    SetWindowPos(st.email, st.name, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(button, st.email, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    MoveWindow(heading_c, 0, heading_y, width, heading.cy, FALSE);
    MoveWindow(st.note, 0, note_y, width, 2 * line, FALSE);
    const int field_x = margin + label_w;
    field_w = std::min(field_w, width - margin - field_x);
    MoveWindow(name_c, margin, row1_y + (field_h - line) / 2, label_w, line, FALSE);
    MoveWindow(st.name, field_x, row1_y, field_w, field_h, FALSE);
    MoveWindow(email_c, margin, row2_y + (field_h - line) / 2, label_w, line, FALSE);
    MoveWindow(st.email, field_x, row2_y, field_w, field_h, FALSE);
    MoveWindow(button, (width - button_w) / 2, button_y, button_w, button_h, FALSE);

    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, style, FALSE, ex);
    SetWindowPos(w, HWND_TOPMOST, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOACTIVATE);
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
    if (st.heading_font != st.body_font) DeleteObject(st.heading_font);
    DeleteObject(st.body_font);
    return st.result;
}

}  // namespace tavelin::platform
