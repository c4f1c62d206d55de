'use strict';
// The explorer's command line: options anywhere, then a command and its operands.

const { UsageError } = require('../explorer/errors');
const { parseListen } = require('../explorer/listen-address');

const usage = `usage: orvane [options] <command> [arguments]

Explores the node tree of an Orvane broker.

Commands:
  browse <address>               list the children of a node ("" for the root)
  tree [<address>]               the subtree below a node, indented (--depth N limits it)
  read <address>                 print a node's value and type (--json: as one JSON object)
  write <address> <value>        write a value as the node's type, or the type --type names
                                 (for example double, int32, string, arint32 '[1,2,3]', raw 0a0b;
                                 a fraction for an integer type is refused; float and double
                                 take NaN, Infinity and -Infinity)
  create <address> <value>       make a node (on a memory provider) with this value; --type as for
                                 write, else a JSON number, true/false, or the text as a string
  remove <address>               remove a node
  watch <address>...             subscribe and print each change with its time, until Ctrl-C
                                 (--count N: stop after N changes; --interval MS)
  meta <address>                 print a node's metadata
  json <address>                 read a node as JSON (--indent N); --write TEXT writes JSON instead
  web                            serve a live explorer page: the tree, values changing, metadata
                                 and (with --writable) a write form; open the address it prints
  opcua                          serve the tree under --root to OPC UA clients (opc.tcp, --port,
                                 --listen HOST; --writable lets them write)

Options:
  --ipc DIR        IPC directory of the broker (default: $XDG_RUNTIME_DIR/orvane, else /tmp/orvane-<uid>)
  --remote STRING  the remote to reach (default "ipc://"; "ipc://?requestTimeout=<ms>" sets the timeout);
                   for tcp://USER@HOST:PORT?fingerprint=… (or ipc://USER@, to log in as a broker
                   user) the password comes from --password-file,
                   else $ORVANE_PASSWORD, else the terminal (or the first line of stdin)
  --password-file FILE  the file whose first line is the password of a tcp:// or ipc://USER@ remote
  --type NAME      the value type of write and create
  --json           read prints {"address", "type", "value"} in JSON
  --depth N        how deep tree goes (default: all the way)
  --indent N       indentation of json (default 2)
  --write TEXT     the JSON text that json writes
  --count N        how many changes watch prints before it ends
  --interval MS    how often watch samples and publishes changes (default 100)
  --listen ADDR    where web listens, HOST:PORT (default 127.0.0.1:8080, loopback only); for opcua
                   the HOST (default 127.0.0.1; beyond loopback only signed and encrypted channels)
  --writable       let web's page or opcua's clients write values (read-only otherwise)
  --login          web asks for a broker user's login on loopback too (always beyond loopback,
                   where it serves HTTPS only; the remote is then tcp://HOST:PORT?fingerprint=…
                   without a user, or ipc://)
  --cert FILE      web's HTTPS certificate, with --key FILE (default: web.crt and web.key in the
                   IPC directory, made self-signed on the first start)
  --idle-timeout S  end a web login after S seconds without a request (default 900)
  --port N         the port opcua listens on (default 4840)
  --root ADDRESS   the subtree opcua serves (default: the whole tree)
  --idle SECONDS   how long opcua keeps a node no client uses (default 60)
  --login-remote URL  where opcua logs its OPC UA users in to the broker, tcp://HOST:PORT?fingerprint=…
                   or ipc:// (default: the --remote, without its own user)
  --help           show this text
  --version        show the version

Exit status: 0 on success, 1 when the broker or a node refused, 2 for a bad command line.
`;

const valueOptions = new Set([
  '--ipc', '--remote', '--password-file', '--type', '--depth', '--indent', '--write', '--count', '--interval', '--listen',
  '--cert', '--key', '--idle-timeout', '--port', '--root', '--login-remote', '--idle',
]);
const commands = { browse: [1, 1], tree: [0, 1], read: [1, 1], write: [2, 2], create: [2, 2], remove: [1, 1], watch: [1, Infinity], meta: [1, 1], json: [1, 1], web: [0, 0], opcua: [0, 0] };

function parseCount(option, text) {
  const value = Number(text);
  if (!Number.isInteger(value) || value < 0) throw new UsageError(`${option} needs a whole number, got '${text}'`);
  return value;
}

function parseArguments(argv) {
  const options = { remote: 'ipc://', ipc: '', help: false, version: false, writable: false, json: false };
  const operands = [];
  for (let i = 0; i < argv.length; ++i) {
    const arg = argv[i];
    if (arg === '--help' || arg === '-h') {
      options.help = true;
    } else if (arg === '--version' || arg === '-V') {
      options.version = true;
    } else if (arg === '--writable' || arg === '--json' || arg === '--login') {
      options[arg.slice(2)] = true;
    } else if (valueOptions.has(arg)) {
      if (i + 1 >= argv.length) throw new UsageError(`option ${arg} needs a value`);
      options[arg.slice(2)] = argv[++i];
    } else if (arg === '--') {
      operands.push(...argv.slice(i + 1));
      break;
    } else if (arg.startsWith('--')) {
      throw new UsageError(`unknown option: ${arg}`);
    } else {
      operands.push(arg);
    }
  }
  for (const option of ['depth', 'indent', 'count', 'interval', 'idle-timeout', 'port', 'idle']) {
    if (options[option] !== undefined) options[option] = parseCount(`--${option}`, options[option]);
  }
  const [command, ...rest] = operands;
  // opcua's --listen is a host alone: its port is --port.
  if (options.listen !== undefined && command !== 'opcua') parseListen(options.listen);
  if (options.help || options.version) return { options };
  if (command === undefined) throw new UsageError('no command given');
  if (!(command in commands)) throw new UsageError(`unknown command: ${command}`);
  const [least, most] = commands[command];
  if (rest.length < least || rest.length > most) {
    const wanted = least === most ? `${least}` : most === Infinity ? `at least ${least}` : `${least} to ${most}`;
    throw new UsageError(`${command} takes ${wanted} argument(s), got ${rest.length}`);
  }
  return { options, command, operands: rest };
}

const helpPointer = "Try 'orvane --help' for the commands and options.";

module.exports = { parseArguments, usage, helpPointer };
