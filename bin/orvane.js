#!/usr/bin/env node
'use strict';
// orvane: browse, read, write and watch the nodes of an Orvane broker.
const { main } = require('../lib/cli/main');

main(process.argv.slice(2)).then(
  (status) => {
    process.exitCode = status;
  },
  (error) => {
    console.error('orvane:', error);
    process.exitCode = 1;
  },
);
