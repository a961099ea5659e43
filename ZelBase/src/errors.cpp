/*
 * Registers the server's message texts and turns a message id into the thread's error object plus
 * a matching HRESULT. Raise loads the id's text, adds the optional reason on a new line, cuts the
 * text to the buffer size, sets the error info with the help file, and maps the id through
 * HresultOf.
 */
#include "errors.h"

#include <string>

#include "com/errorinfo.h"
#include "com/string_table.h"
#include "zelbase/zelbase_tlb.h"

COM_STRING_TABLE(
    {zelbase::kStrProjectName, "ZelBase"},
    {zelbase::kStrNotice,
     "Device configuration of the Rmc7300 utilities, kept by ZelBase. Edit it with the configuration wizard."},
    {zelbase::kMsgCatalogueFile, "Database file ZELDRV.LOG not found, or invalid contents."},
    {zelbase::kMsgConfigWrite, "Cannot update ZELCFG.LOG file."},
    {zelbase::kMsgAllTracksReadOnly, "Cannot modify AllTracks collection."},
    {zelbase::kMsgLonTrack, "Cannot assign Lon-based track that has ID=500 or greater (except 999)."},
    {zelbase::kMsgLonModule, "Cannot modify assigned tracks.  The module is Lon-based."},
    {zelbase::kMsgNoModule, "There is no Module in the Slot."});

namespace zelbase {
namespace {

// Descriptions were read into a buffer of this many characters.
constexpr size_t kDescriptionBuffer = 1024;

// Ids other than the three listed here go to HresultOfMessage.
HRESULT HresultOf(uint32_t id) {
  switch (id) {
    case 5: return E_INVALIDARG;
    case 9: return TYPE_E_OUTOFBOUNDS;
    case 13: return TYPE_E_TYPEMISMATCH;
    default: return HresultOfMessage(id);
  }
}

HRESULT Raise(uint32_t id, std::string_view reason, std::string_view helpFile) {
  // With id 0 the error object is left untouched.
  if (id == 0) return S_OK;
  std::string description = com::LoadString(id);
  // For example, a message text "T" with reason "R" becomes "T\nR".
  if (!reason.empty()) description.append("\n").append(reason);
  // Keeps at most 1023 bytes, the buffer size less its terminator; a longer text is cut at that
  // byte.
  if (description.size() > kDescriptionBuffer - 1) description.resize(kDescriptionBuffer - 1);
  com::SetErrorInfoText(description, {}, IID_NULL, helpFile);
  return HresultOf(id);
}

}  // namespace

HRESULT RaiseComError(uint32_t id, std::string_view helpFile) { return Raise(id, {}, helpFile); }

HRESULT RaiseComErrorWithReason(uint32_t id, std::string_view reason) { return Raise(id, reason, {}); }

}  // namespace zelbase
