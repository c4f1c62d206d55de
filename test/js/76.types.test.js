'use strict';
// The TypeScript declarations: a typed program that uses every class must
// type-check, and each deliberately wrong call must be refused, on its own
// line and nowhere else.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const rootDir = path.resolve(__dirname, '..', '..');
const typesDir = path.join(rootDir, 'test', 'types');
const tsc = path.join(rootDir, 'node_modules', 'typescript', 'bin', 'tsc');

function typeCheck(project) {
  const run = spawnSync(process.execPath, [tsc, '--pretty', 'false', '-p', path.join(typesDir, project)], {
    encoding: 'utf8',
    timeout: 120000,
  });
  return { status: run.status, output: run.stdout + run.stderr };
}

test('a typed program using every class type-checks', (t) => {
  if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
  const { status, output } = typeCheck('tsconfig.example.json');
  assert.equal(status, 0, output);
});

test('a strict project importing the package by its name, with no global types, type-checks', (t) => {
  if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
  const { status, output } = typeCheck('tsconfig.consumer.json');
  assert.equal(status, 0, output);
});

test('each deliberately wrong call fails to type-check, and only those', (t) => {
  if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
  const source = fs.readFileSync(path.join(typesDir, 'wrong-calls.ts'), 'utf8').split('\n');
  const marked = source.flatMap((line, index) => (/\/\/ wrong:/.test(line) ? [index + 1] : []));
  assert.ok(marked.length >= 5, 'the file marks its wrong calls');
  const { status, output } = typeCheck('tsconfig.wrong.json');
  assert.notEqual(status, 0);
  const failing = [...new Set([...output.matchAll(/wrong-calls\.ts\((\d+),\d+\): error/g)].map((m) => Number(m[1])))];
  assert.deepEqual(failing.sort((a, b) => a - b), marked, output);
});
