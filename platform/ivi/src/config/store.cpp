/*
 * Implements the store object's location properties and the reading and writing of its file.
 * Serialize takes the file's sidecar lock and then fileMutex_, snapshots the five top-level lists
 * and the kept XML into a StoreContent, renders that as XML text and writes it atomically.
 * Deserialize reads the file under fileMutex_, parses it into a fresh StoreContent and installs it
 * in the lists only after parsing succeeds. A failed read therefore leaves the store as it was.
 * Both record the path they used in actualLocation_ only on success.
 */
#include "store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "ivi/ivi_root.h"
#include "ivi/store_lock.h"
#include "os/atomic_file.h"
#include "os/regular_file.h"
#include "store_file.h"

namespace ivi::config {
namespace {

// Every error from the store is attached to the store's own interface.
const IID& kStoreIid = IIviConfigStore::kIid;

}  // namespace

// Joins the IVI root folder with the master file name. The MasterLocation property and an empty
// location argument both use it.
std::filesystem::path MasterLocation() { return std::filesystem::path(IviRootFolder()) / kMasterFileName; }

HRESULT CIviConfigStore::get_MasterLocation(std::string* result) {
  if (result == nullptr) return E_POINTER;
  *result = MasterLocation().string();
  return S_OK;
}

HRESULT CIviConfigStore::get_ActualLocation(std::string* result) {
  if (result == nullptr) return E_POINTER;
  // Taken because Serialize and Deserialize assign actualLocation_ under the same mutex.
  std::lock_guard lock(fileMutex_);
  *result = actualLocation_;
  return S_OK;
}

HRESULT CIviConfigStore::Serialize(const std::string& location) {
  // An empty location means the master file.
  const std::filesystem::path path = location.empty() ? MasterLocation() : std::filesystem::path(location);
  // The file's lock before this object's: a client holding the file's lock
  // calls in here, and may have another thread on this object.
  const std::optional<os::SidecarLock> fileLock = LockStore(path.string());
  if (!fileLock) {
    return Fail(IVICONFIG_E_WRITE_FAILED,
                "Cannot lock the configuration store " + StoreLockFile(path.string()) + ": " + std::strerror(errno),
                kStoreIid);
  }
  std::lock_guard lock(fileMutex_);
  // Snapshots fix the lists' membership at this moment, so items added or removed through the
  // collections afterwards do not affect the text.
  StoreContent content{publishedApis_->List().Snapshot(), softwareModules_->List().Snapshot(),
                       hardwareAssets_->List().Snapshot(), driverSessions_->List().Snapshot(),
                       logicalNames_->List().Snapshot(), kept_};
  std::string text;
  // WriteStoreXml reports problems by throwing; they become HRESULTs here so that no exception
  // leaves the COM method.
  try {
    text = WriteStoreXml(content);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "Out of memory while writing the store.", kStoreIid);
  } catch (const std::exception& e) {
    return Fail(E_UNEXPECTED, std::string("Cannot write the store: ") + e.what(), kStoreIid);
  }
  // On failure the message quotes errno, and actualLocation_ keeps its old value.
  if (!os::WriteFileAtomically(path, text)) {
    return Fail(IVICONFIG_E_WRITE_FAILED,
                "Cannot write the configuration store " + path.string() + ": " + std::strerror(errno), kStoreIid);
  }
  actualLocation_ = path.string();
  return S_OK;
}

HRESULT CIviConfigStore::Deserialize(const std::string& location) {
  const std::filesystem::path master = MasterLocation();
  const std::filesystem::path path = location.empty() ? master : std::filesystem::path(location);
  std::lock_guard lock(fileMutex_);
  StoreContent content;
  // Only a regular file of a sane size is read: a FIFO or device in its place
  // must not hang or fill memory.
  std::string why;
  const std::optional<std::string> text = os::ReadRegularFile(path, os::kMaxStateFileSize, &why);
  if (!text) {
    // Saved at once, before any later call can change errno.
    const int error = errno;
    // A store that was never written starts empty at its master location.
    if (error == ENOENT && path.lexically_normal() == master.lexically_normal()) {
      // An empty store: every list below is emptied and kept_ cleared.
      content = {};
    } else if (error == ENOENT) {
      return Fail(IVICONFIG_E_FILE_NOT_FOUND, "The configuration store " + path.string() + " does not exist.", kStoreIid);
    } else {
      return Fail(IVICONFIG_E_READ_FAILED, "Cannot read the configuration store " + why, kStoreIid);
    }
  } else {
    try {
      content = ReadStoreXml(*text);
    } catch (const StoreFileError& e) {
      return Fail(IVICONFIG_E_MALFORMED_FILE, path.string() + ":" + std::to_string(e.Line()) + ": " + e.what(), kStoreIid);
    } catch (const std::bad_alloc&) {
      return Fail(E_OUTOFMEMORY, "Out of memory while reading the store.", kStoreIid);
    }
  }
  // Reached only with complete content, so a read or parse failure has already returned before any
  // list changes.
  publishedApis_->List().Replace(std::move(content.publishedApis));
  softwareModules_->List().Replace(std::move(content.softwareModules));
  hardwareAssets_->List().Replace(std::move(content.hardwareAssets));
  driverSessions_->List().Replace(std::move(content.driverSessions));
  logicalNames_->List().Replace(std::move(content.logicalNames));
  kept_ = std::move(content.kept);
  actualLocation_ = path.string();
  return S_OK;
}

}  // namespace ivi::config
