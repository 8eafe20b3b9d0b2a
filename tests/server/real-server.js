#!/usr/bin/env node
'use strict';

// The audio path on a real sound server, as a Linux desktop has it: a private PipeWire with null
// sinks for the cable ("Virtual_Cable", what the computer plays into) and the speakers, pink
// noise played into the cable, and the route from the cable's monitor to the speakers opened by
// route_probe (the application's router and device manager, without the console):
// - through the server's own path (JACK: one device, one callback on the server's clock), held to
//   the correction (the bands within 0.5 dB of the state's response), to the silence it adds
//   (at most PipeWire's own loopback's plus 0.5 points, in the same run), to quiet counters once
//   settled, to a latency at most the loopback's + 10 ms, and to an honest status;
// - through the server's ALSA devices, with the server's defaults pointed at the cable's monitor
//   and the speakers, held to the correction and an honest status; its added silence is printed.
// One recording holds the cable's monitor, the speakers' and the reference loopback's, frame for
// frame on the server's clock (their monitor ports linked into one six-channel sink).
//
//   node tests/server/real-server.js ROUTE_PROBE ARTIFACTS [--figures-only]
//
// With --figures-only nothing is held to a figure: the figures are printed (tools/bench).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync, execFileSync } = require('node:child_process');

const { Processes, exitWithin } = require('../e2e/processes.js');
const { pinkNoisePeriod } = require('../e2e/recording.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { PrivatePipeWire, RATE } = require('./pipewire.js');
const A = require('./path-analysis.js');
const { expectedPath } = require('../e2e/transfer.js');

const [PROBE, ARTIFACTS] = process.argv.slice(2, 4).map((arg) => arg && path.resolve(arg));
const FIGURES_ONLY = process.argv.includes('--figures-only');
if (!PROBE || !ARTIFACTS) {
  console.error('usage: real-server.js ROUTE_PROBE ARTIFACTS [--figures-only]');
  process.exit(2);
}

const SETTLE_S = 15;
const MEASURE_S = 30;
const MAX_BAND_DEVIATION_DB = 0.5;
const MAX_ADDED_SILENCE_OVER_LOOPBACK = 0.5;   // points of 5-ms windows
const MAX_LATENCY_OVER_LOOPBACK_MS = 10;
const TAP_CHANNELS = 6;                        // cable L R, speakers L R, reference L R
const STATE_FILE = path.join(ARTIFACTS, 'state.json');
const RECORDING = path.join(ARTIFACTS, 'monitors.f32');
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const startedAt = Date.now();
const processes = new Processes();
const figures = { routes: {} };

function note(message) {
  console.log(`[${((Date.now() - startedAt) / 1000).toFixed(1)} s] ${message}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The demo room's correction, as the console would send it.
function writeState() {
  const profile = require('../../ui/js/profile.js');
  const demoRoom = require('../../plugin/ui/demo-profile.js');
  const state = profile.stateForProfile(profile.readProfile(demoRoom).profile);
  fs.writeFileSync(STATE_FILE, profile.toJson(state));
  return JSON.parse(profile.toJson(state));
}

// Pink noise, long enough for a route's settling and measurement, as a 32-bit float WAV file.
function writeNoise(seconds) {
  const period = pinkNoisePeriod();
  const frames = seconds * RATE;
  const data = Buffer.alloc(frames * 8);
  // The right channel a stretch of the same noise later: the two channels differ, so a swapped
  // or mixed pair shows.
  for (let f = 0; f < frames; f++) {
    data.writeFloatLE(period[f % period.length], f * 8);
    data.writeFloatLE(period[(f + 4096) % period.length], f * 8 + 4);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 8, 28);
  header.writeUInt16LE(8, 32);
  header.writeUInt16LE(32, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(NOISE, Buffer.concat([header, data]));
}

function recordedFrames() {
  return Math.floor(fs.statSync(RECORDING).size / (4 * TAP_CHANNELS));
}

function readRecording() {
  const bytes = fs.readFileSync(RECORDING);
  return new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4 / TAP_CHANNELS) * TAP_CHANNELS);
}

// The probe's device lists for a type.
function devices(pw, type) {
  return JSON.parse(execFileSync(PROBE, ['devices', type], { env: pw.env, encoding: 'utf8', timeout: 60000 }));
}

// Opens a route with route_probe; its status lines are kept as they come.
function openRoute(pw, name, type, input, output) {
  const child = spawn(PROBE, ['route', type, input, output, STATE_FILE], { env: pw.env, stdio: ['ignore', 'pipe', 'pipe'] });
  processes.add(child, `route_probe ${name}`);
  const route = { child, statuses: [], stderr: '' };
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) if (line.trim()) route.statuses.push(JSON.parse(line));
  });
  child.stderr.on('data', (chunk) => { route.stderr += chunk; });
  return route;
}

const latest = (route) => route.statuses[route.statuses.length - 1];

async function closeRoute(route) {
  route.child.kill('SIGTERM');
  const { code, signal } = await exitWithin(route.child, 30000);
  assert.equal(signal, null, `${route.child.label} ended by ${signal}`);
  assert.equal(code, 0, `${route.child.label} quit with ${code}: ${route.stderr}`);
}

// One route: opened while the cable plays, left to settle, then measured.
async function measureRoute(pw, { name, type, input, output, duplex }) {
  note(`${name}: ${type} route from ${input} to ${output}`);
  const route = openRoute(pw, name, type, input, output);
  await pollUntil(`${name}: a first status`, 30000, async () => route.statuses.length > 0 || route.child.exitCode !== null);
  const opened = latest(route);
  assert.ok(opened && opened.running, `${name}: the route did not open: ${JSON.stringify(opened)} ${route.stderr}`);
  const player = processes.add(spawn('pw-play', ['--target', 'cable', NOISE], { env: pw.env, stdio: 'ignore' }), `pw-play ${name}`);

  await sleep(SETTLE_S * 1000);
  const settled = latest(route);
  const from = recordedFrames();
  await sleep(MEASURE_S * 1000);
  const to = recordedFrames();
  const after = latest(route);
  player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await closeRoute(route);
  return { name, type, duplex, settled, after, from, to };
}

function analyse(samples, run, state) {
  const cable = [A.channel(samples, TAP_CHANNELS, 0), A.channel(samples, TAP_CHANNELS, 1)];
  const speakers = [A.channel(samples, TAP_CHANNELS, 2), A.channel(samples, TAP_CHANNELS, 3)];
  const reference = A.channel(samples, TAP_CHANNELS, 4);
  // The start leaves room for the longest delay looked for before it.
  const from = run.from + 8192;
  const { to } = run;
  const ms = (frames) => (1000 * frames) / RATE;
  const share = (part, whole) => (100 * part.length) / whole.length;

  // Where each path played exactly what it should have: the route, the cable through the state
  // (the left channel, which the demo room does not delay; the right one glitches with it, one
  // device on one callback); the loopback, the cable itself.
  const gain = Math.pow(10, expectedPath(state, RATE).flatDb / 20);
  const modelled = A.throughState(cable[0], state, 'left', RATE, from - 16384, to).map((v) => v * gain);
  const segments = A.pathSegments({ x: cable[0], y: speakers[0], modelled, from, to });
  const loopbackSegments = A.pathSegments({ x: cable[0], y: reference, modelled: cable[0], from, to });
  const clean = segments.filter((s) => s.clean);
  const delays = segments.filter((s) => s.delay !== null).map((s) => s.delay);
  const loopbackDelays = loopbackSegments.filter((s) => s.delay !== null).map((s) => s.delay);
  assert.ok(clean.length >= 20, `${run.name}: only ${clean.length} of ${segments.length} segments played as the correction gives them`);

  const bands = ['left', 'right'].map((side, index) => {
    const sideSegments = clean.map(({ start, delay }) => ({
      start, delay: index === 0 ? delay : A.delayAt(cable[1], speakers[1], start + A.SEGMENT / 2 - A.DELAY_FRAMES / 2) ?? delay,
    }));
    return A.bandsAgainstState({ x: cable[index], y: speakers[index], segments: sideSegments, state, rate: RATE, channel: side });
  });

  return {
    type: run.type,
    status: { settled: run.settled, after: run.after },
    silentPercent: {
      cable: A.silentPercent(cable[0], from, to),
      speakers: A.silentPercent(speakers[0], from, to),
      reference: A.silentPercent(reference, from, to),
    },
    addedSilence: {
      route: A.addedSilencePercent(cable[0], speakers[0], from, to, Math.round(A.median(delays))),
      loopback: A.addedSilencePercent(cable[0], reference, from, to, Math.round(A.median(loopbackDelays))),
    },
    glitchedSegmentPercent: {
      route: 100 - share(clean, segments),
      loopback: 100 - share(loopbackSegments.filter((s) => s.clean), loopbackSegments),
    },
    latencyMs: { route: ms(A.median(delays)), loopback: ms(A.median(loopbackDelays)) },
    segments: clean.length,
    worstBandDb: Math.max(bands[0].worstDb, bands[1].worstDb),
    bands: { left: bands[0].bands, right: bands[1].bands },
  };
}

function summary(name, f) {
  const s = f.status.after;
  return `${name}: silent windows cable ${f.silentPercent.cable.toFixed(2)} %, speakers ${f.silentPercent.speakers.toFixed(2)} %, `
    + `loopback ${f.silentPercent.reference.toFixed(2)} %; added ${f.addedSilence.route.toFixed(2)} points (loopback ${f.addedSilence.loopback.toFixed(2)}); `
    + `latency ${f.latencyMs.route.toFixed(1)} ms (loopback ${f.latencyMs.loopback.toFixed(1)}, status ${s.latencyMs.toFixed(1)}); `
    + `segments not as modelled ${f.glitchedSegmentPercent.route.toFixed(1)} % (loopback ${f.glitchedSegmentPercent.loopback.toFixed(1)}); `
    + `worst band ${f.worstBandDb.toFixed(3)} dB over ${f.segments} segments; `
    + `status ${s.duplex ? 'duplex' : 'two devices'}, dropouts ${s.dropouts}, overruns ${s.overruns}, recoveries ${s.recoveries}, xruns ${s.xruns}`;
}

// The status after settling and at the end: running as opened, no error, counters unmoved.
function checkStatus(name, f, duplex) {
  const { settled, after } = f.status;
  assert.equal(after.running, true, `${name}: not running at the end: ${JSON.stringify(after)}`);
  assert.equal(after.error, '', `${name}: an error while running`);
  assert.equal(after.duplex, duplex, `${name}: the status says duplex ${after.duplex}`);
  assert.equal(after.outputRate, RATE, `${name}: the status's rate`);
  // JACK counts its xruns; the server's ALSA plug-in hides them (its buffer grows instead).
  for (const counter of duplex && f.type === 'JACK' ? ['dropouts', 'overruns', 'recoveries', 'xruns'] : ['dropouts', 'overruns', 'recoveries']) {
    assert.equal(after[counter], settled[counter], `${name}: ${counter} grew after ${SETTLE_S} s, from ${settled[counter]} to ${after[counter]}`);
  }
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const state = writeState();
  writeNoise(SETTLE_S + MEASURE_S + 15);

  const pw = new PrivatePipeWire({ folder: path.join(ARTIFACTS, 'pipewire'), processes });
  await pw.start();
  await pw.addSink('cable', 'Virtual_Cable');
  await pw.addSink('speakers', 'Speakers');
  await pw.addSink('reference', 'Reference');
  await pw.addSink('tap', 'Tap', { channels: TAP_CHANNELS, channelMap: 'aux0,aux1,aux2,aux3,aux4,aux5' });
  const taps = ['cable:monitor_FL', 'cable:monitor_FR', 'speakers:monitor_FL', 'speakers:monitor_FR', 'reference:monitor_FL', 'reference:monitor_FR'];
  for (const [i, port] of taps.entries()) await pw.link(port, `tap:playback_AUX${i}`);
  note('the private PipeWire runs, with its sinks');

  // What the console would be shown: the sound server's path first, the cable's monitor a loopback input.
  const jack = devices(pw, '');
  figures.devices = jack;
  assert.equal(jack.types[0], 'JACK', `the sound server's path is not the first type: ${jack.types}`);
  assert.ok(jack.loopbackInputs.includes('Virtual_Cable'), `the cable's monitor is not a loopback input: ${JSON.stringify(jack)}`);
  assert.deepEqual(jack.inputs.slice(0, jack.loopbackInputs.length), jack.loopbackInputs, 'the monitors are listed first');
  assert.ok(jack.outputs.includes('Speakers'), `no speakers among ${jack.outputs}`);
  // A sink's monitor played back into the same sink would come round again: refused.
  const loop = spawnSync(PROBE, ['route', 'JACK', 'Speakers', 'Speakers', STATE_FILE], { env: pw.env, encoding: 'utf8', timeout: 60000 });
  assert.equal(loop.status, 1, `a route from the speakers' monitor into the speakers: exit ${loop.status} ${loop.stderr}`);
  const refused = JSON.parse(loop.stdout.trim().split('\n').pop());
  assert.equal(refused.running, false);
  assert.match(refused.error, /monitor of Speakers itself/);

  const alsa = devices(pw, 'ALSA');
  figures.alsaDevices = alsa;
  const alsaDevice = 'PipeWire Sound Server';
  assert.ok(alsa.inputs.includes(alsaDevice) && alsa.outputs.includes(alsaDevice), `no ALSA device of the server: ${JSON.stringify(alsa)}`);

  const recorder = pw.spawn('parec', 'parec', ['--device=tap.monitor', '--format=float32le', `--rate=${RATE}`, `--channels=${TAP_CHANNELS}`,
    `--channel-map=aux0,aux1,aux2,aux3,aux4,aux5`, '--latency-msec=20', RECORDING]);
  // PipeWire's own loopback from the cable to the reference sink: the yardstick, in the same run.
  pw.spawn('pw-loopback', 'pw-loopback', ['--capture-props=stream.capture.sink=true target.object=cable', '--playback-props=target.object=reference']);
  await pollUntil('the recording', 20000, async () => fs.existsSync(RECORDING) && recordedFrames() > RATE / 10);

  const runs = [];
  runs.push(await measureRoute(pw, { name: 'jack', type: 'JACK', input: 'Virtual_Cable', output: 'Speakers', duplex: true }));
  await pw.pactl('set-default-source', 'cable.monitor');
  await pw.pactl('set-default-sink', 'speakers');
  runs.push(await measureRoute(pw, { name: 'alsa', type: 'ALSA', input: alsaDevice, output: alsaDevice, duplex: true }));
  recorder.kill('SIGTERM');
  await exitWithin(recorder, 30000);

  const samples = readRecording();
  for (const run of runs) {
    const f = analyse(samples, run, state);
    figures.routes[run.name] = f;
    console.log(summary(run.name, f));
  }
  fs.writeFileSync(path.join(ARTIFACTS, 'figures.json'), JSON.stringify(figures, null, 2));
  pw.stop();
  if (FIGURES_ONLY) return;

  for (const run of runs) {
    const f = figures.routes[run.name];
    assert.ok(f.worstBandDb <= MAX_BAND_DEVIATION_DB, `${run.name}: a band is ${f.worstBandDb.toFixed(3)} dB from the state's response`);
    checkStatus(run.name, f, run.duplex);
  }
  const j = figures.routes.jack;
  assert.ok(j.addedSilence.route <= j.addedSilence.loopback + MAX_ADDED_SILENCE_OVER_LOOPBACK,
    `the server's path adds ${j.addedSilence.route.toFixed(2)} points of silence, the loopback ${j.addedSilence.loopback.toFixed(2)}`);
  assert.ok(j.latencyMs.route <= j.latencyMs.loopback + MAX_LATENCY_OVER_LOOPBACK_MS,
    `the server's path is ${j.latencyMs.route.toFixed(1)} ms long, the loopback ${j.latencyMs.loopback.toFixed(1)} ms`);
  note('passed');
}

main().catch((error) => {
  console.error(error);
  processes.killAll();
  process.exit(1);
});
