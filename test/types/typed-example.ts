// A typed program that uses every class of the package: it must type-check
// under strict settings without a single cast.
import {
  OrvaneSystem, Client, Provider, ProviderNodeResult, Subscription, Result, TypedValue, NotifyItem,
  ResultCode, resultCodeName, VariantTypeNames, VariantTypeName, schemas,
} from 'vantix-orvane-native';

async function provide(system: OrvaneSystem): Promise<Provider> {
  const provider: Provider = await system.createProvider('ipc://');
  let setpoint = 21.5;
  await provider.registerNode('plant/setpoint', {
    onRead(address: string, data: TypedValue, result: ProviderNodeResult) {
      result.setResult(ResultCode.OV_OK, setpoint, 'double');
    },
    onWrite(address, data, result) {
      if (data.type !== 'double') return result.setResult(ResultCode.OV_TYPE_MISMATCH, null);
      setpoint = data.value; // narrowed to number by the type name
      result.setResult(ResultCode.OV_OK, setpoint, 'double');
    },
    onMetadata(address, result) {
      const metadata = schemas.NodeMetadata.build({
        nodeClass: 'Variable',
        operations: { read: true, write: true },
        references: [{ role: 'readType', target: 'types/orvane/double' }],
      });
      result.setResult(ResultCode.OV_OK, metadata, 'flatbuffers');
    },
  }, 5000);
  await provider.registerNode('plant/**', { onBrowse: (address, result) => result.setResult(0, ['setpoint'], 'arstring') });
  const token: TypedValue = provider.getAuthToken();
  const paths = await provider.getRegisteredNodePaths();
  if (paths.type === 'arstring') paths.value.forEach((p: string) => p.toUpperCase());
  await provider.publishEvent(schemas.EventInfo.build({ address: 'plant/setpoint', severity: 2 }), 1n, 'uint64');
  await provider.start();
  return token.type === 'string' ? provider : provider;
}

async function consume(client: Client): Promise<void> {
  const connected: boolean = client.isConnected();
  const status: Result = client.getConnectionStatus();
  const token: string = client.getAuthToken();
  client.setTimeout('ping', 1000);
  await client.ping();

  const names = await client.browse('plant');
  names.value.map((name: string) => name.length);

  const read = await client.read('plant/setpoint');
  if (read.type === 'double') read.value.toFixed(2);
  if (read.type === 'uint64') read.value.toString(16);
  if (read.type === 'ardouble') read.value.subarray(0, 1);
  if (read.type === 'timestamp') read.value.toISOString();

  await client.write('plant/setpoint', 23, 'double');
  await client.write('plant/counter', 5n, 'uint64');
  await client.write('plant/mode', 'auto');
  await client.write('plant/curve', [1, 2, 3], 'arfloat32');
  await client.create('plant/new', 1, 'int32');
  await client.remove('plant/new');

  const bulk = await client.bulkRead(['plant/setpoint', 'plant/missing']);
  for (const entry of bulk) {
    if (entry.result.isBad) resultCodeName(entry.result);
    else if (entry.type === 'string') entry.value.trim();
    entry.timestamp.getTime();
    entry.address.length;
  }
  await client.bulkWrite(['a', 'b'], [1, 'x'], ['int32', 'string']);
  await client.bulkCreate(['a'], [1]);
  await client.bulkRemove(['a']);
  await client.bulkBrowse(['plant']);
  await client.bulkReadMetadata(['plant/setpoint']);

  const metadata = schemas.NodeMetadata.read(await client.readMetadata('plant/setpoint'));
  const readType = metadata.references.find((r) => r.role === 'readType')?.target;
  metadata.operations?.write;

  const json = await client.readJson('plant/setpoint', 2);
  json.value.length;
  await client.writeJson('plant/setpoint', '22');
  await client.getDataFromFlatbuffers(new Uint8Array(0), new Uint8Array(0), 'field');

  const properties = schemas.SubscriptionProperties.build({
    id: 'typed',
    publishIntervalMs: 50,
    properties: [
      { valueType: 'SamplingInterval', value: { milliseconds: 50 } },
      { valueType: 'DataChangeFilter', value: { deadBand: 0.5, deadBandKind: 'Absolute' } },
    ],
  });
  const subscription: Subscription = await client.createSubscription(properties, function (result, item: NotifyItem) {
    const id: string = this.getId();
    if (item.info && schemas.NotifyInfo.read(item.info).kind === 'KeepAlive') return;
    if (result.isGood && item.type === 'double') item.value.toFixed(1);
    return void id;
  });
  await subscription.subscribe('plant/setpoint');
  const short = await client.createSubscription(schemas.subscriptionProperties({ id: 'short', samplingIntervalMs: 20 }), (r, i) => {
    if (i.info) schemas.decodeNotifyInfo(i.info).sequenceNumber.toString();
  });
  await short.unsubscribeAll();
  await subscription.subscribeMulti(['plant/a', 'plant/b']);
  await subscription.modify(['plant/a']);
  await subscription.unsubscribe('plant/a');
  await subscription.unsubscribeMulti(['plant/b']);
  await subscription.unsubscribeAll();
  void [connected, status.text, token, readType];
}

async function main(): Promise<void> {
  const system = new OrvaneSystem();
  const started: Result = await system.start(true);
  if (!system.isStarted() || started.text !== 'OV_OK') return;
  system.getIpcPath().length;
  await provide(system);
  await consume(await system.createClient('ipc://?requestTimeout=2000'));
  try {
    await system.createClient('ipc://');
  } catch (error) {
    if (error instanceof Error && error.message === resultCodeName(ResultCode.OV_CLIENT_NOT_CONNECTED)) return;
  }
  const every: readonly VariantTypeName[] = VariantTypeNames;
  void every;
  await system.stop();
}

void main();
