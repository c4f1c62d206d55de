'use strict';
// What every system serves, under its own naming: one value held by the
// server itself ("native"), one value answered by JavaScript code
// ("JavaScript provider"), and BULK_NODES numbered nodes whose values are
// their numbers.

module.exports = {
  BULK_NODES: 1000,
  VALUE: 42.5,
  // The resident-size scenario.
  MANY_NODES: 10000,
};
