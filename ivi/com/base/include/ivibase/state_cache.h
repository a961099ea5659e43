#pragma once
// Cached instrument state shared by every driver object and process that
// drives one resource: each value lives in its own 40-byte shared block named
// "<resource>::<channel>::<attribute>". A write of the value already cached
// is skipped by the caller, a read is answered from the block.
//
// Block layout (little-endian, zero when first created):
//   0  2  value type: 0 none, 3 32-bit integer, 5 double, 8 text
//   2  6  reserved, zero
//   8  4  integer (type 3) | 8 double (type 5) | 32 text (type 8): UTF-16,
//         zero-terminated, at most 15 characters
//
// Reads and writes never make a system call. Type and value are published so
// that a reader in another process sees either the old or the new value,
// never a mix of both.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "ivibase/named_collection.h"

namespace os {
class SharedMemory;
}

namespace ivicom {

inline constexpr size_t kStateBlockSize = 40;
inline constexpr size_t kStateTextMax = 15;  // UTF-16 units the text field holds
using StateBlock = std::array<uint8_t, kStateBlockSize>;

enum class StateType : uint16_t { None = 0, Int = 3, Real = 5, Text = 8 };

class CStateCache {
 public:
  // Creates the block of (resource, channel, attribute) or opens the one that
  // exists. A block that cannot be created or mapped is E_IVI_OUT_OF_MEMORY.
  CStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName = {});
  virtual ~CStateCache();
  CStateCache(const CStateCache&) = delete;
  CStateCache& operator=(const CStateCache&) = delete;

  // "<resource>::<channel>::<attribute>": the text that names the block.
  static std::string BlockKey(std::string_view resourceDescriptor, std::string_view channelName,
                              std::string_view attributeName);

  const std::string& Name() const { return attributeName_; }
  const std::string& BlockName() const { return blockName_; }

  virtual void Clear();
  bool IsValid() const;
  virtual int32_t GetInt(bool& isInt);
  virtual double GetReal(bool& isReal);  // quiet NaN when not a double
  virtual std::string GetString(bool& isText);  // UTF-8
  bool IsEqualString(std::string_view text) const;
  bool IsEqualReal(double value) const;
  bool IsEqualInt(int32_t value) const;
  bool IsEqualVariant(const StateBlock& block) const;
  // Each returns false (and stores nothing) when the cached value is equal.
  // A text longer than 15 UTF-16 units, or not UTF-8, is E_IVI_INVALID_VALUE:
  // it is refused, never cut.
  virtual bool SetString(std::string_view text);
  virtual bool SetReal(double value);
  virtual bool SetInt(int32_t value);
  virtual bool SetVariant(const StateBlock& block);
  // Hold the value steady across a read and its use (timed caches).
  virtual void Lock() {}
  virtual void Unlock() {}

  // A copy of the block as it stands.
  StateBlock Snapshot() const;

 protected:
  StateType Type() const;
  void Publish(StateType type, uint64_t payload);
  std::pair<StateType, uint64_t> Read() const;

 private:
  std::string attributeName_;
  std::string blockName_;
  std::unique_ptr<os::SharedMemory> memory_;
  uint8_t* block_ = nullptr;
};

// A cache whose value is forgotten `lifetime` after the first store that
// found no expiry pending; stores in between do not prolong it.
class CTimeredStateCache : public CStateCache {
 public:
  CTimeredStateCache(std::string attributeName, std::string_view resourceDescriptor, std::string_view channelName,
                     std::chrono::milliseconds lifetime);
  // A pending expiry clears the block now (the value must not outlive its
  // lifetime for the other processes) and its thread is joined.
  ~CTimeredStateCache() override;

  void Clear() override;
  int32_t GetInt(bool& isInt) override;
  double GetReal(bool& isReal) override;
  std::string GetString(bool& isText) override;
  bool SetString(std::string_view text) override;
  bool SetReal(double value) override;
  bool SetInt(int32_t value) override;
  bool SetVariant(const StateBlock& block) override;
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

  std::chrono::milliseconds Lifetime() const { return lifetime_; }

 private:
  void StartExpiry();  // called with mutex_ held
  void Expire();

  const std::chrono::milliseconds lifetime_;
  std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  std::thread expiry_;
  bool pending_ = false;
  bool stopping_ = false;
};

class CStateCacheList : public CNamedCollection<CStateCache> {
 public:
  // Clear on every item in index order.
  void InvalidateAll() {
    for (const auto& cache : *this) cache->Clear();
  }
};

}  // namespace ivicom
