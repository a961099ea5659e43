#pragma once
// Error objects: the description, source and GUID that travel with a failing
// HRESULT. Each thread has one current error object, shared by every library
// of the process (the state lives in the COM runtime library).
#include <cstdint>
#include <string>
#include <string_view>

#include "com/comptr.h"
#include "com/types.h"
#include "com/unknown.h"

struct IErrorInfo : IUnknown {
  COM_INTERFACE(IErrorInfo, IUnknown, "{1CF2B120-547D-101B-8E65-08002B2BF1D0}");
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(std::string* source) = 0;
  virtual HRESULT GetDescription(std::string* description) = 0;
  virtual HRESULT GetHelpFile(std::string* helpFile) = 0;
  virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  COM_INTERFACE(ICreateErrorInfo, IUnknown, "{22F03340-547D-101B-8E65-08002B2BF1D0}");
  virtual HRESULT SetGUID(const GUID& guid) = 0;
  virtual HRESULT SetSource(const std::string& source) = 0;
  virtual HRESULT SetDescription(const std::string& description) = 0;
  virtual HRESULT SetHelpFile(const std::string& helpFile) = 0;
  virtual HRESULT SetHelpContext(uint32_t helpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
  COM_INTERFACE(ISupportErrorInfo, IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BF1D0}");
  // S_OK when members of `iid` set error objects on failure, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

// A new, empty error object (queried for IErrorInfo to hand it to SetErrorInfo).
COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** result);
// Makes `info` (null clears it) the calling thread's error object. `reserved` must be 0.
COM_API HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Takes the calling thread's error object and clears it: S_OK with the object,
// S_FALSE with null when there is none.
COM_API HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** result);

namespace com {

// Creates an error object with these fields and makes it the thread's error object.
COM_API HRESULT SetErrorInfoText(std::string_view description, std::string_view source = {}, const IID& iid = IID_NULL,
                                 std::string_view helpFile = {});
// Takes the thread's error object and returns its description ("" when none).
COM_API std::string TakeErrorDescription();
// The description of a failed call: the thread's error object's (taken), or
// when it left none `fallback` followed by the HRESULT in eight upper-case
// hexadecimal digits ("VISA COM error 0x" gives "VISA COM error 0x80004005").
COM_API std::string FailureDescription(HRESULT hr, std::string_view fallback);
// Returns for a success; for a failure throws what `makeError` makes of the
// FailureDescription. For the callers whose failures end what they were doing.
template <class MakeError>
void Check(HRESULT hr, std::string_view fallback, MakeError&& makeError) {
  if (SUCCEEDED(hr)) return;
  throw makeError(FailureDescription(hr, fallback));
}

// ISupportErrorInfo answering S_OK for the listed interfaces.
template <Interface... I>
class SupportErrorInfo : public ISupportErrorInfo {
 public:
  using ImplementsInterface = ISupportErrorInfo;
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
    return ((iid == IidOf<I>()) || ...) ? S_OK : S_FALSE;
  }
};

}  // namespace com
