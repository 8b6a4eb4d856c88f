// Answers the page's commands: the real installer core (velmorrane-core-cli, one
// JSON line per call) for everything it can do on this machine, recorded answers
// for what needs macOS.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class CoreProcess {
  /** `cwd` is a sandbox folder: the core writes some files beside where it runs. */
  constructor(cliPath, cwd, env) {
    this.child = spawn(cliPath, [], { cwd, env, stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.child.stdout });
    this.waiting = [];
    this.lines.on('line', (line) => this.waiting.shift()?.(JSON.parse(line)));
    this.queue = Promise.resolve();
  }

  /** One call at a time, answered in order: {ok: value} or {err: message}. */
  call(cmd, args) {
    const run = () =>
      new Promise((resolve) => {
        this.waiting.push(resolve);
        this.child.stdin.write(`${JSON.stringify({ cmd, args: args ?? {} })}\n`);
      });
    this.queue = this.queue.then(run, run);
    return this.queue;
  }

  async close() {
    this.child.stdin.end();
    await new Promise((resolve) => this.child.once('exit', resolve));
  }
}

/**
 * The page's shell channel as Node sees it: recorded answers first, then the core.
 * Every call is logged as [cmd, args, answer].
 */
export function shellHandler(core, recorded) {
  const log = [];
  const handle = async (cmd, args) => {
    const answer = Object.prototype.hasOwnProperty.call(recorded, cmd)
      ? { ok: structuredClone(recorded[cmd]) }
      : await core.call(cmd, args);
    log.push([cmd, args, answer]);
    return answer;
  };
  return { handle, log };
}

/**
 * The JSON shape of a value: the key names of objects, the shape of an array's
 * first element; strings, numbers, booleans and null all count as a value.
 */
export function shapeOf(value) {
  if (Array.isArray(value)) return value.length ? [shapeOf(value[0])] : [];
  if (value && typeof value === 'object') {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((key) => [key, shapeOf(value[key])]),
    );
  }
  return 'value';
}
