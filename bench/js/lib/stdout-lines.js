'use strict';
// Calls `onLine` with each whole line a child writes to `stream`, without its
// newline; a last line without one is not passed on.

function onStreamLines(stream, onLine) {
  let buffered = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      onLine(line);
    }
  });
}

module.exports = { onStreamLines };
