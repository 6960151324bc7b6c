/*
 * Describes the WebView2 runtime's binary interface as plain abstract structs, so that C++ virtual
 * calls land in the runtime's own method tables. Calls run in both directions: the shell calls the
 * environment, controller, view and settings, while the runtime calls the handler interfaces,
 * which webview2.cpp implements. The objects come in a chain: the entry point leads to an
 * environment, that to a controller, and the controller to the view with its settings. Interface
 * IDs serve QueryInterface on either side.
 */
#pragma once
// The few WebView2 COM interfaces the shell uses, declared by hand: the SDK's header and loader
// do not build with mingw-w64. Slot order is the ABI, so every method before the last one
// called is declared, in order, even when unused; unused parameters of interface type are
// IUnknown* (the same size). No virtual destructors: they would shift the slots.
#include <windows.h>

#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace lumenor::win32::wv2 {

// Names one event registration. The add_ methods fill it through a pointer and the remove_ methods
// take it by value, so its size and layout are part of the ABI.
struct EventRegistrationToken {
  std::int64_t value;
};

// An interface ID must match the runtime's digit for digit: QueryInterface compares all 16 bytes,
// and one wrong digit turns a supported interface into E_NOINTERFACE.
constexpr IID kIidEnvironment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
constexpr IID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
constexpr IID kIidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
constexpr IID kIidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// The IDs of the two completion handlers and of the process-failed handler are answered by the
// shell itself: Handler::QueryInterface compares against the one it was built with.
constexpr IID kIidEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr IID kIidControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr IID kIidProcessFailedHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
constexpr IID kIidProcessFailedArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};

// Kinds of a failed process: the browser process's end closes the web view for good, a
// renderer's end leaves an error page.
constexpr int kBrowserProcessExited = 0;
constexpr int kRenderProcessExited = 1;
// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC: focus the page where it last had it.
constexpr int kMoveFocusProgrammatic = 0;

// Each property takes two slots, the getter before the setter. IUnknown fills slots 0 to 2, so
// get_IsScriptEnabled is slot 3 and put_AreDevToolsEnabled slot 12. The values are BOOL, a 4-byte
// integer, and not the one-byte C++ bool.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
  // Turned off by the shell together with the dev tools, the default context menus and the zoom
  // control, before the first navigation.
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

// ICoreWebView2Settings2 adds the user agent; ICoreWebView2Settings3 the browser's own keys.
constexpr IID kIidSettings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

struct ICoreWebView2Settings3 : ICoreWebView2Settings {
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* user_agent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR user_agent) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

// Passed to the process-failed handler for the length of the call. The shell reads the kind from
// it and keeps no reference.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // The runtime's enumeration is passed as an int of the same size; the value is compared with the
  // process constants above.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

// Named ahead because the two types refer to each other: the handler's Invoke receives the view,
// and the view's add_ProcessFailed takes the handler.
struct ICoreWebView2;

// Implemented by the shell and called by the runtime. Invoke must stay the first method after
// IUnknown's three, since the runtime calls it by slot.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Declared up to Reload, the last slot called.
struct ICoreWebView2 : IUnknown {
  // Hands out a reference that the caller must release; webview2.cpp receives it in a ComPtr.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Success means only that the navigation was accepted. Loading goes on afterwards, and its
  // result is not in this HRESULT.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  // Each event takes two neighbouring slots, add_ and then remove_. Leaving out either one would
  // move every method below it, and a call to Reload would then run some other method.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* handler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  // The one event the shell listens to, hence the one with its real handler type. Its slot is 25
  // when counted from 0 with IUnknown's three included.
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                        IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* handler) = 0;
  // The image format is an enumeration in the runtime's interface; int keeps the argument's size.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* image, IUnknown* handler) = 0;
  // Slot 31, used to bring the page back after its renderer ended. The view itself survives that,
  // so no new environment is needed.
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
};

// Declared up to get_CoreWebView2, the last slot called.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  // Takes a BOOL; WebView::set_visible converts its bool to TRUE or FALSE before the call.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is passed by value and is relative to the parent's client area, so what
  // GetClientRect returns can be handed over unchanged.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // The reason is an enumeration passed as int; the shell sends kMoveFocusProgrammatic.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down. It must be called while the controller is still held, which is why
  // Impl::close calls it before dropping its references.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Slot 25, the way from the controller to the view. The view comes with a reference that belongs
  // to the caller.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Called once with the outcome of CreateCoreWebView2Controller. The controller is only lent for
// the call, so an implementation that keeps it must add a reference, and it must check result
// before using the pointer.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// Declared up to CreateCoreWebView2Controller, the only slot called.
struct ICoreWebView2Environment : IUnknown {
  // Returns before the controller exists. The HRESULT covers the request alone, and the controller
  // or its error comes later through the handler, on the thread that asked and only while that
  // thread runs its messages.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// The first callback of the chain: the runtime passes it the environment from which the controller
// is requested.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The same rules as for the controller's handler: result is checked first, and the environment
  // is only borrowed until Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

// The runtime DLL's environment entry point. The first argument is always true; the second is
// 0 for an installed runtime; then the user data folder, the options (none) and the handler.
using CreateEnvironmentInternal =
    HRESULT(STDMETHODCALLTYPE*)(bool, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Narrow text, unlike the DLL paths, because GetProcAddress takes export names as char strings.
// The match is exact, case included.
inline constexpr char kEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace lumenor::win32::wv2
