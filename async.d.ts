// The non-blocking client: Client's operations, results and errors, each
// call returning a pending Promise at once and settling when its answer
// comes, many calls in flight on one connection.
import type { Client, OrvaneSystem, Result } from './index';

export interface AsyncClientOptions {
  /** Calls on the connection at once; later calls wait in order. Default DEFAULT_MAX_IN_FLIGHT (256). */
  maxInFlight?: number;
  /** A call's timeout in ms, its wait included; default the remote's request timeout (15000). */
  timeout?: number;
}

/** What the declarations need of an AbortSignal, whichever library declares it. */
export interface AbortSignalLike {
  readonly aborted: boolean;
  readonly reason?: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

export interface CallOptions {
  /** This call's timeout in ms: it then rejects with OV_TIMEOUT. */
  timeout?: number;
  /** Aborting rejects the call with an AbortError (code 'ABORT_ERR', cause: the signal's reason). */
  signal?: AbortSignalLike;
}

type SharedOperations =
  | 'read'
  | 'write'
  | 'create'
  | 'remove'
  | 'browse'
  | 'readMetadata'
  | 'bulkRead'
  | 'bulkWrite'
  | 'bulkCreate'
  | 'bulkRemove'
  | 'bulkBrowse'
  | 'bulkReadMetadata'
  | 'ping'
  | 'readJson'
  | 'writeJson'
  | 'getDataFromFlatbuffers'
  | 'createSubscription'
  | 'isConnected'
  | 'getConnectionStatus'
  | 'getAuthToken'
  | 'setTimeout';

export interface AsyncClient extends Pick<Client, SharedOperations> {
  /** The same client; calls made through the returned object take these options. */
  withOptions(options: CallOptions): AsyncClient;
  readonly maxInFlight: number;
  /** Settles every pending call with OV_COMMUNICATION_ERROR at once and ends the connection and its subscriptions. */
  close(): Promise<void>;
}

export declare const AsyncClient: { readonly prototype: AsyncClient };

export declare const DEFAULT_MAX_IN_FLIGHT: number;

/** `system`: a started OrvaneSystem; `remote` as system.createClient takes it. */
export declare function createClient(
  system: OrvaneSystem,
  remote: string,
  options?: AsyncClientOptions,
): Promise<AsyncClient>;

export type { Result };
