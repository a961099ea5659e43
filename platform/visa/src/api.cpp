// The C interface: resource managers, find lists and sessions live in one
// process-wide table under a mutex. Handles count up and are never reused, so
// a stale handle is recognised (VI_ERROR_INV_OBJECT) instead of reaching
// another object. Transfers run outside the table's lock, each session
// serialising its own.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "find.h"
#include "resource_name.h"
#include "session.h"
#include "status.h"
#include "transport.h"
#include "visa/visa.h"

namespace visa {

namespace {

// Holds the names a search matched, and next is the index of the name viFindNext hands out.
// viFindRsrc returns items[0] itself and starts next at 1.
struct FindList {
  std::vector<std::string> items;
  size_t next = 0;
};

// One row of the handle table. The type decides which pointer is set: session for a session, find
// for a find list, neither for a manager. children lets closing a manager also remove its sessions
// and find lists.
struct Entry {
  enum class Type { Manager, Session, Find };
  explicit Entry(Type t, ViSession owner = VI_NULL) : type(t), manager(owner) {}

  Type type;
  ViSession manager = VI_NULL;  // the manager a session or find list belongs to
  std::shared_ptr<Session> session;
  std::shared_ptr<FindList> find;
  std::vector<ViObject> children;  // of a manager
};

class Objects {
 public:
  // The handle is taken from next_ before the owner check, so even a failed add consumes a number
  // and numbers are never reused. A session or find list whose owner is gone, or is not a manager,
  // is dropped and VI_NULL is returned.
  ViObject Add(Entry entry) {
    std::lock_guard lock(mutex_);
    ViObject handle = next_++;
    if (entry.type != Entry::Type::Manager) {
      auto owner = map_.find(entry.manager);
      if (owner == map_.end() || owner->second.type != Entry::Type::Manager) return VI_NULL;
      owner->second.children.push_back(handle);
    }
    map_.emplace(handle, std::move(entry));
    return handle;
  }

  // The type of a handle, or nothing when it is not (or no longer) open.
  std::optional<Entry::Type> TypeOf(ViObject handle) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return std::nullopt;
    return it->second.type;
  }

  // Returns a shared_ptr copy, so the session stays alive after the lock is released even if
  // another thread closes the handle meanwhile.
  std::shared_ptr<Session> SessionOf(ViObject handle) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end() || it->second.type != Entry::Type::Session) return nullptr;
    return it->second.session;
  }

  // The session of a handle for a transfer. Each thread remembers the last
  // one it used while nothing was removed from the table since, so repeated
  // transfers skip the lock. A session closed meanwhile by another thread
  // has no transport any more and refuses the transfer.
  Session* SessionForTransfer(ViObject handle) {
    // removals starts at ~0 while the counter starts at 0, so a thread's first call can never take
    // the fast path. The cached shared_ptr keeps the session alive between calls.
    thread_local struct {
      ViObject handle = VI_NULL;
      uint64_t removals = ~0ull;
      std::shared_ptr<Session> session;
    } last;
    uint64_t removals = removals_.load(std::memory_order_acquire);
    // Any Remove, even of an unrelated handle, bumps the counter and sends every thread back
    // through the locked lookup. Since handles are never reused, a matching handle and an
    // unchanged count mean the same entry.
    if (last.handle == handle && last.removals == removals && last.session) return last.session.get();
    std::lock_guard lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end() || it->second.type != Entry::Type::Session) return nullptr;
    last.handle = handle;
    // Remove changes the map and the counter under the same mutex, so the count read here belongs
    // to the map state just searched. A relaxed load is enough while the lock is held.
    last.removals = removals_.load(std::memory_order_relaxed);
    last.session = it->second.session;
    return last.session.get();
  }

  // Runs `f` on a find list under the table's lock.
  template <class F>
  ViStatus WithFindList(ViObject handle, F f) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end() || it->second.type != Entry::Type::Find) return VI_ERROR_INV_OBJECT;
    // f runs with the lock held, so concurrent viFindNext calls on one list cannot race on next. f
    // must not call back into the table, because std::mutex is not recursive.
    return f(*it->second.find);
  }

  // Removes a handle (and a manager's children); returns the sessions to close.
  bool Remove(ViObject handle, std::vector<std::shared_ptr<Session>>& toClose) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return false;
    // The entry is moved out before erase destroys it. Its session is only collected here and is
    // closed by the caller after the lock is released.
    Entry entry = std::move(it->second);
    map_.erase(it);
    // Release pairs with the acquire load in SessionForTransfer, which invalidates every thread's
    // cached session.
    removals_.fetch_add(1, std::memory_order_release);
    if (entry.session) toClose.push_back(entry.session);
    // A child that is already gone is skipped. Children are erased outright, so their own children
    // lists are never consulted.
    for (ViObject child : entry.children) {
      auto c = map_.find(child);
      if (c == map_.end()) continue;
      if (c->second.session) toClose.push_back(c->second.session);
      map_.erase(c);
    }
    // A session or find list is unlinked from its manager, so closing the manager later does not
    // look for it.
    if (entry.type != Entry::Type::Manager) {
      auto owner = map_.find(entry.manager);
      if (owner != map_.end()) std::erase(owner->second.children, handle);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::unordered_map<ViObject, Entry> map_;
  // Starts at 1, so VI_NULL (0) is never issued as a handle.
  ViObject next_ = 1;
  std::atomic<uint64_t> removals_{0};
};

// The function-local static is constructed on first use, and that construction is thread-safe.
Objects& Table() {
  static Objects objects;
  return objects;
}

// Every entry point: a fresh failure reason, and no exception crosses the C boundary.
template <class F>
ViStatus Guard(F f) {
  try {
    // The failure reason is cleared first, so viStatusDesc afterwards describes only this call.
    // bad_alloc maps to VI_ERROR_ALLOC with no reason; any other std::exception keeps its what()
    // as the reason.
    ClearFailure();
    return f();
  } catch (const std::bad_alloc&) {
    return VI_ERROR_ALLOC;
  } catch (const std::exception& e) {
    return Fail(VI_ERROR_SYSTEM_ERROR, e.what());
  } catch (...) {
    return VI_ERROR_SYSTEM_ERROR;
  }
}

// Transfers need a session; a manager or find list does not do I/O.
template <class F>
ViStatus WithSession(ViSession vi, F f) {
  return Guard([&]() -> ViStatus {
    if (Session* session = Table().SessionForTransfer(vi)) return f(*session);
    // When there is no session, an open handle of another kind gives NSUP_OPER and an unknown or
    // closed handle gives INV_OBJECT. For example, viWrite on a resource manager handle returns
    // NSUP_OPER.
    return Table().TypeOf(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
  });
}

// Answers the read-only attributes of a resource manager by writing into the caller's buffer.
// viSetAttribute also calls it as a probe to tell a read-only attribute from an unsupported one.
ViStatus ManagerAttribute(ViAttr attr, void* value) {
  switch (attr) {
    case VI_ATTR_RSRC_SPEC_VERSION: std::memcpy(value, &kSpecVersion, sizeof kSpecVersion); return VI_SUCCESS;
    case VI_ATTR_RSRC_IMPL_VERSION: std::memcpy(value, &kImplVersion, sizeof kImplVersion); return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_NAME: CopyAttributeString(kManufacturerName, value); return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_ID: std::memcpy(value, &kManufacturerId, sizeof kManufacturerId); return VI_SUCCESS;
    case VI_ATTR_RSRC_NAME: CopyAttributeString("::INSTR0", value); return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
  }
}

}  // namespace

ViStatus OpenTransport(const ResourceName& name, ViUInt32 openTimeoutMs, std::unique_ptr<Transport>& out) {
  switch (name.bus) {
    case Bus::Serial: return OpenSerial(name, out);
    // Only sockets get the open time-out, and it is raised to at least 2000 ms: 0 becomes 2000,
    // and 5000 stays 5000. The other buses ignore it.
    case Bus::Socket: return OpenSocket(name, std::max<ViUInt32>(openTimeoutMs, 2000), out);
    case Bus::UsbTmc: return OpenUsbTmc(name, out);
    case Bus::Gpib: return OpenGpib(name, out);
    case Bus::Sim: return OpenSimulated(name, out);
  }
  return VI_ERROR_RSRC_NFOUND;
}

}  // namespace visa

using namespace visa;

ViStatus viOpenDefaultRM(ViSession* vi) {
  return Guard([&]() -> ViStatus {
    if (!vi) return VI_ERROR_USER_BUF;
    *vi = Table().Add(Entry(Entry::Type::Manager));
    return VI_SUCCESS;
  });
}

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList, ViUInt32* retCnt, ViChar desc[]) {
  return Guard([&]() -> ViStatus {
    // The outputs are reset first, so every failure leaves a null list and a zero count, not stale
    // values.
    if (findList) *findList = VI_NULL;
    if (retCnt) *retCnt = 0;
    // A closed handle gives nullopt, which compares unequal to Manager, so it is reported as an
    // invalid object.
    if (Table().TypeOf(sesn) != Entry::Type::Manager) return VI_ERROR_INV_OBJECT;
    if (!expr) return VI_ERROR_INV_EXPR;
    auto pattern = CompileSearchExpression(expr);
    if (!pattern) return Fail(VI_ERROR_INV_EXPR, std::string("cannot use the expression '") + expr + "'");
    auto list = std::make_shared<FindList>();
    for (auto& name : AvailableResources())
      if (std::regex_match(name, *pattern)) list->items.push_back(std::move(name));
    // When nothing matches, no find list is created and the outputs stay null and zero.
    if (list->items.empty()) return VI_ERROR_RSRC_NFOUND;
    if (retCnt) *retCnt = static_cast<ViUInt32>(list->items.size());
    if (desc) CopyAttributeString(list->items.front(), desc);
    // Example: with 3 matches, retCnt is 3 and desc gets item 0. viFindNext then yields items 1
    // and 2, then RSRC_NFOUND.
    list->next = 1;
    // Without an out pointer no list is stored, and the caller gets only the count and the first
    // name.
    if (findList) {
      Entry entry(Entry::Type::Find, sesn);
      entry.find = std::move(list);
      *findList = Table().Add(std::move(entry));
      // The owner was checked before the search. Add returns VI_NULL when the manager was closed
      // between that check and the add.
      if (*findList == VI_NULL) return VI_ERROR_INV_OBJECT;  // the manager closed meanwhile
    }
    return VI_SUCCESS;
  });
}

ViStatus viFindNext(ViFindList findList, ViChar desc[]) {
  return Guard([&]() -> ViStatus {
    return Table().WithFindList(findList, [&](FindList& list) -> ViStatus {
      if (list.next >= list.items.size()) return VI_ERROR_RSRC_NFOUND;
      if (desc) CopyAttributeString(list.items[list.next], desc);
      ++list.next;
      return VI_SUCCESS;
    });
  });
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi) {
  return Guard([&]() -> ViStatus {
    if (vi) *vi = VI_NULL;
    if (Table().TypeOf(sesn) != Entry::Type::Manager) return VI_ERROR_INV_OBJECT;
    if (!vi) return VI_ERROR_USER_BUF;
    if (!name) return VI_ERROR_INV_RSRC_NAME;
    // Any bit other than VI_LOAD_CONFIG is refused. Modes 0 and 4 are accepted, while
    // VI_EXCLUSIVE_LOCK (1) or 1|4 fail.
    if (mode & ~static_cast<ViAccessMode>(VI_LOAD_CONFIG)) return Fail(VI_ERROR_INV_ACC_MODE, "resource locking is not supported");
    std::string unsupported;
    auto parsed = ParseResourceName(name, &unsupported);
    // A name the parser recognises but reports as unsupported gives "not found" with the parser's
    // reason. Anything else gives an invalid name.
    if (!parsed) {
      if (!unsupported.empty()) return Fail(VI_ERROR_RSRC_NFOUND, unsupported);
      return Fail(VI_ERROR_INV_RSRC_NAME, std::string("'") + name + "' is not a resource name");
    }
    std::unique_ptr<Transport> transport;
    ViStatus status = OpenTransport(*parsed, timeout, transport);
    // The error codes have the top bit set and are negative as ViStatus. Success and warning codes
    // are zero or positive, and they go on to create the session.
    if (status < 0) return status;
    Entry entry(Entry::Type::Session, sesn);
    entry.session = std::make_shared<Session>(std::move(*parsed), std::move(transport));
    // A copy is kept because entry is moved into the table. If the add fails, the opened transport
    // can still be closed through this copy.
    auto session = entry.session;
    ViSession handle = Table().Add(std::move(entry));
    if (handle == VI_NULL) {
      session->Close();
      return VI_ERROR_INV_OBJECT;  // the manager closed meanwhile
    }
    *vi = handle;
    return VI_SUCCESS;
  });
}

ViStatus viClose(ViObject vi) {
  return Guard([&]() -> ViStatus {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    std::vector<std::shared_ptr<Session>> toClose;
    if (!Table().Remove(vi, toClose)) return VI_ERROR_INV_OBJECT;
    // Sessions are closed only after Remove has released the table lock, so a slow close does not
    // block other handles. Closing a manager closes all of its sessions.
    for (auto& session : toClose) session->Close();
    return VI_SUCCESS;
  });
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
  return Guard([&]() -> ViStatus {
    // Attribute calls take the lock twice, once for TypeOf and once for SessionOf, and they do not
    // use the per-thread cache. A close between the two lookups yields INV_OBJECT.
    auto type = Table().TypeOf(vi);
    if (!type) return VI_ERROR_INV_OBJECT;
    if (!attrValue) return VI_ERROR_USER_BUF;
    if (*type == Entry::Type::Manager) return ManagerAttribute(attrName, attrValue);
    if (*type == Entry::Type::Find) return VI_ERROR_NSUP_ATTR;
    auto session = Table().SessionOf(vi);
    return session ? session->GetAttribute(attrName, attrValue) : VI_ERROR_INV_OBJECT;
  });
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  return Guard([&]() -> ViStatus {
    auto type = Table().TypeOf(vi);
    if (!type) return VI_ERROR_INV_OBJECT;
    if (*type != Entry::Type::Session) {
      // The buffer is VI_FIND_BUFLEN (256) bytes and 8-aligned, so it can receive any of
      // ManagerAttribute's values. Only the status is used: a known manager attribute is
      // read-only, and anything else is unsupported.
      alignas(8) char probe[VI_FIND_BUFLEN];
      return *type == Entry::Type::Manager && ManagerAttribute(attrName, probe) == VI_SUCCESS ? VI_ERROR_ATTR_READONLY
                                                                                               : VI_ERROR_NSUP_ATTR;
    }
    auto session = Table().SessionOf(vi);
    return session ? session->SetAttribute(attrName, attrValue) : VI_ERROR_INV_OBJECT;
  });
}

[[gnu::hot]] ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViUInt32* retCnt) {
  // The count is zeroed before the handle is checked, so it reads 0 even when the handle is bad.
  if (retCnt) *retCnt = 0;
  return WithSession(vi, [&](Session& s) -> ViStatus {
    // A null buffer is accepted only when there is nothing to transfer.
    if (!buf && cnt) return VI_ERROR_USER_BUF;
    return s.Write(buf, cnt, retCnt);
  });
}

[[gnu::hot]] ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 cnt, ViUInt32* retCnt) {
  if (retCnt) *retCnt = 0;
  return WithSession(vi, [&](Session& s) -> ViStatus {
    if (!buf && cnt) return VI_ERROR_USER_BUF;
    return s.Read(buf, cnt, retCnt);
  });
}

ViStatus viReadSTB(ViSession vi, ViUInt16* status) {
  return WithSession(vi, [&](Session& s) -> ViStatus {
    if (!status) return VI_ERROR_USER_BUF;
    return s.ReadStb(status);
  });
}

ViStatus viClear(ViSession vi) {
  return WithSession(vi, [&](Session& s) { return s.Clear(); });
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
  return WithSession(vi, [&](Session& s) { return s.Flush(mask); });
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
  // This function is not wrapped in Guard, because Guard's ClearFailure would erase the reason of
  // the thread's last failing call that this function reports. VI_NULL is accepted as the object,
  // and an unknown status still fills desc but returns a warning.
  try {
    if (vi != VI_NULL && !Table().TypeOf(vi)) return VI_ERROR_INV_OBJECT;
    if (!desc) return VI_ERROR_USER_BUF;
    CopyAttributeString(Describe(status), desc);
    return StatusText(status) ? VI_SUCCESS : VI_WARN_UNKNOWN_STATUS;
  } catch (...) {
    return VI_ERROR_SYSTEM_ERROR;
  }
}
