#include "com/errorinfo.h"

#include <cstdio>

#include "com/object.h"

namespace com {
namespace {

class ErrorInfo : public Object<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* guid) override { return Out(guid, guid_); }
  HRESULT GetSource(std::string* source) override { return Out(source, source_); }
  HRESULT GetDescription(std::string* description) override { return Out(description, description_); }
  HRESULT GetHelpFile(std::string* helpFile) override { return Out(helpFile, helpFile_); }
  HRESULT GetHelpContext(uint32_t* helpContext) override { return Out(helpContext, helpContext_); }

  HRESULT SetGUID(const GUID& guid) override { return In(guid_, guid); }
  HRESULT SetSource(const std::string& source) override { return In(source_, source); }
  HRESULT SetDescription(const std::string& description) override { return In(description_, description); }
  HRESULT SetHelpFile(const std::string& helpFile) override { return In(helpFile_, helpFile); }
  HRESULT SetHelpContext(uint32_t helpContext) override { return In(helpContext_, helpContext); }

 private:
  template <class T>
  static HRESULT Out(T* target, const T& value) {
    if (target == nullptr) return E_POINTER;
    *target = value;
    return S_OK;
  }
  template <class T>
  static HRESULT In(T& field, const T& value) {
    field = value;
    return S_OK;
  }

  GUID guid_{};
  std::string source_;
  std::string description_;
  std::string helpFile_;
  uint32_t helpContext_ = 0;
};

// The calling thread's error object (one per thread for the whole process).
thread_local ComPtr<IErrorInfo> threadErrorInfo;

}  // namespace
}  // namespace com

HRESULT CreateErrorInfo(ICreateErrorInfo** result) { return com::CreateObject<ICreateErrorInfo, com::ErrorInfo>(result); }

HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  com::ComPtr<IErrorInfo> previous = std::move(com::threadErrorInfo);
  com::threadErrorInfo = info;
  return S_OK;  // `previous` is released last, after the new object is in place
}

HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *result = com::threadErrorInfo.Detach();
  return *result != nullptr ? S_OK : S_FALSE;
}

namespace com {

HRESULT SetErrorInfoText(std::string_view description, std::string_view source, const IID& iid,
                         std::string_view helpFile) {
  ComPtr<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(create.Put());
  if (FAILED(hr)) return hr;
  create->SetDescription(std::string(description));
  create->SetSource(std::string(source));
  create->SetGUID(iid);
  create->SetHelpFile(std::string(helpFile));
  ComPtr<IErrorInfo> info;
  hr = create.As(info);
  if (FAILED(hr)) return hr;
  return SetErrorInfo(0, info.Get());
}

std::string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK) return {};
  std::string description;
  info->GetDescription(&description);
  return description;
}

std::string FailureDescription(HRESULT hr, std::string_view fallback) {
  std::string description = TakeErrorDescription();
  if (!description.empty()) return description;
  char code[16];
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
  return std::string(fallback) + code;
}

}  // namespace com
