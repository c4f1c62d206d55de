// Type declarations of vantix-orvane-native.

/** Names of the value types that JavaScript passes and receives. */
export type VariantTypeName =
  | 'unknown' | 'bool8' | 'int8' | 'uint8' | 'int16' | 'uint16' | 'int32' | 'uint32'
  | 'int64' | 'uint64' | 'float' | 'double' | 'string'
  | 'arbool8' | 'arint8' | 'aruint8' | 'arint16' | 'aruint16' | 'arint32' | 'aruint32'
  | 'arint64' | 'aruint64' | 'arfloat' | 'ardouble' | 'arstring'
  | 'raw' | 'flatbuffers' | 'timestamp' | 'artimestamp' | 'empty'
  | 'float32' | 'float64' | 'arfloat32' | 'arfloat64';

/** A JavaScript value as a node value converts to it. */
export type NodeValue =
  | null | boolean | number | bigint | string | Date
  | boolean[] | string[] | Date[]
  | Int8Array | Uint8Array | Int16Array | Uint16Array | Int32Array | Uint32Array
  | BigInt64Array | BigUint64Array | Float32Array | Float64Array;

/** Frozen outcome of an operation. `value` is the code as an unsigned 32-bit number. */
export interface Result {
  readonly value: number;
  readonly text: string;
  readonly isGood: boolean;
  readonly isBad: boolean;
}

/** Frozen value with the name of its type. */
export interface TypedValue {
  readonly value: NodeValue;
  readonly type: string;
}

/** Frozen entry of a bulk operation's result array. */
export interface BulkEntry {
  readonly value: NodeValue;
  readonly type: string;
  readonly address: string;
  readonly timestamp: Date;
  readonly result: Result;
}

export interface NotifyItem {
  readonly value: NodeValue;
  readonly info: NodeValue;
  readonly type: string;
}

export type TimeoutSettingName = 'idle' | 'ping' | 'reconnect' | 'ZmqHWMSnd' | 'ZmqHWMRcv';

export class OrvaneSystem {
  /** `ipcPath`: directory of the broker socket; the per-user default when omitted. */
  constructor(ipcPath?: string);
  start(startBroker: boolean): Promise<Result>;
  stop(): Promise<Result>;
  getIpcPath(): string;
  isStarted(): boolean;
  /** `remote`: "ipc://" or "tcp://[user:password@]host:port". */
  createClient(remote: string): Promise<Client>;
  createProvider(remote: string): Promise<Provider>;
}

export class Client {
  private constructor();
  isConnected(): boolean;
  getConnectionStatus(): Result;
  getAuthToken(): string;
  setTimeout(timeoutSetting: TimeoutSettingName | string, value: number): Result;
  ping(): Promise<Result>;
  getDataFromFlatbuffers(flatbuffersValue: Buffer, flatbuffersType: Buffer, query: string): Promise<TypedValue>;
  browse(address: string): Promise<TypedValue>;
  bulkBrowse(addresses: string[]): Promise<readonly BulkEntry[]>;
  write(address: string, writeValue: unknown, writeValueVariantType?: VariantTypeName): Promise<Result>;
  bulkWrite(addresses: string[], writeValues: unknown[], writeValueVariantTypes?: VariantTypeName[]): Promise<readonly BulkEntry[]>;
  writeJson(address: string, json: string): Promise<Result>;
  read(address: string, arg?: unknown, argVariantType?: VariantTypeName): Promise<TypedValue>;
  bulkRead(addresses: string[], args?: unknown[], argVariantTypes?: VariantTypeName[]): Promise<readonly BulkEntry[]>;
  readJson(address: string, indentStep?: number, arg?: string): Promise<TypedValue>;
  readMetadata(address: string): Promise<TypedValue>;
  bulkReadMetadata(addresses: string[]): Promise<readonly BulkEntry[]>;
  create(address: string, arg: unknown, argVariantType?: VariantTypeName): Promise<TypedValue>;
  bulkCreate(addresses: string[], args: unknown[], argVariantTypes?: VariantTypeName[]): Promise<readonly BulkEntry[]>;
  remove(address: string): Promise<Result>;
  bulkRemove(addresses: string[]): Promise<readonly BulkEntry[]>;
  createSubscription(
    subscriptionPropertiesFlatbuffers: Buffer,
    callback: (this: Subscription, result: Result, item: NotifyItem) => void,
  ): Promise<Subscription>;
}

export class Subscription {
  private constructor();
  getId(): string;
  subscribe(address: string): Promise<Result>;
  subscribeMulti(addresses: string[]): Promise<Result>;
  modify(addresses: string[]): Promise<Result>;
  unsubscribe(address: string): Promise<Result>;
  unsubscribeMulti(addresses: string[]): Promise<Result>;
  unsubscribeAll(): Promise<Result>;
}

export interface ProviderNodeCallbacks {
  onCreate?: (this: Provider, address: string, data: TypedValue, result: ProviderNodeResult) => void;
  onRemove?: (this: Provider, address: string, result: ProviderNodeResult) => void;
  onBrowse?: (this: Provider, address: string, result: ProviderNodeResult) => void;
  onMetadata?: (this: Provider, address: string, result: ProviderNodeResult) => void;
  onRead?: (this: Provider, address: string, data: TypedValue, result: ProviderNodeResult) => void;
  onWrite?: (this: Provider, address: string, data: TypedValue, result: ProviderNodeResult) => void;
}

export class Provider {
  private constructor();
  isConnected(): boolean;
  getAuthToken(): TypedValue;
  publishEvent(eventInfoFlatbuffers: Buffer, data: unknown, dataType?: VariantTypeName): Promise<Result>;
  getRegisteredNodePaths(): Promise<TypedValue>;
  getRejectedNodePaths(): Promise<TypedValue>;
  getRegisteredType(address: string): Promise<TypedValue>;
  registerType(address: string, bfbsPath: string): Promise<Result>;
  registerTypeVariant(address: string, flatbuffers: Buffer): Promise<Result>;
  unregisterType(address: string): Promise<Result>;
  /**
   * `address` may name a subtree ("a/b/**"); `timeout` in ms. The timeout is
   * given as a number or left out: an explicit `undefined` is rejected.
   */
  registerNode(address: string, providerNodeCallbacks: ProviderNodeCallbacks | Function): Promise<Result>;
  registerNode(address: string, providerNodeCallbacks: ProviderNodeCallbacks | Function, timeout: number): Promise<Result>;
  unregisterNode(address: string): Promise<Result>;
  start(): Promise<Result>;
  stop(): Promise<Result>;
}

export class ProviderNodeResult {
  private constructor();
  /** Answers the request once; `result` is the code (0 for OV_OK). Returns null. */
  setResult(result: number, value: unknown, type?: VariantTypeName): null;
}
