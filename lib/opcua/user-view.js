'use strict';
// The address space is one for every session, but a user's session sees
// only the children the broker lists for that user: each Browse,
// BrowseNext and TranslateBrowsePaths answer of such a session leaves out
// our nodes that the user's own browse of their parent does not name, and a
// read of their other attributes (names, description, data type) answers
// BadNodeIdUnknown. Their values are the broker's to refuse.

const { opcuaStack } = require('./stack');
const { addressOfNodeId, parentOf, nameOf } = require('./node-ids');

const filtered = new Set(['BrowseRequest', 'BrowseNextRequest', 'TranslateBrowsePathsToNodeIdsRequest', 'ReadRequest']);
const VALUE_ATTRIBUTE = 13;

// One wrapper per channel: the answer of a message with a filter waits for it.
function filtersOf(channel) {
  if (!channel.$orvaneFilters) {
    const filters = new Map();
    const send = channel.send_response;
    channel.send_response = function sendFiltered(type, response, message, ...rest) {
      const filter = filters.get(message);
      if (!filter) return send.call(this, type, response, message, ...rest);
      filters.delete(message);
      return filter(response).catch(() => {}).then(() => send.call(this, type, response, message, ...rest));
    };
    channel.$orvaneFilters = filters;
  }
  return channel.$orvaneFilters;
}

function visibility(space, client) {
  const listings = new Map();
  const namesOf = (parent) => {
    if (!listings.has(parent)) {
      listings.set(parent, client.browse(parent).then((result) => new Set(result.value ?? []), () => new Set()));
    }
    return listings.get(parent);
  };
  return async (nodeId) => {
    const address = addressOfNodeId(nodeId);
    if (address === null || address === space.root || !space.inScope(address)) return true;
    return (await namesOf(parentOf(address))).has(nameOf(address));
  };
}

async function keep(items, visible, nodeIdOf) {
  const shown = await Promise.all(items.map((item) => visible(nodeIdOf(item))));
  return items.filter((item, i) => shown[i]);
}

function filterResponse(space, client, request) {
  const visible = visibility(space, client);
  return async (response) => {
    const { StatusCodes, DataValue } = opcuaStack();
    if (request.schema.name === 'ReadRequest') {
      const nodes = request.nodesToRead ?? [];
      const hidden = await Promise.all(nodes.map((n) => n.attributeId !== VALUE_ATTRIBUTE && visible(n.nodeId).then((v) => !v)));
      hidden.forEach((isHidden, i) => {
        if (isHidden && response.results?.[i]) response.results[i] = new DataValue({ statusCode: StatusCodes.BadNodeIdUnknown });
      });
      return;
    }
    for (const result of response.results ?? []) {
      if (result.references) result.references = await keep(result.references, visible, (r) => r.nodeId);
      if (result.targets) {
        result.targets = await keep(result.targets, visible, (t) => t.targetId);
        if (result.targets.length === 0 && result.statusCode.isGood()) result.statusCode = StatusCodes.BadNoMatch;
      }
    }
  };
}

/** Filters the answer to `message` of a session acting as a user through `client`, where it shows our nodes. */
function filterForUser(space, message, channel, client) {
  if (!client || !filtered.has(message.request.schema?.name)) return;
  const { request } = message;
  if (request.schema.name === 'ReadRequest' && !request.nodesToRead?.some((n) => n.attributeId !== VALUE_ATTRIBUTE)) return;
  filtersOf(channel).set(message, filterResponse(space, client, request));
}

module.exports = { filterForUser };
