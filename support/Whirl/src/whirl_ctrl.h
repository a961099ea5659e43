#pragma once
// The busy-indicator control: a strip of ten frames shown one after another
// while its timer runs. The timer is a thread timer of the thread that calls
// Run (the form's thread), so its ticks arrive through that thread's event
// loop; each tick moves to the next frame and asks the host for a repaint.
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/persist.h"
#include "os/timers.h"
#include "whirl/whirl_tlb.h"

namespace whirl {

class CWhirlCtrl : public com::Object<CWhirlCtrl, com::DualImpl<_DWhirl>, com::SupportErrorInfo<_DWhirl>,
                                      IPersistPropertyBag, IWhirlView, ISpecifyPropertyPages> {
 public:
  ~CWhirlCtrl() override;

  // _DWhirl
  HRESULT get_TimerRate(int32_t* result) override;
  HRESULT put_TimerRate(int32_t value) override;
  HRESULT Reset() override;
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT AboutBox() override;

  // IPersistPropertyBag
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag) override;
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) override;

  // IWhirlView
  HRESULT SetSite(IWhirlSite* site) override;
  HRESULT GetMiscStatus(uint32_t* flags) override;
  HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) override;
  HRESULT GetCurrentFrame(int32_t* frame) override;
  HRESULT IsDirty() override;
  HRESULT ShowPropertyPages() override;

  // ISpecifyPropertyPages
  HRESULT GetPages(std::vector<CLSID>* pages) override;

 private:
  void Tick();

  int32_t timerRate_ = kDefaultTimerRate;
  int32_t currentFrame_ = 0;
  os::TimerId timer_ = 0;
  bool dirty_ = false;
  com::ComPtr<IWhirlSite> site_;
};

}  // namespace whirl
