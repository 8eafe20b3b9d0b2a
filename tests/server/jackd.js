'use strict';

// jackd, JACK's own server, as a desktop without PipeWire runs it, for one test run: a daemon
// (tests/support/daemon.sh: outside the run's process tree, ended with the run at the latest) with
// its dummy driver (no sound card) at 48 kHz and 256 frames, under a server name of the run's own
// (JACK_DEFAULT_SERVER, for the server and every client), so that runs never meet. It can be ended
// as a person ends it (SIGTERM: the server tells its clients) or as a crash does (SIGKILL), and
// started again. The clients the run starts on it (the jack_signal tool: a player of a known
// signal, a recorder) end with it: a client the server went from may hang, so each one is ended,
// and what a killed server leaves in /dev/shm under its name is removed, or the next start may
// fail. (The run is meant to have a /dev/shm of its own: tests/support/with-private-shm.sh.)
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFile } = require('node:child_process');

const { exitWithin } = require('../e2e/processes.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { InterleavedRecording } = require('./monitor-tap.js');

const DAEMON = path.join(__dirname, '..', 'support', 'daemon.sh');

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: 10000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')}: ${error.message}${stderr ? `\n${stderr}` : ''}`));
      else resolve(stdout);
    });
  });
}

// Ends `child` with `signal`, by force after `graceMs`.
async function end(child, signal, graceMs) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill(signal);
  try {
    await exitWithin(child, graceMs);
  } catch (error) {
    child.kill('SIGKILL');
    await exitWithin(child, 60000);
  }
}

// Whether the process `pid` (not a child of this one) has ended: gone, or a zombie of its parent's.
function gone(pid) {
  try {
    process.kill(pid, 0);
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch (error) {
    return true;
  }
}

// Ends the daemon `pid` with `signal`, by force after `graceMs`.
async function endDaemon(pid, signal, graceMs) {
  if (gone(pid)) return;
  process.kill(pid, signal);
  const ended = () => pollUntil(`the server ${pid} ending`, graceMs, async () => gone(pid));
  await ended().catch(async () => {
    if (!gone(pid)) process.kill(pid, 'SIGKILL');
    await ended();
  });
}

// A recording of the route's source (channels 1-2) and of its output (3-4), by a client of the
// server's own, read while it grows.
class JackTap extends InterleavedRecording {
  constructor(jackd, child, file) {
    super(file, 4);
    this.jackd = jackd;
    this.child = child;
  }

  stop() {
    return this.jackd.endClient(this.child, 'SIGTERM');
  }
}

class PrivateJackd {
  constructor({ name, tool, processes, logs }) {
    Object.assign(this, { name, tool, processes, logs });
    this.env = { ...process.env, JACK_DEFAULT_SERVER: name };
    this.server = null;
    this.clients = [];
    fs.mkdirSync(logs, { recursive: true });
  }

  spawn(label, command, args) {
    const out = fs.openSync(path.join(this.logs, `${label}.log`), 'a');
    const child = spawn(command, args, { env: this.env, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    return this.processes.add(child, label);
  }

  // The server's ports now ("client:port"), through jack_lsp; none where it does not answer.
  async ports() {
    return (await run('jack_lsp', ['-s', this.name], this.env).catch(() => '')).split('\n').filter(Boolean);
  }

  async lists(port) {
    return (await this.ports()).includes(port);
  }

  // A daemon, as a desktop runs it, outside this run's process tree (tests/support/daemon.sh says
  // why). `meanwhile` runs again and again while the server starts.
  async start(meanwhile = async () => {}) {
    const pidFile = path.join(this.logs, 'jackd.pid');
    await run(DAEMON, [pidFile, path.join(this.logs, 'jackd.log'), String(process.pid), 'jackd', '-d', 'dummy', '-r', '48000', '-p', '256'], this.env);
    this.server = Number(await pollUntil('the server\'s process number', 30000, async () => fs.existsSync(pidFile) && fs.readFileSync(pidFile, 'utf8').trim()));
    await pollUntil(`jackd ${this.name}`, 30000, async () => {
      if (gone(this.server)) throw new Error(`jackd ended (see ${this.logs}/jackd.log)`);
      await meanwhile();
      return this.lists('system:playback_1');
    });
  }

  // Ends the server with `signal`, then every client started on it; resolves once all ended.
  async stop(signal = 'SIGTERM') {
    if (this.server) await endDaemon(this.server, signal, 20000);
    this.server = null;
    const clients = this.clients;
    this.clients = [];
    await Promise.all(clients.map((child) => end(child, 'SIGTERM', 2000)));
    this.removeLeftovers();
  }

  // A server ended by force leaves its socket and its clients' semaphores, named after it.
  removeLeftovers() {
    for (const file of fs.readdirSync('/dev/shm')) {
      if (file.startsWith(`jack_${this.name}_`) || (file.startsWith('jack_sem.') && file.includes(`_${this.name}_`))) {
        fs.rmSync(path.join('/dev/shm', file), { force: true });
      }
    }
  }

  // jackd refuses a new client now and then where its wait for another client's answer was cut
  // short (a stall of the tests' own, which stops and continues the server): started again.
  async startClient(label, args, port) {
    for (let attempt = 1; ; attempt++) {
      const child = this.spawn(label, this.tool, args);
      this.clients.push(child);
      const ended = () => child.exitCode !== null || child.signalCode !== null;
      await pollUntil(`${label} on the server`, 30000, async () => ended() || this.lists(port));
      if (!ended()) return child;
      this.clients = this.clients.filter((each) => each !== child);
      if (attempt === 5) throw new Error(`${label} ended ${attempt} times (see ${this.logs}/${label}.log)`);
    }
  }

  // A client NAME playing the two channels of `wav` on NAME:out_1 and NAME:out_2.
  play(name, wav) {
    return this.startClient(name, ['play', name, wav], `${name}:out_1`);
  }

  // A recording of `ports` (four) into `file`.
  async record(name, file, ports) {
    fs.rmSync(file, { force: true });
    const child = await this.startClient(name, ['record', name, file, '4', ...ports], `${name}:in_1`);
    const tap = new JackTap(this, child, file);
    await pollUntil('the recording', 20000, async () => fs.existsSync(file) && tap.frames() > 4800);
    return tap;
  }

  async endClient(child, signal) {
    this.clients = this.clients.filter((each) => each !== child);
    await end(child, signal, 5000);
  }
}

module.exports = { PrivateJackd };
