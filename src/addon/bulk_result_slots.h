// How ObjectBuilders::bulkResults hands a bulk result to its script: each
// entry is a run of numbers in one Float64Array, one slot per field below.
// The C++ side writes the slots by these names and the builder script reads
// them by the same names (substituted into its text when it is compiled), so
// the two cannot disagree on an index.
#pragma once

#include <cstddef>

// Slot name, index within the entry.
#define ORVANE_BULK_RESULT_SLOTS(X)                                                  \
  X(typeName, 0)      /* index of the value's type name among the texts */           \
  X(code, 1)          /* the entry's result code */                                  \
  X(codeName, 2)      /* index of the code's name among the texts */                 \
  X(unixMs, 3)        /* its time in Unix milliseconds */                            \
  X(valueKind, 4)     /* how its value travels: one of the value kinds below */      \
  X(value, 5)         /* the value when it is a number or a boolean (1 or 0) */      \
  X(addressSource, 6) /* index of the request whose address string it reuses, or -1: \
                         its own address string follows its value among the pieces */

// Value kind, its number in the valueKind slot.
#define ORVANE_BULK_VALUE_KINDS(X) \
  X(number, 0)                     \
  X(boolean, 1)                    \
  X(null, 2)                       \
  X(piece, 3) /* the next of the pieces */

namespace addon {

#define ORVANE_BULK_SLOT_ENUMERATOR(name, index) name = index,
enum class BulkResultSlot : size_t { ORVANE_BULK_RESULT_SLOTS(ORVANE_BULK_SLOT_ENUMERATOR) };
enum class BulkValueKind : int { ORVANE_BULK_VALUE_KINDS(ORVANE_BULK_SLOT_ENUMERATOR) };
#undef ORVANE_BULK_SLOT_ENUMERATOR

#define ORVANE_BULK_SLOT_COUNT(...) +1
inline constexpr size_t kBulkResultSlotsPerEntry = 0 ORVANE_BULK_RESULT_SLOTS(ORVANE_BULK_SLOT_COUNT);
#undef ORVANE_BULK_SLOT_COUNT

#define ORVANE_BULK_SLOT_INDEX(name, index) index,
inline constexpr size_t kBulkResultSlotIndexes[] = {ORVANE_BULK_RESULT_SLOTS(ORVANE_BULK_SLOT_INDEX)};
#undef ORVANE_BULK_SLOT_INDEX

constexpr bool bulkResultSlotsAreDense() {
  for (size_t i = 0; i < kBulkResultSlotsPerEntry; ++i) {
    if (kBulkResultSlotIndexes[i] != i) return false;
  }
  return true;
}
static_assert(bulkResultSlotsAreDense(), "the slots must be numbered 0, 1, 2, ... in table order");

}  // namespace addon
