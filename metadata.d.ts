/// <reference types="node" />
// (Buffer is Node's: a project that lists no global types still gets it.)
// A node's metadata (NodeMetadata) as a plain object and back: see metadata.js.
// This is the object form, keyed lists as objects; the table form that
// `schemas.NodeMetadata` reads and builds is declared in index.d.ts.

export type NodeClassName =
  | 'Node' | 'Method' | 'Type' | 'Reference' | 'Folder' | 'Resource' | 'Collection' | 'Program' | 'Variable';
export type DisplayFormatName = 'Auto' | 'Bin' | 'Oct' | 'Dec' | 'Hex';

export interface NodeMetadata {
  nodeClass?: NodeClassName | number;
  operations?: { read?: boolean; write?: boolean; create?: boolean; remove?: boolean; browse?: boolean };
  description?: string;
  descriptionUrl?: string;
  displayName?: string;
  displayFormat?: DisplayFormatName | number;
  unit?: string;
  extensions?: Record<string, string | null>;
  /** Roles ("readType", "writeInType", ...) to addresses; null: a reference without an address. */
  references?: Record<string, string | null>;
  descriptionTranslations?: Record<string, string | null>;
  displayNameTranslations?: Record<string, string | null>;
}

/** A "flatbuffers" buffer for ProviderNodeResult.setResult(code, buffer, 'flatbuffers'). */
export function encodeNodeMetadata(metadata?: NodeMetadata): Buffer;
/** Throws RangeError for a buffer that is not a NodeMetadata table. */
export function decodeNodeMetadata(buffer: Uint8Array | ArrayBuffer): NodeMetadata;
