#include "com/connection_points.h"

#include <memory>
#include <mutex>
#include <utility>

#include "com/object.h"
#include "snapshot_enum.h"

namespace com {
namespace {

struct Connection {
  uint32_t cookie;
  ComPtr<IUnknown> sink;  // already queried for the connection interface
};

void HandConnection(const Connection& item, CONNECTDATA* out) {
  out->dwCookie = item.cookie;
  out->pUnk = item.sink.Get();
  out->pUnk->AddRef();
}

void HandPoint(const ComPtr<IConnectionPoint>& item, IConnectionPoint** out) {
  *out = item.Get();
  (*out)->AddRef();
}

using ConnectionsEnum = detail::SnapshotEnum<IEnumConnections, Connection, CONNECTDATA, &HandConnection>;
using PointsEnum = detail::SnapshotEnum<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*, &HandPoint>;

class ConnectionPoint : public Object<ConnectionPoint, IConnectionPoint> {
 public:
  ConnectionPoint(IConnectionPointContainer* container, const IID& iid) : container_(container), iid_(iid) {}

  HRESULT GetConnectionInterface(IID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }

  HRESULT GetConnectionPointContainer(IConnectionPointContainer** result) override {
    if (result == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *result = container_;
    if (container_ == nullptr) return E_UNEXPECTED;
    container_->AddRef();
    return S_OK;
  }

  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    ComPtr<IUnknown> connected;
    if (FAILED(sink->QueryInterface(iid_, connected.PutVoid()))) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard lock(mutex_);
    *cookie = ++lastCookie_;
    connections_.push_back({*cookie, std::move(connected)});
    return S_OK;
  }

  HRESULT Unadvise(uint32_t cookie) override {
    ComPtr<IUnknown> removed;  // released after the lock is given up
    {
      std::lock_guard lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->cookie == cookie) {
          removed = std::move(it->sink);
          connections_.erase(it);
          return S_OK;
        }
      }
    }
    return CONNECT_E_NOCONNECTION;
  }

  HRESULT EnumConnections(IEnumConnections** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    std::shared_ptr<const std::vector<Connection>> items;
    {
      std::lock_guard lock(mutex_);
      items = std::make_shared<const std::vector<Connection>>(connections_);
    }
    return CreateObject<IEnumConnections, ConnectionsEnum>(result, std::move(items), size_t{0});
  }

  std::vector<ComPtr<IUnknown>> Sinks() {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IUnknown>> sinks;
    sinks.reserve(connections_.size());
    for (const Connection& c : connections_) sinks.push_back(c.sink);
    return sinks;
  }

  const IID& Iid() const { return iid_; }

  void ForgetContainer() {
    std::lock_guard lock(mutex_);
    container_ = nullptr;
  }

 private:
  std::mutex mutex_;
  // Guarded by mutex_ (iid_ never changes).
  IConnectionPointContainer* container_;  // not held: the container owns this point
  IID iid_;
  uint32_t lastCookie_ = 0;
  std::vector<Connection> connections_;
};

ConnectionPoint* AsPoint(const ComPtr<IConnectionPoint>& p) { return static_cast<ConnectionPoint*>(p.Get()); }

}  // namespace

ConnectionPointList::ConnectionPointList(IConnectionPointContainer* container, std::initializer_list<IID> iids) {
  for (const IID& iid : iids) {
    ComPtr<ConnectionPoint> point = MakeObject<ConnectionPoint>(container, iid);
    if (point) points_.push_back(point);
  }
}

ConnectionPointList::~ConnectionPointList() {
  for (const auto& point : points_) AsPoint(point)->ForgetContainer();
}

HRESULT ConnectionPointList::Find(const IID& iid, IConnectionPoint** result) const {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  for (const auto& point : points_) {
    if (AsPoint(point)->Iid() == iid) return point.CopyTo(result);
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPointList::Enumerate(IEnumConnectionPoints** result) const {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  auto items = std::make_shared<const std::vector<ComPtr<IConnectionPoint>>>(points_);
  return CreateObject<IEnumConnectionPoints, PointsEnum>(result, std::move(items), size_t{0});
}

std::vector<ComPtr<IUnknown>> ConnectionPointList::Sinks(const IID& iid) const {
  for (const auto& point : points_) {
    if (AsPoint(point)->Iid() == iid) return AsPoint(point)->Sinks();
  }
  return {};
}

}  // namespace com
