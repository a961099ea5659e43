// The library's self-registration: it has no COM classes, so its entry points
// only enter it into the IVI configuration store and take it out again.
// Registration shows a message when the store cannot be updated;
// unregistration reports its failure by its result alone.
#include "com/export.h"
#include "com/types.h"
#include "ivi_registration/store_registration.h"

COM_EXPORT HRESULT DllRegisterServer() {
  return ivi::registration::RegisterInConfigStore(ivi::registration::kVd7300Module);
}

COM_EXPORT HRESULT DllUnregisterServer() {
  return ivi::registration::UnregisterFromConfigStore(ivi::registration::kVd7300Module);
}
