'use strict';
// The address space is one for every session, but a user's session sees
// only the children the broker lists for that user: each Browse,
// BrowseNext and TranslateBrowsePaths answer of such a session leaves out
// our nodes that the user's own browse of their parent does not name.

const { opcuaStack } = require('./stack');
const { addressOfNodeId, parentOf, nameOf } = require('./node-ids');

const filtered = new Set(['BrowseRequest', 'BrowseNextRequest', 'TranslateBrowsePathsToNodeIdsRequest']);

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

function filterResponse(space, client) {
  const visible = visibility(space, client);
  return async (response) => {
    const { StatusCodes } = opcuaStack();
    for (const result of response.results ?? []) {
      if (result.references) result.references = await keep(result.references, visible, (r) => r.nodeId);
      if (result.targets) {
        result.targets = await keep(result.targets, visible, (t) => t.targetId);
        if (result.targets.length === 0 && result.statusCode.isGood()) result.statusCode = StatusCodes.BadNoMatch;
      }
    }
  };
}

/** Filters the answer to `message` when it is a browse of a session acting as a user through `client`. */
function filterBrowsing(space, message, channel, client) {
  if (!client || !filtered.has(message.request.schema?.name)) return;
  filtersOf(channel).set(message, filterResponse(space, client));
}

module.exports = { filterBrowsing };
