#pragma once
// Registry scripts: the small text grammar in which a server describes its
// registry entries.
//
//   HKCR
//   {
//       ZelBase.Track.1 = s 'Track Class'
//       {
//           CLSID = s '{AAFC27DA-6A46-11D2-AC6E-0080ADB715F2}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {AAFC27DA-6A46-11D2-AC6E-0080ADB715F2} = s 'Track Class'
//           {
//               ProgID = s 'ZelBase.Track.1'
//               ForceRemove 'Programmable'
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// Roots: HKCR, HKLM, HKCU or their long names (HKEY_CLASSES_ROOT, ...). A key is
// `[NoRemove|ForceRemove|Delete] name [= s 'text' | = d 'number'] [{ ... }]`;
// `val name = s '...'` / `= d '...'` sets a named value. Names may be quoted;
// inside quotes '' stands for one quote. %NAME% is replaced from the variables
// (%% is a percent sign) inside names and values, after the script is parsed, so
// a replaced text (a path with blanks or quotes) never changes the script's shape.
//
// Register: ForceRemove keys are deleted first, Delete keys are deleted, all
// other keys and values are created or overwritten. Unregister: what the script
// creates is removed again, except NoRemove keys (their sub-entries are still
// processed); ForceRemove keys go with their whole subtree; other keys go only
// when nothing that the script does not name is left in them.
// Each hive is changed under one registry edit; a script with a syntax error, an
// unknown variable or keys nested deeper than a hive holds changes nothing and fails with E_FAIL (the error object
// says where), a failing registry write with REGDB_E_WRITEREGDB.
#include <map>
#include <string>
#include <string_view>

#include "com/types.h"

namespace com {

// Replacement variables by name, without the percent signs: {"MODULE", path}.
using RegistrarVariables = std::map<std::string, std::string>;

COM_API HRESULT RegisterScript(std::string_view script, const RegistrarVariables& variables);
COM_API HRESULT UnregisterScript(std::string_view script, const RegistrarVariables& variables);

}  // namespace com
