'use strict';
// Notifications: a source changes values (each carrying its send time, see
// lib/notify.js) and a subscriber in another process counts them and takes
// their latency. Systems with a publishing interval get the same one:
// 50 ms is node-opcua's smallest; ours also runs with none (0: each change
// as soon as the broker is free) beside MQTT, which has none. Queues of
// QUEUE changes per node where the system has them.

const { recordResult } = require('../../js/lib/report');
const { NOTIFY_NODES } = require('../lib/nodes');
const { NAMES, median, spread, ratioText, us, pct, rotated, summarize } = require('../lib/figures');
const md = require('../lib/markdown');

const MODES = [
  { key: 'notify50', label: 'publishing interval 50 ms', intervalMs: 50, systems: ['orvane', 'opcua'] },
  { key: 'notify0', label: 'no publishing interval', intervalMs: 0, systems: ['orvane', 'mqtt'] },
];
const FLOOD = { pattern: 'flood', ms: 1000, nodes: NOTIFY_NODES };
const PACED = { pattern: 'paced', ms: 1000, nodes: 10, perSecond: 1000 };
const QUEUE = 1000;

// One block: subscribe, let the source run, collect.
async function block(running, system, mode, args) {
  const { agent, server } = running[system];
  await agent.call('notifyBegin', { intervalMs: mode.intervalMs, nodes: args.nodes, queueSize: QUEUE });
  const { changes, startNs } = await server.source.run(args);
  const figures = await agent.call('notifyEnd', {
    startNs, expected: changes, quietMs: Math.max(250, 5 * mode.intervalMs), withLatencies: args.pattern === 'paced',
  });
  return { ...figures, changes, startNs };
}

class Notifications {
  constructor() {
    this.figures = {};
  }

  // Untimed blocks first: the first subscriptions of a process pay its JIT.
  async warmUp(running) {
    for (const mode of MODES) {
      this.figures[mode.key] = {};
      for (const system of mode.systems) {
        await block(running, system, mode, { ...FLOOD, ms: 200 });
        await block(running, system, mode, { ...PACED, ms: 200 });
        this.figures[mode.key][system] =
          { rates: [], sourceRates: [], delivered: [], samples: [], roundMedians: [], pacedDelivered: [] };
      }
    }
  }

  async measure(running, round) {
    for (const mode of MODES) {
      for (const system of rotated(mode.systems, round)) {
        const figure = this.figures[mode.key][system];
        const flood = await block(running, system, mode, FLOOD);
        figure.rates.push(flood.count > 0 ? flood.count / ((flood.lastNs - flood.startNs) / 1e9) : 0);
        figure.sourceRates.push(flood.changes / (FLOOD.ms / 1000));
        figure.delivered.push(flood.count / flood.changes);
        const paced = await block(running, system, mode, PACED);
        figure.samples.push(...paced.latenciesUs);
        figure.roundMedians.push(median(paced.latenciesUs));
        figure.pacedDelivered.push(paced.count / paced.changes);
      }
    }
  }

  print(results) {
    process.stdout.write(`\nNotifications, from the change at the source to the subscriber's callback (${QUEUE} changes queued per node)\n` +
      `  rate: ${FLOOD.nodes} nodes changed as fast as the source can for ${FLOOD.ms} ms, notifications delivered per second\n` +
      '    (median of the rounds; from the first change to the last callback), the share of the changes delivered\n' +
      '    and the changes the source made per second;\n' +
      `  latency: ${PACED.nodes} nodes changed together ${PACED.perSecond / PACED.nodes} times a second, ` +
      'p50 and p99 over all rounds; ours / peer: rate above 1 ours does more, latency below 1 ours takes less\n');
    process.stdout.write(`  ${'mode'.padEnd(27)} ${'system'.padEnd(11)} ${'rate'.padStart(10)} ${'delivered'.padStart(9)} ` +
      `${'spread'.padStart(6)} ${'source'.padStart(10)} ${'p50'.padStart(10)} ${'p99'.padStart(10)} ${'spread'.padStart(6)}` +
      '  ours / peer rate; p50; p99\n');
    md.table(['notifications', 'system', 'rate (share delivered; changes made by the source)', 'latency p50 / p99',
      'ours ÷ peer: rate; p50; p99']);
    for (const mode of MODES) {
      const figures = this.figures[mode.key];
      const ours = { rate: median(figures.orvane.rates), latency: summarize(figures.orvane.samples) };
      for (const system of mode.systems) {
        const figure = figures[system];
        const perSecond = median(figure.rates);
        const sourcePerSecond = median(figure.sourceRates);
        const latency = summarize(figure.samples);
        const delivered = Math.min(...figure.delivered, ...figure.pacedDelivered);
        const prefix = `peers.${mode.key}.${system}`;
        recordResult(results, `${prefix}.per_s`, perSecond);
        recordResult(results, `${prefix}.p50_us`, latency.medianUs);
        recordResult(results, `${prefix}.p99_us`, latency.p99Us);
        const peer = system !== 'orvane';
        const note = peer ? `${ratioText(ours.rate, perSecond)}; ${ratioText(ours.latency.medianUs, latency.medianUs)}; ` +
          `${ratioText(ours.latency.p99Us, latency.p99Us)}` : '';
        process.stdout.write(`  ${(peer ? '' : mode.label).padEnd(27)} ${NAMES[system].padEnd(11)} ` +
          `${`${perSecond.toFixed(0)}/s`.padStart(10)} ${`${(100 * delivered).toFixed(1)}%`.padStart(9)} ` +
          `${pct(spread(figure.rates)).padStart(6)} ${`${sourcePerSecond.toFixed(0)}/s`.padStart(10)} ` +
          `${us(latency.medianUs).padStart(10)} ${us(latency.p99Us).padStart(10)} ` +
          `${pct(spread(figure.roundMedians)).padStart(6)}  ${note}\n`);
        md.row([peer ? '' : mode.label, NAMES[system],
          `${md.rate(perSecond)} (${(100 * delivered).toFixed(0)} %; ${md.rate(sourcePerSecond)})`,
          `${md.time(latency.medianUs)} / ${md.time(latency.p99Us)}`,
          peer ? `${md.ratio(ours.rate, perSecond)}; ${md.ratio(ours.latency.medianUs, latency.medianUs)}; ` +
            `${md.ratio(ours.latency.p99Us, latency.p99Us)}` : '']);
      }
    }
    process.stdout.write('  delivered: the smallest share of one block (changes merged or given up by a full queue are not delivered)\n');
  }
}

module.exports = { Notifications };
