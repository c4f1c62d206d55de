'use strict';
// The life of a helper process around one OrvaneSystem: `main` gets the
// process's arguments and resolves with the system it started; SIGTERM then
// stops that system and exits 0. A failure of `main` is printed and exits 2.

function runUntilTerminated(main) {
  main(process.argv.slice(2)).then((system) => {
    process.once('SIGTERM', async () => {
      await system.stop();
      process.exit(0);
    });
  }).catch((error) => {
    console.error(error);
    process.exit(2);
  });
}

module.exports = { runUntilTerminated };
