'use strict';
// Before node-opcua answers a request, the nodes it names must be in the
// address space: each request type is asked for the node ids it names,
// browses make the children of the browsed nodes, and browse paths are
// walked one name at a time.

const { addressOfNodeId, childAddress } = require('./node-ids');

const OBJECTS_FOLDER = 85;

const namedNodes = {
  ReadRequest: (r) => r.nodesToRead?.map((n) => n.nodeId),
  WriteRequest: (r) => r.nodesToWrite?.map((n) => n.nodeId),
  HistoryReadRequest: (r) => r.nodesToRead?.map((n) => n.nodeId),
  CreateMonitoredItemsRequest: (r) => r.itemsToCreate?.map((i) => i.itemToMonitor.nodeId),
  RegisterNodesRequest: (r) => r.nodesToRegister,
  CallRequest: (r) => r.methodsToCall?.map((m) => m.objectId),
};

function isObjectsFolder(nodeId) {
  return nodeId?.namespace === 0 && nodeId.value === OBJECTS_FOLDER;
}

async function walk(space, { startingNode, relativePath }) {
  const elements = [...(relativePath?.elements ?? [])];
  let address = addressOfNodeId(startingNode);
  if (address === null) {
    if (!isObjectsFolder(startingNode) || elements[0]?.targetName?.name !== space.rootName) return;
    elements.shift();
    address = space.root;
  }
  for (const element of elements) {
    const name = element.targetName?.name;
    if (!name) return;
    address = childAddress(address, name);
    if (!(await space.ensure(address))) return;
  }
}

async function browse(space, nodeId) {
  const address = addressOfNodeId(nodeId);
  if (address === null) return;
  const entry = await space.ensure(address);
  if (entry) await space.refreshChildren(entry);
}

/** A Promise that settles once the nodes `request` names are made; null when it names none of ours. */
function prepareNodes(space, request) {
  const name = request.schema?.name;
  if (name === 'BrowseRequest') {
    return Promise.all((request.nodesToBrowse ?? []).map((d) => browse(space, d.nodeId)));
  }
  if (name === 'TranslateBrowsePathsToNodeIdsRequest') {
    return Promise.all((request.browsePaths ?? []).map((path) => walk(space, path)));
  }
  const nodeIds = namedNodes[name]?.(request);
  if (!nodeIds) return null;
  const addresses = nodeIds.map(addressOfNodeId).filter((address) => address !== null);
  if (addresses.length === 0) return null;
  return Promise.all(addresses.map((address) => space.ensure(address)));
}

module.exports = { prepareNodes };
