#pragma once
// The root object that clients create: the shared catalogue and its own device list.
#include "com/comptr.h"
#include "device_objects.h"
#include "zelbase/zelbase_tlb.h"

namespace zelbase {

class CZelBase : public com::Object<CZelBase, com::DualImpl<IZelBase>, com::SupportErrorInfo<IZelBase>> {
 public:
  HRESULT FinalConstruct();

  HRESULT get_ModuleTypes(IDispatch** result) override;
  HRESULT get_SeriesTypes(IDispatch** result) override;
  HRESULT get_AllTracks(IDispatch** result) override;
  HRESULT get_Devices(IDispatch** result) override;
  HRESULT Initialize() override;
  HRESULT GetModuleTypeFromId(int16_t moduleId, IDispatch** result) override;
  HRESULT GetTrackFromId(int16_t trackId, IDispatch** result) override;

 private:
  com::ComPtr<CDevices> devices_;
};

}  // namespace zelbase
