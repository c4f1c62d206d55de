'use strict';
// The FlatBuffers tables of subscriptions for scripts: the generated classes
// (lib/generated, made by flatc and the TypeScript compiler) and three
// helpers that cover what a script usually needs (lib/short-forms.js, views
// over the package's one codec of these tables).
//
//   const { subscriptionProperties, decodeNotifyInfo } = require('vantix-orvane-native/schemas');
//   const sub = await client.createSubscription(
//     subscriptionProperties({ id: 'dash', publishIntervalMs: 50, samplingIntervalMs: 100 }), onChange);
//   function onChange(result, { value, info }) { const { address, kind } = decodeNotifyInfo(info); }
const flatbuffers = require('flatbuffers');
const { schemas } = require('./lib/tables');
const { subscriptionProperties, eventInfo, decodeNotifyInfo } = require('./lib/short-forms');

const generated = Object.assign({}, ...Object.values(schemas));

module.exports = { ...generated, flatbuffers, subscriptionProperties, eventInfo, decodeNotifyInfo };
