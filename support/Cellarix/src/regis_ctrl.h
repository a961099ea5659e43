#pragma once
// The registry settings control: Branch, Vendor and AppName name a key below
// SOFTWARE of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, which RegCreate or
// RegOpen opens; LongData, DblData and StrData read and write its values. The
// three settings persist with the host's form (property bag or stream); the
// open key does not. Invisible at run time.
#include <string>

#include "cellarix/cellarix_tlb.h"
#include "com/connection_points.h"
#include "com/control.h"
#include "com/object.h"
#include "com/persist.h"
#include "resources.h"
#include "settings_key.h"

namespace cellarix {

class CRegisCtrl
    : public com::Object<CRegisCtrl, com::DualImpl<IRegisCtrl>, com::ConnectionPointContainerImpl<IPropertyNotifySink>,
                         IPersistPropertyBag, IPersistStreamInit, com::ControlViewImpl<CRegisCtrl>,
                         ISpecifyPropertyPages> {
 public:
  // The control shell: 32 x 32 pixels, invisible at run time.
  static constexpr int32_t kExtentPixels = res::kControlPixels;
  static constexpr uint32_t kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME |
                                          OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                          OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

  CRegisCtrl();

  // IRegisCtrl
  HRESULT get_Branch(int32_t* branch) override;
  HRESULT put_Branch(int32_t branch) override;
  HRESULT get_Vendor(std::string* vendor) override;
  HRESULT put_Vendor(const std::string& vendor) override;
  HRESULT get_AppName(std::string* appName) override;
  HRESULT put_AppName(const std::string& appName) override;
  HRESULT RegCreate() override;
  HRESULT RegOpen() override;
  HRESULT RegClose() override;
  HRESULT get_LongData(const std::string& valueName, const com::Variant& defaultValue, int32_t* value) override;
  HRESULT put_LongData(const std::string& valueName, const com::Variant& defaultValue, int32_t value) override;
  HRESULT get_DblData(const std::string& valueName, const com::Variant& defaultValue, double* value) override;
  HRESULT put_DblData(const std::string& valueName, const com::Variant& defaultValue, double value) override;
  HRESULT get_StrData(const std::string& valueName, const com::Variant& defaultValue, std::string* value) override;
  HRESULT put_StrData(const std::string& valueName, const com::Variant& defaultValue,
                      const std::string& value) override;
  HRESULT AboutBox() override;

  // IPersist, IPersistPropertyBag, IPersistStreamInit
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag) override;
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, bool clearDirty) override;
  HRESULT GetSizeMax(uint64_t* size) override;

  // IControlView (extent, ambient properties and dirty flag in
  // com::ControlViewImpl; IsDirty also answers IPersistStreamInit)
  HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) override;
  HRESULT IsDirty() override;
  HRESULT ShowPropertyPages() override;

  // ISpecifyPropertyPages
  HRESULT GetPages(std::vector<CLSID>* pages) override;

 private:
  HRESULT OpenKey(bool create);
  HRESULT WriteValue(const std::string& valueName, const os::reg::Value& value);
  // The value's text read into a buffer of `bufferBytes`, or `defaultValue` as text.
  std::string ReadText(const std::string& valueName, const com::Variant& defaultValue, size_t bufferBytes) const;
  void Changed(DISPID id);
  // Puts the loaded settings through the members, in the saved order.
  HRESULT Apply(const com::Variant& branch, const com::Variant& vendor, const com::Variant& appName);

  int32_t branch_;
  std::string vendor_;
  std::string appName_;
  SettingsKey key_;
};

}  // namespace cellarix
