#include "sim/link.h"

#include <algorithm>

namespace sim {

Link::Link(std::shared_ptr<Controller> controller, Framing framing, std::string name)
    : controller_(std::move(controller)), framing_(framing), name_(std::move(name)) {}

bool Link::Write(std::string_view bytes, bool end, std::optional<Clock::time_point> arrived) {
  if (controller_->LinkDown()) return false;
  bool endLink = framing_ == Framing::End;
  if (controller_->Logging()) controller_->AddLog({LogEntry::Kind::Received, name_, std::string(bytes), end && endLink});

  std::lock_guard lock(mutex_);
  // A new command ends the old exchange: its reply, if not taken, is dropped,
  // unless the controller is late and sends it anyway.
  std::erase_if(output_, [](const Chunk& chunk) { return !chunk.kept; });
  for (char c : bytes) {
    if (!endLink && (c == 0x11 || c == 0x13)) continue;  // XON / XOFF
    if (c == '\n') {
      bool crlf = !input_.empty() && input_.back() == '\r';
      if (crlf) input_.pop_back();
      std::string message = std::move(input_);
      input_.clear();
      if (!MessageComplete(std::move(message), crlf, arrived)) break;
    } else {
      input_ += c;
    }
  }
  if (end && endLink && !input_.empty()) {
    std::string message = std::move(input_);
    input_.clear();
    MessageComplete(std::move(message), false, arrived);
  }
  changed_.notify_all();
  return !controller_->LinkDown();
}

bool Link::MessageComplete(std::string message, bool crlf, std::optional<Clock::time_point> arrived) {
  if (message.find_first_not_of(" \t\r") == std::string::npos) return true;
  bool dropped = false;
  auto reply = controller_->Handle(message, dropped);
  if (dropped) {
    output_.clear();
    input_.clear();
    return false;
  }
  if (reply) {
    // A reply is due at once (min() spares the in-process reads the clock),
    // or when its message arrived on a paced line, a delayed one later.
    Clock::time_point due = Clock::time_point::min();
    if (arrived)
      due = *arrived + reply->delay;
    else if (reply->delay != Clock::duration::zero())
      due = Clock::now() + reply->delay;
    // Behind a late reply, later replies wait their turn and go out too.
    const bool behindLate = !output_.empty() && output_.back().kept;
    output_.push_back({reply->text + (crlf ? "\r\n" : "\n"), due, reply->kept || behindLate});
  }
  return true;
}

// Whether the first reply is due; reads the clock only for a delayed one.
bool Link::FrontDue(Clock::time_point& now) const {
  if (output_.empty()) return false;
  if (output_.front().due == Clock::time_point::min()) return true;
  now = Clock::now();
  return output_.front().due <= now;
}

Link::ReadResult Link::TakeFront(char* buffer, size_t max) {
  Chunk& chunk = output_.front();
  size_t n = std::min(max, chunk.bytes.size());
  std::copy_n(chunk.bytes.data(), n, buffer);
  bool endOfReply = n == chunk.bytes.size();
  bool end = endOfReply && framing_ == Framing::End;
  if (controller_->Logging()) controller_->AddLog({LogEntry::Kind::Sent, name_, chunk.bytes.substr(0, n), end});
  if (endOfReply)
    output_.pop_front();
  else
    chunk.bytes.erase(0, n);
  return {n, end, false};
}

Link::ReadResult Link::TryRead(char* buffer, size_t max) {
  std::lock_guard lock(mutex_);
  if (controller_->LinkDown()) return {0, false, true};
  Clock::time_point now;
  if (!FrontDue(now)) return {};
  return TakeFront(buffer, max);
}

Link::ReadResult Link::Read(char* buffer, size_t max, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (controller_->LinkDown()) return {0, false, true};
    Clock::time_point now = Clock::now();
    if (FrontDue(now)) return TakeFront(buffer, max);
    if (now >= deadline) return {};
    auto wake = output_.empty() ? deadline : std::min(deadline, output_.front().due);
    changed_.wait_until(lock, wake);
  }
}

std::vector<Link::Outgoing> Link::TakeDue(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<Outgoing> out;
  while (!output_.empty() && output_.front().due <= now) {
    out.push_back({std::move(output_.front().bytes), output_.front().due});
    output_.pop_front();
  }
  if (controller_->Logging())
    for (const Outgoing& reply : out) controller_->AddLog({LogEntry::Kind::Sent, name_, reply.bytes, false});
  return out;
}

std::optional<Link::Clock::time_point> Link::NextDue() const {
  std::lock_guard lock(mutex_);
  if (output_.empty()) return std::nullopt;
  auto due = output_.front().due;
  return due == Clock::time_point::min() ? Clock::time_point{} : due;
}

void Link::Clear() {
  if (controller_->Logging()) controller_->AddLog({LogEntry::Kind::Clear, name_, {}, false});
  std::lock_guard lock(mutex_);
  input_.clear();
  output_.clear();
  changed_.notify_all();
}

uint8_t Link::SerialPoll() {
  uint8_t stb = controller_->ReadStatusByte();
  if (controller_->Logging()) controller_->AddLog({LogEntry::Kind::SerialPoll, name_, std::string(1, static_cast<char>(stb)), false});
  return stb;
}

bool Link::Down() const { return controller_->LinkDown(); }

void Wire::Push(std::string_view bytes, Clock::time_point at) {
  for (char c : bytes) {
    free_ = std::max(free_, at) + byteTime_;
    bytes_ += c;
    through_.push_back(free_);
  }
}

size_t Wire::Carried(Clock::time_point now) const {
  if (byteTime_ == Clock::duration::zero()) return bytes_.size();
  return static_cast<size_t>(std::upper_bound(through_.begin(), through_.end(), now) - through_.begin());
}

void Wire::Pop(size_t n) {
  bytes_.erase(0, n);
  through_.erase(through_.begin(), through_.begin() + static_cast<long>(n));
}

void Wire::Clear() {
  bytes_.clear();
  through_.clear();
}

std::optional<Wire::Clock::time_point> Wire::NextCarried(Clock::time_point now) const {
  if (bytes_.empty() || Carried(now) > 0) return std::nullopt;
  return through_.front();
}

PacedLink::PacedLink(std::unique_ptr<Link> link, Clock::duration byteTime)
    : link_(std::move(link)), in_(byteTime), out_(byteTime) {}

void PacedLink::Receive(std::string_view bytes, Clock::time_point at) { in_.Push(bytes, at); }

// A message reaches the model when the wire has carried its line feed, and
// its reply starts from then, as a controller's would: a server that wakes
// late catches up instead of shifting the reply. Replies due before a message
// is through go on the wire first, so it cannot drop them.
bool PacedLink::Advance(Clock::time_point now) {
  for (size_t carried = in_.Carried(now); carried > 0;) {
    const std::string_view front = in_.Front(carried);
    const size_t lineFeed = front.find('\n');
    const size_t n = lineFeed == std::string_view::npos ? carried : lineFeed + 1;
    const Clock::time_point arrived = in_.Through(n - 1);
    Queue(arrived);
    const std::string bytes(front.substr(0, n));
    in_.Pop(n);
    carried -= n;
    if (!link_->Write(bytes, false, arrived)) {
      in_.Clear();
      return false;
    }
  }
  Queue(now);
  return true;
}

void PacedLink::Queue(Clock::time_point at) {
  for (const Link::Outgoing& reply : link_->TakeDue(at)) out_.Push(reply.bytes, reply.due);
}

std::string_view PacedLink::Carried(Clock::time_point now) const { return out_.Front(out_.Carried(now)); }

void PacedLink::Sent(size_t n) { out_.Pop(n); }

std::optional<PacedLink::Clock::time_point> PacedLink::NextWake(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  auto earliest = [&](std::optional<Clock::time_point> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  // Input matters to the model only at a line feed: wake when the next one
  // is through (or the last byte received, when none has come yet).
  if (const size_t size = in_.Size(); size > 0) {
    const size_t lineFeed = in_.Front(size).find('\n');
    earliest(in_.Through(lineFeed == std::string_view::npos ? size - 1 : lineFeed));
  }
  earliest(out_.NextCarried(now));
  earliest(link_->NextDue());
  return next;
}

}  // namespace sim
