'use strict';
// Node ids of the facade: the address itself as a string id in namespace 1,
// so that a node keeps its id across restarts and can be named without
// browsing. The whole tree's root, the empty address, is "/"; the JSON text
// of a FlatBuffers node is a companion with "#json" after the address.

const NAMESPACE = 1;
const TREE_ROOT_ID = '/';
const JSON_SUFFIX = '#json';

function nodeIdText(address) {
  return `ns=${NAMESPACE};s=${address === '' ? TREE_ROOT_ID : address}`;
}

/** The address a node id names, or null when it is not one of ours. */
function addressOfNodeId(nodeId) {
  if (!nodeId || nodeId.namespace !== NAMESPACE || typeof nodeId.value !== 'string') return null;
  const text = nodeId.value.endsWith(JSON_SUFFIX) ? nodeId.value.slice(0, -JSON_SUFFIX.length) : nodeId.value;
  return text === TREE_ROOT_ID ? '' : text;
}

function parentOf(address) {
  const slash = address.lastIndexOf('/');
  return slash < 0 ? '' : address.slice(0, slash);
}

function nameOf(address) {
  return address.slice(address.lastIndexOf('/') + 1);
}

function childAddress(parent, name) {
  return parent === '' ? name : `${parent}/${name}`;
}

module.exports = { NAMESPACE, JSON_SUFFIX, nodeIdText, addressOfNodeId, parentOf, nameOf, childAddress };
