#include "wait_dialog.h"

namespace wizard {

void WaitDialog::Load() {
  pictures_ = {true, true, false, false, false};
  frameIndex_ = 0;
  closed_ = false;
  timerEnabled_ = true;
}

void WaitDialog::Close() {
  timerEnabled_ = false;
  closed_ = true;
}

void WaitDialog::Tick() {
  if (!timerEnabled_) return;
  if (kind_ == Kind::ServiceButton) {
    // Pictures 1-4 follow each other over picture 0, which stays visible.
    ++frameIndex_;
    for (int i = 1; i < kPictures; ++i) pictures_[static_cast<size_t>(i)] = false;
    pictures_[static_cast<size_t>(frameIndex_)] = true;
    if (frameIndex_ == kPictures - 1) frameIndex_ = 0;
  }
  try {
    if (control_.Stb() & kStbAssignComplete) {
      tag_ = "CONNECT";
      Close();
    }
  } catch (const AppError& e) {
    // The timer stops first, so no further read runs while the box is open.
    timerEnabled_ = false;
    beeper_.Beep();
    boxes_.ShowErrorBox(e.Number(), e.Description());
    tag_ = "CANCEL";
    Close();
  }
}

void WaitDialog::Cancel() {
  tag_ = "CANCEL";
  Close();
}

}  // namespace wizard
