'use strict';
// The examples and the README's JavaScript blocks, run as a user runs them:
// each one command, each ending by itself with the output it promises.

const { test, describe, before } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const rootDir = path.resolve(__dirname, '..', '..');

function runNode(file, cwd = rootDir) {
  const result = spawnSync(process.execPath, [file], { cwd, encoding: 'utf8', timeout: 60000 });
  return { status: result.status, signal: result.signal, stdout: result.stdout, stderr: result.stderr };
}

// Checks that `lines` holds a line matching each pattern, in this order.
function assertLinesInOrder(lines, patterns, output) {
  let at = 0;
  for (const pattern of patterns) {
    const found = lines.findIndex((line, index) => index >= at &&
      (typeof pattern === 'string' ? line === pattern : pattern.test(line)));
    assert.ok(found >= 0, `no line ${pattern} after line ${at} in:\n${output}`);
    at = found + 1;
  }
}

describe('examples', () => {
  let main;
  before(() => {
    main = runNode(path.join(rootDir, 'examples', 'main.js'));
  });

  test('main.js: a simulated machine browsed, read, written and bulk-read, then a clean stop', () => {
    const result = main;
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    const lines = result.stdout.trim().split('\n');
    assertLinesInOrder(lines, [
      /^broker running in \//,
      'connected: true',
      'browse machine: parts, setpoint, speed, temperature',
      /^temperature: \d+\.\d\d \(double\)$/,
      'setpoint after write: 3000',
      'a setpoint of 99999 was refused: OV_INVALID_VALUE',
      'setpoint metadata: spindle speed setpoint, in rpm',
      /^bulk machine\/speed: OV_OK \d+\.\d \(double\)$/,
      /^bulk machine\/parts: OV_OK \d+ \(uint64\)$/,
      'bulk machine/spindle: OV_INVALID_ADDRESS',
      'stopped',
    ], result.stdout);
    // The machine moves: the spindle has left standstill by the time it is bulk-read.
    const speed = Number(lines.find((line) => line.startsWith('bulk machine/speed')).split(' ')[3]);
    assert.ok(speed > 0, result.stdout);
  });

  test('main.js: the subscription sees the temperature change', () => {
    const result = main;
    assert.equal(result.status, 0, result.stderr);
    const lines = result.stdout.trim().split('\n');
    const changes = lines.filter((line) => /^change \d: temperature \d+\.\d\d$/.test(line));
    assert.deepEqual(changes.map((line) => line.split(':')[0]), ['change 1', 'change 2', 'change 3'], result.stdout);
  });

  test('provider-process.js: a provider process beside orvane-broker', () => {
    const result = runNode(path.join(rootDir, 'examples', 'provider-process.js'));
    assert.equal(result.status, 0, result.stderr);
    assertLinesInOrder(result.stdout.trim().split('\n'), [
      /^orvane-broker running in \//,
      /^provider \d+: serving counter\/value and counter\/step$/,
      'value: 1',
      'value: 2',
      'step set to 10',
      'value: 12',
      'stopped',
    ], result.stdout);
    // The broker it started logs at level info.
    assert.match(result.stderr, /info: connection \d+: register node 'counter\/value': OV_OK/);
  });
});

describe('examples/json.js', () => {
  test('a FlatBuffers node read and written as JSON, and queried', () => {
    const result = runNode(path.join(rootDir, 'examples', 'json.js'));
    assert.equal(result.status, 0, result.stderr);
    const lines = result.stdout.trim().split('\n');
    assertLinesInOrder(lines, [
      'drives/1 as JSON:',
      '  "name": "conveyor",',
      '  "serial": 18446744073709551615,',
      'after writeJson: speed 2.75, tags belt, line 2, inspected',
      'query: speed 2.75 (double), first axis x (string)',
      'stopped',
    ], result.stdout);
    const json = result.stdout.slice(result.stdout.indexOf('{'), result.stdout.indexOf('\n}\n') + 2);
    assert.equal(JSON.parse(json).speed, 1.5);
  });
});

describe('README', () => {
  const readme = fs.readFileSync(path.join(rootDir, 'README.md'), 'utf8');
  const blocks = [...readme.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);

  test('has JavaScript blocks to run', () => {
    assert.ok(blocks.length >= 3, `${blocks.length} blocks`);
  });

  // Each block is a whole program; what its console.log lines say they
  // print (a trailing "// ..." comment) must appear in its output, in order.
  blocks.forEach((block, index) => {
    const firstLine = block.split('\n').find((line) => line.trim() && !line.startsWith('const {'));
    test(`block ${index + 1} runs as written (${firstLine.trim().slice(0, 50)})`, (t) => {
      // Inside the package folder, where require('vantix-orvane-native') names this package.
      const dir = fs.mkdtempSync(path.join(rootDir, 'build', 'readme-'));
      t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
      const file = path.join(dir, `block-${index + 1}.js`);
      fs.writeFileSync(file, block);
      const result = runNode(file, dir);
      assert.equal(result.status, 0, `${result.stderr}\n${block}`);
      assert.equal(result.stderr, '');
      const promised = block.split('\n').filter((line) => /console\.log\(/.test(line) && /; \/\/ /.test(line))
        .map((line) => line.slice(line.indexOf('; // ') + 5));
      assertLinesInOrder(result.stdout.trim().split('\n'), promised, result.stdout);
    });
  });
});
