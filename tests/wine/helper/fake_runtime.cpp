// A stand-in for the WebView2 runtime's client DLL: its environment entry point writes its
// arguments to a file beside the DLL. By default it then fails the creation through the
// caller's message loop, as a runtime that cannot start does. With LUMENOR_FAKE_RUNTIME set to
// "controller" it makes an environment, a controller and a web view that record the calls the
// host makes on them; the test reads them through the exported lumenor_fake_runtime_calls.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/win32/webview2_api.h"

using namespace lumenor::win32::wv2;

namespace {

// Set only while the entry point runs: it holds the handler's reference from the QueryInterface
// until answer_later takes it over. Its address also tells own_path which module this code is in.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;
// One line per call; only the caller's UI thread reaches the objects below.
std::string calls;

void record(const std::string& line) { calls += line + "\n"; }

// Asking for the module that contains an address of this DLL gives the DLL's own path; a null
// module would give the path of the host's exe. The reference count is left unchanged, so there is
// nothing to free.
std::wstring own_path() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&pending), &self);
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(self, path, MAX_PATH);
  return path;
}

// The length -1 makes the count include the terminator: for "ab" n is 3 and the string gets 2
// characters, the terminator landing on the string's own. A null pointer becomes readable text,
// since the result goes to a %s.
std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Read at each creation of an environment, so a test can change the mode between two of them. An
// unset variable or any other text means the failing mode.
bool makes_controller() {
  wchar_t mode[32]{};
  return GetEnvironmentVariableW(L"LUMENOR_FAKE_RUNTIME", mode, 32) && std::wstring(mode) == L"controller";
}

// IUnknown for one interface, deleting itself with the last reference.
template <class Interface>
class Object : public Interface {
 public:
  explicit Object(const IID& iid) : iid_(iid) {}
  // Release deletes through this class, so the destructor has to be virtual for ~WebView and
  // ~Controller to run and drop what they hold.
  virtual ~Object() = default;
  // Answers for IUnknown and the one interface named at construction. A later version of the same
  // interface is refused with a null out, as COM asks.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, iid_)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  IID iid_;
  // Starts at 1, the creator's own reference. answer_later gives it up for an environment or a
  // controller; the owning object's destructor does so for a web view or its settings.
  std::atomic<ULONG> refs_{1};
};

// Hands out a new reference to object through out.
template <class Interface>
HRESULT give(Interface* object, Interface** out) {
  if (!out) return E_POINTER;
  object->AddRef();
  *out = object;
  return S_OK;
}

// Four setters succeed and are recorded: status bar, developer tools, context menus and zoom
// control. The rest answer E_NOTIMPL, so a host that begins to use another setting needs its
// method filled in here.
class Settings final : public Object<ICoreWebView2Settings> {
 public:
  Settings() : Object(kIidSettings) {}
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return put("IsStatusBarEnabled", on); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return put("AreDevToolsEnabled", on); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return put("AreDefaultContextMenusEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override {
    return put("IsZoomControlEnabled", on);
  }

 private:
  // Nothing is stored, only noted: turning the developer tools off records "put_AreDevToolsEnabled
  // 0".
  static HRESULT put(const char* name, BOOL on) {
    record(std::string("put_") + name + " " + std::to_string(on));
    return S_OK;
  }
};

class WebView final : public Object<ICoreWebView2> {
 public:
  WebView() : Object(kIidWebView) {}
  // The last reference may go without a Close before it, so the handler is dropped here too. After
  // a Close this second call finds a null pointer and does nothing.
  ~WebView() override {
    close();
    settings_->Release();
  }
  // Each call returns the same settings object with a reference the caller must release.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    return give(settings_, out);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  // Only the address is noted: nothing loads and no navigation event follows, so a host must not
  // wait for one here.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("Navigate " + utf8(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // The handler is kept until Close, as the runtime keeps it.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    if (!handler || !token) return E_INVALIDARG;
    // The pointer outlives this call, so it needs a reference of its own; close gives it back.
    handler->AddRef();
    process_failed_ = handler;
    // A fixed token is enough, because remove_ProcessFailed is not implemented and nothing looks
    // it up.
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("Reload");
    return S_OK;
  }

  // Reached from Controller::Close and from the destructor. The handler is only held and released,
  // never invoked, so no process failure is ever reported to the host.
  void close() {
    if (process_failed_) process_failed_->Release();
    process_failed_ = nullptr;
  }

 private:
  ICoreWebView2Settings* settings_ = new Settings;
  ICoreWebView2ProcessFailedEventHandler* process_failed_ = nullptr;
};

// Owns one web view for its whole life. The host may hold further references from
// get_CoreWebView2, and the view then outlives the controller.
class Controller final : public Object<ICoreWebView2Controller> {
 public:
  Controller() : Object(kIidController) {}
  ~Controller() override { webview_->Release(); }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record("put_IsVisible " + std::to_string(visible));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // Edges in RECT order, not a width and height: a view from 0,48 to 1920,1080 records
    // "put_Bounds 0 48 1920 1080".
    record("put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right) + " " + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    record("MoveFocus " + std::to_string(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
  // Releases the view's event handler but keeps the objects alive until their references go. Calls
  // made after it still succeed and are recorded, so a test can see their order.
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Close");
    webview_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    // The interface is named because webview_ is a WebView* and out an ICoreWebView2**, from which
    // the template could not deduce one type.
    return give<ICoreWebView2>(webview_, out);
  }

 private:
  WebView* webview_ = new WebView;
};

// Answers a creation through the caller's message loop, as the runtime does.
template <class Handler, class Made>
void answer_later(Handler* handler, Made* made) {
  // Takes over one reference to handler and one to made, which may be null for a failed creation.
  // Both are released after the answer.
  struct Answer {
    Handler* handler;
    Made* made;
  };
  // The timer callback has to be a plain function, so the lambda captures nothing and finds its
  // data here. There is one such slot for each pair of template types, so an environment and a
  // controller can wait side by side, but only one of each kind.
  static Answer next{};
  next = {handler, made};
  // A timer without a window fires when the calling thread dispatches its messages, so a thread
  // that runs no message loop never gets the answer. The system picks the timer's id and passes it
  // to the callback.
  SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR timer, DWORD) {
    // Timers repeat. Stopping it before Invoke keeps a message loop run inside the handler from
    // giving the answer twice.
    KillTimer(nullptr, timer);
    // Copied first, because the handler may start another creation of the same kind, which
    // overwrites next.
    const Answer a = next;
    a.handler->Invoke(a.made ? S_OK : E_FAIL, a.made);
    a.handler->Release();
    // This was the creator's reference: a host that did not add its own during Invoke loses the
    // object here.
    if (a.made) a.made->Release();
  });
}

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  Environment() : Object(kIidEnvironment) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Bad arguments are refused in the return value and the handler is never invoked. The window
    // is only checked, not kept.
    if (!IsWindow(parent) || !handler) return E_INVALIDARG;
    // answer_later releases the handler after invoking it, and the caller's reference is not ours
    // to give away.
    handler->AddRef();
    answer_later<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
        handler, new Controller);
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The runtime asks the handler for its own interface before keeping it.
  void* asked = nullptr;
  // A successful query adds the reference that answer_later gives up later. With a null handler or
  // a refusal, asked stays null.
  const bool answers = handler && SUCCEEDED(handler->QueryInterface(kIidEnvironmentCompleted, &asked));
  pending = static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(asked);
  // Written before the refusal below, so a handler that lacks the interface still leaves its trace
  // as "handler=silent". Each call replaces the file, and one that cannot be opened does not stop
  // the creation.
  if (FILE* out = _wfopen((own_path() + L".args").c_str(), L"wb")) {
    std::fprintf(out, "first=%d\nruntime_type=%d\nuser_data=%s\noptions=%s\nhandler=%s\n", first ? 1 : 0,
                 runtime_type, utf8(user_data_folder).c_str(), options ? "set" : "null",
                 answers ? "answers" : "silent");
    std::fclose(out);
  }
  if (!pending) return E_NOINTERFACE;
  // In the failing mode there is no environment to pass: this function still returns S_OK, and the
  // handler hears E_FAIL from the message loop.
  answer_later<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
      pending, makes_controller() ? new Environment : nullptr);
  pending = nullptr;
  return S_OK;
}

// The calls made on the environment's objects since the last time they were read, one per line.
extern "C" __declspec(dllexport) const char* lumenor_fake_runtime_calls() {
  // Static so that the returned text outlives the call; it holds until the next call replaces it,
  // so the reader must copy what it wants to keep.
  static std::string taken;
  taken = std::move(calls);
  // A moved-from string may still hold anything, so it is emptied by hand. After a Reload and a
  // Close one read gives both lines and the next gives an empty string.
  calls.clear();
  return taken.c_str();
}
