#pragma once
// The process-wide model catalogue: module types, series and every track,
// loaded once per process from ZELDRV.LOG, and the track search that steps
// through the equal tracks of Lon-based modules.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "catalogue_objects.h"
#include "com/comptr.h"
#include "os/thread_annotations.h"

namespace os::profile {
class Document;
}

namespace zelbase {

// The three collections that a catalogue load fills.
struct CatalogueCollections {
  CModuleTypes& moduleTypes;
  CSeriesTypes& seriesTypes;
  CTracks& allTracks;
};

// Empties the collections and fills them from a parsed ZELDRV.LOG. False when
// no module type could be read or an entry did not fit a collection; the
// collections are then left empty.
bool LoadCatalogue(const os::profile::Document& file, const CatalogueCollections& into);

// ZELDRV.LOG in the common application-data folder.
std::filesystem::path CatalogueFilePath();

class Catalogue {
 public:
  // The one catalogue of the process (made when the library loads).
  static Catalogue& Instance();

  CModuleTypes* ModuleTypes() const { return moduleTypes_.Get(); }
  CSeriesTypes* SeriesTypes() const { return seriesTypes_.Get(); }
  CTracks* AllTracks() const { return allTracks_.Get(); }

  // Loads the catalogue the first time it is called in the process: S_OK, or
  // message 4801. Every later call returns S_FALSE; a call that comes while the
  // first one loads waits for it, so it never sees a half-filled catalogue.
  HRESULT Initialize();

  // The first module type whose Id is `key`; none for key 0.
  CModuleType* FindById(int16_t key) const;

  // The search through AllTracks shared by every caller in the process.
  CTrack* FindFirst(int16_t key);
  CTrack* FindNext(int16_t key);

  // Ids below 500 and 999 give the first match and end a pending search; other
  // (Lon-based) ids give the next of their equal tracks, none when they run out.
  CTrack* GetTrackFromId(int16_t id);

 private:
  Catalogue();

  CTrack* FindFirstLocked(int16_t key) REQUIRES(searchMutex_);
  CTrack* ScanFrom(int32_t position, int16_t key) REQUIRES(searchMutex_);

  com::ComPtr<CModuleTypes> moduleTypes_;
  com::ComPtr<CSeriesTypes> seriesTypes_;
  com::ComPtr<CTracks> allTracks_;

  // One load at a time: a second caller waits in Initialize until the first
  // load has filled the collections; loaded_ is set under it once, and read
  // without it by every later call.
  std::mutex loadMutex_;
  std::atomic<bool> loaded_{false};

  // Search state, guarded by searchMutex_: the key of the last find-first and
  // the 1-based position where the pending find-next resumes (0: none pending).
  os::Mutex searchMutex_;
  int32_t searchKey_ GUARDED_BY(searchMutex_) = 0;
  int32_t searchCursor_ GUARDED_BY(searchMutex_) = 0;
};

}  // namespace zelbase
