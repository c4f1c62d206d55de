'use strict';
// What the module compiles against from the Node.js side: the headers of the
// Node.js that runs the install (beside its binary, or under the prefix it
// was built for; Debian's nodejs has them only with libnode-dev) and npm's
// node-addon-api, which CMake is then handed so that it uses the same ones.

const fs = require('node:fs');
const path = require('node:path');

function nodeIncludeDir() {
  const candidates = [
    path.resolve(process.execPath, '..', '..', 'include', 'node'),
    path.join(process.config.variables?.node_prefix ?? '/usr', 'include', 'node'),
  ];
  return candidates.find((dir) => fs.existsSync(path.join(dir, 'node_api.h'))) ?? null;
}

function nodeAddonApiDir(packageDir) {
  try {
    return path.dirname(require.resolve('node-addon-api/package.json', { paths: [packageDir] }));
  } catch {
    return null;
  }
}

// The CMake options that pin the Node.js side to what this process found;
// what it did not find CMake looks for itself, and names when missing.
function nodeCmakeOptions(packageDir) {
  const found = { NODE_INCLUDE_DIR: nodeIncludeDir(), NODE_ADDON_API_DIR: nodeAddonApiDir(packageDir) };
  return [
    `-DNODE_EXECUTABLE=${process.execPath}`,
    ...Object.entries(found).filter(([, dir]) => dir !== null).map(([name, dir]) => `-D${name}=${dir}`),
  ];
}

module.exports = { nodeIncludeDir, nodeAddonApiDir, nodeCmakeOptions };
