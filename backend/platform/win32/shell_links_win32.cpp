#include "platform/win32/shell_links_win32.h"

#include <thread>

#include "platform/local_files.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_processes.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::win32 {

namespace {

// The text up to the first NUL or the end of the buffer.
std::string buffer_text(const wchar_t* buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size && buffer[n] != L'\0') ++n;
  return narrow(std::wstring_view(buffer, n));
}

// Copies the colour bitmap into a top-down BGRA buffer; the icon stays the caller's. An icon
// without a colour bitmap, as monochrome ones are, gives no pixels.
std::optional<IconPixels> pixels_of(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  std::optional<IconPixels> out;
  BITMAP bitmap{};
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) && bitmap.bmWidth > 0 &&
      bitmap.bmHeight > 0) {
    const int w = bitmap.bmWidth;
    const int h = bitmap.bmHeight;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = w;
    request.bmiHeader.biHeight = -h;  // rows top to bottom
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel leave no row padding, so a 32 by 32 icon takes exactly 4096 bytes.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    HDC screen = GetDC(nullptr);
    const int rows =
        GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(h), bgra.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // A short copy would leave zeroed rows, so the pixels count only when all h rows arrived.
    if (rows == h) out = IconPixels{w, h, std::move(bgra)};
  }
  // GetIconInfo hands over copies of both bitmaps.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

}  // namespace

bool Win32ShellLinks::enter_apartment() {
  // Only a successful entry is balanced by a leave: a thread already in the multithreaded
  // apartment keeps it.
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

void Win32ShellLinks::leave_apartment() { CoUninitialize(); }

std::vector<std::string> Win32ShellLinks::folder_entries(const std::string& folder) {
  std::vector<std::string> out;
  // A folder that cannot be listed looks the same as an empty one.
  for (const auto& e : files::list_folder(folder).value_or(std::vector<DirEntry>{})) out.push_back(e.name);
  return out;
}

std::optional<LinkData> Win32ShellLinks::load(const std::string& path) {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  std::optional<LinkData> out;
  // The order matters: the link object is made first, its file interface is asked from that same
  // object, and Load then fills what GetPath and GetArguments read.
  if (SUCCEEDED(CoCreateInstance(__uuidof(ShellLink), nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 link.out_void())) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.out_void())) &&
      SUCCEEDED(file->Load(widen(path).c_str(), STGM_READ))) {
    wchar_t target[260] = {};
    wchar_t args[1024] = {};
    // The raw path keeps environment variables such as %ProgramFiles% unexpanded. A failed read
    // leaves this field empty but still returns the link.
    if (FAILED(link->GetPath(target, 260, nullptr, SLGP_RAWPATH))) target[0] = L'\0';
    if (FAILED(link->GetArguments(args, 1024))) args[0] = L'\0';
    out = LinkData{buffer_text(target, 260), buffer_text(args, 1024)};
  }
  return out;
}

Expected<ShellStarted> Win32ShellLinks::open(const std::string& file, const std::string& parameters,
                                             bool elevated) {
  Expected<ShellStarted> out = Error{"not started"};
  // ShellExecuteEx asks for a single-threaded apartment; the caller's thread may be in the
  // multithreaded one, so it runs on a thread of its own.
  std::thread([&] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide_file = widen(file);
    const std::wstring wide_parameters = widen(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No message boxes: the shell reports the error itself. NOASYNC: this thread ends next.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = elevated ? L"runas" : nullptr;
    info.lpFile = wide_file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : wide_parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
      out = last_error();
    else if (!info.hProcess)
      out = ShellStarted{};  // started by another process (Wine does so for shortcuts): no pid to wait on
    else
      out = ShellStarted{GetProcessId(info.hProcess),
                         std::shared_ptr<void>(info.hProcess, [](void* h) { CloseHandle(h); })};
    if (SUCCEEDED(com)) CoUninitialize();
  }).join();
  return out;
}

std::optional<IconPixels> Win32ShellLinks::icon(const std::string& path) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(widen(path).c_str(), 0, &info, sizeof info, SHGFI_ICON) || !info.hIcon)
    return std::nullopt;
  auto out = pixels_of(info.hIcon);
  // The shell gave this icon to the caller, and its pixels have been copied by now.
  DestroyIcon(info.hIcon);
  return out;
}

}  // namespace lumenor::win32
