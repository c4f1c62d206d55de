'use strict';
// The package from ESM: every value the typings export, of the package and
// its two subpaths, imported by name from an .mjs file, is the object that
// require() gives; and the ESM wrappers list exactly the CommonJS names.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const rootDir = path.resolve(__dirname, '..', '..');
const entries = [
  { specifier: 'vantix-orvane-native', typings: 'index.d.ts', commonjs: 'index.js' },
  { specifier: 'vantix-orvane-native/metadata', typings: 'metadata.d.ts', commonjs: 'metadata.js' },
  { specifier: 'vantix-orvane-native/schemas', typings: 'schemas.d.ts', commonjs: 'schemas.js' },
];

// The names a TypeScript user can use as values (not only as types).
function valueExportsOfTypings(file) {
  const ts = require('typescript');
  const program = ts.createProgram([path.join(rootDir, file)], { strict: true, noEmit: true });
  const checker = program.getTypeChecker();
  const moduleSymbol = checker.getSymbolAtLocation(program.getSourceFile(path.join(rootDir, file)));
  return checker.getExportsOfModule(moduleSymbol)
    .filter((symbol) => {
      const target = symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol;
      return (target.flags & ts.SymbolFlags.Value) !== 0;
    })
    .map((symbol) => symbol.name)
    .sort();
}

// Runs an .mjs file from a folder whose node_modules holds the package
// itself, so that it is imported by name as an installed one would be.
function runModule(source) {
  const app = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-esm-'));
  try {
    fs.mkdirSync(path.join(app, 'node_modules'));
    fs.symlinkSync(rootDir, path.join(app, 'node_modules', 'vantix-orvane-native'));
    fs.writeFileSync(path.join(app, 'check.mjs'), source);
    const result = spawnSync(process.execPath, ['check.mjs'], {
      cwd: app,
      encoding: 'utf8',
      timeout: 60000,
    });
    if (result.error) throw result.error;
    return result;
  } finally {
    fs.rmSync(app, { recursive: true, force: true });
  }
}

describe('ESM named imports', () => {
  for (const { specifier, typings, commonjs } of entries) {
    test(`of ${specifier}: every value of ${typings}, the same object as require() gives`, () => {
      const names = valueExportsOfTypings(typings);
      assert.ok(names.length > 0, typings);
      const check = runModule(`
        import { ${names.join(', ')} } from '${specifier}';
        import { createRequire } from 'node:module';
        const cjs = createRequire(import.meta.url)('${specifier}');
        const imported = { ${names.join(', ')} };
        const differing = Object.keys(imported).filter((name) => imported[name] === undefined || imported[name] !== cjs[name]);
        console.log(JSON.stringify(differing));
      `);
      assert.equal(check.status, 0, check.stderr);
      assert.equal(check.stdout, '[]\n');
    });

    test(`of ${specifier}: exactly the names of ${commonjs}, and its module.exports as default`, () => {
      const check = runModule(`
        import * as esm from '${specifier}';
        import { createRequire } from 'node:module';
        const cjs = createRequire(import.meta.url)('${specifier}');
        console.log(JSON.stringify({ same: esm.default === cjs, names: Object.keys(esm).filter((n) => n !== 'default') }));
      `);
      assert.equal(check.status, 0, check.stderr);
      const { same, names } = JSON.parse(check.stdout);
      assert.equal(same, true);
      assert.deepEqual(names.sort(), Object.keys(require(path.join(rootDir, commonjs))).sort());
    });
  }

  test('the wrappers are what scripts/generate-esm.js writes from the CommonJS exports today', () => {
    const check = spawnSync(process.execPath, [path.join(rootDir, 'scripts', 'generate-esm.js'), '--check'], {
      cwd: rootDir,
      encoding: 'utf8',
    });
    assert.equal(check.status, 0, check.stdout + check.stderr);
  });
});
