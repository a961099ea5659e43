// Service-request polling: the control reads the controller's status byte
// from a thread timer and fires SRQ to its event sinks when bit 0x40 is set.
#include <algorithm>
#include <cstdint>

#include "member_frame.h"
#include "protocol/controller_commands.h"
#include "rmc7300.h"
#include "srq/srq_timer_registry.h"

namespace rmc7300 {

namespace {

// Thread timers cannot run faster than this; a period of 0 or less would make
// a timer that is always due and keeps its thread busy.
constexpr int32_t kMinimumPeriodMs = 10;

// While the line stays dead (the last poll failed), a tick only probes it:
// its whole exchange, catch-up included, waits at most this long instead of
// the session's time-out, so a silent controller holds the polling thread (a
// program's window) for a fraction of a second per tick, not a full time-out.
// A live controller answers well within it: an identity reply takes about
// 20 ms at 19200 baud.
constexpr uint32_t kDeadLineProbeMs = 300;
// A poll on a line taken for alive waits at most this long (or the session's
// time-out, when that is shorter): the tick runs on a program's window thread,
// so not even the first poll that meets a silent controller may hold it for a
// whole time-out. A status byte takes a few milliseconds on the wire.
constexpr uint32_t kPollMs = 1000;

uint32_t TimerPeriod(int16_t intervalMs) { return static_cast<uint32_t>(std::max<int32_t>(intervalMs, kMinimumPeriodMs)); }

// Runs on the thread that started the timer, while it pumps its timers.
void SrqTimerProc(os::TimerId timer) {
  // Held for the tick: a sink may release the control during the event.
  com::ComPtr<CRmc7300> control(SrqTimerRegistry::Instance().Find(timer));
  if (!control) return;  // a timer that no control owns any more
  try {
    control->PollSrq();
  } catch (...) {
    // nothing may leave a timer callback; an event that could not be sent is lost
  }
}

}  // namespace

HRESULT CRmc7300::put_SRQInterval(int16_t value) {
  srqInterval_ = value;
  StopPolling();
  StartPolling();  // setting the period switches polling on
  return S_OK;
}

HRESULT CRmc7300::put_SRQEnabled(VARIANT_BOOL value) {
  const bool enable = value != VARIANT_FALSE;
  if (enable == (srqTimer_ != 0)) return S_FALSE;
  if (enable) {
    StartPolling();
    if (srqTimer_ == 0) return S_FALSE;  // no timer to be had: nothing changed
  } else {
    StopPolling();
  }
  dirty_ = true;
  FireOnChanged(dispid::Rmc7300::SRQEnabled);
  return S_OK;
}

void CRmc7300::StartPolling() {
  const os::TimerId timer = os::SetTimer(TimerPeriod(srqInterval_), &SrqTimerProc);
  if (timer == 0) return;
  // A table that is full refuses this control: it does not poll, as after a
  // failed timer creation.
  if (!SrqTimerRegistry::Instance().Add(this, timer)) {
    os::KillTimer(timer);
    return;
  }
  srqTimer_ = timer;
}

void CRmc7300::StopPolling() {
  if (srqTimer_ == 0) return;
  os::KillTimer(srqTimer_);
  SrqTimerRegistry::Instance().Remove(srqTimer_);
  srqTimer_ = 0;
}

void CRmc7300::PollSrq() {
  if (session_.Handle() == -1) return;  // polling while not connected does nothing
  int16_t status = 0;
  try {
    CGpibLock lock(InstrumentMutex());
    CShortenedTimeout wait(session_, lastPollFailed_ ? kDeadLineProbeMs : kPollMs);
    // A serial line has no serial poll; the controller answers "SPOLL?" there.
    // Elsewhere the poll reads the status byte as Stb does ("*STB?" on a socket).
    if (session_.IsSerial())
      status = static_cast<int16_t>(session_.QueryInt(protocol::kSerialPoll));
    else if (session_.IsLineFramed())
      status = static_cast<int16_t>(session_.QueryInt(protocol::kStatusByte));
    else
      status = static_cast<int16_t>(session_.ReadSTB());
  } catch (...) {
    lastPollFailed_ = true;
    return;  // a failed poll ends the tick: no event, no error object
  }
  lastPollFailed_ = false;
  if (status & kStbRequestService) Fire_SRQ(status);
}

void CRmc7300::Fire_SRQ(int16_t status) {
  FireDispatch(_IRmc7300Events::kIid, dispid::Rmc7300Events::SRQ, {com::Variant(status)});
}

}  // namespace rmc7300
