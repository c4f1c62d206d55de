/*
 * Hands back the pointer from ovResultName as is, without copying.
 */
#include "addon/result_code_name.h"

namespace addon {

const char* resultCodeName(OvResult code) { return ovResultName(code); }

}  // namespace addon
