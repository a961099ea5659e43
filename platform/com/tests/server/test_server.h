#pragma once
// The "type library" of the test server: what a client needs to call it.
#include <cstdint>
#include <string>

#include "com/dispatch.h"
#include "com/persist.h"

namespace comtest {

inline constexpr CLSID CLSID_Widget = com::GuidFromText("{6C1D5E40-2F4B-4C8A-9E11-0A7B3C5D9F01}");
inline constexpr GUID LIBID_ComTest = com::GuidFromText("{6C1D5E4F-2F4B-4C8A-9E11-0A7B3C5D9F01}");
inline constexpr const char* kWidgetProgId = "ComTest.Widget.1";
inline constexpr const char* kWidgetIndependentProgId = "ComTest.Widget";
inline constexpr uint32_t kWidgetFailureText = 100;  // string table entry of the server

struct ITestItems : IDispatch {
  COM_INTERFACE(ITestItems, IDispatch, "{6C1D5E42-2F4B-4C8A-9E11-0A7B3C5D9F01}");
  virtual HRESULT get_Item(int32_t index, std::string* text) = 0;  // DISPID 0
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;         // DISPID -4
  virtual HRESULT get_Count(int32_t* count) = 0;                   // DISPID 1
  virtual HRESULT Add(const std::string& text) = 0;                // DISPID 2
  virtual HRESULT Clear() = 0;                                     // DISPID 3
};

struct ITestWidget : IDispatch {
  COM_INTERFACE(ITestWidget, IDispatch, "{6C1D5E41-2F4B-4C8A-9E11-0A7B3C5D9F01}");
  virtual HRESULT get_Name(std::string* name) = 0;                                  // DISPID 0
  virtual HRESULT put_Name(const std::string& name) = 0;                            // DISPID 0
  virtual HRESULT Add(int16_t a, double b, double* sum) = 0;                        // DISPID 1
  // Sets an error object with string 100 and the code, returns 0x800A0000 + code.
  virtual HRESULT Fail(int32_t code) = 0;                                           // DISPID 2
  virtual HRESULT get_Items(ITestItems** items) = 0;                                // DISPID 3
  // "missing" when the argument was left out, else the argument as text.
  virtual HRESULT Describe(const com::Variant& optional, std::string* text) = 0;     // DISPID 4
  // Fires Changed(value) to the event sinks and OnChanged(0) to property sinks.
  virtual HRESULT Fire(int16_t value) = 0;                                          // DISPID 5
  virtual HRESULT IsSame(ITestWidget* other, VARIANT_BOOL* same) = 0;               // DISPID 6
  virtual HRESULT get_Limit(uint8_t channel, float* limit) = 0;                     // DISPID 7
  virtual HRESULT put_Limit(uint8_t channel, float limit) = 0;                      // DISPID 7
};

// Outgoing (event) interface of the widget: a dispatch interface whose
// member Changed(value: 16-bit) has DISPID 1.
struct ITestWidgetEvents : IDispatch {
  COM_INTERFACE(ITestWidgetEvents, IDispatch, "{6C1D5E43-2F4B-4C8A-9E11-0A7B3C5D9F01}");
};
inline constexpr DISPID DISPID_Changed = 1;

}  // namespace comtest
