// Type declarations of vantix-orvane-native.
//
// Every method that talks to the middleware returns a Promise that is
// already settled when the method returns (the call itself is synchronous);
// every result is a frozen copy.

/** What a value of each type is in JavaScript, as the module returns it. */
export interface VariantValues {
  unknown: null;
  bool8: boolean;
  int8: number;
  uint8: number;
  int16: number;
  uint16: number;
  int32: number;
  uint32: number;
  int64: bigint;
  uint64: bigint;
  float: number;
  double: number;
  string: string;
  arbool8: boolean[];
  arint8: Int8Array;
  aruint8: Uint8Array;
  arint16: Int16Array;
  aruint16: Uint16Array;
  arint32: Int32Array;
  aruint32: Uint32Array;
  arint64: BigInt64Array;
  aruint64: BigUint64Array;
  arfloat: Float32Array;
  ardouble: Float64Array;
  arstring: string[];
  raw: Uint8Array;
  flatbuffers: Uint8Array;
  timestamp: Date;
  artimestamp: Date[];
  empty: null;
}

/** The names values come back with ("unknown" … "empty"). */
export type VariantTypeCanonicalName = keyof VariantValues;

/** Other spellings accepted wherever a type is named. */
export interface VariantTypeAliasMap {
  float32: 'float';
  float64: 'double';
  arfloat32: 'arfloat';
  arfloat64: 'ardouble';
}

/** Every name a type argument accepts. */
export type VariantTypeName = VariantTypeCanonicalName | keyof VariantTypeAliasMap;

type Canonical<T extends VariantTypeName> = T extends keyof VariantTypeAliasMap ? VariantTypeAliasMap[T] : T;

/**
 * What a value of each type may be given as. The module converts more
 * leniently than this (a number to "string", a string to "int32"); these
 * are the forms that say what they mean.
 */
export interface VariantInputs {
  unknown: null | undefined;
  bool8: boolean | number;
  int8: number;
  uint8: number;
  int16: number;
  uint16: number;
  int32: number;
  uint32: number;
  int64: number | bigint;
  uint64: number | bigint;
  float: number;
  double: number;
  string: string;
  arbool8: boolean[];
  arint8: number[] | Int8Array;
  aruint8: number[] | Uint8Array;
  arint16: number[] | Int16Array;
  aruint16: number[] | Uint16Array;
  arint32: number[] | Int32Array;
  aruint32: number[] | Uint32Array;
  arint64: bigint[] | BigInt64Array;
  aruint64: bigint[] | BigUint64Array;
  arfloat: number[] | Float32Array;
  ardouble: number[] | Float64Array;
  arstring: string[];
  raw: Uint8Array;
  flatbuffers: Uint8Array;
  timestamp: Date;
  artimestamp: Date[];
  empty: null | undefined;
}

/** The value of a given type name. */
export type InputFor<T extends VariantTypeName> = VariantInputs[Canonical<T>];

/**
 * A JavaScript value whose type the module infers (a number is a "double",
 * a string a "string", null or undefined no value, …). A BigInt has no
 * inferred type: it needs its type name ("int64", "uint64", "timestamp").
 */
export type NodeValue =
  | null | undefined | boolean | number | string | Date
  | boolean[] | number[] | string[] | Date[]
  | Int8Array | Uint8Array | Int16Array | Uint16Array | Int32Array | Uint32Array
  | BigInt64Array | BigUint64Array | Float32Array | Float64Array;

/** An entry of a bulk call's values: a BigInt only where the call names the types. */
export type BulkValue = NodeValue | bigint | bigint[];

/** The names of the result codes. */
export type ResultCodeName =
  | 'OV_OK' | 'OV_OK_NO_CONTENT' | 'OV_OK_WITH_ERRORS' | 'OV_FAILED' | 'OV_INVALID_ADDRESS' | 'OV_UNSUPPORTED'
  | 'OV_OUT_OF_MEMORY' | 'OV_LIMIT_MIN' | 'OV_LIMIT_MAX' | 'OV_TYPE_MISMATCH' | 'OV_SIZE_MISMATCH'
  | 'OV_INVALID_FLOATINGPOINT' | 'OV_INVALID_HANDLE' | 'OV_INVALID_OPERATION_MODE' | 'OV_INVALID_CONFIGURATION'
  | 'OV_INVALID_VALUE' | 'OV_SUBMODULE_FAILURE' | 'OV_TIMEOUT' | 'OV_ALREADY_EXISTS' | 'OV_CREATION_FAILED'
  | 'OV_VERSION_MISMATCH' | 'OV_DEPRECATED' | 'OV_PERMISSION_DENIED' | 'OV_NOT_INITIALIZED' | 'OV_MISSING_ARGUMENT'
  | 'OV_TOO_MANY_ARGUMENTS' | 'OV_RESOURCE_UNAVAILABLE' | 'OV_COMMUNICATION_ERROR' | 'OV_TOO_MANY_OPERATIONS'
  | 'OV_WOULD_BLOCK' | 'OV_COMM_PROTOCOL_ERROR' | 'OV_COMM_INVALID_HEADER' | 'OV_CLIENT_NOT_CONNECTED'
  | 'OV_PROVIDER_RESET_TIMEOUT' | 'OV_PROVIDER_UPDATE_TIMEOUT' | 'OV_PROVIDER_SUB_HANDLING' | 'OV_RT_NOTOPEN'
  | 'OV_RT_INVALIDOBJECT' | 'OV_RT_WRONGREVISON' | 'OV_RT_NOVALIDDATA' | 'OV_RT_MEMORYLOCKED'
  | 'OV_RT_INVALIDMEMORYMAP' | 'OV_RT_INVALID_RETAIN' | 'OV_RT_INTERNAL_ERROR' | 'OV_RT_MALLOC_FAILED'
  | 'OV_RT_WOULD_BLOCK' | 'OV_SEC_NOTOKEN' | 'OV_SEC_INVALIDSESSION' | 'OV_SEC_INVALIDTOKENCONTENT'
  | 'OV_SEC_UNAUTHORIZED' | 'OV_SEC_PAYMENT_REQUIRED';

/** Frozen outcome of an operation. `value` is the code as an unsigned 32-bit number. */
export interface Result {
  readonly value: number;
  readonly text: ResultCodeName | 'unknown';
  readonly isGood: boolean;
  readonly isBad: boolean;
}

/**
 * What a middleware failure carries: an Error (a TypeError for a refused
 * argument) whose message is the code's name, and the code as properties.
 * Optional: an error of the program's own making has neither.
 */
export interface OrvaneError extends Error {
  /** The code's name ("OV_TIMEOUT"). */
  readonly code?: string;
  /** The code as an unsigned 32-bit number, as `Result.value` and `ResultCode.X`. */
  readonly result?: number;
}

/** Frozen value with the name of its type; narrowing on `type` narrows `value`. */
export type TypedValue = {
  readonly [K in VariantTypeCanonicalName]: { readonly value: VariantValues[K]; readonly type: K };
}[VariantTypeCanonicalName];

/** A {value, type} result whose type is known in advance. */
export type TypedValueOf<K extends VariantTypeCanonicalName> = Extract<TypedValue, { type: K }>;

/** Frozen entry of a bulk operation's result array; `value` is null where `result` is bad. */
export type BulkEntry = TypedValue & {
  readonly address: string;
  readonly timestamp: Date;
  readonly result: Result;
};

/** The second argument of a subscription callback: the new value, its type and the notification's info. */
export type NotifyItem = {
  readonly [K in VariantTypeCanonicalName]: {
    readonly value: VariantValues[K];
    readonly type: K;
    /** The NotifyInfo table ("flatbuffers"): read it with `schemas.NotifyInfo.read`; null when the notification was lost (a bad `result` says why). */
    readonly info: Uint8Array | null;
  };
}[VariantTypeCanonicalName];

export type TimeoutSettingName = 'idle' | 'ping' | 'reconnect' | 'ZmqHWMSnd' | 'ZmqHWMRcv';

export type SubscriptionCallback = (this: Subscription, result: Result, item: NotifyItem) => void;

export class OrvaneSystem {
  /** `ipcPath`: directory of the broker socket; the per-user default when omitted or empty. */
  constructor(ipcPath?: string);
  /** `startBroker`: true runs the embedded broker on `<ipcPath>/broker.sock`. */
  start(startBroker: boolean): Promise<Result>;
  /** Disposes every client and provider, then stops the system (and its broker). */
  stop(): Promise<Result>;
  getIpcPath(): string;
  isStarted(): boolean;
  /**
   * `remote`: "ipc://", or "ipc://?requestTimeout=<ms>" for another request timeout; or
   * "tcp://user:password@host:port?fingerprint=<SHA-256>" (or "?ca=<PEM file>") for a broker on TCP
   * with TLS 1.3, user and password percent-encoded.
   */
  createClient(remote: string): Promise<Client>;
  /** `remote`: "ipc://". */
  createProvider(remote: string): Promise<Provider>;
}

export class Client {
  private constructor();
  isConnected(): boolean;
  getConnectionStatus(): Result;
  /** The session token the broker gave this client. */
  getAuthToken(): string;
  setTimeout(timeoutSetting: TimeoutSettingName, value: number): Result;
  ping(): Promise<Result>;
  getDataFromFlatbuffers(flatbuffersValue: Uint8Array, flatbuffersType: Uint8Array, query: string): Promise<TypedValue>;
  /** The names of the node's children ("arstring"). */
  browse(address: string): Promise<TypedValueOf<'arstring'>>;
  bulkBrowse(addresses: readonly string[]): Promise<readonly BulkEntry[]>;
  write<T extends VariantTypeName>(address: string, writeValue: InputFor<T>, writeValueVariantType: T): Promise<Result>;
  write(address: string, writeValue: NodeValue): Promise<Result>;
  bulkWrite(addresses: readonly string[], writeValues: readonly NodeValue[]): Promise<readonly BulkEntry[]>;
  bulkWrite(
    addresses: readonly string[],
    writeValues: readonly BulkValue[],
    writeValueVariantTypes: readonly VariantTypeName[],
  ): Promise<readonly BulkEntry[]>;
  writeJson(address: string, json: string): Promise<Result>;
  read(address: string): Promise<TypedValue>;
  read<T extends VariantTypeName>(address: string, arg: InputFor<T>, argVariantType: T): Promise<TypedValue>;
  read(address: string, arg: NodeValue): Promise<TypedValue>;
  bulkRead(addresses: readonly string[], args?: readonly NodeValue[]): Promise<readonly BulkEntry[]>;
  bulkRead(
    addresses: readonly string[],
    args: readonly BulkValue[],
    argVariantTypes: readonly VariantTypeName[],
  ): Promise<readonly BulkEntry[]>;
  /**
   * The node's value as JSON text ("string"); `indentStep` spaces per level
   * (-1: one line). Arguments are given or left out: an explicit `undefined`
   * is rejected.
   */
  readJson(address: string): Promise<TypedValueOf<'string'>>;
  readJson(address: string, indentStep: number): Promise<TypedValueOf<'string'>>;
  readJson(address: string, indentStep: number, arg: string): Promise<TypedValueOf<'string'>>;
  /** A "flatbuffers" NodeMetadata table: read it with `schemas.NodeMetadata.read`. */
  readMetadata(address: string): Promise<TypedValueOf<'flatbuffers'>>;
  bulkReadMetadata(addresses: readonly string[]): Promise<readonly BulkEntry[]>;
  create<T extends VariantTypeName>(address: string, arg: InputFor<T>, argVariantType: T): Promise<TypedValue>;
  create(address: string, arg: NodeValue): Promise<TypedValue>;
  bulkCreate(addresses: readonly string[], args: readonly NodeValue[]): Promise<readonly BulkEntry[]>;
  bulkCreate(
    addresses: readonly string[],
    args: readonly BulkValue[],
    argVariantTypes: readonly VariantTypeName[],
  ): Promise<readonly BulkEntry[]>;
  remove(address: string): Promise<Result>;
  bulkRemove(addresses: readonly string[]): Promise<readonly BulkEntry[]>;
  /** `subscriptionPropertiesFlatbuffers`: a SubscriptionProperties table. */
  createSubscription(subscriptionPropertiesFlatbuffers: Uint8Array, callback: SubscriptionCallback): Promise<Subscription>;
}

export class Subscription {
  private constructor();
  getId(): string;
  subscribe(address: string): Promise<Result>;
  subscribeMulti(addresses: readonly string[]): Promise<Result>;
  modify(addresses: readonly string[]): Promise<Result>;
  unsubscribe(address: string): Promise<Result>;
  unsubscribeMulti(addresses: readonly string[]): Promise<Result>;
  unsubscribeAll(): Promise<Result>;
}

/** What a node request carries: the client's argument, {value: null, type: "unknown"} when it gave none. */
export type RequestData = TypedValue;

/**
 * The callbacks of a provider node; each runs on the provider's JavaScript
 * thread and answers through `result.setResult` exactly once. A request for
 * which no callback is given is answered "OV_UNSUPPORTED".
 */
export interface ProviderNodeCallbacks {
  onCreate?: ((this: Provider, address: string, data: RequestData, result: ProviderNodeResult) => void) | null;
  onRemove?: ((this: Provider, address: string, result: ProviderNodeResult) => void) | null;
  onBrowse?: ((this: Provider, address: string, result: ProviderNodeResult) => void) | null;
  onMetadata?: ((this: Provider, address: string, result: ProviderNodeResult) => void) | null;
  onRead?: ((this: Provider, address: string, data: RequestData, result: ProviderNodeResult) => void) | null;
  onWrite?: ((this: Provider, address: string, data: RequestData, result: ProviderNodeResult) => void) | null;
}

export class Provider {
  private constructor();
  isConnected(): boolean;
  /** The session token the broker gave this provider, as a {value, type} object. */
  getAuthToken(): TypedValue;
  /** `eventInfoFlatbuffers`: an EventInfo table; `data` null or undefined for an event without a value. */
  publishEvent<T extends VariantTypeName>(eventInfoFlatbuffers: Uint8Array, data: InputFor<T>, dataType: T): Promise<Result>;
  publishEvent(eventInfoFlatbuffers: Uint8Array, data: NodeValue): Promise<Result>;
  getRegisteredNodePaths(): Promise<TypedValue>;
  getRejectedNodePaths(): Promise<TypedValue>;
  getRegisteredType(address: string): Promise<TypedValue>;
  registerType(address: string, bfbsPath: string): Promise<Result>;
  registerTypeVariant(address: string, flatbuffers: Uint8Array): Promise<Result>;
  unregisterType(address: string): Promise<Result>;
  /**
   * `address` may name a subtree ("a/b/**"); `timeout` in ms. The timeout is
   * given as a number or left out: an explicit `undefined` is rejected.
   */
  registerNode(address: string, providerNodeCallbacks: ProviderNodeCallbacks): Promise<Result>;
  registerNode(address: string, providerNodeCallbacks: ProviderNodeCallbacks, timeout: number): Promise<Result>;
  unregisterNode(address: string): Promise<Result>;
  start(): Promise<Result>;
  stop(): Promise<Result>;
}

export class ProviderNodeResult {
  private constructor();
  /**
   * Answers the request once; `result` is the code (`ResultCode.OV_OK`, or a
   * failure such as `ResultCode.OV_TYPE_MISMATCH`, with the value null).
   * Returns null.
   */
  setResult<T extends VariantTypeName>(result: number, value: InputFor<T>, type: T): null;
  setResult(result: number, value: NodeValue): null;
}

/** The result codes by name, as unsigned 32-bit numbers. */
export declare const ResultCode: { readonly [K in ResultCodeName]: number };

/** The name of a code (a number, signed or unsigned, or a result object); "unknown" outside the table. */
export declare function resultCodeName(code: number | Result): ResultCodeName | 'unknown';

/** The thirty type names in the order of their numbers (0 "unknown" … 29 "empty"). */
export declare const VariantTypeNames: readonly VariantTypeCanonicalName[];

/** Other spellings of four type names. */
export declare const VariantTypeAliases: Readonly<VariantTypeAliasMap>;

export type NodeClassName =
  | 'Node' | 'Method' | 'Type' | 'Reference' | 'Folder' | 'Resource' | 'Collection' | 'Program' | 'Variable';
export type DisplayFormatName = 'Auto' | 'Bin' | 'Oct' | 'Dec' | 'Hex';

export interface AllowedOperations {
  read: boolean;
  write: boolean;
  create: boolean;
  remove: boolean;
  browse: boolean;
}

/** A named pointer to another address, such as "readType" to the type a read answers with. */
export interface NodeReference {
  role: string;
  target: string | null;
}

export interface NodeExtension {
  key: string;
  value: string | null;
}

export interface LocalizedText {
  language: string;
  text: string | null;
}

/** A NodeMetadata table as a plain object. */
export interface NodeMetadata {
  nodeClass: NodeClassName;
  operations: AllowedOperations | null;
  description: string | null;
  descriptionUrl: string | null;
  displayName: string | null;
  displayFormat: DisplayFormatName;
  unit: string | null;
  extensions: NodeExtension[];
  /** Sorted by role (byte order). */
  references: NodeReference[];
  descriptionTranslations: LocalizedText[];
  displayNameTranslations: LocalizedText[];
}

/** What `build` takes: any of the fields; enums by name or number; keyed lists in any order (they are sorted). */
export interface NodeMetadataInput {
  nodeClass?: NodeClassName | number;
  operations?: Partial<AllowedOperations> | null;
  description?: string | null;
  descriptionUrl?: string | null;
  displayName?: string | null;
  displayFormat?: DisplayFormatName | number;
  unit?: string | null;
  extensions?: Array<{ key: string; value?: string | null }>;
  references?: Array<{ role: string; target?: string | null }>;
  descriptionTranslations?: Array<{ language: string; text?: string | null }>;
  displayNameTranslations?: Array<{ language: string; text?: string | null }>;
}

/** Builds a table from a plain object and reads one back. */
export interface TableCodec<Input, Output> {
  /** A fresh Buffer (a Uint8Array) holding the table; a TypeError names an unknown field or enum value. */
  build(fields: Input): Uint8Array;
  /** The table of a buffer, or of a {value, type} result, as a plain object; a TypeError for a buffer too short or out of bounds. */
  read(buffer: Uint8Array | ArrayBuffer | { readonly value: unknown; readonly type: string }): Output;
}

/** One rule of a subscription: which table `value` is, named by `valueType`. */
export type SubscriptionProperty =
  | { valueType: 'SamplingInterval'; value: { milliseconds?: number | bigint } }
  | { valueType: 'Queue'; value: { size?: number; discardPolicy?: 'DiscardOldest' | 'DiscardNewest' } }
  | { valueType: 'PublishLimit'; value: { maxNotifications?: number } }
  | {
      valueType: 'DataChangeFilter';
      value: { deadBand?: number; deadBandKind?: 'None' | 'Absolute' | 'Percent'; reportErrors?: boolean; initialValue?: boolean };
    }
  | { valueType: 'Publishing'; value: { enabled?: boolean } }
  | { valueType: 'SampleTimeout'; value: { milliseconds?: number } }
  | { valueType: 'EngineeringRange'; value: { low?: number; high?: number } };

/** What `client.createSubscription` takes, as `schemas.SubscriptionProperties.build` builds it. */
export interface SubscriptionPropertiesInput {
  id: string;
  publishIntervalMs?: number;
  keepAliveMs?: number;
  errorIntervalMs?: number;
  properties?: SubscriptionProperty[];
}

/** A SubscriptionProperties table as a plain object (64-bit fields as BigInts). */
export interface SubscriptionProperties {
  id: string;
  publishIntervalMs: number;
  keepAliveMs: number;
  errorIntervalMs: number;
  properties: Array<{ valueType: SubscriptionProperty['valueType'] | 'NONE'; value: Record<string, unknown> | null }>;
}

/** The info of a notification. Timestamps are 100 ns ticks since 1601-01-01 UTC. */
export interface NotifyInfo {
  address: string | null;
  sourceTimestamp: bigint;
  kind: 'DataChange' | 'Event' | 'KeepAlive' | 'Error';
  sequenceNumber: bigint;
  status: number;
  discarded: number;
  eventInfo: number[];
}

/** What `provider.publishEvent` says about its event. */
export interface EventInfo {
  address: string;
  sourceTimestamp: bigint;
  eventType: string | null;
  severity: number;
  message: string | null;
}

export interface EventInfoInput {
  address: string;
  sourceTimestamp?: number | bigint;
  eventType?: string | null;
  severity?: number;
  message?: string | null;
}

/** The short form of subscription properties: each option one rule or field (see the README). */
export interface SubscriptionOptions {
  id: string;
  publishIntervalMs?: number;
  keepAliveMs?: number;
  errorIntervalMs?: number;
  samplingIntervalMs?: number | bigint;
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

/** The EventInfo of an event notification, as decodeNotifyInfo gives it. */
export interface DecodedEventInfo {
  address: string | null;
  sourceTimestamp: bigint;
  eventType: string | null;
  severity: number;
  message: string | null;
}

/**
 * The short form of a notification's info: its status as an unsigned code,
 * its kind the schema's name with the first letter lowered.
 */
export interface DecodedNotifyInfo {
  address: string;
  sourceTimestamp: bigint;
  kind: 'dataChange' | 'event' | 'keepAlive' | 'error' | 'unknown';
  sequenceNumber: bigint;
  status: number;
  discarded: number;
  event: DecodedEventInfo | null;
}

export declare const schemas: {
  /** A SubscriptionProperties buffer from the short form. */
  readonly subscriptionProperties: (options: SubscriptionOptions) => Uint8Array;
  /** An EventInfo buffer. */
  readonly eventInfo: (options: EventInfoInput) => Uint8Array;
  /** The info of a notification in its short form. */
  readonly decodeNotifyInfo: (info: Uint8Array) => DecodedNotifyInfo;
  readonly NodeMetadata: TableCodec<NodeMetadataInput, NodeMetadata>;
  readonly SubscriptionProperties: TableCodec<SubscriptionPropertiesInput, SubscriptionProperties>;
  readonly NotifyInfo: TableCodec<Partial<NotifyInfo>, NotifyInfo>;
  readonly EventInfo: TableCodec<EventInfoInput, EventInfo>;
  readonly NodeClass: { readonly [K in NodeClassName]: number } & { readonly [n: number]: NodeClassName };
  readonly DisplayFormat: { readonly [K in DisplayFormatName]: number } & { readonly [n: number]: DisplayFormatName };
  /** The classes flatc generated, for building tables field by field. */
  readonly generated: {
    readonly nodeMetadata: typeof import('./lib/generated/node_metadata_generated');
    readonly subscriptionProperties: typeof import('./lib/generated/subscription_properties_generated');
    readonly notifyInfo: typeof import('./lib/generated/notify_info_generated');
    readonly eventInfo: typeof import('./lib/generated/event_info_generated');
  };
};
