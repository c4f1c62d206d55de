/// <reference types="node" />
// (Buffer is Node's: a project that lists no global types still gets it.)
// Declarations of schemas.js: the generated FlatBuffers classes of the
// tables (lib/generated) and the helpers built on them.
export * from './lib/generated/node_metadata_generated';
export * from './lib/generated/subscription_properties_generated';
export * from './lib/generated/notify_info_generated';
export * from './lib/generated/event_info_generated';

// The short forms share their declarations with the package's `schemas`.
import type { SubscriptionOptions, EventInfoInput, DecodedNotifyInfo } from './index';
export type { SubscriptionOptions, DecodedNotifyInfo, DecodedEventInfo } from './index';
/** What eventInfo takes (the package's EventInfoInput). */
export type EventOptions = EventInfoInput;

export function subscriptionProperties(options: SubscriptionOptions): Buffer;
export function eventInfo(options: EventInfoInput): Buffer;
export function decodeNotifyInfo(info: Uint8Array): DecodedNotifyInfo;
