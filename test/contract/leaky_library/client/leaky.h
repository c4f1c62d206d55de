// A library header that reaches a module file by a relative path; never compiled.
#pragma once

#include "../../../../src/variant/to_js.h"
#include "middleware/i_orvane_client.h"
