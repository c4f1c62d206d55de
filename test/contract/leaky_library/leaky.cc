// A library file that reaches past the contract; never compiled.
#include "client/leaky.h"

#include <string>

#include "addon/call.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"
