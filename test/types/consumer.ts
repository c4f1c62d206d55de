// What a user's project compiles: the package by its own name through its
// `exports`, strict, and with no global types besides the ones our
// declarations pull in themselves (`types: []`, the default of TypeScript 6).
import { Client, Provider, OrvaneError, ResultCode, schemas } from 'vantix-orvane-native';
import * as schemasEntry from 'vantix-orvane-native/schemas';
import { encodeNodeMetadata, decodeNodeMetadata } from 'vantix-orvane-native/metadata';
import { createClient, DEFAULT_MAX_IN_FLIGHT, type AsyncClient } from 'vantix-orvane-native/async';

declare const client: Client;
declare const provider: Provider;
declare const bytes: Uint8Array;
declare const system: import('vantix-orvane-native').OrvaneSystem;

async function calls(): Promise<void> {
  // The two entry points build and decode the same shapes.
  const fromMain = schemas.decodeNotifyInfo(bytes);
  const fromSchemas = schemasEntry.decodeNotifyInfo(bytes);
  const severities: Array<number | undefined> = [fromMain.event?.severity, fromSchemas.event?.severity];
  const sampled: Uint8Array[] = [
    schemas.subscriptionProperties({ id: 'a', samplingIntervalMs: 5n }),
    schemasEntry.subscriptionProperties({ id: 'b', samplingIntervalMs: 5 }),
  ];
  const event = schemasEntry.eventInfo({ address: 'plant/x', severity: 3 });
  const metadata = decodeNodeMetadata(encodeNodeMetadata({ unit: 'degC' }));

  await client.readJson('plant/x');
  await client.readJson('plant/x', 2);
  await client.readJson('plant/x', -1, '{"a":1}');
  await provider.publishEvent(event, undefined);
  await provider.publishEvent(event, null);
  await provider.publishEvent(event, 5n, 'int64');
  await provider.publishEvent(event, 93.5);
  try {
    await client.read('plant/x');
  } catch (caught) {
    const error = caught as OrvaneError;
    if (error.code === 'OV_TIMEOUT' || error.result === ResultCode.OV_TIMEOUT) return;
  }
  void [severities, sampled, metadata.unit];

  // The non-blocking client takes Client's calls and gives Client's results.
  const nonBlocking: AsyncClient = await createClient(system, 'ipc://', { maxInFlight: DEFAULT_MAX_IN_FLIGHT, timeout: 500 });
  const read: { value: unknown; type: string } = await nonBlocking.read('plant/x');
  const written = await nonBlocking.withOptions({ timeout: 100, signal: AbortSignal.timeout(50) }).write('plant/x', 1.5);
  const entries = await nonBlocking.bulkRead(['plant/x', 'plant/y']);
  const same: Client['read'] = nonBlocking.read;
  const status: boolean = nonBlocking.getConnectionStatus().isGood && written.isGood && entries.length === 2;
  await nonBlocking.close();
  void [read, same, status];
}

void calls;
