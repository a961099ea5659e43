#pragma once
// The two wait dialogs of a node assignment or release: frmConnectDlg ("Push
// service button of option board .", with its animated pictures) and
// frmConnect0Dlg ("Wait..."). Every 300 ms they read the control's status byte
// and close once bit 0x10 tells that the controller has finished; the result
// goes to frmMain's Tag: "CONNECT" when it finished, "CANCEL" when the user or
// an error ended the wait.
#include <array>
#include <string>

#include "ports.h"

namespace wizard {

class WaitDialog {
 public:
  enum class Kind {
    ServiceButton,  // frmConnectDlg
    Wait,           // frmConnect0Dlg
  };
  static constexpr int kTimerIntervalMs = 300;
  static constexpr int kPictures = 5;

  WaitDialog(Kind kind, std::string caption, Control& control, MessageBoxes& boxes, Beeper& beeper,
             std::string& mainTag)
      : kind_(kind), caption_(std::move(caption)), control_(control), boxes_(boxes), beeper_(beeper), tag_(mainTag) {}

  void Load();
  // Timer1, every 300 ms while TimerEnabled.
  void Tick();
  // Click of cmdConnectCancel: nothing is sent to the controller.
  void Cancel();

  Kind GetKind() const { return kind_; }
  const std::string& Caption() const { return caption_; }
  const char* Label() const { return kind_ == Kind::ServiceButton ? "Push service button of option board ." : "Wait..."; }
  bool TimerEnabled() const { return timerEnabled_; }
  bool Closed() const { return closed_; }
  int FrameIndex() const { return frameIndex_; }
  bool PictureVisible(int index) const { return pictures_[static_cast<size_t>(index)]; }

 private:
  void Close();

  Kind kind_;
  std::string caption_;
  Control& control_;
  MessageBoxes& boxes_;
  Beeper& beeper_;
  std::string& tag_;
  std::array<bool, kPictures> pictures_{};
  int frameIndex_ = 0;
  bool timerEnabled_ = false;
  bool closed_ = false;
};

}  // namespace wizard
