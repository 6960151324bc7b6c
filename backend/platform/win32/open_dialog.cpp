#include "platform/open_dialog.h"

#include "platform/win32/utf16.h"

#include <windows.h>

#include <shobjidl.h>

#include "platform/win32/win32_handle.h"

namespace lumenor {

std::optional<std::string> show_open_dialog(const DialogOptions& options) {
  // Each call on its own apartment: commands run on worker threads.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Declared outside the inner block, which exists so that the COM pointers are released before
  // CoUninitialize runs.
  std::optional<std::string> chosen;
  {
    win32::ComPtr<IFileOpenDialog> dialog;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IFileOpenDialog), dialog.out_void()))) {
      DWORD flags = 0;
      dialog->GetOptions(&flags);
      // Added to the dialog's default options, not put in their place. Only items with a file
      // system path can be chosen, which the path lookup below relies on.
      dialog->SetOptions(flags | FOS_FORCEFILESYSTEM |
                         (options.directory ? DWORD{FOS_PICKFOLDERS} : DWORD{0}));
      // The specs hold bare pointers into these strings, so both vectors are filled first and must
      // stay unchanged until the dialog is done.
      std::vector<std::wstring> names, patterns;
      for (const DialogFilter& f : options.filters) {
        std::wstring pattern;
        // Extensions "png" and "jpg" give "*.png;*.jpg".
        for (const std::string& ext : f.extensions)
          pattern += (pattern.empty() ? L"*." : L";*.") + win32::widen(ext);
        names.push_back(win32::widen(f.name));
        patterns.push_back(pattern);
      }
      std::vector<COMDLG_FILTERSPEC> specs;
      for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
      if (!specs.empty() && !options.directory)
        dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
      win32::ComPtr<IShellItem> item;
      PWSTR path = nullptr;
      if (SUCCEEDED(dialog->Show(nullptr)) && SUCCEEDED(dialog->GetResult(item.out())) &&
          SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = win32::narrow(path);
        CoTaskMemFree(path);
      }
    }
  }
  // S_FALSE, for a thread already initialised, counts as success and needs its matching call too.
  // A failed initialisation must not be balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  return chosen;
}

}  // namespace lumenor
