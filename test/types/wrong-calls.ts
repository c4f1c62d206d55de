// Calls that must not type-check: each line marked "wrong:" is one error,
// and no other line may have any.
import { OrvaneSystem, Client, Provider, ResultCode, schemas } from 'vantix-orvane-native';
import { createClient } from 'vantix-orvane-native/async';

declare const system: OrvaneSystem;
declare const client: Client;
declare const provider: Provider;

async function wrong(): Promise<void> {
  const nonBlocking = await createClient(system, 'ipc://');
  await nonBlocking.write('plant/setpoint', 23, 'dobule'); // wrong: misspelt type name, as with Client
  nonBlocking.withOptions({ timeout: '5' }); // wrong: a timeout is a number
  await createClient(system); // wrong: the remote is needed
  await client.write('plant/setpoint', 23, 'dobule'); // wrong: misspelt type name
  await provider.registerNode('plant/x', { onRead: 42 }); // wrong: a callback that is not a function
  await provider.registerNode('plant/y', () => undefined); // wrong: a function instead of a callbacks object
  await provider.registerNode('plant/t', {}, undefined); // wrong: an explicit undefined timeout
  await client.write('plant/counter', 'five', 'uint64'); // wrong: a string for a uint64
  const read = await client.read('plant/setpoint');
  if (read.type === 'string') read.value.toFixed(1); // wrong: a string has no toFixed
  client.setTimeout('pong', 10); // wrong: no such timeout setting
  ResultCode.OV_NO_SUCH_CODE; // wrong: no such code
  await system.start(); // wrong: start needs its argument
  schemas.SubscriptionProperties.build({ id: 's', properties: [{ valueType: 'Queue', value: { milliseconds: 5 } }] }); // wrong: a field of another rule
  await client.readJson('plant/drive1', undefined); // wrong: an explicit undefined indent
  await client.readJson('plant/drive1', 2, undefined); // wrong: an explicit undefined argument
  await provider.publishEvent(schemas.eventInfo({ address: 'plant/x' }), 5n); // wrong: a BigInt without its type name
  await client.write('plant/counter', 5n); // wrong: a BigInt without its type name
  await client.bulkCreate(['plant/a'], [5n]); // wrong: a BigInt in a bulk call that names no types
  await provider.registerNode('plant/z', {
    onRead: (address, data, result) => result.setResult(0), // wrong: setResult needs a value (null for none)
  });
}

void wrong;
