'use strict';

// A private PipeWire, as a Linux desktop runs it, for one test run: the D-Bus session bus,
// pipewire, its session manager (wireplumber) and its PulseAudio server (pipewire-pulse), all in a
// runtime folder of their own (mode 0700) that is also their HOME, so nothing of the machine's
// own sound server or user is seen or touched. Null sinks stand in for a cable and for speakers:
// no sound card is needed. Every process ends with the run (Processes).
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFile } = require('node:child_process');

const { pollUntil } = require('../e2e/webdriver.js');

const RATE = 48000;

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: 30000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')}: ${error.message}${stderr ? `\n${stderr}` : ''}`));
      else resolve(stdout);
    });
  });
}

// A folder for one private sound server: a runtime folder (mode 0700) that is also the server's
// HOME, a folder for logs, and an environment in which nothing of the machine's own sound server or
// user is seen: whatever server the run's own environment points at is not this one.
function privateServerFolder(folder) {
  const runtime = path.join(folder, 'runtime');
  const logs = path.join(folder, 'logs');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  fs.chmodSync(runtime, 0o700);
  fs.mkdirSync(logs, { recursive: true });
  const env = { ...process.env };
  for (const key of ['PIPEWIRE_REMOTE', 'PIPEWIRE_RUNTIME_DIR', 'PULSE_SERVER', 'PULSE_RUNTIME_PATH', 'PULSE_CLIENTCONFIG',
    'JACK_DEFAULT_SERVER', 'LD_LIBRARY_PATH', 'DBUS_SESSION_BUS_ADDRESS', 'ALSA_CONFIG_PATH']) delete env[key];
  Object.assign(env, {
    XDG_RUNTIME_DIR: runtime,
    HOME: runtime,
    XDG_CONFIG_HOME: path.join(runtime, 'config'),
    XDG_STATE_HOME: path.join(runtime, 'state'),
    PULSE_SERVER: `unix:${path.join(runtime, 'pulse', 'native')}`,
  });
  return { runtime, logs, env };
}

class PrivatePipeWire {
  constructor({ folder, processes }) {
    this.folder = folder;
    this.processes = processes;
    Object.assign(this, privateServerFolder(folder));
    this.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(this.runtime, 'bus')}`;
  }

  // Starts a program of the server's, its output in logs/NAME.log.
  spawn(name, command, args = []) {
    const out = fs.openSync(path.join(this.logs, `${name}.log`), 'a');
    const child = spawn(command, args, { env: this.env, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    return this.processes.add(child, name);
  }

  pactl(...args) {
    return run('pactl', args, this.env);
  }

  async start() {
    this.spawn('dbus', 'dbus-daemon', ['--session', '--nofork', `--address=${this.env.DBUS_SESSION_BUS_ADDRESS}`]);
    await pollUntil('the session bus', 20000, async () => fs.existsSync(path.join(this.runtime, 'bus')));
    await this.startServer();
  }

  // The server's own processes, the session bus aside (GLib ends a program whose session bus
  // closes: a desktop's bus outlives a restart of its sound server).
  async startServer() {
    this.server = [this.spawn('pipewire', 'pipewire')];
    await pollUntil('pipewire', 20000, async () => fs.existsSync(path.join(this.runtime, 'pipewire-0')));
    this.server.push(this.spawn('wireplumber', 'wireplumber'), this.spawn('pipewire-pulse', 'pipewire-pulse'));
    await pollUntil('the PulseAudio server', 30000, async () => this.pactl('info').then(() => true, () => false));
  }

  // Ends the server's processes as a desktop's session does when it restarts its sound server;
  // the sinks are gone with them. Resolves once they have ended.
  async stopServer(signal = 'SIGTERM') {
    const server = this.server || [];
    this.server = [];
    for (const child of server) if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    await Promise.all(server.map((child) => child.exited));
    fs.rmSync(path.join(this.runtime, 'pipewire-0'), { force: true });
    fs.rmSync(path.join(this.runtime, 'pipewire-0.lock'), { force: true });
  }

  // A null sink: what is played into it can be read back from its monitor ("NAME.monitor", or
  // the JACK client named after its description, ports monitor_*).
  async addSink(name, description, { channels = 2, channelMap } = {}) {
    const args = ['load-module', 'module-null-sink', `sink_name=${name}`, `rate=${RATE}`, `channels=${channels}`,
      `sink_properties=device.description=${description}`];
    if (channelMap) args.push(`channel_map=${channelMap}`);
    await this.pactl(...args);
    await pollUntil(`the sink ${name}`, 20000, async () => (await this.pactl('list', 'short', 'sinks')).split('\n').some((line) => line.split('\t')[1] === name));
    // The sink has no ports until the session manager has configured it (wireplumber may still
    // be starting): a JACK client listing before then sees no such client at all.
    await pollUntil(`the ports of the sink ${name}`, 20000, async () => {
      const [outputs, inputs] = await Promise.all([run('pw-link', ['-o'], this.env), run('pw-link', ['-i'], this.env)]);
      return outputs.split('\n').some((port) => port.startsWith(`${name}:monitor_`))
        && inputs.split('\n').some((port) => port.startsWith(`${name}:playback_`));
    });
  }

  // Unloads the null sink named `name`, as when a cable is removed or speakers are unplugged.
  async removeSink(name) {
    const modules = (await this.pactl('list', 'short', 'modules')).split('\n');
    const line = modules.find((each) => each.split('\t')[1] === 'module-null-sink' && each.includes(`sink_name=${name} `));
    if (!line) throw new Error(`no null sink ${name} among the modules:\n${modules.join('\n')}`);
    await this.pactl('unload-module', line.split('\t')[0]);
    await pollUntil(`the sink ${name} gone`, 20000, async () => !(await this.pactl('list', 'short', 'sinks')).split('\n').some((each) => each.split('\t')[1] === name));
  }

  // Connects one port to another in the server's graph ("node:port"), once both exist.
  async link(from, to) {
    await pollUntil(`a link from ${from} to ${to}`, 20000, async () => run('pw-link', [from, to], this.env).then(() => true, () => false));
  }

  stop() {
    this.processes.killAll();
  }
}

module.exports = { PrivatePipeWire, RATE, run, privateServerFolder };
