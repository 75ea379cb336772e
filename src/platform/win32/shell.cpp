#include "platform/shell.h"

#include <windows.h>
// The shell's and COM's headers, after windows.h.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shellapi.h>

#include "platform/win32/com.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

using win32::narrow;
using win32::wide;

using win32::com_ptr;
using win32::com_scope;

std::optional<std::filesystem::path> special_folder_path(special_folder which) {
    const KNOWNFOLDERID& id = which == special_folder::startup   ? FOLDERID_Startup
                              : which == special_folder::programs ? FOLDERID_Programs
                                                                  : FOLDERID_Desktop;
    win32::task_memory<wchar_t> raw;
    // A fresh profile may not have made the folder yet: its path is wanted anyway.
    HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, raw.receive());
    if (SUCCEEDED(hr) && raw && *raw.get()) return std::filesystem::path(raw.get());
    return std::nullopt;
}

bool write_shortcut(const std::filesystem::path& file, const shortcut& s) {
    com_scope com;
    if (!com.usable()) return false;
    com_ptr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
        return false;
    if (FAILED(link.p->SetPath(s.target.wstring().c_str())) ||
        FAILED(link.p->SetArguments(wide(s.arguments).c_str())) ||
        FAILED(link.p->SetIconLocation(s.icon.wstring().c_str(), s.icon_index)) ||
        FAILED(link.p->SetDescription(wide(s.description).c_str())))
        return false;
    com_ptr<IPersistFile> persist;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, persist.out()))) return false;
    return SUCCEEDED(persist.p->Save(file.wstring().c_str(), TRUE));
}

std::optional<shortcut> read_shortcut(const std::filesystem::path& file) {
    com_scope com;
    if (!com.usable()) return std::nullopt;
    com_ptr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
        return std::nullopt;
    com_ptr<IPersistFile> persist;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, persist.out())) ||
        FAILED(persist.p->Load(file.wstring().c_str(), STGM_READ)))
        return std::nullopt;
    // INFOTIPSIZE (1024) bounds the description; paths and arguments fit the same buffer.
    std::wstring buf(32768, L'\0');
    shortcut s;
    if (FAILED(link.p->GetPath(buf.data(), static_cast<int>(buf.size()), nullptr, SLGP_RAWPATH))) return std::nullopt;
    s.target = std::filesystem::path(std::wstring(buf.c_str()));
    if (FAILED(link.p->GetArguments(buf.data(), static_cast<int>(buf.size())))) return std::nullopt;
    s.arguments = narrow(buf.c_str());
    int index = 0;
    if (FAILED(link.p->GetIconLocation(buf.data(), static_cast<int>(buf.size()), &index))) return std::nullopt;
    s.icon = std::filesystem::path(std::wstring(buf.c_str()));
    s.icon_index = index;
    if (FAILED(link.p->GetDescription(buf.data(), static_cast<int>(buf.size())))) return std::nullopt;
    s.description = narrow(buf.c_str());
    return s;
}

bool open_with_default(const std::string& target) {
    if (target.empty()) return false;
    // Some associations are carried out by shell extensions, which want COM.
    com_scope com;
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace tavelin::platform
