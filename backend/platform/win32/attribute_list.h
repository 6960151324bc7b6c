#pragma once
#include <vector>

#include <windows.h>

namespace lumenor::win32 {

// A process-creation attribute list holding one attribute, deleted with the object. The value
// is not copied: it must outlive the CreateProcessW call.
class AttributeList {
 public:
  // ok() is false, with GetLastError set, when the list or its attribute could not be made.
  AttributeList(DWORD_PTR attribute, void* value, SIZE_T size) {
    SIZE_T bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    storage_.resize(bytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &bytes)) return;
    list_ = list;
    ok_ = UpdateProcThreadAttribute(list_, 0, attribute, value, size, nullptr, nullptr);
  }
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;

  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

}  // namespace lumenor::win32
