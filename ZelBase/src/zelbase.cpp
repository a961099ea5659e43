/*
 * Serves the root object's requests from the one process-wide Catalogue, except the device list,
 * which each object makes for itself once constructed; every collection or found object goes back
 * to the caller through HandOutDispatch as an IDispatch.
 */
#include "zelbase.h"

#include "catalogue.h"

namespace zelbase {

HRESULT CZelBase::FinalConstruct() {
  devices_ = com::MakeObject<CDevices>();
  return devices_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZelBase::get_ModuleTypes(IDispatch** result) {
  return HandOutDispatch(Catalogue::Instance().ModuleTypes(), result, E_OUTOFMEMORY);
}

HRESULT CZelBase::get_SeriesTypes(IDispatch** result) {
  return HandOutDispatch(Catalogue::Instance().SeriesTypes(), result, E_OUTOFMEMORY);
}

HRESULT CZelBase::get_AllTracks(IDispatch** result) {
  return HandOutDispatch(Catalogue::Instance().AllTracks(), result, E_OUTOFMEMORY);
}

HRESULT CZelBase::get_Devices(IDispatch** result) { return HandOutDispatch(devices_.Get(), result, E_OUTOFMEMORY); }

HRESULT CZelBase::Initialize() { return Catalogue::Instance().Initialize(); }

HRESULT CZelBase::GetModuleTypeFromId(int16_t moduleId, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  // The third argument is what a null find answers, so an unknown id gives S_FALSE rather than an
  // error.
  return HandOutDispatch(Catalogue::Instance().FindById(moduleId), result, S_FALSE);
}

HRESULT CZelBase::GetTrackFromId(int16_t trackId, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  return HandOutDispatch(Catalogue::Instance().GetTrackFromId(trackId), result, S_FALSE);
}

}  // namespace zelbase
