#include "catalogue.h"

#include <charconv>
#include <memory>
#include <string>

#include "errors.h"
#include "fields.h"
#include "os/known_folders.h"
#include "os/profile.h"
#include "os/state_root.h"

namespace zelbase {
namespace {

// Values were read into buffers of 256 characters.
constexpr size_t kValueBuffer = 256;

constexpr std::string_view kModuleTypeSection = "ModuleType";
constexpr std::string_view kTrackSection = "PSInfo";
constexpr std::string_view kSeriesSection = "PSSeries";

// "Type001", "Track012", "Track1234", "Track-05": the number as "%03d" formats it.
std::string NumberedKey(std::string_view prefix, int n) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n).ptr;
  const size_t length = static_cast<size_t>(end - digits);
  const size_t sign = n < 0 ? 1u : 0u;
  std::string key(prefix);
  if (sign != 0) key += '-';
  if (sign + length < 3) key.append(3 - sign - length, '0');
  key.append(digits, length);
  return key;
}

std::string ReadValue(const os::profile::Document& file, std::string_view section, const std::string& key) {
  return file.GetString(section, key, {}, kValueBuffer);
}

// A track from the fields of a PSInfo value; a missing entry has no fields and
// gives a track with an empty name and zero fields.
com::ComPtr<CTrack> MakeTrack(const FieldList& f) {
  TrackInfo info;
  info.Id = ToInt16(f[1]);
  info.ModelInfo = ToInt32(f[2]);
  info.MaxV = ToDouble(f[3]);
  info.LimitV = ToDouble(f[4]);
  info.FormatV = ToInt16(f[5]);
  info.OfstV = ToInt16(f[6]);
  info.GainV = ToInt16(f[7]);
  info.MaxA = ToDouble(f[8]);
  info.LimitA = ToDouble(f[9]);
  info.FormatA = ToInt16(f[10]);
  info.OfstA = ToInt16(f[11]);
  info.GainA = ToInt16(f[12]);
  info.OfstOvp = ToDouble(f[13]);
  info.GainOvp = ToDouble(f[14]);
  return com::MakeObject<CTrack>(std::string(f[0]), info);
}

class CatalogueLoader {
 public:
  CatalogueLoader(const os::profile::Document& file, const CatalogueCollections& into) : file_(file), into_(into) {}

  bool Run() {
    Clear();
    const bool ok = LoadModuleTypes() && into_.moduleTypes.Items().Count() > 0 && LoadSeries();
    if (!ok) Clear();
    return ok;
  }

 private:
  void Clear() {
    into_.moduleTypes.Items().RemoveAll();
    into_.seriesTypes.Items().RemoveAll();
    into_.allTracks.Items().RemoveAll();
  }

  // False when an entry does not fit its collection.
  bool LoadModuleTypes() {
    for (int n = 1;; ++n) {
      const std::string value = ReadValue(file_, kModuleTypeSection, NumberedKey("Type", n));
      const FieldList f = SplitFields(value);
      if (f.empty()) return true;  // the first line without a name ends the list
      com::ComPtr<CModuleType> type =
          CModuleType::Create(std::string(f[0]), static_cast<int16_t>(n), ToInt16(f[1]), ToInt16(f[2]));
      if (!type) continue;  // skipped, like any record that cannot be made
      if (!into_.moduleTypes.Items().Add(type.Get())) return false;
      for (size_t channel = 0; channel < kChannelCount; ++channel) {
        const int16_t entry = ToInt16(f[3 + channel]);
        if (entry == 0) break;
        const std::string track_value = ReadValue(file_, kTrackSection, NumberedKey("Track", entry));
        com::ComPtr<CTrack> track = MakeTrack(SplitFields(track_value));
        if (!track) continue;
        if (!type->Tracks().Items().Add(track.Get()) || !into_.allTracks.Items().Add(track.Get())) return false;
        type->SetId(track->Id());  // a module type is known by the id of its last track
      }
    }
  }

  bool LoadSeries() {
    for (int n = 1;; ++n) {
      const std::string value = ReadValue(file_, kSeriesSection, NumberedKey("Series", n));
      const FieldList f = SplitFields(value);
      if (f.empty()) return true;
      com::ComPtr<CSeriesType> series = CSeriesType::Create(std::string(f[0]));
      if (!series) continue;
      if (!into_.seriesTypes.Items().Add(series.Get())) return false;
      const int first = ToInt16(f[1]);
      const int last = ToInt16(f[2]);
      for (int entry = first; entry <= last; ++entry) {
        const std::string track_value = ReadValue(file_, kTrackSection, NumberedKey("Track", entry));
        const FieldList track_fields = SplitFields(track_value);
        if (track_fields.empty()) continue;  // missing entries are left out of a series
        com::ComPtr<CTrack> track = MakeTrack(track_fields);
        if (!track) continue;
        if (!series->Tracks().Items().Add(track.Get()) || !into_.allTracks.Items().Add(track.Get())) return false;
      }
    }
  }

  const os::profile::Document& file_;
  const CatalogueCollections& into_;
};

}  // namespace

bool LoadCatalogue(const os::profile::Document& file, const CatalogueCollections& into) {
  return CatalogueLoader(file, into).Run();
}

std::filesystem::path CatalogueFilePath() { return os::CommonAppData() / "Vandrel" / "ZelBase" / "ZELDRV.LOG"; }

Catalogue& Catalogue::Instance() {
  static Catalogue catalogue;
  return catalogue;
}

// The catalogue exists from library load on, before any object is handed out.
[[maybe_unused]] static Catalogue& catalogueAtLoad = Catalogue::Instance();

Catalogue::Catalogue()
    : moduleTypes_(com::MakeObject<CModuleTypes>()),
      seriesTypes_(com::MakeObject<CSeriesTypes>()),
      allTracks_(com::MakeObject<CTracks>()) {}

HRESULT Catalogue::Initialize() {
  if (loaded_.load(std::memory_order_acquire)) return S_FALSE;
  std::lock_guard<std::mutex> lock(loadMutex_);
  if (loaded_.load(std::memory_order_relaxed)) return S_FALSE;
  bool ok = false;
  const std::filesystem::path path = CatalogueFilePath();
  if (moduleTypes_ && seriesTypes_ && allTracks_) {
    const std::shared_ptr<const os::profile::Document> file = os::profile::Load(path);
    ok = file && LoadCatalogue(*file, {*moduleTypes_, *seriesTypes_, *allTracks_});
  }
  // Set whatever the outcome: a failed first load is not repeated.
  loaded_.store(true, std::memory_order_release);
  // A file below a refused state folder is "not found": the message says why.
  return ok ? S_OK : RaiseComErrorWithReason(kMsgCatalogueFile, os::StateRefusal(path));
}

CModuleType* Catalogue::FindById(int16_t key) const {
  if (key == 0 || !moduleTypes_) return nullptr;
  const auto& items = moduleTypes_->Items();
  for (int i = 1; i <= items.Count(); ++i) {
    CModuleType* type = items.GetAt(i);
    if (type != nullptr && type->Id() == key) return type;
  }
  return nullptr;
}

CTrack* Catalogue::ScanFrom(int32_t position, int16_t key) {
  const auto& items = allTracks_->Items();
  for (int i = position < 1 ? 1 : position; i <= items.Count(); ++i) {
    CTrack* track = items.GetAt(i);
    if (track != nullptr && track->Id() == key) {
      searchCursor_ = i + 1;
      return track;
    }
  }
  return nullptr;
}

CTrack* Catalogue::FindFirstLocked(int16_t key) {
  searchKey_ = key;
  if (key == 0 || !allTracks_) return nullptr;
  return ScanFrom(1, key);  // not found: the cursor stays as it was
}

CTrack* Catalogue::FindFirst(int16_t key) {
  os::MutexLock lock(searchMutex_);
  return FindFirstLocked(key);
}

CTrack* Catalogue::FindNext(int16_t key) {
  os::MutexLock lock(searchMutex_);
  if (searchCursor_ == 0) return FindFirstLocked(key);
  if (key == 0 || !allTracks_) {
    searchCursor_ = 0;
    return nullptr;
  }
  // A pending search goes on with its own key.
  CTrack* track = ScanFrom(searchCursor_, static_cast<int16_t>(searchKey_));
  if (track == nullptr) searchCursor_ = 0;
  return track;
}

CTrack* Catalogue::GetTrackFromId(int16_t id) {
  if (id < kFirstLonId || id == kSpecialOrderTrackId) {
    os::MutexLock lock(searchMutex_);
    CTrack* track = FindFirstLocked(id);
    searchCursor_ = 0;
    return track;
  }
  return FindNext(id);
}

}  // namespace zelbase
