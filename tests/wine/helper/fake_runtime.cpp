// A stand-in for the WebView2 runtime's client DLL: its environment entry point writes its
// arguments to a file beside the DLL, then fails the creation through the caller's message
// loop, as a runtime that cannot start does.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/webview2_api.h"

using namespace lumenor::win32::wv2;

namespace {

ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;

std::wstring own_path() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&pending), &self);
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(self, path, MAX_PATH);
  return path;
}

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void CALLBACK answer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  pending->Invoke(E_FAIL, nullptr);
  pending->Release();
  pending = nullptr;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The runtime asks the handler for its own interface before keeping it.
  void* asked = nullptr;
  const bool answers = handler && SUCCEEDED(handler->QueryInterface(kIidEnvironmentCompleted, &asked));
  pending = static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(asked);
  if (FILE* out = _wfopen((own_path() + L".args").c_str(), L"wb")) {
    std::fprintf(out, "first=%d\nruntime_type=%d\nuser_data=%s\noptions=%s\nhandler=%s\n", first ? 1 : 0,
                 runtime_type, utf8(user_data_folder).c_str(), options ? "set" : "null",
                 answers ? "answers" : "silent");
    std::fclose(out);
  }
  if (!pending) return E_NOINTERFACE;
  SetTimer(nullptr, 0, 0, answer);
  return S_OK;
}
