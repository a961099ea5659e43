#pragma once
// Connection points: outgoing interfaces (events) of an object.
//
//   class CRmc7300 : public com::Object<CRmc7300, com::DualImpl<IRmc7300>,
//                        com::ConnectionPointContainerImpl<IPropertyNotifySink, _IRmc7300Events>> {
//     void FireSrq(int16_t stb) { FireDispatch(IidOf<_IRmc7300Events>(), 1, {com::Variant(stb)}); }
//   };
//
// Firing works on a snapshot of the sinks, each held for its call, and holds the
// source object too, so a sink that unadvises or releases the source during the
// event does not break the loop. (Fire only on an object that has been handed
// out: a source with a reference count of 0 would be deleted by the hold.)
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/unknown.h"
#include "com/variant.h"

struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk = nullptr;  // the sink, with a reference for the receiver
  uint32_t dwCookie = 0;
};

struct IEnumConnections : IUnknown {
  COM_INTERFACE(IEnumConnections, IUnknown, "{B196B287-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT Next(uint32_t count, CONNECTDATA* items, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** result) = 0;
};

struct IConnectionPoint : IUnknown {
  COM_INTERFACE(IConnectionPoint, IUnknown, "{B196B286-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  // E_UNEXPECTED once the container is gone.
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** result) = 0;
  // Connects a sink (queried for the connection interface; CONNECT_E_CANNOTCONNECT
  // when it lacks it) and gives back a cookie, never 0.
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that is not connected.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** result) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  COM_INTERFACE(IEnumConnectionPoints, IUnknown, "{B196B285-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT Next(uint32_t count, IConnectionPoint** items, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** result) = 0;
};

struct IConnectionPointContainer : IUnknown {
  COM_INTERFACE(IConnectionPointContainer, IUnknown, "{B196B284-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** result) = 0;
  // CONNECT_E_NOCONNECTION when the object has no connection point for `iid`.
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** result) = 0;
};

struct IPropertyNotifySink : IUnknown {
  COM_INTERFACE(IPropertyNotifySink, IUnknown, "{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
  virtual HRESULT OnChanged(DISPID id) = 0;
  virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

namespace com {

// The connection points of one container, one per interface, in the given order.
class COM_API ConnectionPointList {
 public:
  ConnectionPointList(IConnectionPointContainer* container, std::initializer_list<IID> iids);
  ~ConnectionPointList();  // the points forget the container
  ConnectionPointList(const ConnectionPointList&) = delete;
  ConnectionPointList& operator=(const ConnectionPointList&) = delete;

  HRESULT Find(const IID& iid, IConnectionPoint** result) const;
  HRESULT Enumerate(IEnumConnectionPoints** result) const;
  // The sinks connected for `iid`, in the order they were advised, each held and
  // already queried for `iid` (cast the pointer to that interface).
  std::vector<ComPtr<IUnknown>> Sinks(const IID& iid) const;

 private:
  std::vector<ComPtr<IConnectionPoint>> points_;
};

// IConnectionPointContainer with one connection point per listed sink interface,
// plus the firing helpers for the object.
template <Interface... SinkInterfaces>
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  using ImplementsInterface = IConnectionPointContainer;

  ConnectionPointContainerImpl() : points_(this, {IidOf<SinkInterfaces>()...}) {}

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** result) override { return points_.Enumerate(result); }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** result) override { return points_.Find(iid, result); }

 protected:
  // Calls `call(S*)` for every sink of interface S; the results are not looked at.
  template <Interface S, class F>
  void Fire(F&& call) {
    ComPtr<IConnectionPointContainer> holdSource(this);
    for (const ComPtr<IUnknown>& sink : points_.Sinks(IidOf<S>())) {
      call(static_cast<S*>(sink.Get()));
    }
  }

  // Invokes `id` as a method with `args` on every sink of the dispatch interface
  // `iid` (an event interface); results are ignored.
  void FireDispatch(const IID& iid, DISPID id, const std::vector<Variant>& args) {
    ComPtr<IConnectionPointContainer> holdSource(this);
    for (const ComPtr<IUnknown>& sink : points_.Sinks(iid)) {
      static_cast<IDispatch*>(sink.Get())->Invoke(id, DISPATCH_METHOD, args, nullptr);
    }
  }

  // Tells the property-change sinks that property `id` changed.
  void FireOnChanged(DISPID id) {
    Fire<IPropertyNotifySink>([id](IPropertyNotifySink* sink) { sink->OnChanged(id); });
  }

  // Asks the property-change sinks whether property `id` may change: S_OK when
  // none refuses, S_FALSE when one does.
  HRESULT FireOnRequestEdit(DISPID id) {
    HRESULT answer = S_OK;
    Fire<IPropertyNotifySink>([&](IPropertyNotifySink* sink) {
      if (sink->OnRequestEdit(id) == S_FALSE) answer = S_FALSE;
    });
    return answer;
  }

  std::vector<ComPtr<IUnknown>> SinksOf(const IID& iid) const { return points_.Sinks(iid); }

 private:
  ConnectionPointList points_;
};

}  // namespace com
