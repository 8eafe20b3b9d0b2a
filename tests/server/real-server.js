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
const { pollUntil } = require('../e2e/webdriver.js');
const { PrivatePipeWire, RATE } = require('./pipewire.js');
const A = require('./path-analysis.js');
const { demoRoomState, writeNoise, MonitorTap, correctionPlayed } = require('./monitor-tap.js');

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
const STATE_FILE = path.join(ARTIFACTS, 'state.json');
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const startedAt = Date.now();
const processes = new Processes();
const figures = { routes: {} };

function note(message) {
  console.log(`[${((Date.now() - startedAt) / 1000).toFixed(1)} s] ${message}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function writeState() {
  const state = demoRoomState();
  fs.writeFileSync(STATE_FILE, JSON.stringify(state));
  return state;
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
async function measureRoute(pw, tap, { name, type, input, output, duplex }) {
  note(`${name}: ${type} route from ${input} to ${output}`);
  const route = openRoute(pw, name, type, input, output);
  await pollUntil(`${name}: a first status`, 30000, async () => route.statuses.length > 0 || route.child.exitCode !== null);
  const opened = latest(route);
  assert.ok(opened && opened.running, `${name}: the route did not open: ${JSON.stringify(opened)} ${route.stderr}`);
  const player = processes.add(spawn('pw-play', ['--target', 'cable', NOISE], { env: pw.env, stdio: 'ignore' }), `pw-play ${name}`);

  await sleep(SETTLE_S * 1000);
  const settled = latest(route);
  const from = tap.frames();
  await sleep(MEASURE_S * 1000);
  const to = tap.frames();
  const after = latest(route);
  player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await closeRoute(route);
  return { name, type, duplex, settled, after, from, to };
}

function analyse(tap, samples, run, state) {
  const [cable, speakers] = [tap.pair(samples, 0), tap.pair(samples, 1)];
  const reference = tap.pair(samples, 2)[0];
  // The start leaves room for the longest delay looked for before it.
  const from = run.from + 8192;
  const { to } = run;
  const ms = (frames) => (1000 * frames) / RATE;
  const share = (part, whole) => (100 * part.length) / whole.length;

  // Where each path played exactly what it should have: the route, the cable through the state;
  // the loopback, the cable itself.
  const played = correctionPlayed({ cable, speakers, state, from, to });
  const { segments, clean, delays } = played;
  const loopbackSegments = A.pathSegments({ x: cable[0], y: reference, modelled: cable[0], from, to });
  const loopbackDelays = loopbackSegments.filter((s) => s.delay !== null).map((s) => s.delay);
  assert.ok(clean.length >= 20, `${run.name}: only ${clean.length} of ${segments.length} segments played as the correction gives them`);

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
    worstBandDb: played.worstBandDb,
    bands: played.bands,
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
  writeNoise(NOISE, SETTLE_S + MEASURE_S + 15);

  const pw = new PrivatePipeWire({ folder: path.join(ARTIFACTS, 'pipewire'), processes });
  await pw.start();
  await pw.addSink('cable', 'Virtual_Cable');
  await pw.addSink('speakers', 'Speakers');
  await pw.addSink('reference', 'Reference');
  note('the private PipeWire runs, with its sinks');

  // What the console would be shown: the sound server's path first, the cable's monitor a loopback input.
  const jack = devices(pw, '');
  figures.devices = jack;
  assert.equal(jack.types[0], 'JACK', `the sound server's path is not the first type: ${jack.types}`);
  // PipeWire's JACK library, which takes (and needs) the close of a client it shut down.
  assert.equal(jack.jackLibrary, 'PipeWire', 'the JACK library loaded');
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

  // One recording: the cable L R, the speakers L R, the reference L R.
  const tap = new MonitorTap(pw, path.join(ARTIFACTS, 'monitors.f32'), ['cable', 'speakers', 'reference']);
  await tap.start();
  // PipeWire's own loopback from the cable to the reference sink: the yardstick, in the same run.
  pw.spawn('pw-loopback', 'pw-loopback', ['--capture-props=stream.capture.sink=true target.object=cable', '--playback-props=target.object=reference']);

  const runs = [];
  runs.push(await measureRoute(pw, tap, { name: 'jack', type: 'JACK', input: 'Virtual_Cable', output: 'Speakers', duplex: true }));
  await pw.pactl('set-default-source', 'cable.monitor');
  await pw.pactl('set-default-sink', 'speakers');
  runs.push(await measureRoute(pw, tap, { name: 'alsa', type: 'ALSA', input: alsaDevice, output: alsaDevice, duplex: true }));
  await tap.stop();

  const samples = tap.read();
  for (const run of runs) {
    const f = analyse(tap, samples, run, state);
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
