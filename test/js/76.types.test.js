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
// The pinned compiler, whose JavaScript API 77.esm uses, and the newest the
// registry serves (typescript-latest), which is what a new user installs.
const compilers = ['typescript', 'typescript-latest'].map((name) => {
  const packageFile = path.join(rootDir, 'node_modules', name, 'package.json');
  const version = fs.existsSync(packageFile) ? JSON.parse(fs.readFileSync(packageFile, 'utf8')).version : 'missing';
  return { label: `TypeScript ${version} (${name})`, tsc: path.join(rootDir, 'node_modules', name, 'bin', 'tsc') };
});

for (const { label, tsc } of compilers) {
  function typeCheck(project) {
    const run = spawnSync(process.execPath, [tsc, '--pretty', 'false', '-p', path.join(typesDir, project)], {
      encoding: 'utf8',
      timeout: 120000,
    });
    return { status: run.status, output: run.stdout + run.stderr };
  }

  test(`a typed program using every class type-checks, with ${label}`, (t) => {
    if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
    const { status, output } = typeCheck('tsconfig.example.json');
    assert.equal(status, 0, output);
  });

  test(`a strict project importing the package by its name, with no global types, type-checks, with ${label}`, (t) => {
    if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
    const { status, output } = typeCheck('tsconfig.consumer.json');
    assert.equal(status, 0, output);
  });

  // Every ```js block of the README: a whole program as it stands, a
  // ```js fragment inside an async function, with the objects it takes as
  // given declared in readme-context.d.ts. Fragments are what a TypeScript
  // user pastes, so they pass --strict whole; programs are plain JavaScript
  // and are spared the two checks only annotations could satisfy.
  function readmeBlocks() {
    const readme = fs.readFileSync(path.join(rootDir, 'README.md'), 'utf8');
    return [...readme.matchAll(/```js( fragment)?\n([\s\S]*?)```/g)].map((m) => ({
      fragment: Boolean(m[1]),
      code: m[1] ? `async function fragment() {\n${m[2]}}\nvoid fragment;\n` : m[2],
      line: readme.slice(0, m.index).split('\n').length,
    }));
  }

  test(`the README's JavaScript blocks type-check under --strict, with ${label}`, (t) => {
    if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
    const blocks = readmeBlocks();
    assert.ok(blocks.some((b) => b.fragment) && blocks.some((b) => !b.fragment), 'the README has programs and fragments');
    // Inside the package folder, where 'vantix-orvane-native' names this package.
    fs.mkdirSync(path.join(rootDir, 'build'), { recursive: true });
    const dir = fs.mkdtempSync(path.join(rootDir, 'build', 'readme-types-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    // .cjs: each block is a module of its own, whatever it declares.
    const files = blocks.map((block) => {
      const name = `readme-line-${block.line}.cjs`;
      fs.writeFileSync(path.join(dir, name), block.code);
      return name;
    });
    const project = (name, relaxed, names) => {
      const compilerOptions = {
        strict: true, noEmit: true, allowJs: true, checkJs: true, target: 'es2022',
        module: 'nodenext', moduleResolution: 'nodenext', types: ['node'],
        typeRoots: [path.join(rootDir, 'node_modules', '@types')],
        ...(relaxed ? { noImplicitAny: false, useUnknownInCatchVariables: false } : {}),
      };
      const config = { compilerOptions, files: [path.join(typesDir, 'readme-context.d.ts'), ...names] };
      fs.writeFileSync(path.join(dir, name), JSON.stringify(config));
      return name;
    };
    const configs = [
      project('fragments.json', false, files.filter((_, i) => blocks[i].fragment)),
      project('programs.json', true, files.filter((_, i) => !blocks[i].fragment)),
    ];
    for (const config of configs) {
      const run = spawnSync(process.execPath, [tsc, '--pretty', 'false', '-p', path.join(dir, config)], {
        encoding: 'utf8',
        timeout: 120000,
      });
      assert.equal(run.status, 0, `${run.stdout}${run.stderr}(readme-line-N: the block at line N of README.md)`);
    }
  });

  test(`each deliberately wrong call fails to type-check, and only those, with ${label}`, (t) => {
    if (!fs.existsSync(tsc)) return t.skip('typescript is not installed (npm install)');
    const source = fs.readFileSync(path.join(typesDir, 'wrong-calls.ts'), 'utf8').split('\n');
    const marked = source.flatMap((line, index) => (/\/\/ wrong:/.test(line) ? [index + 1] : []));
    assert.ok(marked.length >= 5, 'the file marks its wrong calls');
    const { status, output } = typeCheck('tsconfig.wrong.json');
    assert.notEqual(status, 0);
    const failing = [...new Set([...output.matchAll(/wrong-calls\.ts\((\d+),\d+\): error/g)].map((m) => Number(m[1])))];
    assert.deepEqual(failing.sort((a, b) => a - b), marked, output);
  });
}
