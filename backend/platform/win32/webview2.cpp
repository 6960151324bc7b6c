/*
 * Finds the installed WebView2 runtime, loads its client DLL and keeps one web view alive inside a
 * parent window. Creation is a chain of callbacks: begin asks for an environment, on_environment
 * for a controller, and on_controller sets up the view and navigates. WebView::start pumps the
 * thread's messages until that chain ends in shown or failed, or time runs out. Later,
 * on_process_failed reloads the page or runs the chain again, then driven by the program's own
 * message loop. All of this state belongs to the window's thread.
 */
#include "platform/win32/webview2.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/webview2_lookup.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_processes.h"

#include "platform/win32/webview2_api.h"

#include <spdlog/spdlog.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::win32 {

namespace {

using namespace wv2;

// The client DLL below a runtime's folder (platform/webview2_lookup.h finds the folder).
#if defined(_M_ARM64) || defined(__aarch64__)
constexpr wchar_t kClientDll[] = L"EBWebView\\arm64\\EmbeddedBrowserWebView.dll";
#elif defined(_M_X64) || defined(__x86_64__)
constexpr wchar_t kClientDll[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
#else
constexpr wchar_t kClientDll[] = L"EBWebView\\x86\\EmbeddedBrowserWebView.dll";
#endif

// The text up to the first NUL or the end of the buffer.
std::string buffer_text(const wchar_t* buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size && buffer[n] != L'\0') ++n;
  return narrow(std::wstring_view(buffer, n));
}

HWND native(win::Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

// A completion or event handler: one Invoke with two arguments, forwarded to fn.
template <class Interface, class A, class B>
class Handler final : public Interface {
 public:
  // The count starts at one, and that first reference is the creator's: the ComPtr that receives
  // the new object takes it over.
  Handler(const IID& iid, std::function<void(A, B)> fn) : iid_(iid), fn_(std::move(fn)) {}

  // Answers only to IUnknown and to the one interface the handler was made for.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, refs_ included, is gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
    // fn may close the web view, which releases this handler while it runs.
    AddRef();
    fn_(a, b);
    Release();
    return S_OK;
  }

 private:
  // Private, so that a handler can only live on the heap and end through Release.
  ~Handler() = default;
  IID iid_;
  std::function<void(A, B)> fn_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

// Supplies the lookup with three ways to read this machine (environment variable, registry value,
// file existence) and leaves the order of the search to webview2::find_client_dll.
Expected<std::filesystem::path> find_webview_runtime() {
  webview2::LookupReads reads;
  reads.variable = [](const std::string& name) -> std::optional<std::string> {
    wchar_t value[MAX_PATH]{};
    const DWORD n = GetEnvironmentVariableW(widen(name).c_str(), value, MAX_PATH);
    // 0 stands for an unset or empty variable. A result of MAX_PATH or more is the size that would
    // have been needed, as when a 300-character value meets this buffer, and then the buffer holds
    // no usable text.
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    return narrow(std::wstring_view(value, n));
  };
  reads.registry = [](RegistryRoot root, const std::string& subkey,
                      const std::string& name) -> std::optional<std::string> {
    // The 32-bit view even from a 64-bit process: that is where the runtime's updater writes.
    const HKEY hive = root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    RegistryKeyHandle key;
    if (RegOpenKeyExW(hive, widen(subkey).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.out()) != ERROR_SUCCESS)
      return std::nullopt;
    DWORD type = 0;
    wchar_t data[MAX_PATH]{};
    // One wchar_t is held back, so the zeroed buffer stays terminated even if the stored string
    // has no NUL. A longer value makes the query fail and counts as absent.
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data),
                         &size) != ERROR_SUCCESS)
      return std::nullopt;
    // A number is handed on as decimal text, so a DWORD of 1 becomes "1". The size check comes
    // first because the type alone does not prove that four bytes are there.
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD number = 0;
      std::memcpy(&number, data, sizeof number);
      return std::to_string(number);
    }
    if (type != REG_SZ) return std::nullopt;
    // size is in bytes and may include the NUL: "abc" stored with its terminator has 8 bytes, so 4
    // units are scanned and the text ends at index 3.
    return buffer_text(data, size / sizeof(wchar_t));
  };
  reads.exists = [](const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  wchar_t self[MAX_PATH]{};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Only the file name of the running program, without its folder, goes into the lookup.
  const std::string exe = std::filesystem::path(std::wstring(self, n)).filename().string();
  if (auto dll = webview2::find_client_dll(reads, exe, narrow(kClientDll)))
    return std::filesystem::path(widen(*dll));
  return Error{"no WebView2 runtime is installed (HRESULT " + hresult_text(kRuntimeNotFound) + ")",
               kRuntimeNotFound};
}

// The state behind a WebView. It is held by shared_ptr so that COM callbacks can keep a weak
// reference: one that arrives after the WebView is gone fails to lock and does nothing.
struct WebView::Impl : std::enable_shared_from_this<Impl> {
  enum class Stage { starting, shown, failed };

  HWND parent = nullptr;
  std::wstring url;
  std::wstring user_data;
  CreateEnvironmentInternal create_environment = nullptr;
  // Set together with create_environment, and only once the entry point was found, so the two
  // always belong to the same DLL.
  std::filesystem::path loaded_dll;
  // Called when the web view is gone for good after it was shown.
  std::function<void(const std::string&)> lost;
  Stage stage = Stage::starting;
  // Stays true through later restarts. It decides who hears of a failure: the caller of start
  // before the first success, the lost listener after it.
  bool shown_once = false;
  Error error;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;

  // The runtime installed now: an update while the shell runs puts a new version beside the
  // old, whose DLL must not make the next environment. A module once loaded stays loaded: the
  // objects made by it live in it.
  std::optional<Error> load_runtime() {
    const auto runtime = find_webview_runtime();
    if (!runtime) return runtime.error();
    // The same DLL as last time keeps its entry point; only a changed path is loaded.
    if (*runtime == loaded_dll && create_environment) return std::nullopt;
    const HMODULE module = LoadLibraryW(runtime->c_str());
    if (!module) {
      // Read straight after the failed load, before another call can overwrite the thread's last
      // error.
      const HRESULT loaded = HRESULT_FROM_WIN32(GetLastError());
      return Error{"cannot load " + runtime->string() + " (HRESULT " + hresult_text(loaded) + ")",
                   static_cast<long>(loaded)};
    }
    const auto entry = reinterpret_cast<CreateEnvironmentInternal>(
        reinterpret_cast<void*>(GetProcAddress(module, kEntryPoint)));
    if (!entry) return Error{runtime->string() + " has no entry point " + kEntryPoint};
    create_environment = entry;
    loaded_dll = *runtime;
    return std::nullopt;
  }

  // Everything from a new environment on, as after the runtime was updated or restarted.
  void begin() {
    // Back to starting on a restart too, although no deadline runs then: the answers come through
    // the main loop.
    stage = Stage::starting;
    if (const auto failed = load_runtime()) {
      error = *failed;
      stage = Stage::failed;
      if (shown_once) lose();
      return;
    }
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(
        new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                    ICoreWebView2Environment*>(
            kIidEnvironmentCompleted,
            [self = weak_from_this()](HRESULT hr, ICoreWebView2Environment* created) {
              // The lock holds Impl for the whole call, even if the WebView is destroyed during
              // it.
              if (auto impl = self.lock()) impl->on_environment(hr, created);
            }));
    const HRESULT hr = create_environment(true, 0, user_data.c_str(), nullptr, done.get());
    // Covers a refusal by the call itself; failures found later arrive in on_environment.
    if (FAILED(hr)) fail("the runtime did not start", hr);
  }

  void on_environment(HRESULT hr, ICoreWebView2Environment* created) {
    if (FAILED(hr) || !created) return fail("no environment", hr);
    // The callback only lends the object. The ComPtr takes over a reference without adding one, so
    // it is added here first.
    created->AddRef();
    environment = ComPtr<ICoreWebView2Environment>(created);
    const ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(
        new Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*>(
            kIidControllerCompleted, [self = weak_from_this()](HRESULT hr, ICoreWebView2Controller* created) {
              if (auto impl = self.lock()) impl->on_controller(hr, created);
            }));
    // This is the outer hr, the result of making the request; the controller's own result comes
    // with the callback.
    hr = environment->CreateCoreWebView2Controller(parent, done.get());
    if (FAILED(hr)) fail("no controller", hr);
  }

  void on_controller(HRESULT hr, ICoreWebView2Controller* created) {
    if (FAILED(hr) || !created) return fail("no controller", hr);
    created->AddRef();
    controller = ComPtr<ICoreWebView2Controller>(created);
    // A success code with a null pointer is treated as a failure too, since everything below uses
    // the view.
    if (FAILED(hr = controller->get_CoreWebView2(webview.out())) || !webview) return fail("no web view", hr);
    // Before the first navigation: later changes wait for the next one.
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(hr = webview->get_Settings(settings.out())) || !settings) return fail("no settings", hr);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    // Reload, find, print and the like would act on the shell's own page (a reload ends every
    // terminal session); the page keeps the keys its parts use. Older runtimes lack the setting.
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(kIidSettings3, settings3.out_void())) && settings3)
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    // The bounds are set before navigating, so the page starts at the size of the window.
    fit();
    const ComPtr<ICoreWebView2ProcessFailedEventHandler> failed(
        new Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                    ICoreWebView2ProcessFailedEventArgs*>(
            kIidProcessFailedHandler,
            [self = weak_from_this()](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              if (auto impl = self.lock()) impl->on_process_failed(args);
            }));
    // The call needs a place for the token, but it is not kept: the watch is meant to last as long
    // as the view.
    EventRegistrationToken token{};
    hr = webview->add_ProcessFailed(failed.get(), &token);
    if (FAILED(hr)) return fail("no process watch", hr);
    if (FAILED(hr = webview->Navigate(url.c_str()))) return fail("no navigation", hr);
    // Shown means that the navigation was accepted, not that the page has finished loading. It
    // also ends the loop in start.
    stage = Stage::shown;
    shown_once = true;
  }

  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    // Preset to a value that matches neither kind below. Failures of other processes, such as the
    // GPU process, are left to the runtime.
    int kind = -1;
    if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return;
    if (kind == kRenderProcessExited && webview) {
      spdlog::warn("WebView2's renderer ended: the page is loaded again");
      webview->Reload();
    } else if (kind == kBrowserProcessExited) {
      // The web view is closed for good: a new one, or the user is left with a black screen.
      spdlog::warn("WebView2's browser process ended: the web view is made again");
      // The old objects are released first, because begin builds a complete new set in the same
      // members.
      close();
      begin();
    }
  }

  void fail(const std::string& what, HRESULT hr) {
    // The HRESULT is kept twice, as text for the reader and as the code for the caller. It is
    // stored before close and lose, and lose passes the message on.
    error = Error{what + " (HRESULT " + hresult_text(hr) + ")", static_cast<long>(hr)};
    stage = Stage::failed;
    close();
    // A failure at the first start is the caller's to report.
    if (shown_once) lose();
  }

  void lose() {
    spdlog::error("WebView2 could not be made again: {}", error.message);
    if (lost) lost(error.message);
  }

  // Does nothing while there is no controller, as during a restart; on_controller calls it again
  // once there is one.
  void fit() {
    RECT client{};
    if (controller && GetClientRect(parent, &client)) controller->put_Bounds(client);
  }

  void close() {
    // Close ends the view itself, which dropping the references alone need not do. After the
    // resets a second call finds nothing to close, so fail and the destructor may both come here.
    if (controller) controller->Close();
    webview.reset();
    controller.reset();
    environment.reset();
  }
};

Expected<std::unique_ptr<WebView>> WebView::start(win::Hwnd parent, const std::string& url,
                                                  const std::filesystem::path& user_data,
                                                  std::chrono::milliseconds timeout) {
  // Looked up before COM is entered, so a machine without a runtime gets its error with the thread
  // unchanged. load_runtime repeats the search and does the loading.
  const auto runtime = find_webview_runtime();
  if (!runtime) return runtime.error();
  // WebView2 needs a single-threaded apartment. A thread already in one gets S_FALSE, which
  // passes; one in the multithreaded apartment gets an error.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com))
    return Error{"COM did not start (HRESULT " + hresult_text(com) + ")", static_cast<long>(com)};
  auto impl = std::make_shared<Impl>();
  if (const auto failed = impl->load_runtime()) return *failed;
  impl->parent = native(parent);
  impl->url = widen(url);
  impl->user_data = user_data.wstring();
  // May fail at once, for example when the entry point refuses; the stage is then failed and the
  // loop below is skipped.
  impl->begin();

  // The runtime answers through this thread's messages.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<int> quit;
  while (impl->stage == Impl::Stage::starting && !quit) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Sleeps until a message comes or the rest of the time is over: with a timeout of 10000 ms and
    // 4000 ms gone, at most 6000 ms. MWMO_INPUTAVAILABLE also wakes it for messages that were
    // already seen but are still queued.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG msg;
    while (!quit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Taken out of the queue here, so the exit code is saved and posted again below; otherwise
      // the main loop would never see it.
      if (msg.message == WM_QUIT) {
        quit = static_cast<int>(msg.wParam);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (quit) PostQuitMessage(*quit);  // for the main loop, which ends at once
  switch (impl->stage) {
    case Impl::Stage::shown:
      return std::make_unique<WebView>(std::move(impl));
    case Impl::Stage::failed:
      return impl->error;
    case Impl::Stage::starting:
      break;
  }
  // Reached on timeout or quit. Impl ends with this function, so an answer that still comes finds
  // its weak reference empty.
  impl->close();
  return Error{quit ? std::string("the program quit while WebView2 started")
                    : "WebView2 did not answer within " + std::to_string(timeout.count()) + " ms"};
}

WebView::WebView(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Closes explicitly, because a callback further up the stack may still hold Impl, as when the lost
// listener destroys this object.
WebView::~WebView() { impl_->close(); }

void WebView::fit() { impl_->fit(); }

void WebView::on_lost(std::function<void(const std::string&)> listener) { impl_->lost = std::move(listener); }

void WebView::focus() {
  // Between a browser failure and the new controller there is nothing to focus, and the request is
  // dropped rather than remembered.
  if (impl_->controller) impl_->controller->MoveFocus(kMoveFocusProgrammatic);
}

void WebView::set_visible(bool visible) {
  if (impl_->controller) impl_->controller->put_IsVisible(visible ? TRUE : FALSE);
}

}  // namespace lumenor::win32
