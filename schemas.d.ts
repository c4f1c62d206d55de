// Declarations of schemas.js: the generated FlatBuffers classes of the
// tables (lib/generated) and the helpers built on them.
export * from './lib/generated/node_metadata_generated';
export * from './lib/generated/subscription_properties_generated';
export * from './lib/generated/notify_info_generated';
export * from './lib/generated/event_info_generated';

export interface SubscriptionOptions {
  id: string;
  publishIntervalMs?: number;
  keepAliveMs?: number;
  errorIntervalMs?: number;
  samplingIntervalMs?: number;
  queueSize?: number;
  discardPolicy?: 'oldest' | 'newest';
  maxNotificationsPerPublish?: number;
  deadBand?: number;
  deadBandKind?: 'none' | 'absolute' | 'percent';
  reportErrors?: boolean;
  initialValue?: boolean;
  publishingEnabled?: boolean;
  sampleTimeoutMs?: number;
  range?: [number, number];
}

export interface EventOptions {
  address: string;
  sourceTimestamp?: bigint | number;
  eventType?: string;
  severity?: number;
  message?: string;
}

export interface DecodedEventInfo {
  address: string | null;
  sourceTimestamp: bigint;
  eventType: string | null;
  severity: number;
  message: string | null;
}

export interface DecodedNotifyInfo {
  address: string;
  sourceTimestamp: bigint;
  kind: 'dataChange' | 'event' | 'keepAlive' | 'error' | 'unknown';
  sequenceNumber: bigint;
  status: number;
  discarded: number;
  event: DecodedEventInfo | null;
}

export function subscriptionProperties(options: SubscriptionOptions): Buffer;
export function eventInfo(options: EventOptions): Buffer;
export function decodeNotifyInfo(info: Uint8Array): DecodedNotifyInfo;
