'use strict';
// What the explorer needs of a notification's info: the node, the kind
// (the lower camel case names of decodeNotifyInfo), the status and the time.

const { decodeNotifyInfo } = require('../short-forms');

// Ticks of 100 ns from 1601-01-01 to 1970-01-01.
const UNIX_EPOCH_TICKS = 116444736000000000n;

/** The Date of a timestamp in ticks; undefined for none (0) or one out of a Date's range. */
function ticksToDate(ticks) {
  if (typeof ticks !== 'bigint' || ticks === 0n) return undefined;
  const date = new Date(Number((ticks - UNIX_EPOCH_TICKS) / 10000n));
  return Number.isNaN(date.getTime()) ? undefined : date;
}

/** {address, kind, status, time} of a notification's info; null when it has none or it is not a NotifyInfo table. */
function readNotification(info) {
  if (!(info instanceof Uint8Array)) return null;
  try {
    const { address, kind, status, sourceTimestamp } = decodeNotifyInfo(info);
    return { address, kind, status, time: ticksToDate(sourceTimestamp) };
  } catch {
    return null;
  }
}

module.exports = { readNotification, ticksToDate };
