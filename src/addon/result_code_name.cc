#include "addon/result_code_name.h"

namespace addon {

const char* resultCodeName(OvResult code) {
  switch (code) {
#define OV_NAME_RESULT_CODE(name, hex) \
  case name:                           \
    return #name;
    OV_RESULT_CODES(OV_NAME_RESULT_CODE)
#undef OV_NAME_RESULT_CODE
    default:
      return "unknown";
  }
}

}  // namespace addon
