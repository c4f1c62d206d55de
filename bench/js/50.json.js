'use strict';
// client.readJson of a FlatBuffers node with 100 fields (the node's value,
// its metadata and its type read, the JSON made by the middleware's
// converter) against client.read of the same node plus decoding it in
// JavaScript with code that flatc generates for the schema (TypeScript,
// transpiled here), measured in turns. The provider is a JavaScript one in
// another process (providers/json-provider.js).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startJsProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { reportFloors } = require('./lib/floors');
const { measureInTurns } = require('./lib/timing');

const FIELDS = 100;
const PLAN = { warmUp: 500, samples: 5000, idleMs: 0 };
const KINDS = ['double', 'int', 'long', 'bool', 'string'];

function sampleOf(kind, i) {
  switch (kind) {
    case 'double': return i + 0.25;
    case 'int': return -i;
    case 'long': return 1e12 + i;
    case 'bool': return i % 2 === 0;
    default: return `text ${i}`;
  }
}

// The schema, its binary form, one value, and the generated decoder, in `dir`.
function buildWideType(dir) {
  const fields = Array.from({ length: FIELDS }, (_, i) => [`f${i}`, KINDS[i % KINDS.length]]);
  const fbs = `namespace bench;\ntable Wide {\n${fields.map(([n, k]) => `  ${n}: ${k};`).join('\n')}\n}\nroot_type Wide;\n`;
  const json = Object.fromEntries(fields.map(([n, k], i) => [n, sampleOf(k, i)]));
  fs.writeFileSync(path.join(dir, 'wide.fbs'), fbs);
  fs.writeFileSync(path.join(dir, 'wide.json'), JSON.stringify(json));
  execFileSync('flatc', ['--binary', '--schema', '-o', dir, path.join(dir, 'wide.fbs')]);
  execFileSync('flatc', ['--binary', '-o', dir, path.join(dir, 'wide.fbs'), path.join(dir, 'wide.json')]);
  const tsDir = path.join(dir, 'ts');
  execFileSync('flatc', ['--ts', '--gen-object-api', '-o', tsDir, path.join(dir, 'wide.fbs')]);
  const ts = require('typescript');
  const runtime = require.resolve('flatbuffers');
  const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) =>
    (e.isDirectory() ? walk(path.join(d, e.name)) : [path.join(d, e.name)]));
  for (const file of walk(tsDir).filter((f) => f.endsWith('.ts'))) {
    const { outputText } = ts.transpileModule(fs.readFileSync(file, 'utf8'),
      { compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020 } });
    // The generated code requires "flatbuffers", which the temporary folder cannot resolve.
    const js = outputText.replaceAll('require("flatbuffers")', `require(${JSON.stringify(runtime)})`);
    fs.writeFileSync(file.replace(/\.ts$/, '.js'), js);
  }
  const generated = require(path.join(tsDir, 'bench', 'wide.js'));
  return { schema: path.join(dir, 'wide.bfbs'), value: path.join(dir, 'wide.bin'), Wide: generated.Wide, expected: json };
}

async function main() {
  const { results, bin, root } = options();
  reportFloors(bin);
  const flatbuffers = require('flatbuffers');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-json-'));
  try {
    const wide = buildWideType(dir);
    const rig = await startRig('json', bin, root, (ipcPath) =>
      startJsProvider('json-provider.js', [ipcPath, wide.schema, wide.value]));
    try {
      const { client } = rig;
      const last = `f${FIELDS - 1}`;
      const viaJson = async () => {
        const { value } = await client.readJson('jsonbench/wide');
        return value.length > 1000 && value.includes(`"${last}": "${wide.expected[last]}"`);
      };
      const viaGenerated = async () => {
        const { value, type } = await client.read('jsonbench/wide');
        const decoded = wide.Wide.getRootAsWide(new flatbuffers.ByteBuffer(value)).unpack();
        return type === 'flatbuffers' && decoded[last] === wide.expected[last] && decoded.f0 === wide.expected.f0;
      };
      const [json, generated] = await measureInTurns(PLAN, [
        { what: 'readJson', roundTrip: viaJson },
        { what: 'read + generated decoder', roundTrip: viaGenerated },
      ]);
      printHeading(`a FlatBuffers node of ${FIELDS} fields, JavaScript provider in another process`);
      printLatency('read + generated decoder (unpack)', generated);
      // readJson reads the value, then the metadata and the type (no caching).
      printLatency('readJson (3 reads + converter)', json,
        ratioNote(json.medianUs, generated.medianUs, 0, 'of read + decode'));
      printFigure('readJson / (read + decode), medians', json.medianUs / generated.medianUs, 'x');
      recordResult(results, 'js.json.readjson.median_us', json.medianUs);
      recordResult(results, 'js.json.read_decode.median_us', generated.medianUs);
    } finally {
      await rig.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
