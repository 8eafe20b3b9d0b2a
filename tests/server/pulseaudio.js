'use strict';

// PulseAudio's own server (no PipeWire), as a desktop without PipeWire runs it, for one test run:
// Debian's pulseaudio daemon (unpacked by tools/setup into build-deps/pulseaudio/: its package
// conflicts with PipeWire's ALSA plug-in, which the PipeWire tests need) in a runtime folder of
// its own (mode 0700) that is also its HOME, with nothing but its native socket there: no
// PipeWire, no session bus. Null sinks stand in for a cable and for speakers, at 48 kHz in 32-bit
// float. The server can be ended as a person ends it (SIGTERM) or as a crash does (SIGKILL) and
// started again; every process ends with the run (Processes).
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const { exitWithin } = require('../e2e/processes.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { RATE, run, privateServerFolder } = require('./pipewire.js');
const A = require('./path-analysis.js');

const { DELAY_FRAMES } = A;
const MAX_OFFSET_FRAMES = Math.round(2.6 * RATE);     // the server renders a sink up to 2 s ahead

const UNPACKED = path.join(__dirname, '..', '..', 'build-deps', 'pulseaudio');

// The daemon, and the folders of its own libraries and modules, in the unpacked package.
function daemonFiles(root = UNPACKED) {
  const daemon = path.join(root, 'usr', 'bin', 'pulseaudio');
  if (!fs.existsSync(daemon)) throw new Error(`no PulseAudio daemon at ${daemon}: tools/setup unpacks it`);
  const lib = path.join(root, 'usr', 'lib');
  const modules = fs.readdirSync(lib).filter((name) => name.startsWith('pulse-')).map((name) => path.join(lib, name, 'modules'));
  if (modules.length !== 1) throw new Error(`no one modules folder in ${lib}: ${modules}`);
  const libraries = fs.readdirSync(lib).map((name) => path.join(lib, name, 'pulseaudio')).filter((folder) => fs.existsSync(folder));
  return { daemon, modules: modules[0], libraries };
}

class PrivatePulseAudio {
  constructor({ folder, processes }) {
    this.folder = folder;
    this.processes = processes;
    this.files = daemonFiles();
    Object.assign(this, privateServerFolder(folder));
    this.server = null;
  }

  // What a program of the desktop's is given to reach this server as its own: the runtime folder
  // the server's socket is in.
  clientEnvironment() {
    return { XDG_RUNTIME_DIR: this.runtime };
  }

  // Starts a program of the test's on this server, its output in logs/NAME.log.
  spawn(name, command, args = [], env = this.env) {
    const out = fs.openSync(path.join(this.logs, `${name}.log`), 'a');
    const child = spawn(command, args, { env, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    return this.processes.add(child, name);
  }

  pactl(...args) {
    return run('pactl', args, this.env);
  }

  answers() {
    return this.pactl('info').then(() => true, () => false);
  }

  // The server with its native socket only, no default script (nothing of the machine's), a sink
  // always there as a desktop has one, and no exit while idle.
  async startServer() {
    const { daemon, modules, libraries } = this.files;
    const env = { ...this.env, LD_LIBRARY_PATH: [...libraries, modules].join(':') };
    this.server = this.spawn('pulseaudio', daemon, ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit',
      '--use-pid-file=no', `--dl-search-path=${modules}`, '-L', 'module-native-protocol-unix', '-L', 'module-always-sink'], env);
    const server = this.server;
    await pollUntil('the PulseAudio server', 30000, async () => {
      if (server.exitCode !== null || server.signalCode !== null) throw new Error(`pulseaudio ended (see ${this.logs}/pulseaudio.log)`);
      return this.answers();
    });
  }

  // Ends the server as a desktop's session does when it restarts its sound server (SIGTERM), or as
  // a crash does (SIGKILL); its sinks are gone with it. Resolves once it has ended.
  async stopServer(signal = 'SIGTERM') {
    const server = this.server;
    this.server = null;
    if (!server || server.exitCode !== null || server.signalCode !== null) return;
    server.kill(signal);
    await exitWithin(server, 30000);
  }

  // A null sink: what is played into it can be read back from its monitor, "NAME.monitor".
  async addSink(name, description) {
    await this.pactl('load-module', 'module-null-sink', `sink_name=${name}`, `rate=${RATE}`, 'format=float32le', 'channels=2',
      `sink_properties=device.description=${description}`);
    await pollUntil(`the sink ${name}`, 20000, async () => (await this.pactl('list', 'short', 'sinks')).split('\n').some((line) => line.split('\t')[1] === name));
  }

  // The cable and the speakers, the server's defaults pointed at the cable's monitor and the
  // speakers (what a PulseAudio user does for the ALSA route), and a reference sink for the
  // server's own loopback.
  async addDesktop() {
    await this.addSink('cable', 'Virtual_Cable');
    await this.addSink('speakers', 'Speakers');
    await this.addSink('reference', 'Reference');
    await this.pactl('set-default-source', 'cable.monitor');
    await this.pactl('set-default-sink', 'speakers');
  }

  // PulseAudio's own loopback from a sink's monitor (the cable's) to the reference sink: the
  // yardstick, at a latency near the route's (its default, 200 ms, is longer than a path's delay is
  // looked for).
  loopback(from = 'cable') {
    return this.pactl('load-module', 'module-loopback', `source=${from}.monitor`, 'sink=reference', 'latency_msec=20');
  }

  // The noise played into a sink (the cable), at the player's default latency or at `latencyMs`.
  play(name, wav, latencyMs, sink = 'cable') {
    const args = [`--device=${sink}`, ...(latencyMs ? [`--latency-msec=${latencyMs}`] : []), wav];
    return this.spawn(name, 'paplay', args);
  }

  // Moves a player's stream to another sink, as the desktop's volume control does.
  async moveStream(player, sink) {
    const inputs = JSON.parse(await this.pactl('-f', 'json', 'list', 'sink-inputs'));
    const stream = inputs.find((input) => Number(input.properties['application.process.id']) === player.pid);
    if (!stream) throw new Error(`no stream of the player ${player.pid} to move: ${JSON.stringify(inputs.map((input) => input.properties))}`);
    await this.pactl('move-sink-input', String(stream.index), sink);
  }

  stop() {
    this.processes.killAll();
  }
}

// Recordings of sinks' monitors, each two channels of 32-bit float in a file of its own, read while
// they grow. At the recorder's default latency, parec asks nothing of the server, which renders the
// sinks as it would with nobody listening, and hands each monitor over in bursts (up to 2 s long):
// good for telling whether something plays. At `latencyMs` (one for all, or one a sink by name) the
// server keeps each sink so recorded to that latency, as it keeps a sound card's (which it can
// rewind for a stream that joins).
//
// A recording begins with what its monitor hands over first, which is not the same moment for two
// monitors: a sink the server had rendered ahead hands over audio from up to 2 s later. So each
// recording after the first is put in place by what it holds (the cable's noise, through whatever
// path): found in a window of the recordings, it is then read `lead` frames behind the first, and
// a path's delay is measured round that.
class MonitorRecordings {
  constructor(pulse, folder, sinks, latencyMs) {
    Object.assign(this, { pulse, folder, sinks, latencyMs });
    this.lead = RATE / 10;
    this.shifts = { [sinks[0]]: 0 };
  }

  file(sink) {
    return path.join(this.folder, `${sink}.f32`);
  }

  async start() {
    this.recorders = this.sinks.map((sink) => {
      fs.rmSync(this.file(sink), { force: true });
      const out = fs.openSync(this.file(sink), 'w');
      const args = [`--device=${sink}.monitor`, '--format=float32le', `--rate=${RATE}`, '--channels=2'];
      const latencyMs = typeof this.latencyMs === 'object' ? this.latencyMs[sink] : this.latencyMs;
      if (latencyMs) args.push(`--latency-msec=${latencyMs}`);
      const child = spawn('parec', args, { env: this.pulse.env, stdio: ['ignore', out, 'ignore'] });
      fs.closeSync(out);
      return this.pulse.processes.add(child, `parec ${sink}`);
    });
    await pollUntil('the recordings', 20000, async () => this.sinks.every((sink) => this.framesOf(sink) > RATE / 10));
  }

  framesOf(sink) {
    return fs.existsSync(this.file(sink)) ? Math.floor(fs.statSync(this.file(sink)).size / 8) : 0;
  }

  // Frames of the time line (the first sink's recording) that every recording covers so far, however
  // it is put in place, with room beyond for a path's delay.
  frames() {
    return Math.max(0, Math.min(...this.sinks.map((sink) => this.framesOf(sink))) - MAX_OFFSET_FRAMES - this.lead - 16384);
  }

  samplesOf(sink) {
    const bytes = fs.readFileSync(this.file(sink));
    return new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 8) * 2);
  }

  // How many frames later than the first recording `sink`'s is read: `lead` once its place is
  // found, and kept; `lead` meanwhile.
  shiftOf(sink, first, samples) {
    if (this.shifts[sink] === undefined) {
      const frames = Math.min(first.length, samples.length / 2);
      const at = frames - MAX_OFFSET_FRAMES - 4 * DELAY_FRAMES;
      const lag = at > MAX_OFFSET_FRAMES ? lagOf(first, A.channel(samples, 2, 0), at) : null;
      if (lag === null) return this.lead;
      this.shifts[sink] = this.lead - Math.round(lag);
    }
    return this.shifts[sink];
  }

  // Each sink's two channels, over the time line every recording covers.
  read() {
    const raw = this.sinks.map((sink) => this.samplesOf(sink));
    const first = A.channel(raw[0], 2, 0);
    const shifts = this.sinks.map((sink, index) => (index === 0 ? 0 : this.shiftOf(sink, first, raw[index])));
    const covered = Math.min(...raw.map((samples, index) => samples.length / 2 + shifts[index]));
    const pairs = {};
    for (const [index, sink] of this.sinks.entries()) {
      const shift = shifts[index];
      pairs[sink] = [0, 1].map((channel) => {
        const x = new Float32Array(covered);
        for (let f = Math.max(0, shift); f < covered; f++) x[f] = raw[index][2 * (f - shift) + channel];
        return x;
      });
    }
    return pairs;
  }

  // The pair of the `index`th sink in what read() gave (as a recording of several pairs in one file
  // gives its pairs).
  pair(pairs, index) {
    return pairs[this.sinks[index]];
  }

  async stop() {
    for (const recorder of this.recorders) if (recorder.exitCode === null && recorder.signalCode === null) recorder.kill('SIGTERM');
    await Promise.all(this.recorders.map((recorder) => recorder.exited));
  }
}

// How far y trails x, in frames, within MAX_OFFSET_FRAMES either way, from the frames at `at`
// (null where nothing matches): delayAt looks a window ahead, so y is looked at from one offset
// after another.
function lagOf(x, y, at) {
  const step = DELAY_FRAMES / 4;
  for (let offset = -MAX_OFFSET_FRAMES; offset <= MAX_OFFSET_FRAMES; offset += step) {
    if (at + offset < 0 || at + offset + DELAY_FRAMES > y.length) continue;
    const delay = A.delayAt(x.subarray(at, at + DELAY_FRAMES), y.subarray(at + offset, at + offset + DELAY_FRAMES), 0);
    if (delay !== null && delay < step + 1) return offset + delay;
  }
  return null;
}

// What a test of the application on this server sets up first: its folder, `noiseSeconds` of the
// noise to play (at `noise`), the proxy the application's network ends in, its runs and home, and
// the private server with the desktop's sinks.
async function applicationOnPulseAudio({ artifacts, processes, log, noise, noiseSeconds, app }) {
  const { Home } = require('../e2e/application.js');
  const { startBlackHoleProxy } = require('../e2e/processes.js');
  const { ApplicationRuns } = require('./application-run.js');
  const { writeNoise } = require('./monitor-tap.js');
  fs.mkdirSync(artifacts, { recursive: true });
  fs.rmSync(log, { force: true });
  writeNoise(noise, noiseSeconds);
  const proxy = await startBlackHoleProxy();
  const runs = new ApplicationRuns({ app, processes, log, proxy });
  const home = new Home(path.join(artifacts, 'home'));
  const pulse = new PrivatePulseAudio({ folder: path.join(artifacts, 'pulseaudio'), processes });
  await pulse.startServer();
  await pulse.addDesktop();
  return { proxy, runs, home, pulse };
}

module.exports = { PrivatePulseAudio, MonitorRecordings, applicationOnPulseAudio };
