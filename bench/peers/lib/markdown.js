'use strict';
// The suite's figures as the Markdown tables of the README's benchmark
// section, written beside the printed ones (--markdown FILE), so that the
// README shows exactly what one run printed.

const tables = [];
let current;

function table(header) {
  current = [`| ${header.join(' | ')} |`, `|${header.map(() => '---').join('|')}|`];
  tables.push(current);
}

function row(cells) {
  current.push(`| ${cells.join(' | ')} |`);
}

const time = (us) => {
  if (!(us > 0)) return '–';
  if (us >= 1000) return `${(us / 1000).toFixed(us >= 10000 ? 1 : 2)} ms`;
  return `${us.toFixed(us >= 100 ? 0 : 1)} µs`;
};
const rate = (perSecond) => `${Math.round(perSecond).toLocaleString('en-US')}/s`;
// "0.05×", or with a target "0.05× (target ≤ 0.25: met)".
function ratio(value, baseline, target) {
  if (!(value > 0 && baseline > 0)) return '–';
  const text = `${(value / baseline).toFixed(2)}×`;
  if (target === undefined) return text;
  return `${text} (target ≤ ${target}: ${value / baseline <= target ? 'met' : 'MISSED'})`;
}

const text = () => `${tables.map((lines) => lines.join('\n')).join('\n\n')}\n`;

module.exports = { table, row, time, rate, ratio, text };
